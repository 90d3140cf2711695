/*
 * Feeds the trusted-devices page from two sources: the device list and the approval flag of the
 * profile. load(), revoke() and setApproval() start a coroutine and return at once; the outcome
 * lands in the members and is announced through changed(). The page can close while a request
 * runs, so a coroutine checks its QPointer before it touches members again. A successful
 * revocation ends in a full reload, while the approval switch moves first and goes back on
 * failure.
 */
#include "features/settings/presentation/trusted_devices_view_model.h"

#include "core/api/api_exception.h"
#include "core/api/error_texts.h"
#include "core/utils/run_detached.h"
#include "features/auth/data/auth_remote_data_source.h"
#include "features/profile/data/profile_remote_data_source.h"
#include "features/profile/data/profile_repository_impl.h"
#include "features/profile/domain/profile_repository.h"
#include "features/profile/domain/user_entity.h"
#include "features/profile/presentation/profile_bloc.h"
#include "features/settings/domain/settings_values.h"
#include "l10n/localization.h"

#include <QPointer>

namespace orvel {

TrustedDeviceListModel::TrustedDeviceListModel(QObject *parent) : KeyedListModel(parent)
{
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        // Titles and subtitles are built when a view reads them, so a new language needs no new
        // records, just a fresh read of these two roles.
        refreshRoles({TitleRole, SubtitleRole});
    });
}

void TrustedDeviceListModel::setDevices(const Json &devices)
{
    const AppLocalizations &texts = Localization::instance().current();
    std::vector<TrustedDeviceRecord> records;
    int place = 0;
    for (const Json &device : devices) {
        const QString id = deviceRow(texts, device).id;
        // The prefixes keep the two kinds of key apart. Devices with the ids "a", none and "b" get
        // "=a", "#1" and "=b"; a device whose real id is "#1" gets "=#1" and can't clash with the
        // nameless row.
        records.push_back(
            {id.isEmpty() ? QStringLiteral("#%1").arg(place) : QStringLiteral("=") + id, device});
        ++place;
    }
    setRecords(std::move(records));
}

QVariant TrustedDeviceListModel::roleData(const TrustedDeviceRecord &record, int role) const
{
    // The row is worked out from the stored JSON on each read, which is what lets the texts follow
    // the language.
    const DeviceRow row = deviceRow(Localization::instance().current(), record.device);
    switch (role) {
    case DeviceIdRole:
        return row.id;
    case CurrentRole:
        return row.current;
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case RevocableRole:
        return row.revocable;
    default:
        return {};
    }
}

QHash<int, QByteArray> TrustedDeviceListModel::roleNames() const
{
    return {{DeviceIdRole, "deviceId"},
            {CurrentRole, "current"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {RevocableRole, "revocable"}};
}

TrustedDevicesViewModel::TrustedDevicesViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(deps), m_devices(new TrustedDeviceListModel(this))
{
    // The task runs up to its first wait inside this constructor, before a page can connect to
    // changed(); m_loading therefore already starts as true.
    load();
}

// An ApiException brings its own message to resolve; other exceptions fall back to the general
// error.
QString TrustedDevicesViewModel::failureText(const std::exception &e) const
{
    const AppLocalizations &texts = Localization::instance().current();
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
    // Each load takes a number. If load 1 still waits when load 2 starts, m_loadSerial is 2, so
    // load 1 ends without touching the state and the spinner stays until load 2 is done.
    const quint64 serial = ++m_loadSerial;
    m_loading = true;
    m_error.clear();
    emit changed();
    AuthRemoteDataSource *auth = m_deps.auth;
    ProfileRemoteDataSource *profileSource = m_deps.profile;
    // Both answers stay in locals until both have arrived, so a failed profile request leaves the
    // earlier rows and switch as they were.
    Json devices;
    Json profile;
    std::optional<QString> failure;
    try {
        // Thrown inside the try so that a missing source takes the same path as a failed request
        // and clears the spinner.
        if (!auth || !profileSource)
            throw ApiException(std::nullopt, QStringLiteral("error.general"));
        devices = co_await auth->listTrustedDevices();
        if (!self)
            co_return;
        profile = co_await profileSource->getProfile();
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
        m_devices->setDevices(devices);
        // A missing or non-boolean field counts as off. The type test must come before
        // get<bool>(), which throws on other types.
        const auto approval = profile.find("newDeviceApproval");
        m_newDeviceApproval =
            approval != profile.end() && approval->is_boolean() && approval->get<bool>();
    }
    emit changed();
}

void TrustedDevicesViewModel::revoke(const QString &id)
{
    runDetached(revokeTask(id), QStringLiteral("[TrustedDevices] revoke"));
}

// The id is taken by value because the coroutine may outlive the string the caller passed by
// reference.
QCoro::Task<> TrustedDevicesViewModel::revokeTask(QString id)
{
    QPointer<TrustedDevicesViewModel> self(this);
    // An empty id would address the whole collection; such rows have no revoke button.
    if (id.isEmpty())
        co_return;
    AuthRemoteDataSource *auth = m_deps.auth;
    try {
        if (!auth)
            throw ApiException(std::nullopt, QStringLiteral("error.general"));
        co_await auth->revokeTrustedDevice(id);
    } catch (const std::exception &e) {
        // A failed revocation keeps the rows and shows the error without reloading.
        if (self) {
            m_error = failureText(e);
            emit changed();
        }
        co_return;
    }
    if (!self)
        co_return;
    co_await loadTask();
}

void TrustedDevicesViewModel::setApproval(bool value)
{
    // Changes made during a save are dropped, not queued, so two saves started here can't overlap
    // and undo each other's value.
    if (m_saving)
        return;
    runDetached(setApprovalTask(value), QStringLiteral("[TrustedDevices] approval"));
}

QCoro::Task<> TrustedDevicesViewModel::setApprovalTask(bool value)
{
    QPointer<TrustedDevicesViewModel> self(this);
    // The switch shows the new value before the service has confirmed it.
    m_newDeviceApproval = value;
    m_saving = true;
    emit changed();
    ProfileRemoteDataSource *profile = m_deps.profile;
    std::optional<QString> failure;
    try {
        if (!profile)
            throw ApiException(std::nullopt, QStringLiteral("error.general"));
        Json body = Json::object();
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
        // Going back to the opposite restores the old state because a call is expected to flip the
        // switch: off, then true requested, then a failure gives false again.
        m_newDeviceApproval = !value;
        m_error = *failure;
    }
    emit changed();
}

} // namespace orvel
