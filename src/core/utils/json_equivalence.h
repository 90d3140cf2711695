#pragma once

#include "json.h"

#include <cstddef>

namespace orvel {

// Value equality of JSON documents as records compare their free-form maps: objects by key
// and value whatever the key order, arrays element by element in order, numbers by value
// across kinds (5 equals 5.0, but a float equals an integer only when it is exactly that
// whole number). ordered_json's own == is sensitive to key order.
bool jsonDeepEqual(const Json &a, const Json &b);

// A hash that agrees with jsonDeepEqual.
size_t jsonDeepHash(const Json &value, size_t seed = 0);

} // namespace orvel
