/*
 * Turns the stored language and theme words into the values the root view starts with, and a theme
 * back into its word.
 */
#include "appearance.h"

#include "core/services/secure_storage_service.h"

namespace orvel {

ThemeMode themeModeFromStored(const std::optional<QString> &stored)
{
    // An empty optional equals no string, so nothing stored falls through to dark. The match is
    // case-sensitive: "Light" gives dark too.
    if (stored == u"light")
        return ThemeMode::Light;
    if (stored == u"system")
        return ThemeMode::System;
    return ThemeMode::Dark;
}

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::System:
        return QStringLiteral("system");
    case ThemeMode::Dark:
        // Dark shares the return after the switch, which also gives a value outside the enum a
        // name.
        break;
    }
    return QStringLiteral("dark");
}

StoredAppearance readStoredAppearance(const SecureStorageService &storage)
{
    StoredAppearance out;
    try {
        out.languageCode = storage.getLanguage();
        out.themeMode = themeModeFromStored(storage.getThemeMode());
    } catch (const std::exception &) {
        out.themeMode = ThemeMode::Dark;
    }
    return out;
}

} // namespace orvel
