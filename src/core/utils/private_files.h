#pragma once

#include <QString>

namespace orvel {

// The client's data holds tokens and keys: its directory is 0700, its files 0600.
// Creates the directory with missing parents; false when it cannot.
bool ensurePrivateDir(const QString &path);
// Sets 0600 on a file that exists; false when it exists and cannot be changed.
bool makeFilePrivate(const QString &path);

} // namespace orvel
