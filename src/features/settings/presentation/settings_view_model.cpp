/*
 * Backs the settings page with a snapshot of its values, which actions update before emitting
 * changed so the views read them again. Storage, services, navigation and the data source for
 * account deletion come from the environment, and many of these pieces may be absent. Slow work
 * runs in detached coroutines that hold a QPointer to the model and check it before touching
 * members after a wait. Two of them, queued by the constructor, load the stored settings and the
 * permissions.
 */
#include "features/settings/presentation/settings_view_model.h"

#include "core/api/api_exception.h"
#include "core/api/error_texts.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/platform/adapters/desktop_av_permission.h"
#include "core/platform/adapters/fcm_messaging.h"
#include "core/platform/platform_settings_opener.h"
#include "core/services/secure_storage_service.h"
#include "core/services/wake_word_service.h"
#include "core/utils/run_detached.h"
#include "features/auth/presentation/auth_bloc.h"
#include "features/profile/data/profile_remote_data_source.h"
#include "features/profile/data/profile_repository_impl.h"
#include "features/profile/domain/profile_repository.h"
#include "features/profile/domain/user_entity.h"
#include "features/profile/presentation/profile_bloc.h"
#include "features/settings/domain/settings_values.h"
#include "features/settings/presentation/settings_environment.h"
#include "l10n/localization.h"

namespace orvel {

namespace {

// Outlives the models, so a newly opened page starts from the last known answer instead of false
// while its own check runs.
bool g_biometricCache = false;

// Keeps one unreadable value from stopping the reads after it. T is deduced from the fallback,
// which is why callers pass std::optional<QString>() and not std::nullopt.
template <typename T, typename F> T readOr(T fallback, F read)
{
    try {
        return read();
    } catch (const std::exception &) {
        return fallback;
    }
}

// Keeps what stands before the first underscore or hyphen: "en_GB" gives "en", "pt-BR" gives "pt",
// and "de" stays whole.
QString languageOf(const QString &locale)
{
    return locale.section(u'_', 0, 0).section(u'-', 0, 0);
}

} // namespace

SettingsViewModel::SettingsViewModel(SettingsEnvironment environment, QObject *parent)
    : QObject(parent), m_env(std::move(environment)), m_biometricAvailable(g_biometricCache)
{
    const SettingsEnvironment &e = env();
    m_languageCode = e.shownLanguage ? e.shownLanguage()
                                     : languageOf(Localization::instance().localeName());
    m_wakeWordEnabled = e.wakeWordService().isSettingEnabled();
    if (e.makeOwnerVoice) {
        m_ownerVoice = e.makeOwnerVoice();
        // The row speaks the settings' language.
        m_ownerVoice->setLanguageSource([this] { return m_languageCode; });
        // The row asks for the language through the callback above, so it has to be told when to
        // read it again.
        connect(this, &SettingsViewModel::changed, m_ownerVoice.get(),
                &OwnerVoiceTileModel::refreshTexts);
    }
    // Texts such as the theme label are built when read, so a language switch only has to announce
    // a change.
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &SettingsViewModel::changed);
    // Permissions can be altered in the system settings while the application is in the
    // background, so they are read again when it resumes.
    if (e.lifecycle)
        connect(e.lifecycle, &LifecycleSource::stateChanged, this, [this] {
            const SettingsEnvironment &now = env();
            if (now.lifecycle && now.lifecycle->state() == AppLifecycleState::Resumed)
                reloadPermissions();
        });
    if (e.authBloc)
        connect(e.authBloc.data(), &AuthBloc::stateChanged, this, &SettingsViewModel::onAuthState);
    // On the next turn, so the page shows its first frame (version "...") before the reads.
    QMetaObject::invokeMethod(
        this,
        [this] {
            runDetached(loadSettings(), QStringLiteral("[Settings] load"));
            runDetached(loadPermissions(), QStringLiteral("[Settings] permissions"));
        },
        Qt::QueuedConnection);
}

SettingsViewModel::~SettingsViewModel() = default;

bool SettingsViewModel::cachedBiometricAvailable()
{
    return g_biometricCache;
}

// Affects models made afterwards; an existing one keeps the value it copied.
void SettingsViewModel::resetBiometricCache()
{
    g_biometricCache = false;
}

QString SettingsViewModel::languageName() const
{
    return languageNativeName(m_languageCode);
}

QString SettingsViewModel::themeLabel() const
{
    // The qualification is needed: inside the class the plain name finds this member, which hides
    // the free function.
    return orvel::themeLabel(Localization::instance().current(), m_themeMode);
}

QString SettingsViewModel::wakePhrase() const
{
    return env().wakeWordService().effectivePhrase(m_languageCode);
}

QVariantList SettingsViewModel::languages() const
{
    QVariantList out;
    for (const LanguageOption &option : languageTable())
        out << QVariantMap{{QStringLiteral("code"), option.code},
                           {QStringLiteral("country"), option.country},
                           {QStringLiteral("flag"), flagEmoji(option.country)},
                           {QStringLiteral("name"), option.nativeName}};
    return out;
}

QStringList SettingsViewModel::wakePresets() const
{
    return WakeWordService::presets();
}

// Collects everything in locals and assigns the members together at the end, so the views go from
// the initial values to the loaded ones in one change.
QCoro::Task<> SettingsViewModel::loadSettings()
{
    QPointer<SettingsViewModel> self(this);
    const SettingsEnvironment &e = env();
    std::pair<QString, QString> package;
    try {
        QCoro::Task<std::pair<QString, QString>> info =
            e.packageInfo ? e.packageInfo() : builtPackageInfo();
        package = co_await std::move(info);
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    SecureStorageService *storage = env().storage;
    bool biometric = false;
    bool pin = false;
    std::optional<QString> language;
    std::optional<QString> theme;
    if (storage) {
        biometric = readOr(false, [&] { return storage->isBiometricEnabled(); });
        pin = readOr(false, [&] { return storage->isPinEnabled(); });
        language = readOr(std::optional<QString>(), [&] { return storage->getLanguage(); });
        theme = readOr(std::optional<QString>(), [&] { return storage->getThemeMode(); });
    }
    bool available = false;
    try {
        if (env().biometricAvailable) {
            QCoro::Task<bool> check = env().biometricAvailable();
            available = co_await std::move(check);
        }
    } catch (const std::exception &) {
        available = false;
    }
    // Stored before the check on self because the cache belongs to the process: an answer that
    // arrives after the page has closed still serves the next one.
    g_biometricCache = available;
    if (!self)
        co_return;
    m_biometricEnabled = biometric;
    m_pinEnabled = pin;
    // Nothing stored: the language the interface shows, so row, tick and card agree with it.
    if (language)
        m_languageCode = *language;
    else if (env().shownLanguage)
        m_languageCode = env().shownLanguage();
    // Dark is also what shows when reading the stored theme fails, since readOr then returns an
    // empty optional.
    m_themeMode = theme.value_or(QStringLiteral("dark"));
    m_biometricAvailable = available;
    // A version "1.2.3" with build "45" reads "1.2.3+45".
    m_versionText = package.first + u'+' + package.second;
    m_settingsLoaded = true;
    emit changed();
}

// Runs the checks one after another and publishes the flags together. The model may be destroyed
// during any wait, hence the check after each. A notification check that throws counts as not
// granted.
QCoro::Task<> SettingsViewModel::loadPermissions()
{
    QPointer<SettingsViewModel> self(this);
    bool notifications = false;
    try {
        notifications = co_await FcmMessagingPlatform::instance().isPermissionGranted();
    } catch (const std::exception &) {
        notifications = false;
    }
    if (!self)
        co_return;
    const int microphone = co_await DesktopAvPermission::checkMicrophone();
    if (!self)
        co_return;
    const int camera = co_await DesktopAvPermission::checkCamera();
    if (!self)
        co_return;
    m_notifications = notifications;
    // Only the authorized status turns the switch on; every other status shows it off.
    m_microphone = microphone == DesktopAvPermission::kAuthorized;
    m_camera = camera == DesktopAvPermission::kAuthorized;
    m_location = true; // the desktop has no location permission
    m_permissionsLoaded = true;
    emit changed();
}

void SettingsViewModel::reloadPermissions()
{
    runDetached(loadPermissions(), QStringLiteral("[Settings] permissions"));
}

void SettingsViewModel::togglePermission(const QString &which)
{
    runDetached(togglePermissionTask(which), QStringLiteral("[Settings] permission"));
}

// Nothing here withdraws a permission. A switch that is on leads to a hint, and for notifications
// or location also to the system page; one that is off starts a request. The flags are then read
// back instead of assumed: after a camera request, m_camera follows the status reported, whatever
// the user answered.
QCoro::Task<> SettingsViewModel::togglePermissionTask(QString which)
{
    QPointer<SettingsViewModel> self(this);
    using Page = PlatformSettingsOpener::Page;
    const bool notifications = which == u"notifications";
    const bool microphone = which == u"microphone";
    const bool camera = which == u"camera";
    const bool location = which == u"location";
    // An unknown name ends here, before any message, request or signal.
    if (!notifications && !microphone && !camera && !location)
        co_return;
    const bool shown = notifications ? m_notifications
                       : microphone  ? m_microphone
                       : camera      ? m_camera
                                     : m_location;
    if (shown) {
        emit snackBar(Localization::instance().current().permissionOpenSettings(), false);
        if (notifications || location)
            env().systemSettingsOpener().open(notifications ? Page::Notifications
                                                            : Page::Location);
    } else if (notifications) {
        try {
            co_await FcmMessagingPlatform::instance().requestPermission();
        } catch (const std::exception &) {
        }
    } else if (microphone) {
        co_await DesktopAvPermission::requestMicrophone();
    } else if (camera) {
        co_await DesktopAvPermission::requestCamera();
    }
    // Location on the desktop needs no request: it is always allowed.
    if (!self)
        co_return;
    // The switch may have moved on its own; show the flag as it is now.
    emit changed();
    co_await loadPermissions();
}

void SettingsViewModel::togglePin(bool on)
{
    runDetached(togglePinTask(on), QStringLiteral("[Settings] pin"));
}

// Switching on does not set the flag directly: it waits for the setup page to close and then asks
// storage, so leaving that page without a stored PIN shows the switch off. Without a pushAndWait
// hook no page opens and the flag is just read again.
QCoro::Task<> SettingsViewModel::togglePinTask(bool on)
{
    QPointer<SettingsViewModel> self(this);
    SecureStorageService *storage = env().storage;
    if (on) {
        if (env().pushAndWait) {
            QCoro::Task<> closed = env().pushAndWait(QStringLiteral("/auth/pin-setup"));
            co_await std::move(closed);
        }
        if (!self)
            co_return;
        storage = env().storage;
        m_pinEnabled = storage && readOr(false, [&] { return storage->isPinEnabled(); });
    } else {
        if (storage) {
            try {
                storage->clearPin();
            } catch (const std::exception &) {
            }
        }
        // Read back because clearPin may have thrown: if storage still reports a PIN, the switch
        // stays on.
        m_pinEnabled = storage && readOr(false, [&] { return storage->isPinEnabled(); });
    }
    emit changed();
}

void SettingsViewModel::toggleBiometric(bool on)
{
    // Confirming the user needs a biometric platform, which the desktop lacks: switching on
    // stores nothing, as a refused confirmation would.
    SecureStorageService *storage = env().storage;
    if (on || !storage) {
        // The flag has not changed, but the signal makes the view read it again and put the switch
        // back.
        emit changed();
        return;
    }
    try {
        storage->setBiometricEnabled(false);
        // Skipped when the write throws, so the flag keeps matching what was last known to be
        // stored.
        m_biometricEnabled = false;
    } catch (const std::exception &) {
    }
    emit changed();
}

// A failed save is swallowed and the theme still applied, so the choice holds for the running
// application even if it was not stored.
void SettingsViewModel::selectTheme(const QString &mode)
{
    if (SecureStorageService *storage = env().storage) {
        try {
            storage->saveThemeMode(mode);
        } catch (const std::exception &) {
        }
    }
    if (env().applyThemeMode)
        env().applyThemeMode(mode);
    m_themeMode = mode;
    emit changed();
}

// Saves, applies, then updates the row. If applying the locale raises languageChanged, changed
// fires while m_languageCode still holds the old code; the last emit lets the views read the new
// one.
void SettingsViewModel::selectLanguage(const QString &code)
{
    if (SecureStorageService *storage = env().storage) {
        try {
            storage->saveLanguage(code);
        } catch (const std::exception &) {
        }
    }
    if (env().applyLocale)
        env().applyLocale(code);
    m_languageCode = code;
    emit changed();
}

// The setting reaches the service before resume or stop is called, so the service already holds
// the new value when it acts.
void SettingsViewModel::setWakeWordEnabled(bool on)
{
    m_wakeWordEnabled = on;
    emit changed();
    WakeWordService &service = env().wakeWordService();
    service.setSettingEnabled(on);
    if (on)
        service.resume();
    else
        service.stop();
}

// An empty stored phrase means none was chosen, and a typed phrase that equals a preset counts as
// that preset.
bool SettingsViewModel::isCustomPhrase() const
{
    const QString stored = env().wakeWordService().settingPhrase();
    return !stored.isEmpty() && !WakeWordService::presets().contains(stored);
}

QString SettingsViewModel::customPhraseText() const
{
    return isCustomPhrase() ? env().wakeWordService().settingPhrase() : QString();
}

// Compares with the effective phrase, not the stored one, so a preset that applies by default is
// ticked with nothing stored. A custom phrase leaves every preset unticked.
bool SettingsViewModel::isPresetChecked(const QString &preset) const
{
    return !isCustomPhrase() && preset == wakePhrase();
}

void SettingsViewModel::choosePresetPhrase(const QString &preset)
{
    applyPhrase(preset);
}

// Returns whether the phrase was applied. Length is measured after trimming, in UTF-16 units: " a
// " shrinks to one and is refused, "ok" passes.
bool SettingsViewModel::submitCustomPhrase(const QString &text)
{
    const QString phrase = text.trimmed();
    if (phrase.size() <= 1)
        return false;
    applyPhrase(phrase);
    return true;
}

// The service is stopped even when it is to go on, so that it resumes with the new phrase. While
// the wake word is off, the phrase is only stored.
void SettingsViewModel::applyPhrase(const QString &phrase)
{
    WakeWordService &service = env().wakeWordService();
    service.setSettingPhrase(phrase);
    service.stop();
    if (m_wakeWordEnabled)
        service.resume();
    emit changed();
}

// An empty result means there is nothing to warn about, which covers a missing counter as well as
// a count of zero.
QString SettingsViewModel::unsentWarning() const
{
    const int unsent = env().unsentMessages ? env().unsentMessages() : 0;
    if (unsent <= 0)
        return {};
    return Localization::instance().current().logoutUnsentMessages(unsent);
}

// Only posts the event. Navigation follows in onAuthState once the bloc reports the logged-out
// state.
void SettingsViewModel::logout()
{
    if (env().authBloc)
        env().authBloc->add(LogoutRequested{});
}

// Runs on every state change of the bloc, so a sign-out started elsewhere also leads to the login
// page while this model lives.
void SettingsViewModel::onAuthState()
{
    const SettingsEnvironment &e = env();
    if (e.authBloc && std::holds_alternative<AuthLoggedOut>(e.authBloc->state()) && e.go)
        e.go(QStringLiteral("/auth/login"));
}

void SettingsViewModel::deleteAccount()
{
    runDetached(deleteAccountTask(), QStringLiteral("[Settings] delete account"));
}

// The deletion counts as done only once the awaited call returns without throwing; a missing data
// source is reported like a failed request.
QCoro::Task<> SettingsViewModel::deleteAccountTask()
{
    QPointer<SettingsViewModel> self(this);
    ProfileRemoteDataSource *profile = env().profile;
    bool deleted = false;
    try {
        if (profile) {
            co_await profile->deleteAccount();
            deleted = true;
        }
    } catch (const std::exception &) {
        deleted = false;
    }
    if (!self)
        co_return;
    if (!deleted) {
        emit snackBar(QStringLiteral("Error"), true);
        co_return;
    }
    // Reached only after a successful deletion, so a failure leaves the user signed in.
    logout();
}

// The phrase is filled in on each read: with "Hello" the second text becomes Say "Hello" to start.
QString SettingsViewModel::voiceActivationHint() const
{
    return russianCard() ? QStringLiteral("Скажите \"%1\" для запуска").arg(wakePhrase())
                         : QStringLiteral("Say \"%1\" to start").arg(wakePhrase());
}

// Without a navigation hook the call does nothing.
void SettingsViewModel::push(const QString &location)
{
    if (env().push)
        env().push(location);
}

} // namespace orvel
