#pragma once

#include <QString>
#include "core/api/api_exception.h"
#include <QUrl>
#include <exception>
#include <qcoro/qcorotask.h>

namespace orvel {

// The playback speeds of the recording players, in the order a tap walks them.
// A speed not in the list leads back to 1.
double nextPlaybackSpeed(double current);
// "1x", "1.5x", "2x".
QString playbackSpeedLabel(double speed);

// The file name a downloaded recording gets in `dir`: "orvel_rec_", the time, "_" and the
// address's last path segment reduced to letters, digits, "_", "." and "-" ("recording.mp3"
// without a usable segment; ".mp3" added when the name has no dot).
QString recordingDownloadPath(const QString &dir, const QUrl &url, qint64 nowMs);

// Downloads a recording into `dir` with a client of its own (no service credentials) and
// returns the file's path. Only http and https addresses are fetched; the file appears under
// its name only once it is complete.
QCoro::Task<QString> downloadToTemp(QString url, QString dir, qint64 nowMs);


// A meeting's web page: the primary host's secure address, "/meeting/" and the id as one
// encoded path segment.
QString meetingShareLink(const QString &primaryHost, const QString &meetingId);

} // namespace orvel
