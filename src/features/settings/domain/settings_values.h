#pragma once

#include "core/utils/json.h"

#include <QColor>
#include <QPointF>
#include <QString>
#include <optional>
#include <vector>

namespace orvel {

class ApiException;
class AppLocalizations;

// One interface language: its code, the country whose flag stands for it, its own name.
struct LanguageOption
{
    QString code;
    QString country;
    QString nativeName;
};

// The 24 languages in the order of the supported locales.
const std::vector<LanguageOption> &languageTable();
// The native name of `code`; "English" for a code that is not in the table.
QString languageNativeName(const QString &code);
// The flag as its pair of regional-indicator symbols ("GB" -> 🇬🇧).
QString flagEmoji(const QString &country);

// The theme row's text: "dark" and "system" by name, anything else "Light".
QString themeLabel(const AppLocalizations &texts, const QString &mode);

// "dd.MM.yyyy HH:mm" in local time; empty for an absent or unreadable time.
QString formatWhen(const std::optional<QString> &iso);

// The rule checks of a new password, in the order they run.
enum class PasswordCheck { Incomplete, Mismatch, TooWeak, Ok };
PasswordCheck checkPasswordChange(const QString &current, const QString &newPassword,
                                  const QString &confirmation);
// The message of a failed change: 401 wrong current password; 400 the service's "message"
// (a list joined by ", "), else "too weak"; anything else (no answer included) "failed".
QString passwordChangeFailure(const AppLocalizations &texts, const ApiException &error);

// A device of the trusted-devices list as the row shows it.
struct DeviceRow
{
    QString id;
    bool current = false;
    QString title;
    QString subtitle;
    // Only other devices with an id can be revoked: an empty id would address the collection.
    bool revocable = false;
};
DeviceRow deviceRow(const AppLocalizations &texts, const Json &device);

// A generated wallpaper pattern.
struct ChatWallpaperPalette
{
    QString id;
    QColor colors[3];
    QString icon; // an icon name of the bundled icon font
    double iconSize = 28;
    double spacing = 56;
};
const std::vector<ChatWallpaperPalette> &wallpaperPalettes();
std::optional<ChatWallpaperPalette> paletteById(const QString &id);

// Where the pattern's glyphs go on a canvas of `width` x `height`: rows every 0.9 spacing
// from -iconSize, every odd row shifted by half a spacing.
std::vector<QPointF> wallpaperGlyphPositions(double width, double height, double spacing,
                                             double iconSize);
// The glyph's turn at a position, in radians (at most 0.4 either way).
double wallpaperGlyphAngle(const QPointF &position);

} // namespace orvel
