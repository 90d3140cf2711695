/*
 * Defines the light and dark colour sets and the blend between them. lerp() mixes colours channel
 * by channel and the glass values as plain numbers, while gradients switch over whole at the
 * middle. The overload taking a QVariant checks the type and forwards to the typed one. colorAt()
 * stands apart and sets a colour's opacity from a percentage.
 */
#include "core/theme/app_colors_extension.h"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

QColor argb(QRgb value)
{
    // fromRgba() keeps the alpha byte; the QColor constructor taking a QRgb would ignore it.
    return QColor::fromRgba(value);
}

AppGradient diagonal(QRgb start, QRgb end)
{
    return {argb(start), argb(end), QPointF(0, 0), QPointF(1, 1)};
}

AppGradient vertical(QRgb start, QRgb end)
{
    return {argb(start), argb(end), QPointF(0.5, 0), QPointF(0.5, 1)};
}

int lerpChannel(int a, int b, double t)
{
    // Background red from 10 (dark) to 241 (light) at t = 0.25: 10 + 231 * 0.25 = 67.75, rounded
    // to 68. The clamp keeps a t outside 0 to 1 from giving a channel outside QColor's range.
    return std::clamp(int(std::lround(a + (b - a) * t)), 0, 255);
}

QColor lerpColor(const QColor &a, const QColor &b, double t)
{
    return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                  lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}

double lerpNumber(double a, double b, double t)
{
    return a + (b - a) * t;
}

} // namespace

AppColorsExtension AppColorsExtension::light()
{
    AppColorsExtension c;
    c.primary = argb(0xFF1570D6);
    c.primaryDark = argb(0xFF0D5FD8);
    c.accent = argb(0xFF1570D6);
    c.secondary = argb(0xFFD97706);
    c.surface = argb(0xFFF8FAFC);
    c.background = argb(0xFFF1F5F9);
    c.card = argb(0xFFFFFFFF);
    c.textPrimary = argb(0xFF0F172A);
    c.textSecondary = argb(0xFF64748B);
    c.error = argb(0xFFDC2626);
    c.warning = argb(0xFFD97706);
    c.success = argb(0xFF16A34A);
    c.border = argb(0xFFCBD5E1);
    c.overlay = argb(0xFF000000);
    c.glassOpacity = 0.04;
    c.glassBorderOpacity = 0.08;
    c.glassBlur = 20.0;
    // Repeats primary and primaryDark, just as the background gradient starts at background; a
    // changed colour has to be changed in both places.
    c.primaryGradient = diagonal(0xFF1570D6, 0xFF0D5FD8);
    c.backgroundGradient = vertical(0xFFF1F5F9, 0xFFE2E8F0);
    return c;
}

AppColorsExtension AppColorsExtension::dark()
{
    AppColorsExtension c;
    c.primary = argb(0xFF167EF2);
    c.primaryDark = argb(0xFF0D5FD8);
    c.accent = argb(0xFF0D5FD8);
    c.secondary = argb(0xFFFBBF24);
    c.surface = argb(0xFF142338);
    c.background = argb(0xFF0A1628);
    c.card = argb(0xFF142338);
    c.textPrimary = argb(0xFFE2E8F0);
    c.textSecondary = argb(0xFF94A3B8);
    c.error = argb(0xFFEF4444);
    c.warning = argb(0xFFF59E0B);
    c.success = argb(0xFF22C55E);
    c.border = argb(0xFF1E3A5F);
    // White here and black in the light set, so that it contrasts with the background of each.
    c.overlay = argb(0xFFFFFFFF);
    c.glassOpacity = 0.1;
    c.glassBorderOpacity = 0.15;
    c.glassBlur = 24.0;
    c.primaryGradient = diagonal(0xFF167EF2, 0xFF0D5FD8);
    c.backgroundGradient = vertical(0xFF0A1628, 0xFF0F2035);
    return c;
}

AppColorsExtension AppColorsExtension::lerp(const AppColorsExtension &other, double t) const
{
    // A NaN would turn every channel into garbage; it behaves as the end of the change.
    if (std::isnan(t))
        return other;
    AppColorsExtension out;
    out.primary = lerpColor(primary, other.primary, t);
    out.primaryDark = lerpColor(primaryDark, other.primaryDark, t);
    out.accent = lerpColor(accent, other.accent, t);
    out.secondary = lerpColor(secondary, other.secondary, t);
    out.surface = lerpColor(surface, other.surface, t);
    out.background = lerpColor(background, other.background, t);
    out.card = lerpColor(card, other.card, t);
    out.textPrimary = lerpColor(textPrimary, other.textPrimary, t);
    out.textSecondary = lerpColor(textSecondary, other.textSecondary, t);
    out.error = lerpColor(error, other.error, t);
    out.warning = lerpColor(warning, other.warning, t);
    out.success = lerpColor(success, other.success, t);
    out.border = lerpColor(border, other.border, t);
    out.overlay = lerpColor(overlay, other.overlay, t);
    out.glassOpacity = lerpNumber(glassOpacity, other.glassOpacity, t);
    out.glassBorderOpacity = lerpNumber(glassBorderOpacity, other.glassBorderOpacity, t);
    out.glassBlur = lerpNumber(glassBlur, other.glassBlur, t);
    // Gradients are not mixed: at t = 0.49 this set's are returned, from 0.5 on the other's, so in
    // a 200 ms change they jump after about 100 ms.
    const bool early = t < 0.5;
    out.primaryGradient = early ? primaryGradient : other.primaryGradient;
    out.backgroundGradient = early ? backgroundGradient : other.backgroundGradient;
    return out;
}

AppColorsExtension AppColorsExtension::lerp(const QVariant &other, double t) const
{
    // An empty variant or one holding another type leaves this set as it is, with no conversion
    // tried.
    if (other.metaType() != QMetaType::fromType<AppColorsExtension>())
        return *this;
    return lerp(other.value<AppColorsExtension>(), t);
}

QColor colorAt(const QColor &color, double percent)
{
    QColor out = color;
    // 50 % gives 127.5, rounded to 128; anything above 100 stays at 255. The colour's previous
    // alpha is replaced, not scaled.
    out.setAlpha(std::clamp(int(std::lround(percent / 100.0 * 255.0)), 0, 255));
    return out;
}

} // namespace orvel
