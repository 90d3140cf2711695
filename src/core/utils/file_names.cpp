#include "file_names.h"

namespace orvel {

bool isBidiControl(char32_t u)
{
    return u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

QString withoutBidiControls(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (!isBidiControl(c.unicode()))
            out += c;
    }
    return out;
}

QString cappedFileName(const QString &name, int maxChars)
{
    const QString clean = withoutBidiControls(name);
    if (clean.size() <= maxChars)
        return clean;
    constexpr qsizetype kMaxExtension = 16;
    const qsizetype dot = clean.lastIndexOf(u'.');
    const qsizetype extensionChars = dot > 0 ? clean.size() - dot : 0;
    const QString extension =
        extensionChars > 1 && extensionChars <= kMaxExtension + 1 && extensionChars < maxChars
            ? clean.mid(dot)
            : QString();
    qsizetype keep = maxChars - extension.size();
    // A cut between the halves of a surrogate pair would leave half a character.
    if (keep > 0 && clean.at(keep - 1).isHighSurrogate())
        --keep;
    return clean.left(keep) + extension;
}

} // namespace orvel
