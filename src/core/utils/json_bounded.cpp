/*
 * Checks how deeply JSON text nests before a tree is built from it, and reads a long array one
 * element at a time. A small scanner tells structural brackets and commas from those inside
 * strings. The depth check runs it over the whole text, while the array reader runs a fresh one
 * over each element to find where that element ends. The reader keeps its byte position between
 * calls, so each call resumes where the last one stopped.
 */
#include "json_bounded.h"

namespace orvel {

namespace {

// What a character of JSON text is to its structure. Brackets and commas inside strings are
// not structure. Every character looked at is ASCII, so UTF-8 needs no decoding; malformed
// text is left to the parser.
class StructureScan
{
public:
    enum Role { Other, Open, Close, Comma };

    Role step(char c)
    {
        // A backslash covers just the next character: in "a\"]" the escaped quote does not end the
        // string, so the bracket still counts as text.
        if (m_inString) {
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == '"')
                m_inString = false;
            return Other;
        }
        switch (c) {
        case '"': m_inString = true; return Other;
        case '[': case '{': return Open;
        case ']': case '}': return Close;
        case ',': return Comma;
        default: return Other;
        }
    }

private:
    bool m_inString = false;
    bool m_escaped = false;
};

} // namespace

bool jsonDepthWithin(const QByteArray &text, int limit)
{
    StructureScan scan;
    int depth = 0;
    for (const char c : text) {
        switch (scan.step(c)) {
        case StructureScan::Open:
            // With a limit of 2, "[[1]]" reaches depth 2 and passes, while "[[[" stops at its
            // third bracket.
            if (++depth > limit)
                return false;
            break;
        case StructureScan::Close: --depth; break;
        default: break;
        }
    }
    return true;
}

std::optional<Json> parseBoundedJson(const QByteArray &text, int maxDepth)
{
    if (!jsonDepthWithin(text, maxDepth))
        return std::nullopt;
    return parseJson(text);
}

std::optional<Json> parseBoundedJson(const QString &text, int maxDepth)
{
    return parseBoundedJson(text.toUtf8(), maxDepth);
}

Json parseBoundedJsonOrThrow(const QByteArray &text, int maxDepth)
{
    if (!jsonDepthWithin(text, maxDepth))
        throw JsonFormatError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
    std::optional<Json> value = parseJson(text);
    if (!value)
        throw JsonFormatError("not valid JSON");
    return std::move(*value);
}

JsonArrayReader::JsonArrayReader(const QByteArray &text, int maxDepth)
    : m_text(text), m_maxDepth(maxDepth)
{
    if (m_text.startsWith("\xEF\xBB\xBF")) // a byte order mark, as the parser allows
        m_pos = 3;
    skipSpace();
    m_isArray = m_pos < m_text.size() && m_text[m_pos] == '[';
    // Text that is no array makes next() return nullopt at once instead of throwing, so isArray()
    // is what tells it from an empty array.
    if (m_isArray)
        ++m_pos;
    else
        m_done = true;
}

void JsonArrayReader::skipSpace()
{
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        ++m_pos;
    }
}

void JsonArrayReader::fail(const char *why) const
{
    throw JsonFormatError(std::string("array text: ") + why + " at byte " +
                          std::to_string(m_pos));
}

std::optional<Json> JsonArrayReader::next()
{
    if (m_done)
        return std::nullopt;
    skipSpace();
    if (m_pos >= m_text.size())
        fail("unexpected end");
    // The position rests on the ',' or ']' that ended the previous element, or, on the first call,
    // on the first element or the ']' of an empty array.
    if (m_text[m_pos] != ']') {
        if (!m_first) {
            if (m_text[m_pos] != ',')
                fail("expected ',' or ']'");
            ++m_pos;
            skipSpace();
        }
        // The element runs to the ',' or ']' at the array's own level.
        const qsizetype start = m_pos;
        StructureScan scan;
        int depth = 0;
        for (; m_pos < m_text.size(); ++m_pos) {
            const StructureScan::Role role = scan.step(m_text[m_pos]);
            // The scan starts inside the outer array, hence the + 1: with a maximum of 2, "[[1]]"
            // passes and "[[[1]]]" fails.
            if (role == StructureScan::Open && ++depth + 1 > m_maxDepth)
                fail("nested too deeply");
            // Tested before the decrement, so an element's own closing bracket does not end it: in
            // "[[1],2]" the first ']' comes at depth 1 and lowers it to 0, then the ',' ends the
            // element.
            if ((role == StructureScan::Close || role == StructureScan::Comma) && depth == 0)
                break;
            if (role == StructureScan::Close)
                --depth;
        }
        if (m_pos >= m_text.size())
            fail("unexpected end");
        // The parser reports bad text as a discarded value here, not by exception. An empty range
        // is discarded too, which is how "[1,]" and "[,1]" fail.
        Json value = Json::parse(m_text.constData() + start, m_text.constData() + m_pos, nullptr,
                                 false);
        if (value.is_discarded())
            fail("not a valid value");
        m_first = false;
        return value;
    }
    // After the closing bracket only white space may follow.
    ++m_pos;
    skipSpace();
    if (m_pos != m_text.size())
        fail("text after the array");
    m_done = true;
    return std::nullopt;
}

} // namespace orvel
