#include "file_replace.h"

#include <QFile>
#include <QSaveFile>

namespace orvel {

QString copyFileReplacing(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return in.errorString();
        }
        if (out.write(chunk) != chunk.size()) {
            const QString error = out.errorString();
            out.cancelWriting();
            return error;
        }
    }
    // commit() flushes too but does not look at that flush: a disk that refuses the last
    // buffered bytes would leave a cut copy reported as done.
    if (!out.flush()) {
        const QString error = out.errorString();
        out.cancelWriting();
        out.commit();
        return error;
    }
    if (!out.commit())
        return out.errorString();
    return {};
}

} // namespace orvel
