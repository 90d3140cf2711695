/*
 * Holds the non-template part of the record rules: it looks up keys in a JSON object, turns single
 * values into Qt types and writes them back. A value of the wrong kind ends in a JsonFormatError
 * that names its place and JSON type but not its content.
 */
#include "json_rules.h"
#include "core/utils/json_integer.h"

#include <cmath>

namespace orvel::json_rules {

namespace {

// Takes the found kind as free text, for cases where the JSON type name would not explain the
// failure.
[[noreturn]] void failWith(const Place &place, const char *expected, const char *got)
{
    throw JsonFormatError(place.text() + ": expected " + expected + ", got " + got);
}

} // namespace

std::string Place::text() const
{
    std::string out = std::string(record) + '.' + key;
    // An index of -1 means the field itself; index 2 of participantIds gives
    // "ConversationEntity.participantIds[2]".
    if (index >= 0)
        out += '[' + std::to_string(index) + ']';
    return out;
}

void fail(const Place &place, const char *expected, const Json *got)
{
    failWith(place, expected, got ? got->type_name() : "absent");
}

QString readText(const Json &value, const Place &place)
{
    if (!value.is_string())
        fail(place, "text", &value);
    return toQString(value.get_ref<const std::string &>());
}

qint64 readInteger(const Json &value, const Place &place)
{
    if (!value.is_number())
        fail(place, "integer", &value);
    const std::optional<qint64> whole = integerFromJson(value, {.dropFraction = true});
    // The value is already known to be a number, so "got number" would say nothing useful here.
    if (!whole)
        failWith(place, "integer", "number out of range");
    return *whole;
}

bool readBoolean(const Json &value, const Place &place)
{
    if (!value.is_boolean())
        fail(place, "boolean", &value);
    return value.get<bool>();
}

IsoDateTime readDateTime(const Json &value, const Place &place)
{
    if (!value.is_string())
        fail(place, "ISO-8601 date-time", &value);
    const auto parsed = IsoDateTime::parse(toQString(value.get_ref<const std::string &>()));
    // A string that is no date-time is reported as "got string", which keeps its text out of the
    // error.
    if (!parsed)
        fail(place, "ISO-8601 date-time", &value);
    return *parsed;
}

QStringList readTextList(const Json &value, const Place &place)
{
    if (!value.is_array())
        fail(place, "list of texts", &value);
    QStringList out;
    out.reserve(qsizetype(value.size()));
    for (size_t i = 0; i < value.size(); ++i)
        out.append(readText(value[i], place.element(qsizetype(i))));
    return out;
}

JsonObjectList readObjectList(const Json &value, const Place &place)
{
    if (!value.is_array())
        fail(place, "list of objects", &value);
    // Every element is checked before the list is built, so one wrong element rejects the whole
    // field.
    for (size_t i = 0; i < value.size(); ++i)
        if (!value[i].is_object())
            fail(place.element(qsizetype(i)), "object", &value[i]);
    return JsonObjectList(value);
}

JsonObject readObject(const Json &value, const Place &place)
{
    if (!value.is_object())
        fail(place, "object", &value);
    return JsonObject(value);
}

// Keeps a reference to the object, not a copy, so the JSON value must outlive the reader.
ObjectReader::ObjectReader(const Json &value, const char *record)
    : m_object(value), m_record(record)
{
    if (!value.is_object())
        throw JsonFormatError(std::string(record) + ": expected object, got " + value.type_name());
}

const Json *ObjectReader::findRaw(const char *key) const
{
    // The ordered map is a vector of pairs underneath; index it as one.
    const Json::object_t::Container &entries = m_object.get_ref<const Json::object_t &>();
    // The hint is the position after the last key found. With keys id, name and a table asking for
    // id, content, name, id moves it to 1, the missing content leaves it there after a full scan,
    // and name then matches at once.
    const std::string_view wanted(key);
    if (m_hint < entries.size() && entries[m_hint].first == wanted)
        return &entries[m_hint++].second;
    // Starts from the beginning because the key may lie before the hint when the sender orders
    // keys differently.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].first == wanted) {
            m_hint = i + 1;
            return &entries[i].second;
        }
    }
    return nullptr;
}

Json write(const IsoDateTime &v)
{
    return toStd(v.toIsoString());
}

Json write(const QStringList &v)
{
    Json out = Json::array();
    out.get_ref<Json::array_t &>().reserve(size_t(v.size()));
    for (const QString &s : v)
        out.push_back(toStd(s));
    return out;
}

// Two texts give [a, b] and an empty list gives []; the items are not quoted.
QString describe(const QStringList &v)
{
    return u'[' + v.join(QStringLiteral(", ")) + u']';
}

} // namespace orvel::json_rules
