#pragma once

// Reading the hot records (messages, conversations, sync pages) straight from JSON text with
// the streaming parser, without building a tree first. Private to the records' sources: the
// rules are those of json_rules.h (same types, same error texts, same results), and every byte
// of the text is still checked as the tree parser checks it, so a text is accepted exactly when
// the tree parser accepts it.
//
// Two kinds of failure:
//   - DocumentFault: the text is not JSON (or nests deeper than kMaxJsonDepth); the whole read
//     fails whatever records were read so far.
//   - JsonFormatError: a record rule failed. Thrown only after the offending value was read to
//     its end, so the caller can keep reading the rest of the text and decide later.

#include "json_rules.h"

#include "core/utils/json_bounded.h"

#include <QByteArrayView>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <simdjson.h>
#include <string_view>

namespace orvel::json_stream {

namespace od = simdjson::ondemand;

struct DocumentFault
{
};

[[noreturn]] inline void fault()
{
    throw DocumentFault{};
}

inline void check(simdjson::error_code e)
{
    if (e != simdjson::SUCCESS) [[unlikely]]
        fault();
}

// One value of the text and how many arrays and objects hold it.
class Value
{
public:
    Value(od::value value, int depth) : m_value(value), m_depth(depth) {}

    od::json_type type();
    // nlohmann's name of the JSON type ("string", "number", ...), as the tree reader reports it.
    const char *typeName();
    // Reads the value to its end, checking it as the tree parser would.
    void skip();
    bool isNull();
    // An object or array holding this value's children, checked against the nesting limit.
    od::object object();
    od::array array();
    int childDepth() const { return m_depth + 1; }
    od::value &raw() { return m_value; }

    std::string_view string();
    // The text, unescaped, when the value is one; false, with nothing read, when it is of
    // another type (no type worked out first: a field nearly always has its own type).
    bool tryString(std::string_view &out);
    // The same for a boolean.
    bool tryBoolean(bool &out);
    // The number with nlohmann's kinds: negative integers signed, others unsigned, integers
    // beyond 64 bits and any fraction or exponent floating.
    Json number();
    // Reads a number to its end, checking it as number() does, without keeping it.
    void checkNumber();

private:
    // True when a typed read succeeded, false when the value is of another type.
    static bool readAs(simdjson::error_code e);

    od::value m_value;
    int m_depth;
    od::json_type m_type{};
    bool m_typed = false;
    // Whether isNull() already answered "not null", so asking again costs nothing.
    bool m_notNull = false;
};

// Field conversions; each reads its value to the end before throwing JsonFormatError.
QString readText(Value &value, const json_rules::Place &place);
qint64 readInteger(Value &value, const json_rules::Place &place);
bool readBoolean(Value &value, const json_rules::Place &place);
IsoDateTime readDateTime(Value &value, const json_rules::Place &place);
QStringList readTextList(Value &value, const json_rules::Place &place);
JsonObjectList readObjectList(Value &value, const json_rules::Place &place);
JsonObject readObject(Value &value, const json_rules::Place &place);

[[noreturn]] void failAfterSkip(Value &value, const json_rules::Place &place,
                                const char *expected);

template <class T>
concept StreamRecord = requires(Value &v)
{
    {
        T::fromStream(v)
        } -> std::same_as<T>;
};

template <StreamRecord R> R readNested(Value &value, const json_rules::Place &place)
{
    if (value.type() != od::json_type::object)
        failAfterSkip(value, place, "object");
    try {
        return R::fromStream(value);
    } catch (const JsonFormatError &e) {
        throw JsonFormatError(place.text() + ": " + e.what());
    }
}

template <class T> T convert(Value &value, const json_rules::Place &place)
{
    if constexpr (json_rules::PlainField<T>)
        return json_rules::readField<T>(value, place);
    else if constexpr (StreamRecord<T>)
        return readNested<T>(value, place);
    else
        static_assert(sizeof(T) == 0, "no streaming rule for this type");
}

// The last few texts one field of a record read on this thread. Ids of conversations and
// senders, names and file types repeat across the records of a list (every cached message of a
// conversation carries its id), so a repeat shares the earlier QString: no allocation and no
// conversion. Only short texts are kept; the bytes compared are the unescaped text.
class TextMemo
{
public:
    static constexpr size_t kSlots = 8;
    static constexpr size_t kMaxBytes = 62;

    // The text of `utf8`, shared with an earlier equal one when this field had it lately.
    QString text(std::string_view utf8);

private:
    struct Slot
    {
        unsigned char size = 0;
        std::uint64_t head = 0; // the first eight bytes, zero after the text's end
        char bytes[kMaxBytes + 1];
        QString text;
    };
    std::array<Slot, kSlots> m_slots{};
    unsigned char m_filled = 0; // slots in use
    unsigned char m_next = 0;   // the slot replaced next
    // Texts since the last repeat. A field whose texts never repeat (a record's own id) is
    // looked up only now and then, so it costs next to nothing.
    unsigned m_misses = 0;
};

// Reads a text into a field with its memo (see TextMemo).
QString readText(Value &value, const json_rules::Place &place, TextMemo &memo);

// What the last occurrence of a key left for its field.
enum class Seen : unsigned char { Absent, Null, Value, Failed };

template <class R, size_t N> struct RecordRead
{
    R &record;
    std::array<Seen, N> seen{};
    // Only when a field fails: the tree reader's text for it.
    std::unique_ptr<std::array<std::string, N>> errors;
    // This thread's memos of the record's fields.
    std::array<TextMemo, N> *memos = nullptr;
};

// Reads the value of field I of a record table into `read`.
template <size_t I, class R, class Fields, size_t N>
void readField(RecordRead<R, N> &read, Value &child, const Fields &fields, const char *name)
{
    const auto &f = std::get<I>(fields);
    using T = std::remove_reference_t<decltype(read.record.*f.member)>;
    if (child.isNull()) {
        // As absent; a repeated key's earlier value is gone, the default comes back.
        read.seen[I] = Seen::Null;
        if constexpr (json_rules::IsOptional<T>::value) {
            (read.record.*f.member).reset();
        } else {
            static const R defaults{};
            read.record.*f.member = defaults.*f.member;
        }
        return;
    }
    try {
        if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, std::optional<QString>>)
            read.record.*f.member = readText(child, {name, f.key}, (*read.memos)[I]);
        else if constexpr (json_rules::IsOptional<T>::value)
            read.record.*f.member = convert<typename T::value_type>(child, {name, f.key});
        else
            read.record.*f.member = convert<T>(child, {name, f.key});
        read.seen[I] = Seen::Value;
    } catch (const JsonFormatError &e) {
        read.seen[I] = Seen::Failed;
        if (!read.errors)
            read.errors = std::make_unique<std::array<std::string, N>>();
        (*read.errors)[I] = e.what();
    }
}

// Whether the key starting at `raw` (just past its opening quote) is `name` without any escape.
// Stops at the first difference, so it never reads past the key's closing quote (names hold
// no quote).
inline bool rawKeyIs(const char *raw, std::string_view name)
{
    for (size_t i = 0; i < name.size(); ++i)
        if (raw[i] != name[i])
            return false;
    return raw[name.size()] == '"';
}

// A field's name with its closing quote as 8-byte words, so a key in the text is compared a
// word at a time. It may read up to 32 bytes past the key's start: keys are only read from the
// parser's copy of the text, which has SIMDJSON_PADDING (at least 32) bytes after its end.
class KeyName
{
public:
    static constexpr size_t kMaxWords = 4;

    KeyName() = default;
    explicit KeyName(std::string_view name) : m_name(name)
    {
        const size_t size = name.size() + 1; // with the quote
        if (size > kMaxWords * 8)
            return; // compared byte by byte
        m_words = static_cast<unsigned char>((size + 7) / 8);
        for (size_t i = 0; i < size; ++i) {
            const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : '"';
            m_bytes[i / 8] |= std::uint64_t(c) << (8 * (i % 8));
            m_masks[i / 8] |= std::uint64_t(0xFF) << (8 * (i % 8));
        }
    }

    std::string_view name() const { return m_name; }

    bool matchesRaw(const char *raw) const
    {
        if (m_words == 0)
            return rawKeyIs(raw, m_name);
        for (size_t w = 0; w < m_words; ++w) {
            std::uint64_t word;
            std::memcpy(&word, raw + 8 * w, 8);
            if (((word ^ m_bytes[w]) & m_masks[w]) != 0)
                return false;
        }
        return true;
    }

private:
    std::string_view m_name;
    std::array<std::uint64_t, kMaxWords> m_bytes{};
    std::array<std::uint64_t, kMaxWords> m_masks{};
    unsigned char m_words = 0;
};
static_assert(std::endian::native == std::endian::little, "KeyName packs bytes little-endian");
static_assert(simdjson::SIMDJSON_PADDING >= KeyName::kMaxWords * 8);

// Reads one object for a record whose fields are listed in `fields` (json_rules' tables) into
// `out`, a default record (a list's new element, so the record is not moved twice). The text's
// keys come in any order and may repeat: the last occurrence wins, as in the tree. Once the
// whole object is read the fields are checked in table order, so the error reported is the one
// the tree reader reports. After an error `out` holds a part of the record.
template <class R, class Fields>
void readRecordInto(R &out, Value &value, const char *name, const Fields &fields)
{
    constexpr size_t N = std::tuple_size_v<Fields>;
    using Read = RecordRead<R, N>;
    using Reader = void (*)(Read &, Value &, const Fields &, const char *);
    if (value.type() != od::json_type::object) {
        const char *got = value.typeName();
        value.skip();
        throw JsonFormatError(std::string(name) + ": expected object, got " + got);
    }
    static const std::array<KeyName, N> keys = std::apply(
        [](const auto &...f) { return std::array<KeyName, N>{KeyName(f.key)...}; }, fields);
    static constexpr std::array<Reader, N> readers = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<Reader, N>{&readField<I, R, Fields, N>...};
    }(std::make_index_sequence<N>{});

    thread_local std::array<TextMemo, N> memos;
    Read read{out, {}, nullptr, &memos};
    size_t hint = 0;
    for (auto entry : value.object()) {
        od::field field;
        check(std::move(entry).get(field));
        // A key is compared as it stands in the text; only one that matches no name is
        // unescaped (which also checks its escapes) and compared again.
        const char *raw = field.key().raw();
        size_t index = N;
        // Keys usually come in table order: try the next one first.
        if (hint < N && keys[hint].matchesRaw(raw)) {
            index = hint;
        } else {
            for (size_t i = 0; i < N; ++i)
                if (keys[i].matchesRaw(raw)) {
                    index = i;
                    break;
                }
        }
        if (index == N) {
            std::string_view key;
            check(field.unescaped_key().get(key));
            for (size_t i = 0; i < N; ++i)
                if (keys[i].name() == key) {
                    index = i;
                    break;
                }
        }
        Value child(field.value(), value.childDepth());
        if (index == N) {
            child.skip();
            continue;
        }
        hint = index + 1;
        // A null for a key not seen before leaves the default `out` already holds.
        if (read.seen[index] == Seen::Absent && child.isNull()) {
            read.seen[index] = Seen::Null;
            continue;
        }
        readers[index](read, child, fields, name);
    }

    // Nearly always nothing failed and every required field came: say so without walking the
    // table.
    struct Required
    {
        std::array<unsigned char, N> index{};
        size_t count = 0;
    };
    static const Required required = std::apply(
        [](const auto &...f) {
            Required out;
            size_t k = 0;
            ((f.presence == json_rules::Presence::Required ? void(out.index[out.count++] = k++)
                                                           : void(k++)),
             ...);
            return out;
        },
        fields);
    if (!read.errors) {
        bool complete = true;
        for (size_t k = 0; k < required.count; ++k)
            complete &= read.seen[required.index[k]] == Seen::Value;
        if (complete)
            return;
    }

    // In table order, as the tree reader meets them.
    size_t i = 0;
    auto verdict = [&](const auto &f) {
        const size_t at = i++;
        using T = std::remove_reference_t<decltype(read.record.*f.member)>;
        if (read.seen[at] == Seen::Failed)
            throw JsonFormatError((*read.errors)[at]);
        if (f.presence == json_rules::Presence::Required && read.seen[at] != Seen::Value) {
            const json_rules::Place place{name, f.key};
            throw JsonFormatError(place.text() + ": expected " +
                                  json_rules::ObjectReader::expectedName<T>() + ", got " +
                                  (read.seen[at] == Seen::Null ? "null" : "absent"));
        }
    };
    std::apply([&](const auto &...f) { (verdict(f), ...); }, fields);
}

template <class R, class Fields> R readRecord(Value &value, const char *name, const Fields &fields)
{
    R out{};
    readRecordInto(out, value, name, fields);
    return out;
}

// A record that also reads into a list's new element (see readRecordInto).
template <class T>
concept StreamRecordInto = requires(Value &v, T &out)
{
    T::fromStream(v, out);
};

// readNested into `out`.
template <StreamRecordInto R>
void readNestedInto(R &out, Value &value, const json_rules::Place &place)
{
    if (value.type() != od::json_type::object)
        failAfterSkip(value, place, "object");
    try {
        R::fromStream(value, out);
    } catch (const JsonFormatError &e) {
        throw JsonFormatError(place.text() + ": " + e.what());
    }
}

// Reads the next element of a list of records at its end; an element that fails is not left
// in the list.
template <class R> void appendNested(QList<R> &list, Value &value, const json_rules::Place &place)
{
    if constexpr (StreamRecordInto<R>) {
        R &out = list.emplaceBack();
        try {
            readNestedInto(out, value, place);
        } catch (...) {
            list.removeLast();
            throw;
        }
    } else {
        list.append(readNested<R>(value, place));
    }
}

// Runs `read(Value *root, const char *scalarType)` over the root of `text` (copied into a
// padded buffer of this thread): `root` is the root array or object, or null with the JSON
// type of a root scalar. A text the tree parser refuses, one that nests deeper than
// kMaxJsonDepth, and one with anything after its value throw JsonFormatError "<what>: not JSON
// text" or "<what>: nested deeper than 64 levels" (the second wherever the tree reader's depth
// check would refuse the text). A record error thrown by `read` is rethrown only once the whole
// text is known to be JSON, as the tree reader parses everything before reading records.
template <class Read> auto readDocument(QByteArrayView text, const char *what, Read &&read);

// Internals of readDocument.
od::document &iterateText(QByteArrayView text);
const char *rootScalarType(QByteArrayView text);
void finishText(od::document &doc);
void releaseLargeBuffers();
[[noreturn]] void failText(QByteArrayView text, const char *what);

template <class Read> auto readDocument(QByteArrayView text, const char *what, Read &&read)
{
    using Result = decltype(read(static_cast<Value *>(nullptr), static_cast<const char *>(nullptr)));
    std::optional<Result> result;
    std::optional<JsonFormatError> recordError;
    struct Release
    {
        ~Release() { releaseLargeBuffers(); }
    } release;
    try {
        od::document &doc = iterateText(text);
        od::json_type type;
        check(doc.type().get(type));
        if (type != od::json_type::object && type != od::json_type::array) {
            const char *scalar = rootScalarType(text);
            try {
                result.emplace(read(nullptr, scalar));
            } catch (const JsonFormatError &e) {
                recordError.emplace(e);
            }
        } else {
            od::value root;
            check(doc.get_value().get(root));
            Value value(root, 0);
            try {
                result.emplace(read(&value, nullptr));
            } catch (const JsonFormatError &e) {
                recordError.emplace(e);
            }
            finishText(doc);
        }
    } catch (const DocumentFault &) {
        failText(text, what);
    }
    if (recordError)
        throw *recordError;
    return std::move(*result);
}

// Called for every value of a record: kept inline.
inline od::json_type Value::type()
{
    if (!m_typed) {
        check(m_value.type().get(m_type));
        m_typed = true;
    }
    return m_type;
}

// Kept inline even where the compiler would rather call it: it runs for every key of a record.
[[gnu::always_inline]] inline bool Value::isNull()
{
    // Most values of a cached record are null: the parser's own null check (the atom and what
    // follows it) answers without working out the value's type first.
    if (m_notNull)
        return false;
    bool null = false;
    // An error here is a value starting with 'n' that is no null: not JSON.
    check(m_value.is_null().get(null));
    if (null) {
        m_type = od::json_type::null;
        m_typed = true;
    } else {
        m_notNull = true;
    }
    return null;
}

inline std::string_view Value::string()
{
    std::string_view out;
    check(m_value.get_string().get(out));
    return out;
}

inline bool Value::readAs(simdjson::error_code e)
{
    if (e == simdjson::SUCCESS) [[likely]]
        return true;
    // Any error but the type is a value that is not JSON (a bad escape, say). A broken literal
    // ("tru") also answers the type: the caller's type check refuses it.
    if (e != simdjson::INCORRECT_TYPE)
        fault();
    return false;
}

inline bool Value::tryString(std::string_view &out)
{
    return readAs(m_value.get_string().get(out));
}

inline bool Value::tryBoolean(bool &out)
{
    return readAs(m_value.get_bool().get(out));
}

} // namespace orvel::json_stream

// Defines Type::fromStream over the same field table as fromJson.
#define ORVEL_JSON_STREAM_RECORD(Type, fields)                                                     \
    Type Type::fromStream(::orvel::json_stream::Value &value)                                      \
    {                                                                                              \
        return ::orvel::json_stream::readRecord<Type>(value, #Type, fields);                       \
    }

// And Type::fromStream(value, out), reading into a default record.
#define ORVEL_JSON_STREAM_RECORD_INTO(Type, fields)                                                \
    ORVEL_JSON_STREAM_RECORD(Type, fields)                                                         \
    void Type::fromStream(::orvel::json_stream::Value &value, Type &out)                           \
    {                                                                                              \
        ::orvel::json_stream::readRecordInto<Type>(out, value, #Type, fields);                     \
    }
