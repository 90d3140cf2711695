#pragma once

class QQmlEngine;

namespace orvel {

// Every network access of the views: refused for addresses others may not make the client
// call (MediaHosts) and kept on disk for pictures (PictureDiskCache), so a picture is fetched
// once across views and restarts.
void installPictureAccess(QQmlEngine &engine);

} // namespace orvel
