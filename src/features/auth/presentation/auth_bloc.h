#pragma once

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace orvel {

class IAuthRepository;

// Events. No debug text of them exists: several carry passwords, codes or tokens.
struct LoginSubmitted
{
    QString email;
    QString password;
    bool operator==(const LoginSubmitted &) const = default;
};
struct RegisterSubmitted
{
    QString email;
    QString password;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> username;
    bool operator==(const RegisterSubmitted &) const = default;
};
struct TwoFASubmitted
{
    QString code;
    QString challengeToken;
    bool operator==(const TwoFASubmitted &) const = default;
};
struct LogoutRequested
{
    bool operator==(const LogoutRequested &) const = default;
};
struct ForgotPasswordRequested
{
    QString email;
    bool operator==(const ForgotPasswordRequested &) const = default;
};
struct ForgotPasswordCodeVerified
{
    QString email;
    QString code;
    bool operator==(const ForgotPasswordCodeVerified &) const = default;
};
struct ForgotPasswordNewPassword
{
    QString resetToken;
    QString newPassword;
    bool operator==(const ForgotPasswordNewPassword &) const = default;
};
struct EmailVerifySendRequested
{
    bool operator==(const EmailVerifySendRequested &) const = default;
};
struct EmailVerifySubmitted
{
    QString code;
    bool operator==(const EmailVerifySubmitted &) const = default;
};
// The approval screen got the tokens of an approved sign-in.
struct DeviceApprovalCompleted
{
    QString accessToken;
    QString refreshToken;
    bool operator==(const DeviceApprovalCompleted &) const = default;
};
using AuthEvent =
    std::variant<LoginSubmitted, RegisterSubmitted, TwoFASubmitted, LogoutRequested,
                 ForgotPasswordRequested, ForgotPasswordCodeVerified, ForgotPasswordNewPassword,
                 EmailVerifySendRequested, EmailVerifySubmitted, DeviceApprovalCompleted>;

// States.
struct AuthInitial
{
    bool operator==(const AuthInitial &) const = default;
};
struct AuthLoading
{
    bool operator==(const AuthLoading &) const = default;
};
struct AuthSuccess
{
    QString accessToken;
    bool operator==(const AuthSuccess &) const = default;
};
struct AuthFailure
{
    QString message; // an error key or the service's text
    bool operator==(const AuthFailure &) const = default;
};
struct AuthRequires2FA
{
    QString email;
    QString challengeToken;
    bool operator==(const AuthRequires2FA &) const = default;
};
struct AuthRequiresDeviceApproval
{
    QString approvalToken;
    int approverCount = 0;
    bool emailAvailable = false;
    int expiresIn = 600;
    bool operator==(const AuthRequiresDeviceApproval &) const = default;
};
struct AuthLoggedOut
{
    bool operator==(const AuthLoggedOut &) const = default;
};
struct EmailVerifyCodeSent
{
    bool alreadyVerified = false;
    bool operator==(const EmailVerifyCodeSent &) const = default;
};
struct EmailVerifySuccess
{
    bool operator==(const EmailVerifySuccess &) const = default;
};
struct PasswordResetCodeSent
{
    QString email;
    bool operator==(const PasswordResetCodeSent &) const = default;
};
struct PasswordResetCodeVerified
{
    QString email;
    QString resetToken;
    bool operator==(const PasswordResetCodeVerified &) const = default;
};
struct PasswordResetSuccess
{
    bool operator==(const PasswordResetSuccess &) const = default;
};
using AuthState =
    std::variant<AuthInitial, AuthLoading, AuthSuccess, AuthFailure, AuthRequires2FA,
                 AuthRequiresDeviceApproval, AuthLoggedOut, EmailVerifyCodeSent, EmailVerifySuccess,
                 PasswordResetCodeSent, PasswordResetCodeVerified, PasswordResetSuccess>;

// The class name of a state ("AuthSuccess", ...), the only text form a state has.
QString authStateName(const AuthState &state);

// What the state holder sets going around it. Each may be empty; failures are ignored.
struct AuthBlocHooks
{
    // Queues the messenger's disconnect (not waited for).
    std::function<void()> disconnectMessenger;
    // Right before a sign-in is reported: the session needs no unlock any more.
    std::function<void()> unlockSession;
    // Started, not waited for, after a sign-in; logs its own failures.
    std::function<QCoro::Task<>()> startMesh;
    std::function<void()> tearDownMesh;
};

// The sign-in state holder. Request events run one at a time in arrival order. A sign-out
// starts at once, drops the requests still queued, and no request begun before it stores or
// reports anything; requests that arrive during it wait for it.
class AuthBloc : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(QString email READ email NOTIFY stateChanged)
    Q_PROPERTY(QString challengeToken READ challengeToken NOTIFY stateChanged)
    Q_PROPERTY(QString approvalToken READ approvalToken NOTIFY stateChanged)
    Q_PROPERTY(int approverCount READ approverCount NOTIFY stateChanged)
    Q_PROPERTY(bool emailAvailable READ emailAvailable NOTIFY stateChanged)
    Q_PROPERTY(int expiresIn READ expiresIn NOTIFY stateChanged)
    Q_PROPERTY(QString resetToken READ resetToken NOTIFY stateChanged)
    Q_PROPERTY(bool alreadyVerified READ alreadyVerified NOTIFY stateChanged)
public:
    static inline const QString kInitial = QStringLiteral("AuthInitial");
    static inline const QString kSuccess = QStringLiteral("AuthSuccess");
    static inline const QString kLoggedOut = QStringLiteral("AuthLoggedOut");
    static inline const QString kGeneralError = QStringLiteral("error.general");
    static inline const QString kInvalidCode = QStringLiteral("error.invalidCode");

    explicit AuthBloc(IAuthRepository &repository, AuthBlocHooks hooks = {},
                      QObject *parent = nullptr);

    void add(AuthEvent event);
    const AuthState &state() const { return m_state; }
    QString stateName() const { return authStateName(m_state); }

    // The state's fields for the screens; the access token of AuthSuccess is not among them.
    bool isLoading() const { return std::holds_alternative<AuthLoading>(m_state); }
    QString message() const;
    QString email() const;
    QString challengeToken() const;
    QString approvalToken() const;
    int approverCount() const;
    bool emailAvailable() const;
    int expiresIn() const;
    QString resetToken() const;
    bool alreadyVerified() const;

    // The events, for the screens.
    Q_INVOKABLE void submitLogin(const QString &email, const QString &password);
    Q_INVOKABLE void submitRegistration(const QString &email, const QString &password,
                                        const QString &firstName, const QString &lastName,
                                        const QString &username);
    Q_INVOKABLE void submitTwoFA(const QString &code, const QString &challengeToken);
    Q_INVOKABLE void logout() { add(LogoutRequested{}); }
    Q_INVOKABLE void requestPasswordReset(const QString &email);
    Q_INVOKABLE void verifyPasswordResetCode(const QString &email, const QString &code);
    Q_INVOKABLE void setNewPassword(const QString &resetToken, const QString &newPassword);
    Q_INVOKABLE void sendEmailVerification() { add(EmailVerifySendRequested{}); }
    Q_INVOKABLE void confirmEmail(const QString &code);

signals:
    void stateChanged();

protected:
    // A state equal to the current one is not emitted again.
    void emitState(AuthState state);

private:
    QCoro::Task<> drain(quint64 generation);
    QCoro::Task<> handle(AuthEvent event, quint64 generation);
    QCoro::Task<> signOut();
    void signedIn(const QString &accessToken);

    IAuthRepository &m_repository;
    AuthBlocHooks m_hooks;
    AuthState m_state = AuthInitial{};
    std::deque<AuthEvent> m_queue;
    quint64 m_generation = 0;
    bool m_draining = false;
    bool m_signingOut = false;
};

} // namespace orvel
