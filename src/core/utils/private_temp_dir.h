#pragma once

#include <QString>

namespace orvel {

// The client's cache folder (the platform's, else ~/.cache/orvel-id); not made here.
QString appCacheDir();

// The client's private folder for temporary files (0700 under its cache folder), never the
// shared /tmp: another local user can neither read what is written there (recordings, voice
// answers, downloads) nor plant a file the client then opens. Made on first use.
QString privateTempDir();

// A new empty file in `dir` named `prefix`, six random characters and `suffix`, created
// exclusively (two callers in the same millisecond get two files); its path, or empty when it
// cannot be made.
QString uniqueTempPath(const QString &dir, const QString &prefix,
                       const QString &suffix = QStringLiteral(".part"));

} // namespace orvel
