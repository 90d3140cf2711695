/*
 * Loads the account's devices and the approval flag, and sends revocations and changes of the
 * flag. The devices are kept as the JSON the service sent, and devices() turns them into row maps
 * whenever it is read. The data sources come from SettingsEnvironment::current() when a task
 * starts. The public calls launch coroutines that report through m_error and changed(), checking a
 * QPointer after a wait in case the page is gone.
 */
#include "features/settings/trusted_devices_view_model.h"

#include "core/api/api_exception.h"
#include "core/api/error_texts.h"
#include "core/utils/run_detached.h"
#include "features/auth/data/auth_remote_data_source.h"
#include "features/profile/profile_repository.h"
#include "features/settings/settings_environment.h"
#include "features/settings/settings_values.h"
#include "l10n/localization.h"

#include <QPointer>

namespace orvel {

TrustedDevicesViewModel::TrustedDevicesViewModel(QObject *parent) : QObject(parent)
{
    // The rows hold translated texts, so a language switch has to announce a change even though
    // the devices are the same.
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &TrustedDevicesViewModel::changed);
}

// Builds the whole list anew in the current language on each call, so a caller that needs several
// rows does better to keep the result.
QVariantList TrustedDevicesViewModel::devices() const
{
    const AppLocalizations &texts = Localization::instance().current();
    QVariantList rows;
    for (const Json &device : m_devices) {
        const DeviceRow row = deviceRow(texts, device);
        rows << QVariantMap{{QStringLiteral("id"), row.id},
                            {QStringLiteral("current"), row.current},
                            {QStringLiteral("title"), row.title},
                            {QStringLiteral("subtitle"), row.subtitle},
                            {QStringLiteral("revocable"), row.revocable}};
    }
    return rows;
}

QString TrustedDevicesViewModel::failureText(const std::exception &e) const
{
    const AppLocalizations &texts = Localization::instance().current();
    // The exception's type decides: an ApiException carries a message to resolve, anything else
    // becomes the general error.
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return resolveErrorMessage(texts, api->message());
    return resolveErrorMessage(texts, QStringLiteral("error.general"));
}

void TrustedDevicesViewModel::load()
{
    runDetached(loadTask(), QStringLiteral("[TrustedDevices] load"));
}

QCoro::Task<> TrustedDevicesViewModel::loadTask()
{
    QPointer<TrustedDevicesViewModel> self(this);
    // Marks this load as the newest. With loads 1 and 2 both running, the counter is 2, so load 1
    // drops its answer or error whichever finishes first.
    const quint64 serial = ++m_loadSerial;
    m_loading = true;
    m_error.clear();
    emit changed();
    const SettingsEnvironment &env = SettingsEnvironment::current();
    Json devices;
    Json profile;
    std::optional<QString> failure;
    try {
        if (!env.auth || !env.profile)
            throw ApiException(std::nullopt, QStringLiteral("error.general"));
        devices = co_await env.auth->listTrustedDevices();
        if (!self)
            co_return;
        profile = co_await env.profile->getProfile();
        // Both shapes are checked before either answer is used, so a malformed one leaves the
        // earlier devices and flag in place.
        if (!devices.is_array() || !profile.is_object())
            throw JsonFormatError("unexpected answer shape");
    } catch (const std::exception &e) {
        if (self)
            failure = failureText(e);
    }
    // A newer load (pull to refresh) owns the result.
    if (!self || serial != m_loadSerial)
        co_return;
    m_loading = false;
    if (failure) {
        m_error = *failure;
    } else {
        m_devices = std::move(devices);
        const auto approval = profile.find("newDeviceApproval");
        // Anything but a boolean true reads as off; testing the type first keeps get<bool>() from
        // throwing.
        m_newDeviceApproval = approval != profile.end() && approval->is_boolean() &&
                              approval->get<bool>();
    }
    emit changed();
}

void TrustedDevicesViewModel::revoke(const QString &id)
{
    runDetached(revokeTask(id), QStringLiteral("[TrustedDevices] revoke"));
}

// Taking the id by value gives the coroutine its own copy, since the caller's string may be gone
// after the first wait.
QCoro::Task<> TrustedDevicesViewModel::revokeTask(QString id)
{
    QPointer<TrustedDevicesViewModel> self(this);
    // An empty id would address the whole collection; such rows have no revoke button.
    if (id.isEmpty())
        co_return;
    AuthRemoteDataSource *auth = SettingsEnvironment::current().auth;
    try {
        if (!auth)
            throw ApiException(std::nullopt, QStringLiteral("error.general"));
        co_await auth->revokeTrustedDevice(id);
    } catch (const std::exception &e) {
        // On failure the rows stay and no reload follows, as loadTask() would clear the error just
        // set.
        if (self) {
            m_error = failureText(e);
            emit changed();
        }
        co_return;
    }
    if (!self)
        co_return;
    // Asking the service again, rather than removing the row here, makes the list show what the
    // service now holds.
    co_await loadTask();
}

void TrustedDevicesViewModel::setApproval(bool value)
{
    // One save at a time: a change requested meanwhile is ignored, and m_saving is released on
    // success and failure alike.
    if (m_saving)
        return;
    runDetached(setApprovalTask(value), QStringLiteral("[TrustedDevices] approval"));
}

QCoro::Task<> TrustedDevicesViewModel::setApprovalTask(bool value)
{
    QPointer<TrustedDevicesViewModel> self(this);
    // Shown at once, ahead of the answer.
    m_newDeviceApproval = value;
    m_saving = true;
    emit changed();
    ProfileRemoteDataSource *profile = SettingsEnvironment::current().profile;
    std::optional<QString> failure;
    try {
        if (!profile)
            throw ApiException(std::nullopt, QStringLiteral("error.general"));
        Json body = Json::object();
        // The request carries this one field of the profile.
        body["newDeviceApproval"] = value;
        co_await profile->updateProfile(std::move(body));
    } catch (const std::exception &e) {
        if (self)
            failure = failureText(e);
    }
    if (!self)
        co_return;
    m_saving = false;
    if (failure) {
        // Undoes the early update. This relies on the call having flipped the switch: on, then
        // false requested, then a failure gives true again.
        m_newDeviceApproval = !value;
        m_error = *failure;
    }
    emit changed();
}

} // namespace orvel
