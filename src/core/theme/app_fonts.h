#pragma once

#include <QString>

namespace orvel {

// The family names of the bundled fonts.
inline constexpr const char *kInterFamily = "Inter";
inline constexpr const char *kIconFamily = "Material Icons";

// Registers the bundled Inter and icon fonts and makes Inter the application's font. Call
// before the first view is made; later calls do nothing.
void installAppFonts();

// Whether the system has a colour emoji font (flags and faces drawn in colour); without one,
// views show a country code in place of a flag.
bool hasColorEmoji();

// The glyph name the icon font knows for a Material icon name: names the font lacks (the
// "_outlined" and "_rounded" variants) map to the nearest glyph.
QString materialIconName(const QString &name);

} // namespace orvel
