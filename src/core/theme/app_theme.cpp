/*
 * Builds the light and dark themes out of a colour set. `build` copies the set, derives the
 * control colours from it by changing alpha, and makes the text styles in two passes:
 * `baseTextTheme` fills every role, then `desktopTextTheme` overrides size and line height for
 * some of them. A role's enum value is its index both in the style array and in the name table, so
 * the three must keep the same order.
 */
#include "core/theme/app_theme.h"

namespace orvel {

namespace {

// Indexed by the integer value of TextRole. The names also become the map keys in `toVariantMap`,
// so renaming one breaks lookups by that key.
constexpr const char *kRoleNames[kTextRoleCount] = {
    "displayLarge", "displayMedium", "displaySmall", "headlineLarge", "headlineMedium",
    "headlineSmall", "titleLarge",   "titleMedium",  "titleSmall",    "bodyLarge",
    "bodyMedium",   "bodySmall",     "labelLarge",   "labelMedium",   "labelSmall",
};

const QString kInter = QStringLiteral("Inter");

AppTextStyle style(double size, int weight, double lineHeightPx, const QColor &color)
{
    // The height comes in as pixels but is stored as a factor of the size: 64 px at size 57 gives
    // about 1.12. `size` must not be zero.
    return {kInter, size, weight, lineHeightPx / size, color};
}

// Material's 2021 type scale in Inter, with the client's own overrides.
AppTextTheme baseTextTheme(const AppColorsExtension &c)
{
    const QColor on = c.textPrimary;
    AppTextTheme t;
    t[TextRole::DisplayLarge] = style(57, 400, 64, on);
    t[TextRole::DisplayMedium] = style(45, 400, 52, on);
    t[TextRole::DisplaySmall] = style(36, 400, 44, on);
    t[TextRole::HeadlineLarge] = style(28, 700, 36, c.textPrimary);
    t[TextRole::HeadlineMedium] = style(22, 600, 28, c.textPrimary);
    t[TextRole::HeadlineSmall] = style(24, 400, 32, on);
    t[TextRole::TitleLarge] = style(22, 400, 28, on);
    t[TextRole::TitleMedium] = style(16, 500, 24, on);
    t[TextRole::TitleSmall] = style(14, 500, 20, on);
    t[TextRole::BodyLarge] = style(16, 400, 24, c.textPrimary);
    // The one role in the secondary text colour; the others use `textPrimary`, directly or through
    // `on`.
    t[TextRole::BodyMedium] = style(14, 400, 20, c.textSecondary);
    t[TextRole::BodySmall] = style(12, 400, 16, on);
    t[TextRole::LabelLarge] = style(14, 500, 20, c.textPrimary);
    t[TextRole::LabelMedium] = style(12, 500, 16, on);
    t[TextRole::LabelSmall] = style(11, 500, 16, on);
    return t;
}

} // namespace

QString textRoleName(TextRole role)
{
    return QString::fromLatin1(kRoleNames[int(role)]);
}

QVariantMap AppTextTheme::toVariantMap() const
{
    QVariantMap out;
    for (int i = 0; i < kTextRoleCount; ++i) {
        // An absent role adds no key at all, rather than a key with an empty value.
        if (styles[size_t(i)])
            out.insert(QString::fromLatin1(kRoleNames[i]), QVariant::fromValue(*styles[size_t(i)]));
    }
    return out;
}

AppTheme AppTheme::build(bool dark, const AppColorsExtension &c)
{
    AppTheme t;
    t.dark = dark;
    t.colors = c;
    t.onPrimary = Qt::white;
    t.onSecondary = dark ? QColor(Qt::white) : QColor(Qt::black);
    t.onError = Qt::white;
    // `colorAt` replaces the alpha instead of scaling it, so whatever alpha `overlay` has is
    // dropped: 8 percent gives round(20.4) = 20 of 255.
    t.divider = colorAt(c.overlay, 8);
    t.appBarBackground = colorAt(c.surface, 80);
    t.filledButtonOutline = colorAt(c.overlay, 8);
    t.outlinedButtonOutline = colorAt(c.overlay, 15);
    t.dialogBackground = colorAt(c.surface, 95);
    t.fieldFill = colorAt(c.overlay, 5);
    t.fieldOutline = colorAt(c.overlay, 15);
    t.switchTrackOn = colorAt(c.primary, 30);
    t.switchTrackOff = colorAt(c.overlay, 10);
    // The root view shows each theme with the desktop sizes of a freshly built one.
    t.textTheme = AppDesktopTextScale::desktopTextTheme(baseTextTheme(c));
    return t;
}

AppTheme AppTheme::lightTheme()
{
    return build(false, AppColorsExtension::light());
}

AppTheme AppTheme::darkTheme()
{
    return build(true, AppColorsExtension::dark());
}

AppTextTheme AppDesktopTextScale::desktopTextTheme(const AppTextTheme &base)
{
    struct Size
    {
        TextRole role;
        double size;
        double height;
    };
    // `height` is already a factor here, unlike the pixel height given to `style`. HeadlineLarge
    // goes from 28 px with a 36 px line to 40 px with a factor of 1.15, a 46 px line.
    static constexpr Size kSizes[] = {
        {TextRole::DisplayLarge, 56, 1.1},   {TextRole::HeadlineLarge, 40, 1.15},
        {TextRole::HeadlineMedium, 34, 1.2}, {TextRole::HeadlineSmall, 28, 1.25},
        {TextRole::TitleLarge, 22, 1.3},     {TextRole::TitleMedium, 17, 1.4},
        {TextRole::BodyLarge, 16, 1.5},      {TextRole::BodyMedium, 15, 1.5},
        {TextRole::BodySmall, 13, 1.45},
    };
    // Starting from a copy keeps family, weight and colour, and leaves the roles not in the table,
    // such as TitleSmall and the labels, at their base sizes.
    AppTextTheme out = base;
    for (const Size &s : kSizes) {
        // The reference makes the writes land in `out`; a role without a style is skipped and so
        // stays absent.
        if (auto &st = out[s.role]) {
            st->pixelSize = s.size;
            st->lineHeight = s.height;
        }
    }
    return out;
}

} // namespace orvel
