#include "rich_text.h"

#include <QHashFunctions>

namespace orvel {

namespace {

struct Marker
{
    QLatin1StringView text;
    RichStyle style;
};

// In the order they are tried; no two begin with the same character.
constexpr Marker kMarkers[] = {
    {QLatin1StringView("||"), RichStyle::spoiler}, {QLatin1StringView("**"), RichStyle::bold},
    {QLatin1StringView("__"), RichStyle::italic},  {QLatin1StringView("~~"), RichStyle::strike},
    {QLatin1StringView("`"), RichStyle::code},
};

const Marker *markerAt(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    for (const Marker &m : kMarkers)
        if (c == char16_t(m.text.front().unicode()) && text.mid(i).startsWith(m.text))
            return &m;
    return nullptr;
}

struct Run
{
    qsizetype open;  // where the opening marker starts
    qsizetype start; // first character inside
    qsizetype end;   // where the closing marker starts
    qsizetype next;  // first character after the closing marker
    RichStyle style;
};

// Calls onRun(run) for each recognised run in text order until it returns false. Each search
// either finds a closing marker that the run then consumes, finds it right at the start, or
// fails; after a failure no later opener of that marker can close, so the scan stays linear
// in practice.
template <class OnRun> void scanRuns(QStringView text, OnRun onRun)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const Marker *m = markerAt(text, i);
        if (!m) {
            ++i;
            continue;
        }
        const qsizetype start = i + m->text.size();
        const qsizetype end = text.indexOf(m->text, start);
        if (end < 0 || end == start) {
            ++i;
            continue;
        }
        const qsizetype next = end + m->text.size();
        if (!onRun(Run{i, start, end, next, m->style}))
            return;
        i = next;
    }
}

} // namespace

QString richMarker(RichStyle style)
{
    for (const Marker &m : kMarkers)
        if (m.style == style)
            return QString(m.text);
    return QString();
}

QString richStyleName(RichStyle style)
{
    switch (style) {
    case RichStyle::plain:
        return QStringLiteral("plain");
    case RichStyle::bold:
        return QStringLiteral("bold");
    case RichStyle::italic:
        return QStringLiteral("italic");
    case RichStyle::strike:
        return QStringLiteral("strike");
    case RichStyle::code:
        return QStringLiteral("code");
    case RichStyle::spoiler:
        return QStringLiteral("spoiler");
    }
    return QString();
}

QString RichToken::toString() const
{
    return QStringLiteral("RichToken(") + richStyleName(style) + QStringLiteral(", \"") + text +
           QStringLiteral("\")");
}

size_t qHash(const RichToken &token, size_t seed)
{
    return qHashMulti(seed, token.text, int(token.style));
}

QList<RichToken> parseRichText(const QString &text)
{
    QList<RichToken> tokens;
    qsizetype plainFrom = 0;
    scanRuns(text, [&](const Run &run) {
        if (run.open > plainFrom)
            tokens.append({text.mid(plainFrom, run.open - plainFrom), RichStyle::plain});
        tokens.append({text.mid(run.start, run.end - run.start), run.style});
        plainFrom = run.next;
        return true;
    });
    if (plainFrom < text.size())
        tokens.append({text.mid(plainFrom), RichStyle::plain});
    return tokens;
}

bool hasRichMarkup(const QString &text)
{
    bool found = false;
    scanRuns(text, [&](const Run &) {
        found = true;
        return false;
    });
    return found;
}

} // namespace orvel
