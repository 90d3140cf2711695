/*
 * Sends the account requests under "/auth/" and returns the raw JSON for the caller to interpret.
 * Most calls build a small body and post it through the shared client. Where the caller needs the
 * answer, its outer shape is checked and a wrong one throws JsonFormatError; the other calls drop
 * the answer. The two logout calls build a full HttpRequest for the raw client, because they carry
 * a cancel token and one of them its own credential.
 */
#include "auth_remote_data_source.h"

#include "core/api/dio_client.h"
#include "core/utils/url_path.h"

#include <stdexcept>

namespace orvel {

namespace {

// Takes and returns the answer by value so it can be moved through. The error text names only the
// path, so nothing of the answer ends up in it.
Json requireObject(Json answer, const QString &path)
{
    if (!answer.is_object())
        throw JsonFormatError(toStd(QStringLiteral("answer of ") + path + " is not an object"));
    return answer;
}

// An id as one path segment. Empty, "." and ".." would address another route.
QString idSegment(const QString &id, const char *what)
{
    if (id.isEmpty() || id == u"." || id == u"..")
        throw std::invalid_argument(std::string("no valid ") + what);
    return pathSegment(id);
}

} // namespace

// path and body are taken by value because the coroutine must own them across the await; path is
// needed again afterwards for the error text.
QCoro::Task<Json> AuthRemoteDataSource::postForObject(QString path, Json body)
{
    Json answer = co_await m_dio.post(path, body);
    co_return requireObject(std::move(answer), path);
}

// The texts are sent as given, without trimming. Only the outer shape of the answer is checked, so
// telling a finished sign-in from a further step is up to the caller.
QCoro::Task<Json> AuthRemoteDataSource::login(QString email, QString password)
{
    Json body = Json::object();
    body["email"] = toStd(email);
    body["password"] = toStd(password);
    co_return co_await postForObject(QStringLiteral("/auth/login"), std::move(body));
}

QCoro::Task<Json> AuthRemoteDataSource::registerAccount(QString email,
                                                        std::optional<QString> firstName,
                                                        std::optional<QString> lastName,
                                                        QString password,
                                                        std::optional<QString> username)
{
    Json body = Json::object();
    body["email"] = toStd(email);
    body["password"] = toStd(password);
    // Absent names are left out, but an empty one is sent: firstName "" gives "firstName": "".
    if (firstName)
        body["firstName"] = toStd(*firstName);
    if (lastName)
        body["lastName"] = toStd(*lastName);
    // Unlike the names, an empty username counts as absent and its key is left out.
    if (username && !username->isEmpty())
        body["username"] = toStd(*username);
    co_return co_await postForObject(QStringLiteral("/auth/register"), std::move(body));
}

// TwoFARequiredException carries the challenge token that links this code to the login before it.
QCoro::Task<Json> AuthRemoteDataSource::verify2FA(QString challengeToken, QString code)
{
    Json body = Json::object();
    body["challengeToken"] = toStd(challengeToken);
    body["code"] = toStd(code);
    co_return co_await postForObject(QStringLiteral("/auth/login/2fa"), std::move(body));
}

// Asks once and returns; repeating the question while the user waits is up to the caller. The
// token travels in the body, so it stays out of the URL.
QCoro::Task<Json> AuthRemoteDataSource::deviceApprovalStatus(QString approvalToken)
{
    Json body = Json::object();
    body["approvalToken"] = toStd(approvalToken);
    co_return co_await postForObject(QStringLiteral("/auth/login/device-approval/status"),
                                     std::move(body));
}

QCoro::Task<> AuthRemoteDataSource::sendDeviceApprovalEmail(QString approvalToken)
{
    Json body = Json::object();
    body["approvalToken"] = toStd(approvalToken);
    co_await m_dio.post(QStringLiteral("/auth/login/device-approval/email"), body);
}

QCoro::Task<Json> AuthRemoteDataSource::verifyDeviceApprovalCode(QString approvalToken,
                                                                 QString code)
{
    Json body = Json::object();
    body["approvalToken"] = toStd(approvalToken);
    body["code"] = toStd(code);
    co_return co_await postForObject(QStringLiteral("/auth/login/device-approval/verify"),
                                     std::move(body));
}

// Without an fcmToken the body is still sent, as an empty object. No Authorization header is set
// here, unlike in logoutSession.
QCoro::Task<> AuthRemoteDataSource::logout(std::optional<QString> fcmToken,
                                           std::shared_ptr<CancelToken> cancel)
{
    Json body = Json::object();
    if (fcmToken)
        body["fcmToken"] = toStd(*fcmToken);
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/auth/logout");
    request.body = std::move(body);
    request.cancelToken = std::move(cancel);
    co_await m_dio.rawClient().send(std::move(request));
}

// Ends the session of the given access token, which need not be the one the client holds now.
QCoro::Task<> AuthRemoteDataSource::logoutSession(QString accessToken,
                                                  std::shared_ptr<CancelToken> cancel)
{
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/auth/logout");
    request.body = Json::object();
    request.cancelToken = std::move(cancel);
    // The two lines belong together: the first keeps the client from using its own token, the
    // second names the session to end.
    request.extra[extra::skipAuth] = true;
    setHeader(request.headers, "Authorization", "Bearer " + accessToken.toUtf8());
    co_await m_dio.rawClient().send(std::move(request));
}

// First of three reset calls: this one starts the reset, verifyPasswordResetCode checks the code
// together with the email, and resetPassword takes a reset token in place of both.
QCoro::Task<> AuthRemoteDataSource::requestPasswordReset(QString email)
{
    Json body = Json::object();
    body["email"] = toStd(email);
    co_await m_dio.post(QStringLiteral("/auth/forgot-password"), body);
}

// The code comes before the email. Both are QString, so swapped arguments would compile.
QCoro::Task<Json> AuthRemoteDataSource::verifyPasswordResetCode(QString code, QString email)
{
    Json body = Json::object();
    body["email"] = toStd(email);
    body["code"] = toStd(code);
    co_return co_await postForObject(QStringLiteral("/auth/forgot-password/verify"),
                                     std::move(body));
}

// The new password comes first and the token second, again two QStrings that the compiler cannot
// tell apart.
QCoro::Task<> AuthRemoteDataSource::resetPassword(QString newPassword, QString resetToken)
{
    Json body = Json::object();
    body["resetToken"] = toStd(resetToken);
    body["newPassword"] = toStd(newPassword);
    co_await m_dio.post(QStringLiteral("/auth/forgot-password/reset"), body);
}

// The body is empty, so nothing in it tells which address is to be verified.
QCoro::Task<Json> AuthRemoteDataSource::sendEmailVerification()
{
    co_return co_await postForObject(QStringLiteral("/auth/email/verify/send"), Json::object());
}

QCoro::Task<> AuthRemoteDataSource::confirmEmailVerification(QString code)
{
    Json body = Json::object();
    body["code"] = toStd(code);
    co_await m_dio.post(QStringLiteral("/auth/email/verify/confirm"), body);
}

QCoro::Task<> AuthRemoteDataSource::changePassword(QString currentPassword, QString newPassword)
{
    Json body = Json::object();
    body["currentPassword"] = toStd(currentPassword);
    body["newPassword"] = toStd(newPassword);
    co_await m_dio.post(QStringLiteral("/auth/change-password"), body);
}

// This route answers with a list, so it cannot use the object check. The items themselves are not
// checked.
QCoro::Task<Json> AuthRemoteDataSource::listTrustedDevices()
{
    Json answer = co_await m_dio.get(QStringLiteral("/auth/devices"));
    if (!answer.is_array())
        throw JsonFormatError("answer of /auth/devices is not a list");
    co_return answer;
}

QCoro::Task<> AuthRemoteDataSource::revokeTrustedDevice(QString id)
{
    // A bad id throws before any request is made, and the caller sees it when awaiting the task.
    const QString path = QStringLiteral("/auth/devices/") + idSegment(id, "device id");
    co_await m_dio.del(path);
}

QCoro::Task<> AuthRemoteDataSource::approveDevice(QString approvalId)
{
    // The id sits between fixed parts: "7" gives "/auth/devices/approvals/7/approve". It must stay
    // one segment, or the request would reach another route.
    const QString path = QStringLiteral("/auth/devices/approvals/") +
                         idSegment(approvalId, "approval id") + QStringLiteral("/approve");
    co_await m_dio.post(path);
}

QCoro::Task<> AuthRemoteDataSource::rejectDevice(QString approvalId)
{
    // Differs from approveDevice only in the last segment and applies the same id check.
    const QString path = QStringLiteral("/auth/devices/approvals/") +
                         idSegment(approvalId, "approval id") + QStringLiteral("/reject");
    co_await m_dio.post(path);
}

} // namespace orvel
