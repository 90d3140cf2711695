#pragma once

#include "core/utils/alive_token.h"
#include "features/auth/data/auth_models.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class AuthRemoteDataSource;
class Clock;
class FcmMessagingPlatform;
class SecureStorageService;
class SignOutCleanup;

// The operations of the sign-in state holder.
class IAuthRepository
{
public:
    virtual ~IAuthRepository() = default;

    // Tokens and user id are stored on success. May fail with TwoFARequiredException,
    // DeviceApprovalRequiredException or UnsupportedLoginStepException.
    virtual QCoro::Task<AuthTokens> login(QString email, QString password) = 0;
    virtual QCoro::Task<AuthTokens> registerAccount(QString email, QString password,
                                                    std::optional<QString> firstName,
                                                    std::optional<QString> lastName,
                                                    std::optional<QString> username) = 0;
    // May fail with DeviceApprovalRequiredException.
    virtual QCoro::Task<AuthTokens> verify2FA(QString challengeToken, QString code) = 0;
    // The tokens of an approved device sign-in, kept exactly as a login keeps them.
    virtual QCoro::Task<AuthTokens> completeDeviceApproval(QString accessToken,
                                                           QString refreshToken) = 0;
    // Tells the service (at most a few seconds) and clears every store of the account. A
    // sign-in still running when this starts keeps nothing.
    virtual QCoro::Task<> logout() = 0;
    virtual QCoro::Task<> requestPasswordReset(QString email) = 0;
    // The reset token.
    virtual QCoro::Task<QString> verifyPasswordResetCode(QString code, QString email) = 0;
    virtual QCoro::Task<> resetPassword(QString newPassword, QString resetToken) = 0;
    virtual QCoro::Task<Json> sendEmailVerification() = 0;
    virtual QCoro::Task<> confirmEmailVerification(QString code) = 0;
};

class AuthRepositoryImpl final : public IAuthRepository
{
public:
    static constexpr qint64 kLogoutTimeoutMs = 3000;

    // `push` and `clock` default to the process-wide ones.
    AuthRepositoryImpl(AuthRemoteDataSource &remote, SecureStorageService &storage,
                       SignOutCleanup &cleanup, Clock *clock = nullptr,
                       FcmMessagingPlatform *push = nullptr);

    QCoro::Task<AuthTokens> login(QString email, QString password) override;
    QCoro::Task<AuthTokens> registerAccount(QString email, QString password,
                                            std::optional<QString> firstName,
                                            std::optional<QString> lastName,
                                            std::optional<QString> username) override;
    QCoro::Task<AuthTokens> verify2FA(QString challengeToken, QString code) override;
    QCoro::Task<AuthTokens> completeDeviceApproval(QString accessToken,
                                                   QString refreshToken) override;
    QCoro::Task<> logout() override;
    QCoro::Task<> requestPasswordReset(QString email) override;
    QCoro::Task<QString> verifyPasswordResetCode(QString code, QString email) override;
    QCoro::Task<> resetPassword(QString newPassword, QString resetToken) override;
    QCoro::Task<Json> sendEmailVerification() override;
    QCoro::Task<> confirmEmailVerification(QString code) override;

    // Raised by every sign-out; a sign-in begun under an older one keeps nothing.
    quint64 generation() const { return m_generation; }

    // The answer's device-approval step (throws the exception it describes, or a format
    // error for a mistyped field).
    [[noreturn]] static void throwDeviceApproval(const Json &answer);
    // The answer's two tokens, which must be texts.
    static AuthTokens tokensOf(const Json &answer);

private:
    // Keeps the tokens and the user id of a sign-in begun in `generation`. Another user than
    // the stored one first gets the previous account's data cleared.
    QCoro::Task<AuthTokens> keepSession(AuthTokens tokens, quint64 generation);
    // Asks the service to end a session this device did not keep: at most the logout's time
    // limit, a failure ignored.
    QCoro::Task<> endUnkeptSession(QString accessToken);

    AuthRemoteDataSource &m_remote;
    SecureStorageService &m_storage;
    SignOutCleanup &m_cleanup;
    Clock &m_clock;
    FcmMessagingPlatform &m_push;
    quint64 m_generation = 0;
    // What resumes after the registry that owns this repository is gone does nothing more.
    AliveToken m_alive;
};

} // namespace orvel
