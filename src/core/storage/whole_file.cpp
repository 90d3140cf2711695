/*
 * Wraps the shared writer and turns its failures into FileNotKeptError: open() and commit() throw
 * through fail(), while write() only returns false. writeWholeFile() can ignore that result, since
 * commit() has the last word.
 */
#include "whole_file.h"

#include "core/storage/disk_full.h"

#include <QFileInfo>

namespace orvel {

WholeFile::WholeFile(const QString &path) : m_writer(path, WholeFileWriter::Access::Private) {}

void WholeFile::fail()
{
    // Checked first, because a source that sent too little is no disk fault and must not be put
    // down to a full disk.
    if (m_writer.cameShort())
        throw FileNotKeptError(FileNotKeptError::Cause::Short, m_writer.error().toStdString());
    const QString error = m_writer.error();
    const bool full = isDiskFull(QFileInfo(m_writer.path()).absolutePath(), error);
    throw FileNotKeptError(full ? FileNotKeptError::Cause::DiskFull
                                : FileNotKeptError::Cause::WriteFailed,
                           "the file could not be written: " + error.toStdString());
}

void WholeFile::open()
{
    if (!m_writer.open())
        fail();
}

bool WholeFile::write(const QByteArray &bytes)
{
    return m_writer.write(bytes);
}

void WholeFile::commit(std::optional<qint64> atLeast)
{
    if (!m_writer.commit(atLeast))
        fail();
}

void WholeFile::cancel()
{
    m_writer.cancel();
}

void writeWholeFile(const QString &path, const QByteArray &bytes, std::optional<qint64> atLeast)
{
    WholeFile file(path);
    file.open();
    file.write(bytes);
    file.commit(atLeast);
}

} // namespace orvel
