/*
 * Stamps the local time into a file in the user's home directory, found through the caller's
 * lookup function.
 */
#include "first_frame_marker.h"

#include "core/utils/iso_date_time.h"

#include <QDir>
#include <QSaveFile>

namespace orvel {

QString writeFirstFrameMarker(const std::function<QString(const char *)> &environment,
                              const IsoDateTime &localNow, const QString &fileName)
{
    QString dir = environment("HOME");
    if (dir.isEmpty())
        dir = environment("USERPROFILE");
    if (dir.isEmpty())
        return {};
    const QString path = dir + u'/' + fileName;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(localNow.toLocal().toIsoString().toUtf8());
    // commit() moves the finished temporary file into place, so a failed write leaves an earlier
    // marker untouched.
    return file.commit() ? path : QString();
}

} // namespace orvel
