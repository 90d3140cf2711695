#pragma once

#include <QString>

namespace orvel {

// Whether a write that failed with `error` met a full disk: the error says so, or the disk of
// `path` (a file or folder on it) has next to no room left. Decides which text the user reads.
bool isDiskFull(const QString &path, const QString &error);

} // namespace orvel
