#include "core/utils/shown_text.h"

#include "core/utils/file_names.h"
#include "core/utils/outside_text.h"

#include <QStringList>

namespace orvel {

QString shownValue(const QString &text)
{
    return withoutBidiControls(text).simplified();
}

QString shownLine(const QString &text, qsizetype maxUnits)
{
    const QString line = shownValue(text);
    if (line.size() <= maxUnits)
        return line;
    return cutText(line, maxUnits - 1) + QStringLiteral("…");
}

QString shownBlock(const QString &text)
{
    QString clean = withoutBidiControls(text);
    clean.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Every other line or paragraph break a text view honours is a line break too.
    for (const char16_t brk : {u'\r', u'\v', u'\f', u'\u0085', u'\u2028', u'\u2029'})
        clean.replace(QChar(brk), u'\n');
    QStringList out;
    bool blank = false;
    for (const QString &line : clean.split(u'\n')) {
        if (line.trimmed().isEmpty()) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out << QString();
        blank = false;
        out << line;
    }
    return out.join(u'\n');
}

} // namespace orvel
