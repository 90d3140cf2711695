#pragma once

#include <QString>

namespace orvel {

// The client's private folder for temporary files (0700 under its cache folder), never the
// shared /tmp: another local user can neither read what is written there (recordings, voice
// answers, downloads) nor plant a file the client then opens. Made on first use.
QString privateTempDir();

} // namespace orvel
