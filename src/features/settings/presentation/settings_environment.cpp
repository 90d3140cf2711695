/*
 * Gives the settings screens a reference to each of three services, taking the pointer set in the
 * environment or else the process instance, so callers need no null check.
 */
#include "features/settings/presentation/settings_environment.h"

#include "core/platform/platform_settings_opener.h"
#include "core/services/wake_word_service.h"
#include "core/services/wallpaper_service.h"

namespace orvel {

WakeWordService &SettingsEnvironment::wakeWordService() const
{
    return wakeWord ? *wakeWord : WakeWordService::instance();
}

WallpaperService &SettingsEnvironment::wallpaperService() const
{
    return wallpaper ? *wallpaper : WallpaperService::instance();
}

PlatformSettingsOpener &SettingsEnvironment::systemSettingsOpener() const
{
    return systemSettings ? *systemSettings : PlatformSettingsOpener::instance();
}

QCoro::Task<std::pair<QString, QString>> builtPackageInfo()
{
    // Nothing is awaited; the task form lets this stand in for the packageInfo hook.
    co_return std::pair<QString, QString>(QStringLiteral(ORVEL_APP_VERSION),
                                          QStringLiteral(ORVEL_BUILD_NUMBER));
}

} // namespace orvel
