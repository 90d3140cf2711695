#pragma once

#include <QList>
#include <QString>

namespace orvel {

// How a run of message text is drawn.
enum class RichStyle { plain, bold, italic, strike, code, spoiler };

// One run of message text, markers removed.
struct RichToken
{
    QString text{};
    RichStyle style = RichStyle::plain;

    // RichToken(bold, "text")
    QString toString() const;
    bool operator==(const RichToken &) const = default;
};

QString richStyleName(RichStyle style);
// The marker written on both sides of a run of this style; empty for plain text.
QString richMarker(RichStyle style);
size_t qHash(const RichToken &token, size_t seed = 0);

// Cuts a message text into runs: "||spoiler||", "**bold**", "__italic__", "~~strike~~" and
// "`code`". Runs do not nest, there is no escape, a run closes at the first matching marker
// after it opens, and an unclosed or empty pair stays plain text. Concatenating the tokens'
// texts gives the input without the markers of the recognised runs. Positions count UTF-16
// code units; the markers are ASCII, so no surrogate pair is ever split.
QList<RichToken> parseRichText(const QString &text);

// Whether parseRichText(text) holds a run that is not plain.
bool hasRichMarkup(const QString &text);

} // namespace orvel
