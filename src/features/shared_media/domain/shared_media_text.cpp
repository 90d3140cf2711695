/*
 * Small text helpers for media rows: finding and checking web addresses, and making badges, sizes,
 * day labels and bare file names. They share no state, and absent input gives a fixed text or an
 * empty one.
 */
#include "features/shared_media/domain/shared_media_text.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace orvel {

std::optional<QString> findWebAddress(const QString &text)
{
    // The match runs to the next whitespace, so punctuation directly after an address is part of
    // it.
    static const QRegularExpression address(QStringLiteral("https?://\\S+"));
    const QRegularExpressionMatch m = address.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(0);
}

QString extensionBadge(const std::optional<QString> &fileName)
{
    if (!fileName)
        return QStringLiteral("FILE");
    const qsizetype dot = fileName->lastIndexOf(u'.');
    // "photo.jpeg" gives "JPEG", "a.tar.gz" gives "GZ", and "README", having no dot, is cut to
    // "READ"; a name ending in a dot gives an empty badge.
    const QString ext = dot < 0 ? *fileName : fileName->mid(dot + 1);
    return ext.toUpper().left(4);
}

bool isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    // A host is required as well, so relative addresses and bare schemes are refused.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

QString webAddressOrEmpty(const std::optional<QString> &address)
{
    return address && isWebAddress(*address) ? *address : QString();
}

QString shortened(const QString &text, int limit)
{
    return text.size() > limit ? text.left(limit) + QStringLiteral("...") : text;
}

QString formatFileSize(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024, 'f', 1) + QStringLiteral(" KB");
    // MB is the largest unit: 1536 bytes read "1.5 KB", 5242880 read "5.0 MB" and 2147483648 read
    // "2048.0 MB".
    return QString::number(double(bytes) / 1048576, 'f', 1) + QStringLiteral(" MB");
}

QString sentDayLabel(const std::optional<QDateTime> &sentAt)
{
    return sentAt ? sentAt->toString(QStringLiteral("dd.MM.yy")) : QString();
}

QString lastPathComponent(const QString &name)
{
    // lastIndexOf gives -1 for an absent separator, so the maximum is the later of the two, or -1
    // when the name has neither.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return cut < 0 ? name : name.mid(cut + 1);
}

} // namespace orvel
