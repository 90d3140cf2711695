/*
 * Turns sign-in, registration, password-reset and email-verification requests into repository
 * calls and publishes the outcome as a single current AuthState. The submit methods wrap their
 * arguments in an event for add(), which queues it; drain() takes the queue in order and handle()
 * runs one event to its end before the next starts. A sign-out skips the queue: it empties it and
 * raises m_generation, so a request still waiting for its answer changes nothing afterwards.
 * Events added during the sign-out wait until it has ended. The getters read their values out of
 * the current state.
 */
#include "auth_bloc.h"

#include "core/api/api_exception.h"
#include "core/utils/logging.h"
#include "core/utils/overloaded.h"
#include "core/utils/run_detached.h"
#include "features/auth/data/auth_models.h"
#include "features/auth/data/auth_repository_impl.h"

#include <QPointer>

namespace orvel {

namespace {

// Turns an empty form field into "not given", so the request leaves its key out. Text of blanks
// alone is not empty and passes through as typed.
std::optional<QString> optionalText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// The visitor has one lambda per state, so a state added to the variant without a name here does
// not compile.
QString authStateName(const AuthState &state)
{
    return std::visit(
        Overloaded{
            [](const AuthInitial &) { return QStringLiteral("AuthInitial"); },
            [](const AuthLoading &) { return QStringLiteral("AuthLoading"); },
            [](const AuthSuccess &) { return QStringLiteral("AuthSuccess"); },
            [](const AuthFailure &) { return QStringLiteral("AuthFailure"); },
            [](const AuthRequires2FA &) { return QStringLiteral("AuthRequires2FA"); },
            [](const AuthRequiresDeviceApproval &) {
                return QStringLiteral("AuthRequiresDeviceApproval");
            },
            [](const AuthLoggedOut &) { return QStringLiteral("AuthLoggedOut"); },
            [](const EmailVerifyCodeSent &) { return QStringLiteral("EmailVerifyCodeSent"); },
            [](const EmailVerifySuccess &) { return QStringLiteral("EmailVerifySuccess"); },
            [](const PasswordResetCodeSent &) { return QStringLiteral("PasswordResetCodeSent"); },
            [](const PasswordResetCodeVerified &) {
                return QStringLiteral("PasswordResetCodeVerified");
            },
            [](const PasswordResetSuccess &) { return QStringLiteral("PasswordResetSuccess"); },
        },
        state);
}

AuthBloc::AuthBloc(IAuthRepository &repository, AuthBlocHooks hooks, QObject *parent)
    : QObject(parent), m_repository(repository), m_hooks(std::move(hooks))
{
}

void AuthBloc::emitState(AuthState state)
{
    // An equal state raises no signal. Two identical failures in a row are still both announced,
    // because handle() sets AuthLoading between them.
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void AuthBloc::add(AuthEvent event)
{
    if (std::holds_alternative<LogoutRequested>(event)) {
        // One sign-out at a time; a second one ends the same way as the first.
        if (m_signingOut)
            return;
        // Example: a login started under generation 0 is still waiting when this makes it 1; its
        // answer then finds 0 != 1 and is dropped.
        ++m_generation;
        m_queue.clear();
        // The drain of the older generation returns without touching this flag, so it is reset
        // here; otherwise signOut() could not start a new drain for events queued meanwhile.
        m_draining = false;
        m_signingOut = true;
        runDetached(signOut(), QStringLiteral("[Auth] sign-out"));
        return;
    }
    m_queue.push_back(std::move(event));
    if (!m_draining && !m_signingOut) {
        // Set before the call because a QCoro task runs at once up to its first suspension: a
        // stateChanged() slot that calls add() during AuthLoading must find a drain already
        // running.
        m_draining = true;
        runDetached(drain(m_generation), QStringLiteral("[Auth] request"));
    }
}

QCoro::Task<> AuthBloc::drain(quint64 generation)
{
    QPointer<AuthBloc> self(this);
    while (!m_queue.empty()) {
        // Taken out of the queue before the wait, since a sign-out may clear the queue while this
        // event is being handled.
        AuthEvent event = std::move(m_queue.front());
        m_queue.pop_front();
        co_await handle(std::move(event), generation);
        // Gone, or a sign-out took over the queue.
        if (!self || generation != m_generation)
            co_return;
    }
    // Reached under an unchanged generation, so the flag still belongs to this drain.
    m_draining = false;
}

// Disconnects the messenger first, then lets the repository log out, and tears the mesh down last.
// A hook may be unset, and one that throws a std::exception does not stop the steps after it, so
// AuthLoggedOut is still reached.
QCoro::Task<> AuthBloc::signOut()
{
    QPointer<AuthBloc> self(this);
    if (m_hooks.disconnectMessenger) {
        try {
            m_hooks.disconnectMessenger();
        } catch (const std::exception &) {
        }
    }
    try {
        co_await m_repository.logout();
    } catch (const std::exception &e) {
        // The repository's steps are best effort already; whatever escapes must still not
        // leave the mesh running or the screens waiting.
        qCWarning(lcAuth).noquote() << "[Auth] sign-out failed: " + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (m_hooks.tearDownMesh) {
        try {
            m_hooks.tearDownMesh();
        } catch (const std::exception &) {
        }
    }
    // Cleared before the state is announced, so that a slot reacting to AuthLoggedOut with a new
    // request gets it started at once. That is also why m_draining is checked again below.
    m_signingOut = false;
    emitState(AuthLoggedOut{});
    if (!m_queue.empty() && !m_draining) {
        m_draining = true;
        runDetached(drain(m_generation), QStringLiteral("[Auth] request"));
    }
}

// The session is unlocked before AuthSuccess is announced, and the mesh starts after it. The mesh
// start is detached, so neither the sign-in nor the next queued event waits for it.
void AuthBloc::signedIn(const QString &accessToken)
{
    if (m_hooks.unlockSession) {
        try {
            m_hooks.unlockSession();
        } catch (const std::exception &) {
        }
    }
    emitState(AuthSuccess{accessToken});
    if (m_hooks.startMesh)
        runDetached(m_hooks.startMesh(), QStringLiteral("[mesh-boot]"));
}

// Runs one event and turns its answer or exception into the next state. The event is held by
// value, so the pointers into it stay valid across the waits. Between a wait and the check of
// `self` nothing may touch a member, as the object may be gone by then.
QCoro::Task<> AuthBloc::handle(AuthEvent event, quint64 generation)
{
    QPointer<AuthBloc> self(this);
    const bool isCodeCheck = std::holds_alternative<TwoFASubmitted>(event) ||
                             std::holds_alternative<ForgotPasswordCodeVerified>(event) ||
                             std::holds_alternative<EmailVerifySubmitted>(event);
    // Used for failures that none of the more specific handlers below take, such as an answer with
    // a mistyped field.
    const QString fallback = isCodeCheck ? kInvalidCode : kGeneralError;
    emitState(AuthLoading{});

    // Outcomes are collected here and published after the generation check, so no branch can
    // announce a stale one. If both stay empty, the state remains AuthLoading.
    std::optional<AuthState> result;
    std::optional<QString> signedInWith;
    try {
        if (auto *e = std::get_if<LoginSubmitted>(&event)) {
            const AuthTokens t = co_await m_repository.login(e->email, e->password);
            signedInWith = t.accessToken;
        } else if (auto *e = std::get_if<RegisterSubmitted>(&event)) {
            const AuthTokens t = co_await m_repository.registerAccount(
                e->email, e->password, e->firstName, e->lastName, e->username);
            signedInWith = t.accessToken;
        } else if (auto *e = std::get_if<TwoFASubmitted>(&event)) {
            const AuthTokens t = co_await m_repository.verify2FA(e->challengeToken, e->code);
            signedInWith = t.accessToken;
        } else if (auto *e = std::get_if<DeviceApprovalCompleted>(&event)) {
            const AuthTokens t =
                co_await m_repository.completeDeviceApproval(e->accessToken, e->refreshToken);
            signedInWith = t.accessToken;
        } else if (auto *e = std::get_if<ForgotPasswordRequested>(&event)) {
            co_await m_repository.requestPasswordReset(e->email);
            result = PasswordResetCodeSent{e->email};
        } else if (auto *e = std::get_if<ForgotPasswordCodeVerified>(&event)) {
            const QString resetToken =
                co_await m_repository.verifyPasswordResetCode(e->code, e->email);
            result = PasswordResetCodeVerified{e->email, resetToken};
        } else if (auto *e = std::get_if<ForgotPasswordNewPassword>(&event)) {
            co_await m_repository.resetPassword(e->newPassword, e->resetToken);
            result = PasswordResetSuccess{};
        } else if (std::holds_alternative<EmailVerifySendRequested>(event)) {
            const Json answer = co_await m_repository.sendEmailVerification();
            const auto it = answer.find("alreadyVerified");
            // An absent, null or non-boolean value counts as false, which reads as a code having
            // been sent.
            const bool already = it != answer.end() && it->is_boolean() && it->get<bool>();
            result = EmailVerifyCodeSent{already};
        } else if (auto *e = std::get_if<EmailVerifySubmitted>(&event)) {
            co_await m_repository.confirmEmailVerification(e->code);
            result = EmailVerifySuccess{};
        }
    } catch (const SignInSupersededError &) {
        // The repository's own logout overtook this sign-in. No failure is shown, as signOut()
        // announces AuthLoggedOut when it ends.
        co_return;
    } catch (const SessionNotStoredError &e) {
        result = AuthFailure{e.messageKey()};
    } catch (const ApiException &e) {
        result = AuthFailure{e.message()};
    } catch (const TwoFARequiredException &e) {
        result = AuthRequires2FA{e.email(), e.challengeToken()};
    } catch (const DeviceApprovalRequiredException &e) {
        result = AuthRequiresDeviceApproval{e.approvalToken(), e.approverCount(),
                                            e.emailAvailable(), e.expiresIn()};
    } catch (const std::exception &) {
        result = AuthFailure{fallback};
    }
    // A sign-out began meanwhile: this answer belongs to a session that is gone.
    if (!self || generation != m_generation)
        co_return;
    if (signedInWith)
        signedIn(*signedInWith);
    else if (result)
        emitState(std::move(*result));
}

// Holds a message key, the service's own message or the fallback, depending on which handler in
// handle() made the failure; empty in other states.
QString AuthBloc::message() const
{
    const auto *s = std::get_if<AuthFailure>(&m_state);
    return s ? s->message : QString();
}

QString AuthBloc::email() const
{
    if (const auto *s = std::get_if<AuthRequires2FA>(&m_state))
        return s->email;
    if (const auto *s = std::get_if<PasswordResetCodeSent>(&m_state))
        return s->email;
    if (const auto *s = std::get_if<PasswordResetCodeVerified>(&m_state))
        return s->email;
    return {};
}

// Empty as soon as the state moves on, even to AuthLoading or a failed code check. A screen that
// allows another try has to keep its own copy to pass to submitTwoFA().
QString AuthBloc::challengeToken() const
{
    const auto *s = std::get_if<AuthRequires2FA>(&m_state);
    return s ? s->challengeToken : QString();
}

QString AuthBloc::approvalToken() const
{
    const auto *s = std::get_if<AuthRequiresDeviceApproval>(&m_state);
    return s ? s->approvalToken : QString();
}

int AuthBloc::approverCount() const
{
    const auto *s = std::get_if<AuthRequiresDeviceApproval>(&m_state);
    return s ? s->approverCount : 0;
}

bool AuthBloc::emailAvailable() const
{
    const auto *s = std::get_if<AuthRequiresDeviceApproval>(&m_state);
    return s && s->emailAvailable;
}

// 0 outside the device-approval state, so it means "no approval pending" there and not an expired
// one.
int AuthBloc::expiresIn() const
{
    const auto *s = std::get_if<AuthRequiresDeviceApproval>(&m_state);
    return s ? s->expiresIn : 0;
}

QString AuthBloc::resetToken() const
{
    const auto *s = std::get_if<PasswordResetCodeVerified>(&m_state);
    return s ? s->resetToken : QString();
}

bool AuthBloc::alreadyVerified() const
{
    const auto *s = std::get_if<EmailVerifyCodeSent>(&m_state);
    return s && s->alreadyVerified;
}

void AuthBloc::submitLogin(const QString &email, const QString &password)
{
    add(LoginSubmitted{email, password});
}

void AuthBloc::submitRegistration(const QString &email, const QString &password,
                                  const QString &firstName, const QString &lastName,
                                  const QString &username)
{
    add(RegisterSubmitted{email, password, optionalText(firstName), optionalText(lastName),
                          optionalText(username)});
}

void AuthBloc::submitTwoFA(const QString &code, const QString &challengeToken)
{
    // Both fields are texts, so a swapped order would still compile; the repository's verify2FA()
    // takes them the other way round.
    add(TwoFASubmitted{code, challengeToken});
}

void AuthBloc::requestPasswordReset(const QString &email)
{
    add(ForgotPasswordRequested{email});
}

void AuthBloc::verifyPasswordResetCode(const QString &email, const QString &code)
{
    add(ForgotPasswordCodeVerified{email, code});
}

void AuthBloc::setNewPassword(const QString &resetToken, const QString &newPassword)
{
    add(ForgotPasswordNewPassword{resetToken, newPassword});
}

void AuthBloc::confirmEmail(const QString &code)
{
    add(EmailVerifySubmitted{code});
}

} // namespace orvel
