/*
 * Splits a location text into path and query, joins them again, and tests decoded path values.
 * Both parts stay encoded, so segments are split before any decoding and an encoded "/" cannot
 * create a new one.
 */
#include "location.h"

#include <QUrl>

namespace orvel {

Location Location::parse(const QString &text)
{
    Location out;
    QString rest = text;
    // The fragment goes first, so that a "?" behind "#" is not taken for a query: "/a#b?c" becomes
    // "/a".
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0)
        rest.truncate(hash);
    const qsizetype question = rest.indexOf(u'?');
    QString path = question >= 0 ? rest.left(question) : rest;
    out.m_query = question >= 0 ? rest.mid(question + 1) : QString();
    if (!path.startsWith(u'/'))
        return out;
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    out.m_valid = true;
    out.m_path = path;
    // "/" keeps an empty segment list, while "/mail/42" gives "mail" and "42".
    if (path.size() > 1)
        out.m_rawSegments = path.mid(1).split(u'/');
    out.m_parsedQuery = QUrlQuery(out.m_query);
    return out;
}

QString Location::decodedPath() const
{
    return QUrl::fromPercentEncoding(m_path.toUtf8());
}

bool Location::hasQueryItem(const QString &key) const
{
    return m_parsedQuery.hasQueryItem(key);
}

std::optional<QString> Location::queryValue(const QString &key) const
{
    if (!m_parsedQuery.hasQueryItem(key))
        return std::nullopt;
    return m_parsedQuery.queryItemValue(key, QUrl::FullyDecoded);
}

QString Location::toString() const
{
    return m_query.isEmpty() ? m_path : m_path + u'?' + m_query;
}

QString buildLocation(const QString &path, const QList<std::pair<QString, QString>> &query)
{
    QString out = path;
    for (qsizetype i = 0; i < query.size(); ++i) {
        out += i == 0 ? u'?' : u'&';
        out += QString::fromLatin1(QUrl::toPercentEncoding(query[i].first));
        out += u'=';
        out += QString::fromLatin1(QUrl::toPercentEncoding(query[i].second));
    }
    return out;
}

bool isSafePathValue(const QString &decoded)
{
    if (decoded.isEmpty())
        return false;
    for (const QChar c : decoded) {
        // A decoded segment can hold these after all: "a%2Fb" is one segment when split, but
        // decodes to "a/b".
        if (c == u'/' || c == u'?' || c == u'#' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool isSafeOpaquePathValue(const QString &decoded)
{
    // Percent-encoding leaves dots as they are, so these two would still act as relative steps in
    // a URL path.
    if (decoded.isEmpty() || decoded == u"." || decoded == u"..")
        return false;
    for (const QChar c : decoded) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace orvel
