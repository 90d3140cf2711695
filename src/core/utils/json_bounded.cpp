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

} // namespace orvel
