#pragma once

#include "core/utils/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

// What the recording rows of the call detail and the recordings page ask of the service. Each
// answers with the failure's text, or nothing when it went through.

// Downloads a recording to a file through `download` and hands it to `shareFile`. Once `owner`
// is gone the file is not handed on.
QCoro::Task<std::optional<QString>>
downloadAndShareRecording(QPointer<QObject> owner,
                          std::function<QCoro::Task<QString>(QString url)> download,
                          std::function<void(const QString &path, const QString &text)> shareFile,
                          QString url);

// Asks the service to transcribe recording `id`.
QCoro::Task<std::optional<QString>>
requestRecordingTranscript(std::function<QCoro::Task<Json>(QString path)> post, QString id);

} // namespace orvel
