/*
 * Derives the temporary folder from the cache folder, creating it and setting its mode on every
 * call, and reserves unique file names in a folder the caller names.
 */
#include "private_temp_dir.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace orvel {

QString appCacheDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return base.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache/orvel-id") : base;
}

QString privateTempDir()
{
    const QString dir = QDir(appCacheDir()).filePath(QStringLiteral("tmp"));
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                   | QFileDevice::ExeOwner);
    return dir;
}

QString uniqueTempPath(const QString &dir, const QString &prefix, const QString &suffix)
{
    QTemporaryFile file(QDir(dir).filePath(prefix + QStringLiteral("XXXXXX") + suffix));
    // Otherwise the destructor would delete the file on return and free the name just reserved.
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    return file.fileName();
}

} // namespace orvel
