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
    const auto parsed = parseJson(toQString(stored.get<std::string>()));
    if (!parsed)
        return std::nullopt;
    try {
        return T::fromJson(*parsed);
    } catch (const JsonFormatError &) {
        return std::nullopt;
    }
}

} // namespace orvel
