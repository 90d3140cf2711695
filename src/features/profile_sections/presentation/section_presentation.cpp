/*
 * Maps section types and visibilities to what the screens display. Titles come from the current
 * localization at each call, so they follow a language switch, while accents and icons come from
 * one constant table.
 */
#include "section_presentation.h"

#include "l10n/app_localizations.h"
#include "l10n/localization.h"

namespace orvel {

namespace {

struct TypeLook
{
    SectionType type;
    QRgb accent;
    const char *icon;
};
// Each entry pairs a type with an ARGB accent: 0xFF22D3EE is alpha 255, red 34, green 211 and blue
// 238. A new type needs an entry here, or it is shown with the look of the first one.
constexpr TypeLook kLooks[] = {
    {SectionType::coreValues, 0xFF22D3EE, "diamond"},
    {SectionType::worldview, 0xFF3B82F6, "public"},
    {SectionType::skills, 0xFFFBBF24, "build"},
    {SectionType::interests, 0xFFA855F7, "interests"},
    {SectionType::desires, 0xFFF59E0B, "star"},
    {SectionType::background, 0xFF10B981, "person"},
    {SectionType::likes, 0xFF34D399, "thumb_up"},
    {SectionType::dislikes, 0xFFFB7185, "thumb_down"},
};

const TypeLook &lookOf(SectionType type)
{
    for (const TypeLook &look : kLooks) {
        if (look.type == type)
            return look;
    }
    return kLooks[0];
}

} // namespace

QString titleForType(SectionType type)
{
    const AppLocalizations &t = Localization::instance().current();
    switch (type) {
    case SectionType::coreValues:
        return t.aboutMeCoreValues();
    case SectionType::worldview:
        return t.aboutMeWorldview();
    case SectionType::skills:
        return t.aboutMeSkills();
    case SectionType::interests:
        return t.aboutMeInterests();
    case SectionType::desires:
        return t.aboutMeDesires();
    case SectionType::background:
        return t.aboutMeBackground();
    case SectionType::likes:
        return t.aboutMeLikes();
    case SectionType::dislikes:
        return t.aboutMeDislikes();
    }
    // Reached only for a value outside the listed cases; the switch has no default, so compilers
    // can warn about an unhandled type.
    return {};
}

QString titleForType(const QString &wire)
{
    const auto type = sectionTypeFromWire(wire);
    return type ? titleForType(*type) : wire;
}

QColor sectionAccent(SectionType type)
{
    // fromRgba takes the alpha from the value, which the QColor constructor for a QRgb ignores.
    return QColor::fromRgba(lookOf(type).accent);
}

QString sectionIcon(SectionType type)
{
    return QString::fromLatin1(lookOf(type).icon);
}

QString visibilityIcon(SectionVisibility visibility)
{
    switch (visibility) {
    case SectionVisibility::public_:
        return QStringLiteral("public");
    case SectionVisibility::contacts:
        return QStringLiteral("people");
    case SectionVisibility::private_:
        return QStringLiteral("lock");
    }
    return {};
}

} // namespace orvel
