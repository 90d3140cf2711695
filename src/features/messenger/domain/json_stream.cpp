#include "json_stream.h"

#include <bit>
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvel::json_stream {

using json_rules::Place;

namespace {

std::string_view trimmed(std::string_view token)
{
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' ||
                              token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix(1);
    return token;
}

// The tree parser's reading of a floating number: strtod of its text.
double treeDouble(std::string_view token)
{
    const std::string copy(token);
    const double value = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(value))
        fault();
    return value;
}

// Integers beyond 64 bits: the streaming parser refuses them, the tree parser reads them as
// floating numbers (strtod of the same text), refusing only those beyond a double's range.
Json wideInteger(std::string_view token)
{
    token = trimmed(token);
    std::string_view digits = token;
    if (!digits.empty() && digits.front() == '-')
        digits.remove_prefix(1);
    if (digits.size() < 19 || digits.front() == '0')
        fault();
    for (const char c : digits)
        if (c < '0' || c > '9')
            fault();
    return Json(treeDouble(token));
}

template <class Source> Json numberOf(Source &source)
{
    std::string_view token;
    if constexpr (std::is_same_v<Source, od::value>)
        token = source.raw_json_token();
    else
        check(source.raw_json_token().get(token));
    od::number n;
    const simdjson::error_code e = source.get_number().get(n);
    if (e == simdjson::NUMBER_ERROR)
        return wideInteger(token);
    check(e);
    switch (n.get_number_type()) {
    case od::number_type::signed_integer:
        // The tree keeps non-negative integers unsigned.
        return token.front() == '-' ? Json(n.get_int64()) : Json(std::uint64_t(n.get_int64()));
    case od::number_type::unsigned_integer:
        return Json(n.get_uint64());
    case od::number_type::floating_point_number:
        // Long mantissas can round differently from strtod in this parser version; the tree's
        // reading holds. Short ones (all the service sends) are exact either way.
        if (trimmed(token).size() > 17)
            return Json(treeDouble(trimmed(token)));
        return Json(n.get_double());
    }
    fault();
}

struct ThreadReader
{
    od::parser parser;
    od::document document;
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
};

ThreadReader &threadReader()
{
    thread_local ThreadReader reader;
    return reader;
}

} // namespace

const char *Value::typeName()
{
    switch (type()) {
    case od::json_type::object:
        return "object";
    case od::json_type::array:
        return "array";
    case od::json_type::string:
        return "string";
    case od::json_type::number:
        return "number";
    case od::json_type::boolean:
        return "boolean";
    case od::json_type::null:
        return "null";
    }
    fault();
}

od::object Value::object()
{
    if (childDepth() > kMaxJsonDepth)
        fault();
    od::object out;
    check(m_value.get_object().get(out));
    return out;
}

od::array Value::array()
{
    if (childDepth() > kMaxJsonDepth)
        fault();
    od::array out;
    check(m_value.get_array().get(out));
    return out;
}

Json Value::number()
{
    return numberOf(m_value);
}

namespace {

// Whether `token` (a number's text as the parser delimits it, spaces after it included) is a
// JSON number without an exponent and short enough that its value is finite: such a number is
// accepted by both readings whatever its digits. False leaves the decision to the full check.
bool isPlainNumber(std::string_view token)
{
    if (token.size() > 300)
        return false;
    const char *p = token.data();
    const char *const end = p + token.size();
    const auto digit = [&] { return p < end && unsigned(*p) - unsigned('0') <= 9; };
    if (p < end && *p == '-')
        ++p;
    if (p < end && *p == '0') {
        ++p;
    } else {
        if (!digit())
            return false;
        while (digit())
            ++p;
    }
    if (p < end && *p == '.') {
        ++p;
        if (!digit())
            return false;
        while (digit())
            ++p;
    }
    for (; p < end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            return false;
    return true;
}

} // namespace

void Value::checkNumber()
{
    // Left unread when plain: the parser steps over a value nobody read.
    if (isPlainNumber(m_value.raw_json_token()))
        return;
    od::number n;
    const simdjson::error_code e = m_value.get_number().get(n);
    if (e == simdjson::NUMBER_ERROR) {
        (void)wideInteger(m_value.raw_json_token());
        return;
    }
    check(e);
    // numberOf's other rules refuse nothing but the long floating numbers strtod reads anew.
    if (n.get_number_type() == od::number_type::floating_point_number) {
        const std::string_view token = trimmed(m_value.raw_json_token());
        if (token.size() > 17)
            (void)treeDouble(token);
    }
}

void Value::skip()
{
    switch (type()) {
    case od::json_type::object:
        for (auto entry : object()) {
            od::field field;
            check(std::move(entry).get(field));
            std::string_view key;
            check(field.unescaped_key().get(key));
            Value(field.value(), childDepth()).skip();
        }
        return;
    case od::json_type::array:
        for (auto element : array()) {
            od::value v;
            check(std::move(element).get(v));
            Value(v, childDepth()).skip();
        }
        return;
    case od::json_type::string:
        (void)string();
        return;
    case od::json_type::number:
        checkNumber();
        return;
    case od::json_type::boolean: {
        bool b = false;
        check(m_value.get_bool().get(b));
        return;
    }
    case od::json_type::null:
        (void)isNull();
        return;
    }
    fault();
}

void failAfterSkip(Value &value, const Place &place, const char *expected)
{
    const char *got = value.typeName();
    value.skip();
    throw JsonFormatError(place.text() + ": expected " + expected + ", got " + got);
}

namespace {

// UTF-16 of a text the parser has already checked to be UTF-8 (every byte of the document is,
// and unescaping writes UTF-8), so no check is repeated: runs of ASCII go sixteen bytes at a
// time. Anything unexpected (the UTF-8 of a surrogate, which an escape can produce, or a byte
// order mark at the start, which fromUtf8 drops) goes to QString::fromUtf8, so the result is
// always what fromUtf8 gives.
QString textOfCheckedUtf8(std::string_view utf8)
{
    if (utf8.empty() || utf8.starts_with("\xEF\xBB\xBF"))
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    QString out(qsizetype(utf8.size()), Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(out.data());
    char16_t *dst = begin;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *const end = p + utf8.size();
    while (p < end) {
#ifdef __SSE2__
        if (end - p >= 16) {
            // Sixteen bytes widened at once (a UTF-16 unit per byte at most, so the output
            // has room for them); only the ASCII ones before the first other byte count.
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 8), _mm_unpackhi_epi8(bytes, zero));
            const unsigned high = unsigned(_mm_movemask_epi8(bytes));
            if (high == 0) {
                p += 16;
                dst += 16;
                continue;
            }
            const int ascii = std::countr_zero(high);
            p += ascii;
            dst += ascii;
        } else
#endif
            if (*p < 0x80) {
            *dst++ = char16_t(*p++);
            continue;
        }
        // One or more sequences of two bytes or more (a word of Cyrillic, say).
        do {
            const unsigned c = *p;
            if (c >= 0xC2 && c < 0xE0 && end - p >= 2) {
                *dst++ = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
                p += 2;
            } else if (c >= 0xE0 && c < 0xF0 && end - p >= 3 && !(c == 0xED && p[1] >= 0xA0)) {
                *dst++ = char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
                p += 3;
            } else if (c >= 0xF0 && c < 0xF5 && end - p >= 4) {
                const char32_t cp = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) |
                                    ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
                *dst++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                *dst++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                p += 4;
            } else {
                return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
            }
        } while (p < end && *p >= 0x80);
    }
    out.truncate(dst - begin);
    return out;
}

} // namespace

QString readText(Value &value, const Place &place)
{
    std::string_view utf8;
    if (!value.tryString(utf8))
        failAfterSkip(value, place, "text");
    return textOfCheckedUtf8(utf8);
}

namespace {

// The first eight bytes of `text` as a word, zero past its end, read within the text.
std::uint64_t headWord(std::string_view text)
{
    std::uint64_t word = 0;
    if (text.size() >= 8) {
        std::memcpy(&word, text.data(), 8);
    } else {
        for (size_t i = 0; i < text.size(); ++i)
            word |= std::uint64_t(static_cast<unsigned char>(text[i])) << (8 * i);
    }
    return word;
}

} // namespace

QString TextMemo::text(std::string_view utf8)
{
    constexpr unsigned kRarely = 32;
    if (utf8.size() > kMaxBytes || (m_misses >= kRarely && m_misses++ % kRarely != 0))
        return textOfCheckedUtf8(utf8);
    // Texts of one field often have the same size (ids): the first word tells most apart.
    const std::uint64_t head = headWord(utf8);
    for (size_t i = 0; i < m_filled; ++i) {
        const Slot &slot = m_slots[i];
        if (slot.size == utf8.size() && slot.head == head &&
            (utf8.size() <= 8 ||
             std::memcmp(slot.bytes + 8, utf8.data() + 8, utf8.size() - 8) == 0)) {
            m_misses = 0;
            return slot.text;
        }
    }
    if (m_misses < kRarely)
        ++m_misses;
    Slot &slot = m_slots[m_next];
    m_next = (m_next + 1) % kSlots;
    if (m_filled < kSlots)
        ++m_filled;
    slot.size = static_cast<unsigned char>(utf8.size());
    slot.head = head;
    std::memcpy(slot.bytes, utf8.data(), utf8.size());
    slot.text = textOfCheckedUtf8(utf8);
    return slot.text;
}

QString readText(Value &value, const Place &place, TextMemo &memo)
{
    std::string_view utf8;
    if (!value.tryString(utf8))
        failAfterSkip(value, place, "text");
    return memo.text(utf8);
}

qint64 readInteger(Value &value, const Place &place)
{
    // An integer in range, the usual case, is the integer the tree reader's rule gives.
    std::int64_t whole = 0;
    if (value.raw().get_int64().get(whole) == simdjson::SUCCESS)
        return whole;
    if (value.type() != od::json_type::number)
        failAfterSkip(value, place, "integer");
    // The tree reader's own rule on the same number (range, fraction dropped).
    return json_rules::readInteger(value.number(), place);
}

bool readBoolean(Value &value, const Place &place)
{
    bool b = false;
    if (!value.tryBoolean(b)) {
        // A broken literal starting like one ("tru") is no other type: not JSON.
        if (value.type() == od::json_type::boolean)
            fault();
        failAfterSkip(value, place, "boolean");
    }
    return b;
}

IsoDateTime readDateTime(Value &value, const Place &place)
{
    std::string_view utf8;
    if (!value.tryString(utf8))
        failAfterSkip(value, place, "ISO-8601 date-time");
    const auto parsed = IsoDateTime::parseUtf8(utf8);
    if (!parsed)
        throw JsonFormatError(place.text() + ": expected ISO-8601 date-time, got string");
    return *parsed;
}

QStringList readTextList(Value &value, const Place &place)
{
    if (value.type() != od::json_type::array)
        failAfterSkip(value, place, "list of texts");
    QStringList out;
    std::optional<JsonFormatError> error;
    qsizetype i = 0;
    for (auto element : value.array()) {
        od::value v;
        check(std::move(element).get(v));
        Value item(v, value.childDepth());
        if (error) {
            item.skip();
        } else {
            try {
                out.append(readText(item, place.element(i)));
            } catch (const JsonFormatError &e) {
                error.emplace(e);
            }
        }
        ++i;
    }
    if (error)
        throw *error;
    return out;
}

namespace {

// Where the value just read ends: the next token, less the whitespace before it. A field's
// value is always followed by a token of its object.
const char *endOfValue(Value &value)
{
    const char *next = nullptr;
    check(value.raw().current_location().get(next));
    while (next[-1] == ' ' || next[-1] == '\t' || next[-1] == '\n' || next[-1] == '\r')
        --next;
    return next;
}

} // namespace

JsonObjectList readObjectList(Value &value, const Place &place)
{
    if (value.type() != od::json_type::array)
        failAfterSkip(value, place, "list of objects");
    // Checked as it goes by and kept as text; the tree is built only when someone looks.
    const char *start = value.raw().raw_json_token().data();
    std::optional<JsonFormatError> error;
    size_t i = 0;
    for (auto element : value.array()) {
        od::value v;
        check(std::move(element).get(v));
        Value item(v, value.childDepth());
        if (error) {
            item.skip();
        } else if (item.type() != od::json_type::object) {
            try {
                failAfterSkip(item, place.element(qsizetype(i)), "object");
            } catch (const JsonFormatError &e) {
                error.emplace(e);
            }
        } else {
            item.skip();
        }
        ++i;
    }
    if (error)
        throw *error;
    const char *end = endOfValue(value);
    return JsonObjectList::fromCheckedText(std::string_view(start, size_t(end - start)), i);
}

JsonObject readObject(Value &value, const Place &place)
{
    if (value.type() != od::json_type::object)
        failAfterSkip(value, place, "object");
    const char *start = value.raw().raw_json_token().data();
    size_t members = 0;
    for (auto entry : value.object()) {
        od::field field;
        check(std::move(entry).get(field));
        std::string_view key;
        check(field.unescaped_key().get(key));
        Value(field.value(), value.childDepth()).skip();
        ++members;
    }
    const char *end = endOfValue(value);
    return JsonObject::fromCheckedText(std::string_view(start, size_t(end - start)), members);
}

namespace {

// Copies `size` bytes of `src` to `dst` up to the first NUL and answers its offset (`size`
// when there is none). One pass: a text read from a cache is usually not in the CPU's cache
// yet, and looking for the NUL first would read it from memory once more than the copy does.
size_t copyUpToNul(char *dst, const char *src, size_t size)
{
    size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 64 <= size; i += 64) {
        const auto *in = reinterpret_cast<const __m128i *>(src + i);
        auto *out = reinterpret_cast<__m128i *>(dst + i);
        const __m128i a = _mm_loadu_si128(in);
        const __m128i b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2);
        const __m128i d = _mm_loadu_si128(in + 3);
        _mm_storeu_si128(out, a);
        _mm_storeu_si128(out + 1, b);
        _mm_storeu_si128(out + 2, c);
        _mm_storeu_si128(out + 3, d);
        const __m128i nul = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)),
                                         _mm_or_si128(_mm_cmpeq_epi8(c, zero), _mm_cmpeq_epi8(d, zero)));
        if (_mm_movemask_epi8(nul) != 0)
            break; // found again byte by byte below
    }
#endif
    for (; i < size; ++i) {
        if (src[i] == 0)
            return i;
        dst[i] = src[i];
    }
    return size;
}

} // namespace

od::document &iterateText(QByteArrayView text)
{
    // The tree parser skips a byte order mark at the start.
    if (text.startsWith(QByteArrayView("\xEF\xBB\xBF")))
        text = text.sliced(3);

    ThreadReader &reader = threadReader();
    // The parser reads up to SIMDJSON_PADDING bytes past the text: it gets a copy with room for
    // them, never the caller's buffer.
    const size_t needed = size_t(text.size()) + simdjson::SIMDJSON_PADDING;
    if (reader.capacity < needed) {
        reader.buffer = std::make_unique<char[]>(needed);
        reader.capacity = needed;
    }
    // The tree parser takes a NUL byte where a token should start as the end of the text, so
    // "[1]\0anything" reads as [1]. A NUL anywhere else makes the text invalid for both, so
    // reading up to the first NUL accepts exactly what the tree parser accepts.
    const size_t size = copyUpToNul(reader.buffer.get(), text.data(), size_t(text.size()));
    // The depth check looks at the whole text, what follows the NUL included.
    if (size < size_t(text.size()) &&
        !jsonDepthWithin(QByteArray::fromRawData(text.data(), text.size())))
        fault();
    std::memset(reader.buffer.get() + size, 0, simdjson::SIMDJSON_PADDING);
    check(reader.parser
              .iterate(simdjson::padded_string_view(reader.buffer.get(), size, reader.capacity))
              .get(reader.document));
    return reader.document;
}

const char *rootScalarType(QByteArrayView text)
{
    // A bare scalar never reads as a record; only its validity and type matter, and the
    // streaming parser's view of a scalar at the root differs in corners (a bare integer beyond
    // 64 bits), so the tree parser decides.
    const std::optional<Json> scalar =
        parseJson(QByteArray::fromRawData(text.data(), text.size()));
    if (!scalar)
        fault();
    return scalar->type_name();
}

void releaseLargeBuffers()
{
    // The parser's indexes take several times the text; a thread keeps them only for texts of
    // the usual size (a sync page, one conversation's cached messages).
    constexpr size_t kKeptCapacity = size_t(1) << 20;
    ThreadReader &reader = threadReader();
    if (reader.capacity <= kKeptCapacity)
        return;
    reader.document = od::document();
    reader.parser = od::parser();
    reader.buffer.reset();
    reader.capacity = 0;
}

void finishText(od::document &doc)
{
    // Past the end there is no location: anything else means text after the value.
    const char *at = nullptr;
    if (doc.current_location().get(at) == simdjson::SUCCESS)
        fault();
}

void failText(QByteArrayView text, const char *what)
{
    if (!jsonDepthWithin(QByteArray::fromRawData(text.data(), text.size())))
        throw JsonFormatError(std::string(what) + ": nested deeper than " +
                              std::to_string(kMaxJsonDepth) + " levels");
    throw JsonFormatError(std::string(what) + ": not JSON text");
}

} // namespace orvel::json_stream
