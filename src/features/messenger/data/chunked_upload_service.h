#pragma once

#include "core/api/http_types.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace orvel {

class DioClient;

// Where the service stored an uploaded file; becomes the file fields of a message.
struct ChunkedUploadResult
{
    QString fileUrl;
    qint64 fileSize = 0;
    QString fileType;
    QString s3Key;
    std::optional<QString> thumbnailSmallUrl;
    std::optional<QString> thumbnailMediumUrl;
    std::optional<QString> thumbnailLargeUrl;
    std::optional<QString> fileRecordId;

    // Requires "fileUrl" and "fileName" as texts and an integer "fileSize"; "fileType"
    // defaults to "document", "s3Key" to "".
    static ChunkedUploadResult fromJson(const Json &json);
    bool operator==(const ChunkedUploadResult &) const = default;
};

// A local file that cannot be read (missing, or shorter than announced while being read).
class UploadFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Uploads one local file for a chat attachment: below kPartSize in one multipart request
// streamed from the file, else through init, parts and complete with one part in memory at a
// time. Failures of the service arrive as HttpError (the raw client's, not ApiException); a
// cancellation as HttpError of kind Cancelled, after the upload was withdrawn on the service.
class ChunkedUploadService
{
public:
    static constexpr qint64 kPartSize = 5242880;
    static constexpr int kTriesPerPart = 3;

    using Progress = std::function<void(double fraction)>;

    // Waits between the tries of a part run on `clock`.
    static QCoro::Task<ChunkedUploadResult>
    upload(DioClient &dio, std::shared_ptr<CancelToken> cancelToken, QString fileName,
           QString filePath, Progress onProgress = {}, Clock &clock = Clock::instance());

    static QString detectMimeType(const QString &fileName);
    // A file name as browsers write it into a multipart header: '"' as %22, CR as %0D, LF as
    // %0A, so a name from outside cannot end its header parameter.
    static QString formFileName(const QString &fileName);
    // Whether `error` is the cancellation of an upload (the caller shows nothing for it).
    static bool isCancellation(const std::exception &error);
};

} // namespace orvel
