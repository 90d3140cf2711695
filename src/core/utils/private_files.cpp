/*
 * Narrows a directory or file to its owner, handing the result of the permission change back as
 * the answer.
 */
#include "private_files.h"

#include <QDir>
#include <QFile>

namespace orvel {

bool ensurePrivateDir(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                           | QFileDevice::ExeOwner);
}

bool makeFilePrivate(const QString &path)
{
    // A missing file counts as success: there is nothing to narrow yet.
    if (!QFile::exists(path))
        return true;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace orvel
