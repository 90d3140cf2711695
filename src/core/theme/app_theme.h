#pragma once

#include "core/theme/app_colors_extension.h"

#include <QVariantMap>
#include <array>
#include <optional>

namespace orvel {

// One text style: what a piece of text takes from the theme. lineHeight is a factor of the
// size (0: the font's own).
struct AppTextStyle
{
    Q_GADGET
    QML_VALUE_TYPE(appTextStyle)
    Q_PROPERTY(QString family MEMBER family)
    Q_PROPERTY(double pixelSize MEMBER pixelSize)
    Q_PROPERTY(int weight MEMBER weight)
    Q_PROPERTY(double lineHeight MEMBER lineHeight)
    Q_PROPERTY(QColor color MEMBER color)
public:
    QString family;
    double pixelSize = 14;
    int weight = 400;
    double lineHeight = 0;
    QColor color;
    bool operator==(const AppTextStyle &) const = default;
};

// The material type scale's roles.
enum class TextRole {
    DisplayLarge, DisplayMedium, DisplaySmall,
    HeadlineLarge, HeadlineMedium, HeadlineSmall,
    TitleLarge, TitleMedium, TitleSmall,
    BodyLarge, BodyMedium, BodySmall,
    LabelLarge, LabelMedium, LabelSmall,
};
inline constexpr int kTextRoleCount = 15;
// "displayLarge", "bodyMedium", ...
QString textRoleName(TextRole role);

// A theme's text styles by role; a role may be absent.
struct AppTextTheme
{
    std::array<std::optional<AppTextStyle>, kTextRoleCount> styles;

    const std::optional<AppTextStyle> &operator[](TextRole role) const
    {
        return styles[size_t(role)];
    }
    std::optional<AppTextStyle> &operator[](TextRole role) { return styles[size_t(role)]; }
    // Role name to AppTextStyle, absent roles left out (for QML).
    QVariantMap toVariantMap() const;
};

// One of the two themes: the colour set and everything the client's controls take from it.
// Values not listed here keep Qt's Material defaults.
struct AppTheme
{
    Q_GADGET
    QML_VALUE_TYPE(appTheme)
    Q_PROPERTY(bool dark MEMBER dark)
    Q_PROPERTY(orvel::AppColorsExtension colors MEMBER colors)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary)
    Q_PROPERTY(QColor onSecondary MEMBER onSecondary)
    Q_PROPERTY(QColor onError MEMBER onError)
    Q_PROPERTY(QColor divider MEMBER divider)
    Q_PROPERTY(QColor appBarBackground MEMBER appBarBackground)
    Q_PROPERTY(QColor filledButtonOutline MEMBER filledButtonOutline)
    Q_PROPERTY(QColor outlinedButtonOutline MEMBER outlinedButtonOutline)
    Q_PROPERTY(QColor dialogBackground MEMBER dialogBackground)
    Q_PROPERTY(QColor fieldFill MEMBER fieldFill)
    Q_PROPERTY(QColor fieldOutline MEMBER fieldOutline)
    Q_PROPERTY(QColor switchTrackOn MEMBER switchTrackOn)
    Q_PROPERTY(QColor switchTrackOff MEMBER switchTrackOff)
    Q_PROPERTY(QVariantMap text READ textStyles)
public:
    bool dark = true;
    AppColorsExtension colors;
    QColor onPrimary;
    QColor onSecondary;
    QColor onError;
    QColor divider;
    QColor appBarBackground;
    QColor filledButtonOutline;
    QColor outlinedButtonOutline;
    QColor dialogBackground;
    QColor fieldFill;
    QColor fieldOutline;
    QColor switchTrackOn;
    QColor switchTrackOff;
    AppTextTheme textTheme;

    static AppTheme lightTheme();
    static AppTheme darkTheme();
    static AppTheme build(bool dark, const AppColorsExtension &colors);

    QVariantMap textStyles() const { return textTheme.toVariantMap(); }
};

// Desktop sizes for the type scale: replaces size and line height of nine roles and keeps the
// rest of each style; roles the theme lacks stay absent.
struct AppDesktopTextScale
{
    static AppTextTheme desktopTextTheme(const AppTextTheme &base);
};

} // namespace orvel

Q_DECLARE_METATYPE(orvel::AppTextStyle)
Q_DECLARE_METATYPE(orvel::AppTheme)
