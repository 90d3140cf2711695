#pragma once

#include "core/utils/json_record.h"

#include <QList>
#include <QStringList>
#include <optional>

// The list and nested-record parts of the strict record readers (core/utils/json_record.h).
namespace orvel::record {

// A list under `key`: empty when missing or null, otherwise an array of `read` elements.
template <typename T, typename Read>
QList<T> list(const Json &json, const char *record, const char *key, Read read)
{
    QList<T> out;
    const Json *v = find(json, key);
    if (!present(v))
        return out;
    if (!v->is_array())
        fail(record, key, "a list or null", v);
    out.reserve(qsizetype(v->size()));
    for (const Json &element : *v)
        out.append(read(element));
    return out;
}

template <typename T> Json arrayOf(const QList<T> &items)
{
    Json out = Json::array();
    for (const T &item : items)
        out.push_back(item.toJson());
    return out;
}

// Nested records in their text form; "null" for an absent one.
template <typename T> QString show(const std::optional<T> &value)
{
    return value ? value->toString() : QStringLiteral("null");
}

template <typename T> QString show(const QList<T> &items)
{
    QStringList parts;
    for (const T &item : items)
        parts << item.toString();
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

inline QString show(const QList<QString> &items)
{
    return u'[' + items.join(QStringLiteral(", ")) + u']';
}

} // namespace orvel::record
