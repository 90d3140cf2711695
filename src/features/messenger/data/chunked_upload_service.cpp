/*
 * Sends a local file to the messenger service and parses where it was stored. upload() reads the
 * file size once and picks the way: uploadSingle() makes one multipart request, while
 * uploadChunked() runs init, numbered parts in order and complete, with the upload id from init
 * tying the requests together. A part that fails with an HttpError is tried again after a pause. A
 * cancellation noticed in the part loop withdraws the upload before it is reported, and both ways
 * end in ChunkedUploadResult::fromJson().
 */
#include "chunked_upload_service.h"

#include "core/api/dio_client.h"
#include "core/api/service_address.h"
#include "core/utils/logging.h"
#include "core/utils/url_path.h"
#include "features/messenger/domain/json_rules.h"
#include "core/utils/json_integer.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <chrono>
#include <exception>
#include <qcoro/qcorotimer.h>

namespace orvel {

namespace {

// The root of every address used here: the single upload posts to it, the chunked one to /init,
// /chunk and /complete below it, and a withdrawal deletes the upload id below it.
const QString kFilesPath = QStringLiteral("/messenger/files");

HttpRequest jsonPost(const QString &path, const Json &body,
                     const std::shared_ptr<CancelToken> &token)
{
    HttpRequest r;
    r.method = "POST";
    r.path = path;
    r.body = body;
    r.cancelToken = token;
    return r;
}

// Builds the error for a cancellation noticed between requests, where no request failed. Its kind
// is the one isCancellation() tests, so callers need no second case for it.
HttpError cancelledError(const QString &path)
{
    HttpRequest r;
    r.method = "POST";
    r.path = path;
    return HttpError(HttpErrorKind::Cancelled, r, std::nullopt, QStringLiteral("upload cancelled"),
                     false);
}

bool isCancelled(const std::shared_ptr<CancelToken> &token)
{
    return token && token->isCancelled();
}

// Withdraws a chunked upload on the service; its failure changes nothing for the caller.
QCoro::Task<> withdraw(HttpClient &client, QString uploadId)
{
    // No cancel token is attached: the upload's own token is already cancelled at this point and
    // would stand in the way of this request too.
    HttpRequest r;
    r.method = "DELETE";
    r.path = kFilesPath + u'/' + pathSegment(uploadId);
    try {
        co_await client.send(std::move(r));
    } catch (const std::exception &e) {
        qCDebug(lcUpload).noquote()
            << "[Upload] Cancel request failed: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<ChunkedUploadResult> uploadSingle(HttpClient &client,
                                              std::shared_ptr<CancelToken> token, QString fileName,
                                              QString filePath, qint64 size,
                                              ChunkedUploadService::Progress onProgress)
{
    // Checked again although upload() did so, because the file may have gone since.
    if (!QFileInfo::exists(filePath)) {
        qCDebug(lcUpload).noquote() << "[Upload] File not found: " + filePath;
        throw UploadFileError(toStd(QStringLiteral("File not found: ") + filePath));
    }
    qCDebug(lcUpload).noquote() << "[Upload] Uploading: " + fileName + QStringLiteral(" size=") +
                                       QString::number(size) + QStringLiteral(" path=") + filePath;
    if (isCancelled(token))
        throw cancelledError(kFilesPath);

    MultipartPart part;
    part.name = QStringLiteral("file");
    // An empty display name falls back to the name in the path. Either one passes through
    // formFileName(), since it ends up inside a quoted header parameter.
    part.fileName = ChunkedUploadService::formFileName(
        fileName.isEmpty() ? QFileInfo(filePath).fileName() : fileName);
    part.contentType = "application/octet-stream";
    // Read from the path anew for every send, never held in memory.
    part.filePath = filePath;
    MultipartForm form;
    form.parts.append(part);

    HttpRequest request;
    request.method = "POST";
    request.path = kFilesPath;
    request.body = std::move(form);
    request.cancelToken = token;
    if (onProgress)
        request.onSendProgress = [onProgress](qint64 sent, qint64 total) {
            // A total of zero or less means the length is not known; the check also keeps the
            // division defined.
            if (total > 0)
                onProgress(double(sent) / double(total));
        };
    // The request is moved away here, so the address needed below is taken from the response's
    // copy of it.
    const HttpResponse response = co_await client.send(std::move(request));
    co_return ChunkedUploadResult::fromJson(
        withAbsoluteFileAddresses(response.data, response.request.url()));
}

// The reference parameters stay valid across the wait because uploadChunked() owns the objects and
// awaits this call directly. Part numbers start at 1, so the first file name is chunk_1.
QCoro::Task<> sendPart(HttpClient &client, const std::shared_ptr<CancelToken> &token,
                       const QString &uploadId, qint64 partNumber, const QByteArray &data)
{
    MultipartForm form;
    form.addField(QStringLiteral("uploadId"), uploadId);
    form.addField(QStringLiteral("partNumber"), QString::number(partNumber));
    form.addFile(QStringLiteral("chunk"), QStringLiteral("chunk_") + QString::number(partNumber),
                 data);
    HttpRequest request;
    request.method = "POST";
    request.path = kFilesPath + QStringLiteral("/chunk");
    request.body = std::move(form);
    request.cancelToken = token;
    co_await client.send(std::move(request));
}

QCoro::Task<ChunkedUploadResult> uploadChunked(HttpClient &client,
                                               std::shared_ptr<CancelToken> token, QString fileName,
                                               QString filePath, qint64 size,
                                               ChunkedUploadService::Progress onProgress,
                                               Clock &clock)
{
    constexpr qint64 partSize = ChunkedUploadService::kPartSize;
    Json initBody = Json::object();
    initBody["fileName"] = toStd(fileName);
    initBody["fileSize"] = size;
    initBody["mimeType"] = toStd(ChunkedUploadService::detectMimeType(fileName));
    const HttpRequest initRequest = jsonPost(kFilesPath + QStringLiteral("/init"), initBody, token);
    const HttpResponse initAnswer = co_await client.send(initRequest);

    const json_rules::ObjectReader init(initAnswer.data, "uploadInit");
    const QString uploadId = init.required<QString>("uploadId");
    const qint64 totalParts = init.required<qint64>("totalParts");
    // The id becomes a path segment in withdraw(). Percent-encoding leaves dots as they are, and a
    // segment of one or two dots is resolved away, which would point the DELETE at another
    // address.
    if (uploadId == u"." || uploadId == u"..")
        throw JsonFormatError("uploadInit.uploadId: not a usable id");
    // A count that does not fit the file would send parts past its end, or one part holding
    // the whole rest of a large file in memory.
    if (totalParts != (size + partSize - 1) / partSize)
        throw JsonFormatError("uploadInit.totalParts: does not match the file size");

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw UploadFileError(toStd(QStringLiteral("File not found: ") + filePath));

    const QString chunkPath = kFilesPath + QStringLiteral("/chunk");
    for (qint64 part = 1; part <= totalParts; ++part) {
        // Catches a cancellation that came after the previous part had gone through, before
        // another part is read.
        if (isCancelled(token)) {
            file.close();
            co_await withdraw(client, uploadId);
            throw cancelledError(chunkPath);
        }
        const qint64 offset = (part - 1) * partSize;
        // The last part takes what is left. For 12000000 bytes in 3 parts it starts at 10485760
        // and holds 1514240 bytes; the others are full.
        const qint64 length = part == totalParts ? size - offset : partSize;
        QByteArray data;
        if (file.seek(offset))
            data = file.read(length);
        // A failed seek leaves the data empty and a shortened file gives too few bytes. The length
        // is at least 1, so this one comparison finds both.
        if (data.size() != length) {
            file.close();
            throw UploadFileError(
                toStd(QStringLiteral("File changed while uploading: ") + filePath));
        }

        for (int attempt = 1;; ++attempt) {
            // The failure is carried out of the catch block because co_await is not allowed inside
            // a handler, and both the withdrawal and the pause have to be awaited. Errors other
            // than HttpError are not retried and leave at once.
            std::exception_ptr failure;
            try {
                co_await sendPart(client, token, uploadId, part, data);
            } catch (const HttpError &) {
                failure = std::current_exception();
            }
            if (!failure)
                break;
            // Tested before the count of tries, so a cancellation during the third try is still
            // withdrawn and reported as a cancellation, not as a failed part.
            if (isCancelled(token)) {
                file.close();
                co_await withdraw(client, uploadId);
                throw cancelledError(chunkPath);
            }
            // The third failure reaches the caller as the original exception, without a further
            // pause.
            if (attempt == ChunkedUploadService::kTriesPerPart) {
                file.close();
                std::rethrow_exception(failure);
            }
            // Waits 2 seconds after the first failure and 4 after the second; the same bytes are
            // sent again without rereading the file.
            const qint64 pauseMs = attempt == 1 ? 2000 : 4000;
            co_await clock.sleep(pauseMs);
        }
        // Counts finished parts, so three parts report 1/3, 2/3 and 1. The value 1 comes before
        // the complete request, which can still fail.
        if (onProgress)
            onProgress(double(part) / double(totalParts));
        // Let the event loop delete the finished reply, which still holds this part, before
        // the next part is read: one part in memory, not two.
        data = QByteArray();
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    file.close();

    Json completeBody = Json::object();
    completeBody["uploadId"] = toStd(uploadId);
    const HttpRequest completeRequest =
        jsonPost(kFilesPath + QStringLiteral("/complete"), completeBody, token);
    const HttpResponse completeAnswer = co_await client.send(completeRequest);
    co_return ChunkedUploadResult::fromJson(
        withAbsoluteFileAddresses(completeAnswer.data, completeAnswer.request.url()));
}

} // namespace

ChunkedUploadResult ChunkedUploadResult::fromJson(const Json &json)
{
    const json_rules::ObjectReader in(json, "ChunkedUploadResult");
    ChunkedUploadResult r;
    r.fileUrl = in.required<QString>("fileUrl");
    // The name must be present as text, but its value is not kept.
    in.required<QString>("fileName");
    const Json *size = in.find("fileSize");
    const std::optional<qint64> fileSize = size ? integerFromJson(*size) : std::nullopt;
    // An absent size and one that is no integer end here alike; the pointer is null in the first
    // case. The line below dereferences the value, so fail() has to throw.
    if (!fileSize)
        json_rules::fail(in.place("fileSize"), "integer", size);
    r.fileSize = *fileSize;
    r.fileType = in.valueOr<QString>("fileType", QStringLiteral("document"));
    r.s3Key = in.valueOr<QString>("s3Key", QString());
    r.thumbnailSmallUrl = in.optional<QString>("thumbnailSmallUrl");
    r.thumbnailMediumUrl = in.optional<QString>("thumbnailMediumUrl");
    r.thumbnailLargeUrl = in.optional<QString>("thumbnailLargeUrl");
    r.fileRecordId = in.optional<QString>("fileRecordId");
    return r;
}

QCoro::Task<ChunkedUploadResult>
ChunkedUploadService::upload(DioClient &dio, std::shared_ptr<CancelToken> cancelToken,
                             QString fileName, QString filePath, Progress onProgress, Clock &clock)
{
    const QFileInfo info(filePath);
    if (!info.exists() || !info.isFile())
        throw UploadFileError(toStd(QStringLiteral("File not found: ") + filePath));
    // Read once and used for the choice, the announced size and the part bounds, so these agree
    // even if the file changes later.
    const qint64 size = info.size();
    // A file of 5242879 bytes, or an empty one, goes in a single request; one of exactly 5242880
    // bytes goes chunked as one part.
    if (size < kPartSize)
        co_return co_await uploadSingle(dio.rawClient(), std::move(cancelToken), fileName, filePath,
                                        size, std::move(onProgress));
    co_return co_await uploadChunked(dio.rawClient(), std::move(cancelToken), fileName, filePath,
                                     size, std::move(onProgress), clock);
}

QString ChunkedUploadService::detectMimeType(const QString &fileName)
{
    // Built once on first use. Keys must be lower case without the dot, since the lookup below
    // lowers the extension.
    static const QHash<QString, QString> types{
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
    };
    // Only the text after the last dot counts: "Photo.JPG" gives image/jpeg, while "a.tar.gz"
    // looks up "gz" and gets the general binary type, as does a name ending in a dot.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return QStringLiteral("application/octet-stream");
    return types.value(fileName.mid(dot + 1).toLower(), QStringLiteral("application/octet-stream"));
}

// Turns a"b.png into a%22b.png. A percent sign already in the name stays as it is, so the result
// cannot be turned back with certainty.
QString ChunkedUploadService::formFileName(const QString &fileName)
{
    QString out = fileName;
    out.replace(u'"', QStringLiteral("%22"));
    out.replace(u'\r', QStringLiteral("%0D"));
    out.replace(u'\n', QStringLiteral("%0A"));
    return out;
}

bool ChunkedUploadService::isCancellation(const std::exception &error)
{
    // The pointer form of the cast gives null for other exception types, so an UploadFileError
    // answers false instead of throwing.
    const auto *http = dynamic_cast<const HttpError *>(&error);
    return http && http->kind() == HttpErrorKind::Cancelled;
}

} // namespace orvel
