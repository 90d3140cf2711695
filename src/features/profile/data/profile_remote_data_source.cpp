/*
 * Sends the requests for the own profile and hands back raw JSON, leaving the parse to the caller.
 * The JSON calls go through DioClient, while the avatar upload uses its raw client and therefore
 * maps HTTP failures here.
 */
#include "profile_remote_data_source.h"

#include "core/api/api_error_handler.h"
#include "core/api/dio_client.h"

namespace orvel {

namespace {

const QString kProfilePath = QStringLiteral("/profile");
const QString kUsernamePath = QStringLiteral("/profile/username");
const QString kAvatarPath = QStringLiteral("/profile/avatar");

// Null, an array or a bare string all fail here, so callers of the GET and the PUT can count on an
// object.
Json requireObject(Json answer)
{
    if (!answer.is_object())
        throw JsonFormatError("answer of /profile is not an object");
    return answer;
}

} // namespace

QCoro::Task<Json> ProfileRemoteDataSource::getProfile()
{
    Json answer = co_await m_dio->get(kProfilePath);
    co_return requireObject(std::move(answer));
}

QCoro::Task<Json> ProfileRemoteDataSource::updateProfile(Json fields)
{
    Json answer = co_await m_dio->put(kProfilePath, fields);
    co_return requireObject(std::move(answer));
}

// Ending without an exception is the only sign of success.
QCoro::Task<> ProfileRemoteDataSource::deleteAccount()
{
    co_await m_dio->del(kProfilePath);
}

QCoro::Task<> ProfileRemoteDataSource::changeUsername(QString username)
{
    const Json body{{"username", toStd(username)}};
    co_await m_dio->patch(kUsernamePath, body);
}

// The bytes are labelled image/jpeg without being examined, so the caller must pass JPEG data.
QCoro::Task<> ProfileRemoteDataSource::uploadAvatar(QByteArray jpeg)
{
    // A multipart POST through the configured client (its whole chain: retry, authorization,
    // device id, payment check, log); its failures are mapped as DioClient maps them.
    HttpRequest request;
    request.method = "POST";
    request.path = kAvatarPath;
    MultipartForm form;
    form.addFile(QStringLiteral("file"), QStringLiteral("avatar.jpg"), jpeg, "image/jpeg");
    request.body = std::move(form);
    std::optional<ApiException> failure;
    try {
        co_await m_dio->rawClient().send(std::move(request));
    } catch (const HttpError &e) {
        // The raw client throws HttpError; mapping it gives callers the same ApiException as the
        // other methods. Other exception types pass through unchanged.
        failure = ApiErrorHandler::handle(e);
    }
    if (failure)
        throw *failure;
}

} // namespace orvel
