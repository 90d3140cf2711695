/*
 * Turns what the user types into password reset events, and the sign-in state holder's replies
 * into steps and messages. The input methods only send; the step moves forward in onState(), once
 * a state reports that the request worked. The address and the reset token taken from one state
 * are put into the next event, so the steps build on each other in order.
 */
#include "forgot_password_view_model.h"

#include "core/api/error_texts.h"
#include "l10n/localization.h"

namespace orvel {

namespace {
const AppLocalizations &texts()
{
    return Localization::instance().current();
}
} // namespace

ForgotPasswordViewModel::ForgotPasswordViewModel(AuthBloc *bloc, Sender send, QObject *parent)
    : QObject(parent), m_bloc(bloc), m_send(std::move(send))
{
    if (m_bloc)
        connect(m_bloc, &AuthBloc::stateChanged, this, &ForgotPasswordViewModel::onState);
}

void ForgotPasswordViewModel::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
}

void ForgotPasswordViewModel::send(AuthEvent event)
{
    // An injected sender wins over the state holder; with neither, the event is dropped.
    if (m_send)
        m_send(std::move(event));
    else if (m_bloc)
        m_bloc->add(std::move(event));
}

QString ForgotPasswordViewModel::emailError(const QString &typed) const
{
    // The text as typed, not trimmed.
    if (typed.isEmpty())
        return texts().fieldRequired();
    // A lone space is not empty, so it gets this text and not the required-field one.
    if (!typed.contains(u'@'))
        return texts().invalidEmail();
    return {};
}

QString ForgotPasswordViewModel::submitEmail(const QString &typed)
{
    const QString error = emailError(typed);
    if (error.isEmpty())
        send(ForgotPasswordRequested{typed.trimmed()});
    return error;
}

void ForgotPasswordViewModel::codeEdited(const QString &code)
{
    if (code.size() == kCodeLength)
        send(ForgotPasswordCodeVerified{m_email, code});
}

void ForgotPasswordViewModel::verifyPressed(const QString &code)
{
    if (busy())
        return;
    codeEdited(code);
}

void ForgotPasswordViewModel::resend()
{
    if (busy())
        return;
    emit clearCode();
    send(ForgotPasswordRequested{m_email});
}

void ForgotPasswordViewModel::resetPressed(const QString &newPassword, const QString &confirmation)
{
    if (busy() || newPassword.isEmpty() || confirmation.isEmpty())
        return;
    // Length is checked before equality: "abc" and "abd" report only the length, as 3 < 8.
    if (newPassword.size() < kMinPasswordLength) {
        emit snack(texts().passwordMinLength(), true);
        return;
    }
    if (newPassword != confirmation) {
        emit snack(texts().passwordMismatch(), true);
        return;
    }
    send(ForgotPasswordNewPassword{m_resetToken, newPassword});
}

void ForgotPasswordViewModel::back()
{
    if (m_step == 0) {
        emit leave();
        return;
    }
    --m_step;
    emit stepChanged();
}

void ForgotPasswordViewModel::onState()
{
    // Sent even while inactive, because busy() mirrors the shared state holder whether or not this
    // screen is in front.
    emit busyChanged();
    if (!m_active)
        return;
    const AuthState &state = m_bloc->state();
    if (const auto *s = std::get_if<PasswordResetCodeSent>(&state)) {
        m_email = s->email;
        // Set and not incremented, because a resend from step 1 arrives here too.
        m_step = 1;
        emit stepChanged();
    } else if (const auto *s = std::get_if<PasswordResetCodeVerified>(&state)) {
        m_resetToken = s->resetToken;
        m_step = 2;
        emit stepChanged();
    } else if (std::holds_alternative<PasswordResetSuccess>(state)) {
        emit snack(texts().passwordResetSuccess(), false);
        emit leave();
    } else if (const auto *s = std::get_if<AuthFailure>(&state)) {
        emit snack(resolveErrorMessage(texts(), s->message), true);
    }
}

} // namespace orvel
