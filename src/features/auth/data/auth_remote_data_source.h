#pragma once

#include "core/utils/json.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class CancelToken;
class DioClient;

// The account endpoints under "/auth/", one request each, relative to the active API base.
// Service and transport failures arrive as ApiException; an answer that should be an object
// (or a list) and is not fails with JsonFormatError. Ids from outside become one
// percent-encoded path segment; an empty one fails before any request.
class AuthRemoteDataSource
{
public:
    explicit AuthRemoteDataSource(DioClient &dio) : m_dio(dio) {}
    DioClient &dio() const { return m_dio; }

    QCoro::Task<Json> login(QString email, QString password);
    // A name that is not given sends no key; an empty username sends none either.
    QCoro::Task<Json> registerAccount(QString email, std::optional<QString> firstName,
                                      std::optional<QString> lastName, QString password,
                                      std::optional<QString> username);
    QCoro::Task<Json> verify2FA(QString challengeToken, QString code);
    QCoro::Task<Json> deviceApprovalStatus(QString approvalToken);
    QCoro::Task<> sendDeviceApprovalEmail(QString approvalToken);
    QCoro::Task<Json> verifyDeviceApprovalCode(QString approvalToken, QString code);
    // Never repeated; `cancel` aborts it (the caller's own time limit). Failures are the
    // HTTP client's own (HttpError), as the caller ignores them anyway.
    QCoro::Task<> logout(std::optional<QString> fcmToken,
                         std::shared_ptr<CancelToken> cancel = nullptr);
    // The same for a session this device could not keep: it carries that session's own
    // bearer, never the stored one.
    QCoro::Task<> logoutSession(QString accessToken, std::shared_ptr<CancelToken> cancel = nullptr);
    QCoro::Task<> requestPasswordReset(QString email);
    QCoro::Task<Json> verifyPasswordResetCode(QString code, QString email);
    QCoro::Task<> resetPassword(QString newPassword, QString resetToken);
    QCoro::Task<Json> sendEmailVerification();
    QCoro::Task<> confirmEmailVerification(QString code);
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword);
    QCoro::Task<Json> listTrustedDevices();
    QCoro::Task<> revokeTrustedDevice(QString id);
    QCoro::Task<> approveDevice(QString approvalId);
    QCoro::Task<> rejectDevice(QString approvalId);

private:
    QCoro::Task<Json> postForObject(QString path, Json body);

    DioClient &m_dio;
};

} // namespace orvel
