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

} // namespace orvel
