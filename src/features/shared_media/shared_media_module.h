#pragma once

#include "core/modules/feature_module.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

const FeatureModule &sharedMediaModule();

// The view-model of a conversation's shared media, for the pages that push it.
ViewModelFactory sharedMediaViewModel(const SharedViewModelSources &src);

// Opens the documents of a page's files list (shared media, a profile's files tab): fetched
// once into the private folder by a downloader without service credentials, then opened or
// shown in their folder. Every failure reaches `tell` as a text for the user (the file that
// could not be fetched, or where a fetched one lies). The downloader is a child of `owner`.
std::function<QCoro::Task<bool>(QString url, QString name, std::optional<qint64> size)>
pageDocumentOpener(QObject &owner, std::function<void(const QString &text)> tell);

} // namespace orvel
