#include "file_replace.h"

#include "whole_file_writer.h"

#include <QFile>

namespace orvel {

QString copyFileReplacing(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    // The user chose where it goes: it gets the mode a file there gets.
    WholeFileWriter out(target, WholeFileWriter::Access::Usual);
    if (!out.open())
        return out.error();
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancel();
            return in.errorString();
        }
        if (!out.write(chunk))
            break;
    }
    // A copy shorter than its source (the source cut while it was read) is not kept either.
    if (!out.commit(in.size()))
        return out.error();
    return {};
}

} // namespace orvel
