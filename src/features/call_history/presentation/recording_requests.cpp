#include "recording_requests.h"

#include "core/api/api_exception.h"
#include "core/utils/url_path.h"

#include <stdexcept>

namespace orvel {

QCoro::Task<std::optional<QString>>
downloadAndShareRecording(QPointer<QObject> owner,
                          std::function<QCoro::Task<QString>(QString url)> download,
                          std::function<void(const QString &path, const QString &text)> shareFile,
                          QString url)
{
    try {
        if (!download)
            throw std::runtime_error("no download");
        const QString path = co_await download(url);
        if (owner && shareFile)
            shareFile(path, QStringLiteral("Orvel ID — Recording"));
    } catch (const std::exception &error) {
        co_return failureText(error);
    }
    co_return std::nullopt;
}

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
