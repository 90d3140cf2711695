#pragma once

#include <QString>

namespace orvel {

// U+200E, U+200F, U+202A..U+202E and U+2066..U+2069: they change the order text is shown in.
bool isBidiControl(char32_t c);

// A file name or text from outside without the bidirectional controls (U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069) that make "invoice<RLO>fdp.desktop" show as a PDF.
QString withoutBidiControls(const QString &name);

// A name for a file on disk of at most `maxChars` characters: the stem is cut and the last
// extension (up to 16 characters) kept, so "very…long.pdf" stays a PDF. Surrogate pairs are
// never split. Bidirectional controls are dropped first.
inline constexpr int kMaxFileNameChars = 120;
QString cappedFileName(const QString &name, int maxChars = kMaxFileNameChars);

} // namespace orvel
