#include "disk_full.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace orvel {

namespace {
// Less room than this: no write of the client's stores can be counted on.
constexpr qint64 kFullDiskBytes = 1024 * 1024;
} // namespace

bool isDiskFull(const QString &path, const QString &error)
{
    // SQLite's SQLITE_FULL and the system's ENOSPC texts.
    if (error.contains(QLatin1String("disk is full"), Qt::CaseInsensitive) ||
        error.contains(QLatin1String("no space left"), Qt::CaseInsensitive))
        return true;
    if (path.isEmpty())
        return false;
    const QFileInfo file(path);
    const QStorageInfo disk(file.isDir() ? file.absoluteFilePath() : file.absolutePath());
    return disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < kFullDiskBytes;
}

} // namespace orvel
