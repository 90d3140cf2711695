#pragma once

#include <cstddef>

namespace orvel {

class IsoDateTime;

// The UTC text of `time` in `out` (at least 27 bytes) and its length, or 0 when the time is
// local or its year is outside 1-9999: the text `IsoDateTime::toIsoString` gives, written
// straight to bytes for the writers that keep times as UTF-8.
size_t utcIsoText(const IsoDateTime &time, char *out);

} // namespace orvel
