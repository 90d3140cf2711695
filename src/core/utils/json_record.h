#pragma once

#include "json.h"

#include <QString>
#include <initializer_list>
#include <optional>
#include <utility>

// Strict readers for the records the service sends: a field of the wrong type throws
// JsonFormatError naming the record and the key ("User.email: expected text, got number"),
// so a malformed answer fails where it is read, never later as an empty value.
namespace orvel::record {

[[noreturn]] void fail(const char *record, const char *key, const char *expected,
                       const Json *value);
// The value itself when it is an object; throws otherwise.
const Json &object(const Json &json, const char *record);
// The field, or nullptr when the key is absent.
const Json *find(const Json &json, const char *key);
// Present and not null.
inline bool present(const Json *v)
{
    return v && !v->is_null();
}
QString text(const Json &json, const char *record, const char *key);
std::optional<QString> optionalText(const Json &json, const char *record, const char *key);
// A boolean; `fallback` when absent or null.
bool flag(const Json &json, const char *record, const char *key, bool fallback);

inline Json orNull(const std::optional<QString> &value)
{
    return value ? Json(toStd(*value)) : Json(nullptr);
}
inline QString show(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("null");
}
// A record's debug text: "Name(key: value, ...)".
QString textForm(const char *name, std::initializer_list<std::pair<const char *, QString>> fields);
size_t hashOf(const std::optional<QString> &v, size_t seed);

} // namespace orvel::record
