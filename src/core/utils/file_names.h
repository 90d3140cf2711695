#pragma once

#include <QString>

namespace orvel {

// U+061C, U+200E, U+200F, U+202A..U+202E and U+2066..U+2069: they change the order text is
// shown in. The one list for every place that takes them out of outside text.
bool isBidiControl(char32_t c);

// A file name or text from outside without the bidirectional controls (isBidiControl) that
// make "invoice<RLO>fdp.desktop" show as a PDF.
QString withoutBidiControls(const QString &name);

// A name for a file on disk of at most `maxChars` characters: the stem is cut and the last
// extension (up to 16 characters) kept, so "very…long.pdf" stays a PDF. Surrogate pairs are
// never split. Bidirectional controls are dropped first.
inline constexpr int kMaxFileNameChars = 120;
QString cappedFileName(const QString &name, int maxChars = kMaxFileNameChars);

// The name a file from someone else is written under, here and on Windows: the name is the
// user's data, so letters and digits of every script, blanks and punctuation stay. Path
// separators, control characters and the characters Windows refuses (< > : " | ? *) become
// "_"; bidirectional controls go; leading dots (a hidden file) and trailing dots and blanks
// (which Windows drops) go; a reserved device name ("CON", "lpt1.txt") gets "_" in front; the
// name is capped as above and to 200 bytes of UTF-8 (the file systems count bytes, and a
// ".part" suffix must still fit). `fallback` when nothing is left.
QString fileSystemName(const QString &name, const QString &fallback = QStringLiteral("file"));

// Where the local copy of the file at `url` named `name` is kept, below a private folder:
// "messenger_files/" + the first 16 hex digits of the address's SHA-256 + "/" + the name as
// fileSystemName() writes it. The copy keeps its own name; the folder of each address keeps
// two files of one name apart.
QString cachedFilePath(const QString &url, const QString &name);

} // namespace orvel
