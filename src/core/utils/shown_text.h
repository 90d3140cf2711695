#pragma once

#include <QString>

namespace orvel {

// Texts from outside (the model's words, other people's names and messages) as a question
// shows them to the user who answers it: nothing in them can reorder what is shown or pass for
// the question's own lines. The direction controls taken out are those of isBidiControl
// (file_names.h), the one list every view uses.

// A name or value on one line: bidirectional controls dropped, line breaks and tabs read as
// blanks, runs of blanks as one, trimmed; longer than `maxUnits` cut (never inside a
// character) and ended with "…".
inline constexpr qsizetype kShownLineUnits = 200;
QString shownLine(const QString &text, qsizetype maxUnits = kShownLineUnits);

// A value the user is asked to agree to (it leaves the device or changes what the user has):
// exactly as it is when it holds no line break, other control character or direction control
// (a value that goes is shown byte for byte), else on one line as shownLine; never cut. What
// is agreed to is seen whole; a question's body scrolls.
QString shownValue(const QString &text);

// A quoted block: bidirectional controls dropped, "\r\n" and "\r" read as "\n", a run of blank
// lines (lines of blanks only included) as one blank line, blank lines at either end dropped.
// Every line break a text view honours (U+2028, U+2029, U+0085, form and line feeds) counts.
QString shownBlock(const QString &text);

} // namespace orvel
