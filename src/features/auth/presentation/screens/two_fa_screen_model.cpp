#include "two_fa_screen_model.h"

#include "features/auth/presentation/auth_bloc.h"

namespace orvel {

bool TwoFAScreenModel::isLoading() const
{
    return auth() && auth()->isLoading();
}

QString TwoFAScreenModel::challengeToken() const
{
    return arguments().value(QStringLiteral("challengeToken")).toString();
}

void TwoFAScreenModel::started()
{
    if (auth())
        connect(auth(), &AuthBloc::stateChanged, this, &TwoFAScreenModel::loadingChanged);
    emit loadingChanged();
}

bool TwoFAScreenModel::submit(const QString &code)
{
    if (!auth() || isLoading() || code.size() != kCodeLength)
        return false;
    auth()->add(TwoFASubmitted{code, challengeToken()});
    return true;
}

void TwoFAScreenModel::codeEdited(const QString &code)
{
    if (code.size() == kCodeLength)
        submit(code);
}

void TwoFAScreenModel::authStateChanged()
{
    const AuthState &state = auth()->state();
    if (std::holds_alternative<AuthSuccess>(state)) {
        postLogin();
    } else if (const auto *s = std::get_if<AuthRequiresDeviceApproval>(&state)) {
        openDeviceApproval(*s);
    } else if (const auto *s = std::get_if<AuthFailure>(&state)) {
        emit snackBar(resolve(s->message), true);
        emit clearCode();
    }
}

} // namespace orvel
