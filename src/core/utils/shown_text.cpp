#include "core/utils/shown_text.h"

#include "core/utils/file_names.h"
#include "core/utils/outside_text.h"

#include <QStringList>

namespace orvel {

namespace {

QString asOneLine(const QString &text)
{
    return withoutBidiControls(text).simplified();
}

// A line break, another control character or a direction control: what a view would not
// show as it is.
bool holdsControls(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029 ||
            isBidiControl(u))
            return true;
    }
    return false;
}

} // namespace

QString shownValue(const QString &text)
{
    return holdsControls(text) ? asOneLine(text) : text;
}

QString shownLine(const QString &text, qsizetype maxUnits)
{
    const QString line = asOneLine(text);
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
