#pragma once

#include <QString>
#include <optional>

namespace orvel {

class SecureStorageService;

enum class ThemeMode { Dark, Light, System };

// "light" and "system" exactly; anything else, and nothing stored, is dark.
ThemeMode themeModeFromStored(const std::optional<QString> &stored);
QString themeModeName(ThemeMode mode);

// The user's stored choices the root view starts with.
struct StoredAppearance
{
    std::optional<QString> languageCode;
    ThemeMode themeMode = ThemeMode::Dark;
    bool operator==(const StoredAppearance &) const = default;
};

// Reads the stored language, then the stored theme. A failed read makes the theme dark and
// keeps a language read before it. Never throws.
StoredAppearance readStoredAppearance(const SecureStorageService &storage);

} // namespace orvel
