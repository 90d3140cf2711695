/*
 * Reads typed fields from a JSON object and throws an error naming the record and key when a value
 * has the wrong type. The field readers share one lookup, which returns a pointer into the object
 * or null for an absent key, and they differ in whether absence and null are accepted.
 */
#include "json_record.h"

#include <QHashFunctions>
#include <QStringList>

namespace orvel::record {

void fail(const char *record, const char *key, const char *expected, const Json *value)
{
    std::string text = std::string(record) + '.' + key + ": expected " + expected;
    text += value ? std::string(", got ") + value->type_name() : std::string(", missing");
    throw JsonFormatError(text);
}

const Json &object(const Json &json, const char *record)
{
    if (!json.is_object())
        throw JsonFormatError(std::string(record) + ": expected an object, got " +
                              json.type_name());
    return json;
}

const Json *find(const Json &json, const char *key)
{
    // The library's find also gives end() for a value that is not an object, so without a call to
    // object() first, a wrong record looks like one with missing fields.
    const auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

QString text(const Json &json, const char *record, const char *key)
{
    const Json *v = find(json, key);
    // An explicit null fails here as well, reported as "got null" where an absent key gives
    // "missing".
    if (!v || !v->is_string())
        fail(record, key, "text", v);
    return toQString(v->get<std::string>());
}

std::optional<QString> optionalText(const Json &json, const char *record, const char *key)
{
    const Json *v = find(json, key);
    if (!present(v))
        return std::nullopt;
    if (!v->is_string())
        fail(record, key, "text or null", v);
    return toQString(v->get<std::string>());
}

bool flag(const Json &json, const char *record, const char *key, bool fallback)
{
    const Json *v = find(json, key);
    if (!present(v))
        return fallback;
    if (!v->is_boolean())
        fail(record, key, "a boolean or null", v);
    return v->get<bool>();
}

QString textForm(const char *name, std::initializer_list<std::pair<const char *, QString>> fields)
{
    QStringList parts;
    for (const auto &[key, value] : fields)
        parts << QString::fromLatin1(key) + QStringLiteral(": ") + value;
    return QString::fromLatin1(name) + u'(' + parts.join(QStringLiteral(", ")) + u')';
}

size_t hashOf(const std::optional<QString> &v, size_t seed)
{
    // An absent text hashes the integer -1 instead of an empty string, so null and "" take
    // different routes.
    return v ? qHash(*v, seed) : ::qHash(-1, seed);
}

} // namespace orvel::record
