/*
 * Runs the download-and-save sequence and the transcript request for a recording as free
 * coroutines that hold no view model. Exceptions from the injected callbacks are caught here and
 * become text, so a caller handles a returned value. Saving goes through a downloaded file: fetch
 * it, ask for a target, copy it there, then remove the download when the coroutine ends.
 */
#include "recording_requests.h"

#include "core/api/api_exception.h"
#include "core/platform/adapters/file_dialogs.h"
#include "core/utils/file_replace.h"
#include "core/utils/url_path.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <stdexcept>

namespace orvel {

namespace {

Q_LOGGING_CATEGORY(lcRecordingSave, "orvel.calls.recordings")

const AppLocalizations &recordingTexts()
{
    return Localization::instance().current();
}

} // namespace

QCoro::Task<std::optional<RecordingNotice>>
downloadAndSaveRecording(QPointer<QObject> owner,
                         std::function<QCoro::Task<QString>(QString url)> download,
                         SaveTargetChooser chooseTarget, QString url)
{
    QString path;
    try {
        // A missing callback is thrown as an error so that it takes the same path as a failed
        // download.
        if (!download)
            throw std::runtime_error("no download");
        path = co_await download(url);
    } catch (const std::exception &error) {
        co_return RecordingNotice{QStringLiteral("Download failed: ") + failureText(error), true};
    }
    // The download is only the way to the place the user names.
    const auto dropDownload = qScopeGuard([path] { QFile::remove(path); });
    // Tested after the guard is set up, so the downloaded file is removed even when the page has
    // gone.
    if (!owner)
        co_return std::nullopt;
    std::optional<QString> target;
    try {
        if (!chooseTarget)
            throw FileDialogUnavailable("no save dialog");
        target = co_await chooseTarget(QFileInfo(path).fileName());
    } catch (const std::exception &error) {
        qCWarning(lcRecordingSave).noquote() << "[calls] save dialog: " + failureText(error);
        co_return RecordingNotice{recordingTexts().fileDialogUnavailable(), true};
    }
    // A cancelled dialog ends silently, unlike one that could not be shown, which gives an error
    // notice.
    if (!target)
        co_return std::nullopt;
    const QString shown = QDir::toNativeSeparators(*target);
    if (QFileInfo(*target).absoluteFilePath() != QFileInfo(path).absoluteFilePath()) {
        // An empty text from the copy means success.
        if (const QString error = copyFileReplacing(path, *target); !error.isEmpty()) {
            qCWarning(lcRecordingSave).noquote() << "[calls] save failed: " + error;
            co_return RecordingNotice{recordingTexts().callHistoryRecordingSaveFailed(shown), true};
        }
    }
    co_return RecordingNotice{recordingTexts().callHistoryRecordingSaved(shown), false};
}

// An empty result means the request went through; otherwise it holds the failure's text.
QCoro::Task<std::optional<QString>>
requestRecordingTranscript(std::function<QCoro::Task<Json>(QString path)> post, QString id)
{
    try {
        if (!post)
            throw std::runtime_error("no HTTP client");
        co_await post(QStringLiteral("/voice/recordings/") + pathSegment(id) +
                      QStringLiteral("/transcribe"));
    } catch (const std::exception &error) {
        co_return failureText(error);
    }
    co_return std::nullopt;
}

} // namespace orvel
