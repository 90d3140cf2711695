#include "json_bounded.h"

namespace orvel {

bool jsonDepthWithin(const QByteArray &text, int limit)
{
    // Brackets inside strings do not count. Every character looked at is ASCII, so UTF-8
    // needs no decoding; malformed text is left to the parser.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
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
    if (m_text[m_pos] != ']') {
        if (!m_first) {
            if (m_text[m_pos] != ',')
                fail("expected ',' or ']'");
            ++m_pos;
            skipSpace();
        }
        // The element runs to the ',' or ']' at the array's own level; brackets inside
        // strings do not count (as in jsonDepthWithin).
        const qsizetype start = m_pos;
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        for (; m_pos < m_text.size(); ++m_pos) {
            const char c = m_text[m_pos];
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                if (++depth + 1 > m_maxDepth)
                    fail("nested too deeply");
            } else if (c == ']' || c == '}') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        if (m_pos >= m_text.size())
            fail("unexpected end");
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
