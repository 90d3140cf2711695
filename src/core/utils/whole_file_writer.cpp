#include "whole_file_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <utility>

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvel {

namespace {

// What is kept in memory before it goes to the disk.
constexpr qsizetype kBufferBytes = 64 * 1024;

#ifndef Q_OS_WIN
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Six letters and digits, as a temporary name's own part.
QByteArray randomSuffix()
{
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray out(6, Qt::Uninitialized);
    for (char &c : out)
        c = kLetters[QRandomGenerator::system()->bounded(int(sizeof(kLetters) - 1))];
    return out;
}
#endif

} // namespace

#ifdef Q_OS_WIN
// Qt's own on Windows, where the rename over an open file and the folder's sync work otherwise.
struct WholeFileWriter::Temporary
{
    explicit Temporary(const QString &path) : file(path) {}
    QSaveFile file;
};
#else
struct WholeFileWriter::Temporary
{
    int fd = -1;
    QByteArray path;

    ~Temporary()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty())
            ::unlink(path.constData());
    }
};
#endif

WholeFileWriter::WholeFileWriter(const QString &path, Access access)
    : m_path(path), m_access(access)
{
}

WholeFileWriter::~WholeFileWriter() = default;

bool WholeFileWriter::fail(const QString &error)
{
    m_failed = true;
    if (m_error.isEmpty())
        m_error = error;
    return false;
}

void WholeFileWriter::cancel()
{
#ifdef Q_OS_WIN
    if (m_temp)
        m_temp->file.cancelWriting();
#endif
    m_temp.reset();
    m_buffer.clear();
    m_failed = true;
}

#ifdef Q_OS_WIN

bool WholeFileWriter::open()
{
    m_temp = std::make_unique<Temporary>(m_path);
    if (!m_temp->file.open(QIODevice::WriteOnly)) {
        const QString error = m_temp->file.errorString();
        m_temp.reset();
        return fail(error);
    }
    if (m_access == Access::Private)
        m_temp->file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

bool WholeFileWriter::flushBuffer()
{
    if (!m_buffer.isEmpty() && m_temp->file.write(m_buffer) != m_buffer.size())
        return fail(m_temp->file.errorString());
    m_buffer.clear();
    // QSaveFile's commit() flushes too, but does not look at that flush's result.
    if (!m_temp->file.flush())
        return fail(m_temp->file.errorString());
    return true;
}

#else

bool WholeFileWriter::open()
{
    if (m_temp)
        return true;
    const QByteArray target = QFile::encodeName(m_path);
    // Private files never pass through a wider mode; a usual one takes the folder's usual mode
    // through the umask, or the mode of the file it replaces.
    mode_t mode = 0600;
    std::optional<mode_t> kept;
    if (m_access == Access::Usual) {
        mode = 0666;
        struct stat existing = {};
        if (::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
            kept = existing.st_mode & 07777;
    }
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto temp = std::make_unique<Temporary>();
        const QByteArray name = target + '.' + randomSuffix();
        temp->fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode);
        if (temp->fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(systemError());
        }
        temp->path = name;
        if (kept && ::fchmod(temp->fd, *kept) != 0)
            return fail(systemError());
        m_temp = std::move(temp);
        return true;
    }
    return fail(QStringLiteral("no free name for a temporary file"));
}

bool WholeFileWriter::flushBuffer()
{
    qsizetype done = 0;
    while (done < m_buffer.size()) {
        const ssize_t n =
            ::write(m_temp->fd, m_buffer.constData() + done, size_t(m_buffer.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? systemError() : QStringLiteral("nothing could be written"));
        done += n;
    }
    m_buffer.clear();
    return true;
}

#endif

bool WholeFileWriter::write(const QByteArray &bytes)
{
    if (m_failed || !m_temp)
        return false;
    m_buffer += bytes;
    m_size += bytes.size();
    return m_buffer.size() < kBufferBytes || flushBuffer();
}

bool WholeFileWriter::commit(std::optional<qint64> atLeast)
{
    if (!m_temp)
        return fail(QStringLiteral("not open"));
    if (m_failed) {
        cancel();
        return false;
    }
    if (atLeast && m_size < *atLeast) {
        cancel();
        m_short = true;
        return fail(QStringLiteral("the file ended after %1 of %2 bytes").arg(m_size).arg(*atLeast));
    }
    // What is still buffered goes to the disk here, the first moment a full disk must answer.
    if (!flushBuffer()) {
        cancel();
        return false;
    }
#ifdef Q_OS_WIN
    if (!m_temp->file.commit()) {
        const QString error = m_temp->file.errorString();
        m_temp.reset();
        return fail(error);
    }
    m_temp.reset();
#else
    // Some file systems only say at the sync that the data has no room.
    if (::fsync(m_temp->fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
        const QString error = systemError();
        cancel();
        return fail(error);
    }
    const int fd = std::exchange(m_temp->fd, -1);
    if (::close(fd) != 0) {
        const QString error = systemError();
        cancel();
        return fail(error);
    }
    if (::rename(m_temp->path.constData(), QFile::encodeName(m_path).constData()) != 0) {
        const QString error = systemError();
        cancel();
        return fail(error);
    }
    m_temp->path.clear();
    m_temp.reset();
    // The rename reaches the disk with its folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
#endif
    return true;
}

} // namespace orvel
