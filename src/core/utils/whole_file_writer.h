#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace orvel {

// The one writer of everything the client writes whole (WholeFile, copyFileReplacing, the
// encrypted store's key file): the bytes go into a temporary file beside the file's place,
// which takes the file's place only once every byte reached the disk, so the place holds
// either what it held before or the whole new file, also after a crash.
//
// The temporary file is made exclusively (never an existing file or a link planted there)
// with the file's final access from its creation: the client's own data and cache files, and
// files from others, are the user's alone (0600) before the first byte is written; a file the
// user saves where they chose gets the mode files there get (an existing one keeps its own).
// Writes are buffered and a full disk may answer only when the buffer goes out, so only
// commit() tells whether the file was kept: it writes what is left, syncs the file and looks
// at every answer, checks the length where one is known, and syncs the folder after the rename.
class WholeFileWriter
{
public:
    enum class Access {
        Private, // 0600 from creation
        Usual,   // the folder's usual mode for a new file; an existing file's own mode
    };

    WholeFileWriter(const QString &path, Access access);
    // Drops an uncommitted temporary file.
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter &) = delete;
    WholeFileWriter &operator=(const WholeFileWriter &) = delete;

    // Makes the temporary file; false (why in error()) when it cannot be made.
    bool open();
    // False once a write failed; later writes then do nothing.
    bool write(const QByteArray &bytes);
    // Bytes written so far.
    qint64 size() const { return m_size; }
    // Puts the file at its place. Nothing is put there, the temporary file goes and false is
    // returned when a write failed, the disk refused what was left or its sync, or fewer than
    // `atLeast` bytes were written (cameShort()).
    bool commit(std::optional<qint64> atLeast = std::nullopt);
    // Drops what was written; the place stays as it was.
    void cancel();

    const QString &path() const { return m_path; }
    // What went wrong, in the system's words.
    const QString &error() const { return m_error; }
    bool cameShort() const { return m_short; }

private:
    bool fail(const QString &error);
    bool flushBuffer();

    struct Temporary;
    QString m_path;
    Access m_access;
    std::unique_ptr<Temporary> m_temp;
    QByteArray m_buffer;
    qint64 m_size = 0;
    bool m_failed = false;
    bool m_short = false;
    QString m_error;
};

} // namespace orvel
