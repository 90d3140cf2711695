#include "verify_email_view_model.h"

#include "core/api/error_texts.h"
#include "l10n/localization.h"

namespace orvel {

namespace {
const AppLocalizations &texts()
{
    return Localization::instance().current();
}
} // namespace

VerifyEmailViewModel::VerifyEmailViewModel(AuthBloc *bloc, std::function<void()> reloadProfile,
                                           Sender send, QObject *parent)
    : QObject(parent), m_bloc(bloc), m_reloadProfile(std::move(reloadProfile)),
      m_send(std::move(send))
{
    if (m_bloc)
        connect(m_bloc, &AuthBloc::stateChanged, this, &VerifyEmailViewModel::onState);
}

void VerifyEmailViewModel::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
}

void VerifyEmailViewModel::send(AuthEvent event)
{
    if (m_send)
        m_send(std::move(event));
    else if (m_bloc)
        m_bloc->add(std::move(event));
}

void VerifyEmailViewModel::reload()
{
    if (m_reloadProfile)
        m_reloadProfile();
}

void VerifyEmailViewModel::sendCode()
{
    if (!busy())
        send(EmailVerifySendRequested{});
}

void VerifyEmailViewModel::submit(const QString &code)
{
    const QString trimmed = code.trimmed();
    if (busy() || trimmed.size() < kMinCodeLength)
        return;
    send(EmailVerifySubmitted{trimmed});
}

void VerifyEmailViewModel::back()
{
    if (m_step == 0) {
        emit leave();
        return;
    }
    m_step = 0;
    emit stepChanged();
}

void VerifyEmailViewModel::onState()
{
    emit busyChanged();
    if (!m_active)
        return;
    const AuthState &state = m_bloc->state();
    if (const auto *s = std::get_if<EmailVerifyCodeSent>(&state)) {
        if (s->alreadyVerified) {
            emit snack(texts().verifyEmailAlreadyVerified(), false);
            reload();
            emit leave();
        } else if (m_step != 1) {
            m_step = 1;
            emit stepChanged();
        }
    } else if (std::holds_alternative<EmailVerifySuccess>(state)) {
        emit snack(texts().verifyEmailSuccess(), false);
        reload();
        emit leave();
    } else if (const auto *s = std::get_if<AuthFailure>(&state)) {
        emit snack(resolveErrorMessage(texts(), s->message), true);
    }
}

} // namespace orvel
