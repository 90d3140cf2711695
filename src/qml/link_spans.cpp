#include "qml/link_spans.h"

#include <QRegularExpression>
#include <algorithm>

namespace orvel {

namespace {

// What ECMAScript's \s matches: the ASCII spaces and Unicode's space separators, line and
// paragraph separators and the byte-order mark. PCRE's \s without Unicode properties stops
// at ASCII, which would let a link run on through a no-break space.
#define ORVEL_SPACE                                                                                \
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"          \
    "\\x{205F}\\x{3000}\\x{FEFF}"

// An explicit URL up to the first space, "<", ">", '"' or ")"; or a bare domain (labels of
// ASCII letters, digits, "_" or "-" each followed by a dot, then 2 to 12 ASCII letters) with
// an optional path. The scheme and the final label ignore ASCII case only: PCRE's caseless
// mode would also fold the Kelvin sign and the long s into ASCII letters.
// A bare domain never starts inside a label or right after "label.": the scan only gets there
// after the same chain failed from its start, and a later start in that chain cannot succeed
// either. Saying so keeps the scan linear on long runs of letters and dots.
const QRegularExpression &linkPattern()
{
    static const QRegularExpression re(QStringLiteral(
        "(?:[hH][tT][tT][pP][sS]?://[^" ORVEL_SPACE "<>\"\\)]+)"
        "|(?:(?<![\\w-])(?<![\\w-]\\.)(?:[\\w-]+\\.)+[a-zA-Z]{2,12}(?:/[^" ORVEL_SPACE
        "<>\"\\)]*)?)"));
    return re;
}

#undef ORVEL_SPACE

const QRegularExpression &mentionPattern()
{
    static const QRegularExpression re(QStringLiteral("(?<![\\w@])@([A-Za-z0-9_]{2,32})"));
    return re;
}

void collect(const QRegularExpression &re, const QString &text, bool isLink,
             QList<LinkSpan> &out)
{
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.append({int(m.capturedStart()), int(m.capturedEnd()), m.captured(), isLink});
    }
}

} // namespace

QList<LinkSpan> findLinkSpans(const QString &text, bool mentions)
{
    QList<LinkSpan> spans;
    collect(linkPattern(), text, true, spans);
    if (mentions)
        collect(mentionPattern(), text, false, spans);
    std::stable_sort(spans.begin(), spans.end(),
                     [](const LinkSpan &a, const LinkSpan &b) { return a.start < b.start; });
    return spans;
}

QList<TextRun> linkifyRuns(const QString &text, bool mentions)
{
    const QList<LinkSpan> spans = findLinkSpans(text, mentions);
    if (spans.isEmpty())
        return {TextRun{TextRun::Kind::Plain, text, 0}};
    QList<TextRun> runs;
    int p = 0;
    for (const LinkSpan &span : spans) {
        if (span.start < p)
            continue;
        if (span.start > p)
            runs.append({TextRun::Kind::Plain, text.mid(p, span.start - p), p});
        runs.append({span.isLink ? TextRun::Kind::Link : TextRun::Kind::Mention, span.text,
                     span.start});
        p = span.end;
    }
    if (p < text.size())
        runs.append({TextRun::Kind::Plain, text.mid(p), p});
    return runs;
}

} // namespace orvel
