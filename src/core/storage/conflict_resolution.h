#pragma once

namespace orvel {

// The user's answer to a sync conflict of a local-first record: send the local copy again
// over the service's version, or take the service's version.
enum class ConflictResolution { keepMine, acceptServer };

} // namespace orvel
