#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

// A picture made ready for upload as an avatar or group picture: turned upright, at most
// `maxSide` pixels on its longer side, written as JPEG (quality 80). The work runs on a worker
// thread, so a large photo does not hold the window up.

// From a file: read at the reduced size where the format allows it (so a huge photo is never
// decoded whole); nothing when the file is not a picture this client can read (an unknown or
// broken format, or one past the reader's memory limit).
QCoro::Task<std::optional<QByteArray>> pictureJpegFromFile(QString path, int maxSide = 512);

// From a picture already in memory (a camera still); nothing for a null picture.
QCoro::Task<std::optional<QByteArray>> pictureJpegFromImage(QImage image, int maxSide = 512);

} // namespace orvel
