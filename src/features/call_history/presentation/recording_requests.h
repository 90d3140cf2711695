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

// What a recording's download ended in, for the page's snack bar: where it was saved, or why
// it was not (none: the user chose no place, or the page went).
struct RecordingNotice
{
    QString text;
    bool isError = false;
};

// Where the user wants a file saved, asked with a save dialog proposing `suggestedName`; none
// when cancelled. Throws when no dialog can be shown.
using SaveTargetChooser = std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)>;

// Downloads a recording through `download`, asks `chooseTarget` where it goes and copies it
// there (a file already there is replaced only by a complete copy); the download itself goes in
// every case. Once `owner` is gone nothing is asked.
QCoro::Task<std::optional<RecordingNotice>>
downloadAndSaveRecording(QPointer<QObject> owner,
                         std::function<QCoro::Task<QString>(QString url)> download,
                         SaveTargetChooser chooseTarget, QString url);

// Asks the service to transcribe recording `id`.
QCoro::Task<std::optional<QString>>
requestRecordingTranscript(std::function<QCoro::Task<Json>(QString path)> post, QString id);

} // namespace orvel
