#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvel {

// The kinds of section, in the order the sections screen lists them.
enum class SectionType {
    coreValues,
    worldview,
    skills,
    interests,
    desires,
    background,
    likes,
    dislikes
};
inline constexpr SectionType kAllSectionTypes[] = {
    SectionType::coreValues, SectionType::worldview,  SectionType::skills, SectionType::interests,
    SectionType::desires,    SectionType::background, SectionType::likes,  SectionType::dislikes};

// Who may see a section, in the order the editor offers the choices.
enum class SectionVisibility { public_, contacts, private_ };

QString sectionTypeWire(SectionType type);
// None for any text outside the table (the wire is upper case: "values" is not a type).
std::optional<SectionType> sectionTypeFromWire(const QString &wire);
QString sectionVisibilityWire(SectionVisibility visibility);
std::optional<SectionVisibility> sectionVisibilityFromWire(const QString &wire);

// The tags and the optional description of one section.
class SectionContent
{
public:
    SectionContent() = default;
    SectionContent(QStringList items, std::optional<QString> freeText)
        : m_items(std::move(items)), m_freeText(std::move(freeText))
    {
    }
    const QStringList &items() const { return m_items; }
    const std::optional<QString> &freeText() const { return m_freeText; }
    // Holds tags or a description that is not empty (not trimmed).
    bool isFilled() const { return !m_items.isEmpty() || (m_freeText && !m_freeText->isEmpty()); }

    // Items compare in order.
    bool operator==(const SectionContent &) const = default;

    // "freeText" is always written, null without one.
    Json toJson() const;
    // Throws JsonFormatError; a missing or null "items" reads as none.
    static SectionContent fromJson(const Json &json);

private:
    QStringList m_items;
    std::optional<QString> m_freeText;
};

// One stored section as the service answers it.
struct ProfileSectionEntity
{
    QString id;
    QString userId;
    SectionType type = SectionType::coreValues;
    SectionContent content;
    SectionVisibility visibility = SectionVisibility::private_;
    IsoDateTime updatedAt;

    bool operator==(const ProfileSectionEntity &) const = default;

    Json toJson() const;
    // Throws JsonFormatError for a missing key, a wrong JSON type or a text outside the tables.
    static ProfileSectionEntity fromJson(const Json &json);
};

// The card's second line: up to three tags, "+n" for the rest, then the description, joined
// with " · ".
QString sectionPreview(const SectionContent &content);

} // namespace orvel
