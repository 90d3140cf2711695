#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orvel {

class AuthBloc;
class AuthRemoteDataSource;
class LifecycleSource;
class OwnerVoiceTileModel;
class PlatformSettingsOpener;
class ProfileRemoteDataSource;
class SecureStorageService;
class WakeWordService;
class WallpaperService;

// What the settings screens use of the rest of the client: their routes make it from the
// registry, tests fill it with fakes. A missing piece disables what needs it.
struct SettingsEnvironment
{
    SecureStorageService *storage = nullptr;
    AuthRemoteDataSource *auth = nullptr;
    ProfileRemoteDataSource *profile = nullptr;
    QPointer<AuthBloc> authBloc;
    LifecycleSource *lifecycle = nullptr;
    // nullptr: the process instances.
    WakeWordService *wakeWord = nullptr;
    WallpaperService *wallpaper = nullptr;
    PlatformSettingsOpener *systemSettings = nullptr;

    // The language the interface shows now (the resolved locale).
    std::function<QString()> shownLanguage;
    // Switch the running application; nothing is stored by these.
    std::function<void(const QString &code)> applyLocale;
    std::function<void(const QString &mode)> applyThemeMode;
    // Navigation: replace the location; push a page and wait until it is closed.
    std::function<void(const QString &location)> go;
    std::function<void(const QString &location)> push;
    std::function<QCoro::Task<>(QString location)> pushAndWait;
    // Whether the platform can check biometrics (never on the desktop).
    std::function<QCoro::Task<bool>()> biometricAvailable;
    // The package version and build number, read when a settings page opens.
    std::function<QCoro::Task<std::pair<QString, QString>>()> packageInfo;
    // Messages written but not yet taken by the service, which signing out drops; empty:
    // none are known.
    std::function<int()> unsentMessages;
    // The owner-voice row's model; empty: no row.
    std::function<std::unique_ptr<OwnerVoiceTileModel>()> makeOwnerVoice;

    WakeWordService &wakeWordService() const;
    WallpaperService &wallpaperService() const;
    PlatformSettingsOpener &systemSettingsOpener() const;
};

// The version and build number this binary was built with.
QCoro::Task<std::pair<QString, QString>> builtPackageInfo();

} // namespace orvel
