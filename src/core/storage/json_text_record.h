#pragma once

#include "core/utils/json.h"

#include <optional>

namespace orvel {

// Records that a box keeps as their JSON text (a JSON string holding the document).
template <typename T>
Json toJsonTextValue(const T &record)
{
    return Json(record.toJson().dump());
}

// The record in a stored value, or nullopt when it is not text, not JSON or not a readable
// record; the stored value itself is never touched.
template <typename T>
std::optional<T> fromJsonTextValue(const Json &stored)
{
    if (!stored.is_string())
        return std::nullopt;
    // Stored texts came through QString, so they are valid UTF-8: parsed as they are.
    const std::string &text = stored.get_ref<const std::string &>();
    const Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    try {
        return T::fromJson(parsed);
    } catch (const JsonFormatError &) {
        return std::nullopt;
    }
}

} // namespace orvel
