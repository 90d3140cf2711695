#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <optional>

namespace orvel {

// Nesting that text from outside (a server's answer, a realtime event) may have. Copying,
// comparing or printing a value recurses once per level, so deeper text is refused before it
// is parsed; nothing the service sends comes near this.
inline constexpr int kMaxJsonDepth = 64;

// Whether the JSON text nests at most `limit` arrays and objects.
bool jsonDepthWithin(const QByteArray &text, int limit = kMaxJsonDepth);

// JSON text from outside: nullopt when it is not valid JSON or nests deeper than `maxDepth`.
std::optional<Json> parseBoundedJson(const QByteArray &text, int maxDepth = kMaxJsonDepth);
std::optional<Json> parseBoundedJson(const QString &text, int maxDepth = kMaxJsonDepth);

// The same for readers that fail by exception: throws JsonFormatError.
Json parseBoundedJsonOrThrow(const QByteArray &text, int maxDepth = kMaxJsonDepth);

// The elements of a JSON array text from outside, parsed one at a time, so that a long list
// can be read in small steps across turns of the event loop instead of as one tree. The
// whole text is checked as `parseBoundedJson` checks it: anything that is not one valid array
// nesting at most `maxDepth` deep fails, at the latest when the end is reached. The text must
// outlive the reader.
class JsonArrayReader
{
public:
    explicit JsonArrayReader(const QByteArray &text, int maxDepth = kMaxJsonDepth);

    // Whether the text starts as an array (false for null, an object, an empty text...).
    bool isArray() const { return m_isArray; }
    // The next element, or nullopt after the last. Throws JsonFormatError when the text turns
    // out not to be a valid array (or nests too deeply).
    std::optional<Json> next();

private:
    void skipSpace();
    [[noreturn]] void fail(const char *why) const;

    const QByteArray &m_text;
    int m_maxDepth;
    qsizetype m_pos = 0;
    bool m_isArray = false;
    bool m_done = false;
    bool m_first = true;
};

} // namespace orvel
