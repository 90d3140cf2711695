#pragma once

#include "core/utils/whole_file_writer.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace orvel {

// A file that was not kept: nothing of it is at its place (what was there before stays).
class FileNotKeptError : public std::runtime_error
{
public:
    enum class Cause {
        DiskFull,    // no room left on the disk
        WriteFailed, // the disk refused the write for another reason
        Short,       // fewer bytes came than were announced
    };
    FileNotKeptError(Cause cause, const std::string &what)
        : std::runtime_error(what), m_cause(cause)
    {
    }
    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};

// A file that comes from elsewhere (a download, a mail attachment) or that the client makes for
// itself (a recording, a picture), written whole or not at all through the one writer
// (WholeFileWriter): into a temporary file beside its place, moved there only once every byte
// reached the disk and none of what the source announced is missing. Until then, and after any
// failure, its place holds what it held before; the temporary file goes with the failure, or
// with this object when it was not committed. The file is the user's alone (0600) from the
// temporary file's creation on.
//
// A write is buffered and may report success before the disk is asked: a full disk often says
// so only when the buffer is flushed. So only commit() tells whether the file was kept.
class WholeFile
{
public:
    explicit WholeFile(const QString &path);
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;

    // Throws FileNotKeptError.
    void open();
    // False once a write failed; later writes then do nothing. Why comes with commit().
    bool write(const QByteArray &bytes);
    // Bytes written so far.
    qint64 size() const { return m_writer.size(); }
    // Makes it the file at its place. `atLeast`: the length its source announced; a file
    // shorter than that is not kept. Throws FileNotKeptError (nothing kept then).
    void commit(std::optional<qint64> atLeast = std::nullopt);
    // Drops what was written; the place stays as it was.
    void cancel();

private:
    [[noreturn]] void fail();

    WholeFileWriter m_writer;
};

// `bytes` as the file at `path`, whole or not at all (WholeFile). Throws FileNotKeptError.
void writeWholeFile(const QString &path, const QByteArray &bytes,
                    std::optional<qint64> atLeast = std::nullopt);

} // namespace orvel
