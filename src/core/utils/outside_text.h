#pragma once

#include <QString>

namespace orvel {

// Texts other people wrote (message texts above all) are kept whole, but a view lays out at
// most this many UTF-16 units of one at a time: laying out a text costs time in proportion to
// its length on the one event loop, and a sender chooses the length. The rest is read in
// pieces of the same size.
inline constexpr qsizetype kShownTextUnits = 16 * 1024;

// What a message bubble lays out of such a text before its "read the whole text" link: a few
// screens of an ordinary message, while a list that takes in or opens such a text still lays
// it out within a frame or so. The rest opens in the pieces above.
inline constexpr qsizetype kBubbleTextUnits = 4 * 1024;

// A one- or two-line preview of such a text (a conversation's last message, a quote, a pinned
// message) never needs more than this.
inline constexpr qsizetype kPreviewTextUnits = 512;

// What the on-disk message caches keep of one text: enough for every ordinary message, while
// reading a cached conversation back stays quick whatever was sent into it. The service's own
// copy, loaded when the conversation opens, is whole.
inline constexpr qsizetype kCachedTextUnits = 64 * 1024;

// A person's or conversation's name as a view shows it: the bidirectional controls go (an
// override in a name would reorder it and what follows it, "gnp.exe" read as "exe.png"), line
// breaks and other control characters become blanks, blanks at the ends go, and the name is
// cut to kPreviewTextUnits (a view elides it to one line anyway).
QString shownName(const QString &name);

// The position at or before `at` that does not split a surrogate pair.
qsizetype textBoundary(const QString &text, qsizetype at);

// The first `limit` units of `text` (fewer when that would split a character); the text
// itself when it is not longer.
QString cutText(const QString &text, qsizetype limit);

// How many pieces of `pieceUnits` a text is read in (at least one).
int textPieceCount(const QString &text, qsizetype pieceUnits = kShownTextUnits);

// Piece `index` of `text` (0-based); empty outside the pieces. Pieces put together give the
// text back.
QString textPiece(const QString &text, int index, qsizetype pieceUnits = kShownTextUnits);

} // namespace orvel
