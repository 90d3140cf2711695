#pragma once

class QQmlEngine;

namespace orvel {

// The most a decoded picture may take, in megabytes (Qt's own default).
inline constexpr int kDecodedPictureLimitMB = 128;

// Every network access of the views: refused for addresses others may not make the client
// call (MediaHosts), each picture bounded as it arrives and kept on disk while whole and fresh
// (PictureAccessManager, PictureCache), and decoded pictures bounded in size.
void installPictureAccess(QQmlEngine &engine);

} // namespace orvel
