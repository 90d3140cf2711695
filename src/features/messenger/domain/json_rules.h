#pragma once

// The one set of JSON reading and writing rules of the messenger's records. A record lists its
// fields once (key, member, required or not) and reads, writes, hashes and prints itself
// through these templates; no record has reading code of its own for a type.
//
// Field types and their JSON form:
//   QString              text            JSON string
//   qint64               integer         any JSON number, integer part taken (12.9 -> 12)
//   bool                 boolean         JSON true/false
//   IsoDateTime          date-time       ISO-8601 JSON string
//   QStringList          list of texts   JSON array of strings
//   JsonObjectList       list of objects JSON array of objects, kept unchanged
//   JsonObject           object          JSON object, kept unchanged
//   R (has fromJson)     nested record   JSON object read by R::fromJson
//   QList<R>             list of records JSON array of objects read by R::fromJson
//   std::optional<T>     absent allowed; written as null
//
// A missing key and null are the same (absent). Errors read
// "<Record>.<field>: expected <type>, got <JSON type>" and never quote the value.

#include "shared_json.h"

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <concepts>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

namespace orvel::json_rules {

template <class T>
concept Record = requires(const Json &j)
{
    {
        T::fromJson(j)
        } -> std::same_as<T>;
};

template <class T>
concept Describable = requires(const T &r)
{
    {
        r.toString()
        } -> std::same_as<QString>;
};

template <class T> struct IsOptional : std::false_type
{
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type
{
};

template <class T> struct IsRecordList : std::false_type
{
};
template <Record R> struct IsRecordList<QList<R>> : std::true_type
{
};

// Where a value sits, for error texts: "Record.key" or "Record.key[3]".
struct Place
{
    const char *record;
    const char *key;
    qsizetype index = -1;

    std::string text() const;
    Place element(qsizetype i) const { return {record, key, i}; }
};

// Throws JsonFormatError "<place>: expected <expected>, got <type of got>" (got nullptr:
// "absent").
[[noreturn]] void fail(const Place &place, const char *expected, const Json *got);

// Conversions of one present, non-null value.
QString readText(const Json &value, const Place &place);
qint64 readInteger(const Json &value, const Place &place);
bool readBoolean(const Json &value, const Place &place);
IsoDateTime readDateTime(const Json &value, const Place &place);
QStringList readTextList(const Json &value, const Place &place);
JsonObjectList readObjectList(const Json &value, const Place &place);
JsonObject readObject(const Json &value, const Place &place);

// A nested record's own error is kept and prefixed with where the record sat.
template <Record R> R readNested(const Json &value, const Place &place)
{
    if (!value.is_object())
        fail(place, "object", &value);
    try {
        return R::fromJson(value);
    } catch (const JsonFormatError &e) {
        throw JsonFormatError(place.text() + ": " + e.what());
    }
}

// The field types every reader of records knows, whatever it reads from: the tree reader here
// and the streaming one (json_stream.h) both read them with readField.
template <class T>
concept PlainField = std::is_same_v<T, QString> || std::is_same_v<T, qint64> ||
                     std::is_same_v<T, bool> || std::is_same_v<T, IsoDateTime> ||
                     std::is_same_v<T, QStringList> || std::is_same_v<T, JsonObjectList> ||
                     std::is_same_v<T, JsonObject>;

// A plain field, through the conversion of its type for the reader's kind of value (readText
// and the others, found for `Value`).
template <PlainField T, class Value> T readField(Value &value, const Place &place)
{
    if constexpr (std::is_same_v<T, QString>)
        return readText(value, place);
    else if constexpr (std::is_same_v<T, qint64>)
        return readInteger(value, place);
    else if constexpr (std::is_same_v<T, bool>)
        return readBoolean(value, place);
    else if constexpr (std::is_same_v<T, IsoDateTime>)
        return readDateTime(value, place);
    else if constexpr (std::is_same_v<T, QStringList>)
        return readTextList(value, place);
    else if constexpr (std::is_same_v<T, JsonObjectList>)
        return readObjectList(value, place);
    else
        return readObject(value, place);
}

template <class T> T convert(const Json &value, const Place &place)
{
    if constexpr (PlainField<T>)
        return readField<T>(value, place);
    else if constexpr (Record<T>)
        return readNested<T>(value, place);
    else if constexpr (IsRecordList<T>::value) {
        if (!value.is_array())
            fail(place, "list of objects", &value);
        T out;
        out.reserve(qsizetype(value.size()));
        for (size_t i = 0; i < value.size(); ++i)
            out.append(readNested<typename T::value_type>(value[i], place.element(qsizetype(i))));
        return out;
    } else
        static_assert(sizeof(T) == 0, "no JSON reading rule for this type");
}

// Reads the keys of one JSON object for a record.
class ObjectReader
{
public:
    // Throws when `value` is not a JSON object.
    ObjectReader(const Json &value, const char *record);

    // The value at `key`; nullptr when the key is missing or holds null.
    const Json *find(const char *key) const
    {
        const Json *v = findRaw(key);
        return v && !v->is_null() ? v : nullptr;
    }
    // The value at `key`, null included; nullptr only when the key is missing.
    const Json *findRaw(const char *key) const;
    Place place(const char *key) const { return {m_record, key}; }

    template <class T> T required(const char *key) const
    {
        const Json *v = findRaw(key);
        if (!v || v->is_null())
            fail(place(key), expectedName<T>(), v);
        return convert<T>(*v, place(key));
    }
    template <class T> T valueOr(const char *key, T fallback) const
    {
        const Json *v = find(key);
        return v ? convert<T>(*v, place(key)) : std::move(fallback);
    }
    template <class T> std::optional<T> optional(const char *key) const
    {
        const Json *v = find(key);
        return v ? std::optional<T>(convert<T>(*v, place(key))) : std::nullopt;
    }

    template <class T> static const char *expectedName()
    {
        if constexpr (std::is_same_v<T, QString>)
            return "text";
        else if constexpr (std::is_same_v<T, qint64>)
            return "integer";
        else if constexpr (std::is_same_v<T, bool>)
            return "boolean";
        else if constexpr (std::is_same_v<T, IsoDateTime>)
            return "ISO-8601 date-time";
        else if constexpr (std::is_same_v<T, QStringList>)
            return "list of texts";
        else if constexpr (std::is_same_v<T, JsonObjectList> || IsRecordList<T>::value)
            return "list of objects";
        else
            return "object";
    }

private:
    const Json &m_object;
    const char *m_record;
    // Keys usually arrive in the order they are read; try the next one first.
    mutable size_t m_hint = 0;
};

// Writing: one JSON value per field type.
inline Json write(const QString &v)
{
    return toStd(v);
}
inline Json write(qint64 v)
{
    return v;
}
inline Json write(bool v)
{
    return v;
}
Json write(const IsoDateTime &v);
Json write(const QStringList &v);
inline Json write(const SharedJson &v)
{
    return v.json();
}
template <Record R> Json write(const R &v)
{
    return v.toJson();
}
template <class T> Json write(const std::optional<T> &v)
{
    return v ? write(*v) : Json(nullptr);
}

// Text form for logs and test output.
inline QString describe(const QString &v)
{
    return v;
}
inline QString describe(qint64 v)
{
    return QString::number(v);
}
inline QString describe(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
inline QString describe(const IsoDateTime &v)
{
    return v.isValid() ? v.toIsoString() : QStringLiteral("invalid");
}
QString describe(const QStringList &v);
inline QString describe(const SharedJson &v)
{
    return dumpJson(v.json());
}
template <Describable R> QString describe(const R &v)
{
    return v.toString();
}
template <Describable R> QString describe(const QList<R> &v)
{
    QStringList parts;
    for (const R &r : v)
        parts << r.toString();
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}
template <class T> QString describe(const std::optional<T> &v)
{
    return v ? describe(*v) : QStringLiteral("null");
}

template <class T> size_t hashValue(const T &v, size_t seed)
{
    using ::qHash;
    if constexpr (IsOptional<T>::value)
        return v ? hashValue(*v, qHash(1, seed)) : qHash(0, seed);
    else
        return qHash(v, seed);
}

// Field tables.
enum class Presence { Required, Defaulted };

template <class R, class T> struct Field
{
    const char *key;
    T R::*member;
    Presence presence;
};

// A field whose key must be present and not null.
template <class R, class T> constexpr Field<R, T> required(const char *key, T R::*member)
{
    static_assert(!IsOptional<T>::value, "an optional field cannot be required");
    return {key, member, Presence::Required};
}

// A field that keeps the record's default (or stays absent) when the key is absent.
template <class R, class T> constexpr Field<R, T> field(const char *key, T R::*member)
{
    return {key, member, Presence::Defaulted};
}

template <class R, class T> void readField(const ObjectReader &in, R &record, const Field<R, T> &f)
{
    if constexpr (IsOptional<T>::value) {
        record.*f.member = in.optional<typename T::value_type>(f.key);
    } else if (f.presence == Presence::Required) {
        record.*f.member = in.required<T>(f.key);
    } else if (const Json *v = in.find(f.key)) {
        record.*f.member = convert<T>(*v, in.place(f.key));
    }
}

// Reads the fields in table order into a record that starts from its defaults.
template <class R, class Fields>
R readRecord(const Json &value, const char *name, const Fields &fields)
{
    const ObjectReader in(value, name);
    R record{};
    std::apply([&](const auto &...f) { (readField(in, record, f), ...); }, fields);
    return record;
}

// Every field in table order, absent ones as null.
template <class R, class Fields> Json writeRecord(const R &record, const Fields &fields)
{
    Json out = Json::object();
    Json::object_t::Container &entries = out.get_ref<Json::object_t &>();
    entries.reserve(std::tuple_size_v<Fields>);
    // Keys of a table are distinct, so appending skips the ordered map's per-key search.
    std::apply(
        [&](const auto &...f) { (entries.emplace_back(f.key, write(record.*f.member)), ...); },
        fields);
    return out;
}

// "Name(key: value, key: value)".
template <class R, class Fields>
QString describeRecord(const R &record, const char *name, const Fields &fields)
{
    QString out = QString::fromLatin1(name) + u'(';
    bool first = true;
    std::apply(
        [&](const auto &...f) {
            ((out += (first ? QString() : QStringLiteral(", ")) + QLatin1String(f.key) +
                     QStringLiteral(": ") + describe(record.*f.member),
              first = false),
             ...);
        },
        fields);
    return out + u')';
}

template <class R, class Fields>
size_t hashRecord(const R &record, const Fields &fields, size_t seed)
{
    std::apply([&](const auto &...f) { ((seed = hashValue(record.*f.member, seed)), ...); },
               fields);
    return seed;
}

} // namespace orvel::json_rules

// A table entry whose key is the member's own name, so the two cannot drift apart.
#define ORVEL_REQUIRED(Type, name) ::orvel::json_rules::required(#name, &Type::name)
#define ORVEL_FIELD(Type, name) ::orvel::json_rules::field(#name, &Type::name)

// Defines fromJson, toJson, toString and qHash of `Type` over its field table `fields`.
#define ORVEL_JSON_RECORD(Type, fields)                                                            \
    Type Type::fromJson(const Json &json)                                                          \
    {                                                                                              \
        return ::orvel::json_rules::readRecord<Type>(json, #Type, fields);                         \
    }                                                                                              \
    Json Type::toJson() const                                                                      \
    {                                                                                              \
        return ::orvel::json_rules::writeRecord(*this, fields);                                    \
    }                                                                                              \
    QString Type::toString() const                                                                 \
    {                                                                                              \
        return ::orvel::json_rules::describeRecord(*this, #Type, fields);                          \
    }                                                                                              \
    size_t qHash(const Type &value, size_t seed)                                                   \
    {                                                                                              \
        return ::orvel::json_rules::hashRecord(value, fields, seed);                               \
    }
