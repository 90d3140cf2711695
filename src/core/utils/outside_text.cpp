/*
 * Cuts text by UTF-16 units without splitting a surrogate pair, and cleans names for display. Cuts
 * and piece edges go through the same boundary function, so one piece ends exactly where the next
 * begins.
 */
#include "outside_text.h"

#include "file_names.h"

#include <algorithm>

namespace orvel {

QString shownName(const QString &name)
{
    // Cutting first bounds the work on a very long name.
    QString out = withoutBidiControls(cutText(name, kPreviewTextUnits));
    for (QChar &c : out) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = u' ';
    }
    return out.trimmed();
}

qsizetype textBoundary(const QString &text, qsizetype at)
{
    at = std::clamp<qsizetype>(at, 0, text.size());
    if (at > 0 && at < text.size() && text.at(at).isLowSurrogate() &&
        text.at(at - 1).isHighSurrogate())
        --at;
    return at;
}

QString cutText(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(textBoundary(text, limit));
}

int textPieceCount(const QString &text, qsizetype pieceUnits)
{
    if (text.isEmpty() || pieceUnits <= 0)
        return 1;
    // Rounds up: 10 units in pieces of 4 give (10 + 3) / 4 = 3.
    return int((text.size() + pieceUnits - 1) / pieceUnits);
}

QString textPiece(const QString &text, int index, qsizetype pieceUnits)
{
    if (index < 0 || pieceUnits <= 0 || index >= textPieceCount(text, pieceUnits))
        return {};
    // A pair across an edge goes whole to the later piece, which can then be one unit longer than
    // pieceUnits.
    const qsizetype from = textBoundary(text, qsizetype(index) * pieceUnits);
    const qsizetype to = textBoundary(text, (qsizetype(index) + 1) * pieceUnits);
    return text.mid(from, to - from);
}

} // namespace orvel
