#pragma once

#include <QList>
#include <QString>

namespace orvel {

// A link or mention found in a text; offsets in UTF-16 units, end exclusive.
struct LinkSpan
{
    int start = 0;
    int end = 0;
    QString text;
    bool isLink = true; // else a mention ("@name")
    bool operator==(const LinkSpan &) const = default;
};

// A piece of a text as shown: plain, or a link or mention taken from a span.
struct TextRun
{
    enum class Kind { Plain, Link, Mention };
    Kind kind = Kind::Plain;
    QString text;
    int start = 0;
    bool operator==(const TextRun &) const = default;
};

// Every link (an http or https URL, or a bare domain with an optional path) and, when asked
// for, every mention ("@" and 2 to 32 ASCII letters, digits or underscores), by start offset.
// Spans may overlap.
QList<LinkSpan> findLinkSpans(const QString &text, bool mentions);

// The text cut into runs: spans in order, a span that starts inside an earlier one dropped.
// No span gives one plain run of the whole text.
QList<TextRun> linkifyRuns(const QString &text, bool mentions);

} // namespace orvel
