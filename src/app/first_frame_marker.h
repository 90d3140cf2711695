#pragma once

#include <QString>
#include <functional>

namespace orvel {

class IsoDateTime;

// The file start-up replaces after the first frame: ".orvelid_first_frame" in the directory
// named by HOME, else USERPROFILE, holding the local time. Returns the path written, or an
// empty text when neither variable is set or the write failed (never throws). The first frame
// of the signed-in shell writes ".orvelid_first_shell_frame" the same way.
QString writeFirstFrameMarker(const std::function<QString(const char *)> &environment,
                              const IsoDateTime &localNow,
                              const QString &fileName = QStringLiteral(".orvelid_first_frame"));

} // namespace orvel
