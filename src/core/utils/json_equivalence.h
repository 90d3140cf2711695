#pragma once

#include "json.h"

#include <cstddef>

namespace orvel {

// Value equality of JSON documents as records compare their free-form maps: objects by key
// and value whatever the key order, arrays element by element in order, numbers by value
// (5 equals 5.0). ordered_json's own == is sensitive to key order.
bool jsonEquivalent(const Json &a, const Json &b);

// A hash that agrees with jsonEquivalent.
std::size_t jsonHash(const Json &value);

} // namespace orvel
