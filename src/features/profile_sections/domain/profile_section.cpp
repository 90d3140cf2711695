/*
 * Converts profile sections between their C++ form and the service's JSON, and builds the short
 * preview text of a section. Two constant tables pair the enum values with their wire texts and
 * serve both directions, so reading and writing share one source. Reading is strict: the helpers
 * and both readers throw JsonFormatError, so a caller gets either a complete object or an
 * exception.
 */
#include "profile_section.h"

namespace orvel {

namespace {

struct TypeWire
{
    SectionType type;
    const char *wire;
};
// A new SectionType needs a row here. Without one it is written as an empty text, and its wire
// text is refused on reading.
constexpr TypeWire kTypeWires[] = {
    {SectionType::coreValues, "VALUES"}, {SectionType::worldview, "WORLDVIEW"},
    {SectionType::skills, "SKILLS"},     {SectionType::interests, "INTERESTS"},
    {SectionType::desires, "DESIRES"},   {SectionType::background, "BACKGROUND"},
    {SectionType::likes, "LIKES"},       {SectionType::dislikes, "DISLIKES"},
};

struct VisibilityWire
{
    SectionVisibility visibility;
    const char *wire;
};
constexpr VisibilityWire kVisibilityWires[] = {
    {SectionVisibility::public_, "PUBLIC"},
    {SectionVisibility::contacts, "CONTACTS"},
    {SectionVisibility::private_, "PRIVATE"},
};

// Returns a reference into `json`, valid only while that object lives. A key that is present with
// null passes here; text() then refuses it, because null is not a string.
const Json &member(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end())
        throw JsonFormatError(std::string("section: missing \"") + key + '"');
    return *it;
}

QString text(const Json &json, const char *key)
{
    const Json &value = member(json, key);
    if (!value.is_string())
        throw JsonFormatError(std::string("section: \"") + key + "\" is not a text");
    return toQString(value.get<std::string>());
}

} // namespace

QString sectionTypeWire(SectionType type)
{
    for (const auto &t : kTypeWires) {
        if (t.type == type)
            return QString::fromLatin1(t.wire);
    }
    return {};
}

std::optional<SectionType> sectionTypeFromWire(const QString &wire)
{
    for (const auto &t : kTypeWires) {
        if (wire == QLatin1String(t.wire))
            return t.type;
    }
    return std::nullopt;
}

QString sectionVisibilityWire(SectionVisibility visibility)
{
    for (const auto &v : kVisibilityWires) {
        if (v.visibility == visibility)
            return QString::fromLatin1(v.wire);
    }
    return {};
}

std::optional<SectionVisibility> sectionVisibilityFromWire(const QString &wire)
{
    for (const auto &v : kVisibilityWires) {
        if (wire == QLatin1String(v.wire))
            return v.visibility;
    }
    return std::nullopt;
}

Json SectionContent::toJson() const
{
    // Starts as an explicit array, because a default Json that never receives an item would be
    // written as null instead of [].
    Json items = Json::array();
    for (const QString &item : m_items)
        items.push_back(toStd(item));
    return Json{{"items", std::move(items)},
                {"freeText", m_freeText ? Json(toStd(*m_freeText)) : Json(nullptr)}};
}

SectionContent SectionContent::fromJson(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError("section: \"content\" is not an object");
    QStringList items;
    if (const auto it = json.find("items"); it != json.end() && !it->is_null()) {
        if (!it->is_array())
            throw JsonFormatError("section: \"items\" is not a list");
        for (const Json &item : *it) {
            if (!item.is_string())
                throw JsonFormatError("section: an item is not a text");
            items << toQString(item.get<std::string>());
        }
    }
    std::optional<QString> freeText;
    // An empty string is kept as a present but empty text. It does not compare equal to an absent
    // one, although isFilled() treats the two alike.
    if (const auto it = json.find("freeText"); it != json.end() && !it->is_null()) {
        if (!it->is_string())
            throw JsonFormatError("section: \"freeText\" is not a text");
        freeText = toQString(it->get<std::string>());
    }
    return SectionContent(std::move(items), std::move(freeText));
}

Json ProfileSectionEntity::toJson() const
{
    return Json{{"id", toStd(id)},
                {"userId", toStd(userId)},
                {"type", toStd(sectionTypeWire(type))},
                {"content", content.toJson()},
                {"visibility", toStd(sectionVisibilityWire(visibility))},
                {"updatedAt", toStd(updatedAt.toIsoString())}};
}

ProfileSectionEntity ProfileSectionEntity::fromJson(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError("section: not an object");
    ProfileSectionEntity s;
    s.id = text(json, "id");
    s.userId = text(json, "userId");
    const QString type = text(json, "type");
    const auto parsedType = sectionTypeFromWire(type);
    if (!parsedType)
        throw JsonFormatError("section: unknown type");
    s.type = *parsedType;
    s.content = SectionContent::fromJson(member(json, "content"));
    const auto visibility = sectionVisibilityFromWire(text(json, "visibility"));
    // An unknown visibility fails the whole entity; it does not fall back to the struct's default,
    // private_.
    if (!visibility)
        throw JsonFormatError("section: unknown visibility");
    s.visibility = *visibility;
    const auto updatedAt = IsoDateTime::parse(text(json, "updatedAt"));
    if (!updatedAt)
        throw JsonFormatError("section: \"updatedAt\" is not a date-time");
    s.updatedAt = *updatedAt;
    return s;
}

QString sectionPreview(const SectionContent &content)
{
    QStringList parts;
    const QStringList &items = content.items();
    if (!items.isEmpty()) {
        // mid() stops at the end of the list, so one or two tags need no special case. Tags a, b,
        // c, d, e give "a, b, c" and then "+2"; with the description "hi" the result is "a, b, c ·
        // +2 · hi".
        parts << QStringList(items.mid(0, 3)).join(QStringLiteral(", "));
        if (items.size() > 3)
            parts << QStringLiteral("+") + QString::number(items.size() - 3);
    }
    // An empty description adds no part, so no separator is left hanging. Content without tags or
    // description gives an empty string.
    if (content.freeText() && !content.freeText()->isEmpty())
        parts << *content.freeText();
    return parts.join(QStringLiteral(" · "));
}

} // namespace orvel
