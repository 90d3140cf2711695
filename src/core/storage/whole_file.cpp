#include "whole_file.h"

#include "core/storage/disk_full.h"

#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

namespace orvel {

WholeFile::WholeFile(const QString &path) : m_path(path), m_file(path) {}

WholeFile::~WholeFile()
{
    // QSaveFile drops an uncommitted temporary file itself; said here so nobody wonders.
    if (m_file.isOpen())
        m_file.cancelWriting();
}

void WholeFile::fail(const QString &error)
{
    m_failed = true;
    const bool full = isDiskFull(QFileInfo(m_path).absolutePath(), error);
    throw FileNotKeptError(full ? FileNotKeptError::Cause::DiskFull
                                : FileNotKeptError::Cause::WriteFailed,
                           "the file could not be written: " + error.toStdString());
}

void WholeFile::open()
{
    if (!m_file.open(QIODevice::WriteOnly))
        fail(m_file.errorString());
    // Whatever the folder's default: files from others are the user's alone.
    m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool WholeFile::write(const QByteArray &bytes)
{
    if (m_failed || !m_file.isOpen())
        return false;
    if (m_file.write(bytes) != bytes.size()) {
        m_failed = true;
        m_error = m_file.errorString();
        return false;
    }
    m_size += bytes.size();
    return true;
}

void WholeFile::commit(std::optional<qint64> atLeast)
{
    if (!m_file.isOpen())
        fail(m_error.isEmpty() ? QStringLiteral("not open") : m_error);
    if (m_failed) {
        m_file.cancelWriting();
        fail(m_error);
    }
    if (atLeast && m_size < *atLeast) {
        m_file.cancelWriting();
        m_file.commit(); // only drops the temporary file after the cancel
        m_failed = true;
        throw FileNotKeptError(FileNotKeptError::Cause::Short,
                               "the file ended after " + std::to_string(m_size) + " of " +
                                   std::to_string(*atLeast) + " bytes");
    }
    // What is still buffered goes to the disk here, the first moment a full disk must answer.
    // QSaveFile's commit() flushes too, but does not look at that flush's result: a refused
    // flush left a cut file in place and commit() said it was kept.
    if (!m_file.flush()) {
        const QString error = m_file.errorString();
        cancel();
        fail(error);
    }
#ifndef Q_OS_WIN
    // Some file systems only say at the sync that the data has no room.
    if (::fsync(m_file.handle()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        cancel();
        fail(error);
    }
#endif
    if (!m_file.commit())
        fail(m_file.errorString());
}

void WholeFile::cancel()
{
    if (m_file.isOpen()) {
        m_file.cancelWriting();
        m_file.commit();
    }
    m_failed = true;
}

void writeWholeFile(const QString &path, const QByteArray &bytes, std::optional<qint64> atLeast)
{
    WholeFile file(path);
    file.open();
    file.write(bytes);
    file.commit(atLeast);
}

} // namespace orvel
