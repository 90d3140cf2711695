#pragma once

#include "core/utils/json.h"
#include "core/utils/json_integer.h"

#include <QDateTime>
#include <QStringList>
#include <optional>

namespace orvel::meeting_json {

// Lenient reads of the meeting pages: a value of another kind counts as absent.
inline std::optional<bool> boolAt(const Json &o, const char *key)
{
    if (!o.is_object())
        return std::nullopt;
    const auto it = o.find(key);
    return it != o.end() && it->is_boolean() ? std::optional<bool>(it->get<bool>()) : std::nullopt;
}

inline std::optional<qint64> intAt(const Json &o, const char *key)
{
    if (!o.is_object())
        return std::nullopt;
    const auto it = o.find(key);
    if (it == o.end())
        return std::nullopt;
    return integerFromJson(*it, {.dropFraction = true});
}

inline QString textAt(const Json &o, const char *key)
{
    return stringAt(o, key).value_or(QString());
}

// A list of texts at `key`; other elements are skipped.
inline QStringList textsAt(const Json &o, const char *key)
{
    QStringList out;
    if (!o.is_object())
        return out;
    const auto it = o.find(key);
    if (it == o.end() || !it->is_array())
        return out;
    for (const Json &v : *it)
        if (v.is_string())
            out << toQString(v.get<std::string>());
    return out;
}

// The elements of a list answer, each of them an object; null counts as an empty list.
// Anything else throws JsonFormatError naming `what`.
inline const Json &objectsOf(const Json &body, const char *what)
{
    static const Json empty = Json::array();
    if (body.is_null())
        return empty;
    if (!body.is_array())
        throw JsonFormatError(std::string(what) + ": not a list");
    for (const Json &element : body)
        if (!element.is_object())
            throw JsonFormatError(std::string(what) + ": element not an object");
    return body;
}

// An ISO-8601 time, else `fallback`.
inline QDateTime timeAt(const Json &o, const char *key, const QDateTime &fallback)
{
    const auto text = stringAt(o, key);
    if (!text)
        return fallback;
    const QDateTime t = QDateTime::fromString(*text, Qt::ISODateWithMs);
    return t.isValid() ? t : fallback;
}

} // namespace orvel::meeting_json
