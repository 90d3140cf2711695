/*
 * Checks a password change locally, sends it in a detached coroutine and reports the outcome by
 * signal. m_saving is set before the request and cleared before the outcome is announced, which
 * turns away a second submit in between.
 */
#include "features/settings/presentation/password_change_form.h"

#include "core/api/api_exception.h"
#include "core/utils/run_detached.h"
#include "features/auth/data/auth_remote_data_source.h"
#include "features/settings/domain/settings_values.h"
#include "features/settings/presentation/settings_view_model.h"
#include "l10n/localization.h"

#include <QPointer>

namespace orvel {

PasswordChangeForm::PasswordChangeForm(QObject *parent) : QObject(parent) {}

void PasswordChangeForm::submit(const QString &current, const QString &newPassword,
                                const QString &confirmation)
{
    if (m_saving)
        return;
    const AppLocalizations &texts = Localization::instance().current();
    switch (checkPasswordChange(current, newPassword, confirmation)) {
    case PasswordCheck::Incomplete:
        // An incomplete form ends here without a message or signal.
        return;
    case PasswordCheck::Mismatch:
        emit failed(texts.passwordMismatch());
        return;
    case PasswordCheck::TooWeak:
        emit failed(texts.passwordTooWeak());
        return;
    case PasswordCheck::Ok:
        break;
    }
    // A QCoro task runs at once up to its first suspension, so send can finish inside this call,
    // as it does with no data source. Setting the flag afterwards would leave it stuck on.
    setSaving(true);
    runDetached(send(current, newPassword), QStringLiteral("[Settings] change password"));
}

// The passwords are taken by value because the coroutine outlives submit and its reference
// arguments.
QCoro::Task<> PasswordChangeForm::send(QString current, QString newPassword)
{
    QPointer<PasswordChangeForm> self(this);
    // A directly set source wins over the settings page's. With neither, the throw below ends in
    // the same failure path as a refused request.
    AuthRemoteDataSource *auth =
        m_auth ? m_auth : (m_settings ? m_settings->environment().auth : nullptr);
    std::optional<QString> failure;
    try {
        if (!auth)
            throw ApiException(std::nullopt, QStringLiteral("error.general"));
        co_await auth->changePassword(std::move(current), std::move(newPassword));
    } catch (const ApiException &e) {
        failure = passwordChangeFailure(Localization::instance().current(), e);
    } catch (const std::exception &) {
        failure = Localization::instance().current().passwordChangeFailed();
    }
    if (!self)
        co_return;
    setSaving(false);
    if (failure)
        emit failed(*failure);
    else
        emit succeeded(Localization::instance().current().passwordChanged());
}

void PasswordChangeForm::setSettings(SettingsViewModel *settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    emit settingsChanged();
}

void PasswordChangeForm::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged();
}

} // namespace orvel
