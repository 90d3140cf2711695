/*
 * Turns names from outside into names that can be written to disk, and builds the cache path for a
 * downloaded file. A name first loses its bidirectional controls, then has refused characters
 * replaced, its ends trimmed and reserved names prefixed, and is cut to length last. The order
 * matters, because each step works on what the one before it left.
 */
#include "file_names.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace orvel {

namespace {

constexpr qsizetype kMaxFileNameBytes = 200;

bool refusedInFileName(QChar c)
{
    switch (c.unicode()) {
    case u'/': case u'\\': case u'<': case u'>': case u':': case u'"': case u'|': case u'?':
    case u'*':
        return true;
    default:
        break;
    }
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph;
}

bool isReservedDeviceName(const QString &name)
{
    // The device name counts with or without an extension: "con.txt" and "com1 .tar.gz" match,
    // "console" does not.
    static const QRegularExpression reserved(
        QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])( *\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name).hasMatch();
}

} // namespace

bool isBidiControl(char32_t u)
{
    // The Arabic letter mark reorders like the left-to-right and right-to-left marks.
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

QString withoutBidiControls(const QString &name)
{
    QString out;
    out.reserve(name.size());
    // Going by single UTF-16 units is enough, since the listed controls all lie below U+10000 and
    // surrogate halves pass through.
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
    // The count includes the dot, and a dot at position 0 starts no extension. "report.pdf" with
    // maxChars 8 has 4 extension characters, keeps 4 of the stem and becomes "repo.pdf".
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

QString fileSystemName(const QString &name, const QString &fallback)
{
    QString clean;
    clean.reserve(name.size());
    const QString visible = withoutBidiControls(name);
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const QChar c = visible.at(i);
        // Half a surrogate pair cannot be written as UTF-8.
        if (c.isHighSurrogate() && i + 1 < visible.size() && visible.at(i + 1).isLowSurrogate()) {
            clean += c;
            clean += visible.at(++i);
        } else if (c.isSurrogate() || refusedInFileName(c)) {
            clean += u'_';
        } else {
            clean += c;
        }
    }
    qsizetype lead = 0;
    while (lead < clean.size() && (clean.at(lead) == u'.' || clean.at(lead).isSpace()))
        ++lead;
    qsizetype end = clean.size();
    while (end > lead && (clean.at(end - 1) == u'.' || clean.at(end - 1).isSpace()))
        --end;
    clean = clean.mid(lead, end - lead);
    // Checked after trimming, because " con." only becomes a reserved name once its ends are gone.
    if (isReservedDeviceName(clean))
        clean.prepend(u'_');
    int chars = kMaxFileNameChars;
    QString capped = cappedFileName(clean, chars);
    // Each round cuts the full name again, so the extension survives. With 2-byte letters and
    // ".pdf", 120 characters take 236 bytes, and the loop stops at 102: 98 letters and the
    // extension, exactly 200 bytes.
    while (capped.toUtf8().size() > kMaxFileNameBytes && chars > 1)
        capped = cappedFileName(clean, --chars);
    // The cut may have left a dot or blank at the end of a name without an extension.
    while (!capped.isEmpty() && (capped.back() == u'.' || capped.back().isSpace()))
        capped.chop(1);
    // A name of only dots and blanks ends up here empty; `fallback` is returned as given, without
    // the steps above.
    return capped.isEmpty() ? fallback : capped;
}

QString cachedFilePath(const QString &url, const QString &name)
{
    // The address enters the path only as hex digits, so none of its own characters can affect the
    // folder.
    const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("messenger_files/") + QString::fromLatin1(digest.toHex().left(16)) + u'/'
           + fileSystemName(name);
}

} // namespace orvel
