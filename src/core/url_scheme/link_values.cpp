/*
 * Splits a link's path into decoded segments, tests single values against allowed characters and
 * lengths, and renders a link for logging. The functions share no state. Splitting rejects nothing
 * by itself, so a segment has to pass the id test before it goes into a route.
 */
#include "link_values.h"

namespace orvel::links {

bool isValidId(const QString &value)
{
    // "." and ".." are made of allowed characters, yet address another route.
    if (value.isEmpty() || value.size() > 128 || value == u"." || value == u"..")
        return false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                        (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' || u == u'~' ||
                        u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

bool isValidToken(const QString &value)
{
    if (value.isEmpty() || value.size() > 1024)
        return false;
    for (const QChar c : value)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

QStringList pathSegments(const QUrl &link)
{
    // Taken encoded, because a decoded path would turn "%2F" into a separator before the split;
    // "/a%2Fb" yields the single segment "a/b".
    QString path = link.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    if (path.isEmpty())
        return {};
    QStringList out;
    for (const QString &raw : path.split(u'/'))
        out << QUrl::fromPercentEncoding(raw.toUtf8());
    return out;
}

QString redacted(const QUrl &link)
{
    QString out = link.scheme() + QStringLiteral("://") + link.host(QUrl::FullyEncoded);
    QString path = link.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    if (!path.isEmpty()) {
        const QStringList raw = path.split(u'/');
        // The first segment as it came, encoded, cut so a long one cannot hide a token.
        out += u'/' + raw.first().left(64);
        if (raw.size() > 1)
            out += QStringLiteral("/…");
    }
    if (link.hasQuery())
        out += QStringLiteral("?…");
    return out;
}

} // namespace orvel::links
