#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <optional>
#include <utility>

namespace orvel {

// A location of the client: a path with an optional query ("/mail/42?folder=Sent"), kept as
// given (still percent-encoded) next to its decoded parts. One trailing "/" of a path longer
// than "/" is dropped; a fragment is dropped.
class Location
{
public:
    Location() = default;
    static Location parse(const QString &text);

    // A path that starts with "/".
    bool isValid() const { return m_valid; }
    // The path as given, still encoded.
    const QString &path() const { return m_path; }
    // The path's segments, as given (encoded) and decoded.
    const QStringList &rawSegments() const { return m_rawSegments; }
    QString decodedPath() const;
    // The query as given, still encoded, without "?".
    const QString &query() const { return m_query; }
    bool hasQueryItem(const QString &key) const;
    // The decoded value of the first item named `key`, or nullopt.
    std::optional<QString> queryValue(const QString &key) const;
    // Path and query ("?" only when there is a query).
    QString toString() const;

private:
    bool m_valid = false;
    QString m_path;
    QString m_query;
    QStringList m_rawSegments;
    QUrlQuery m_parsedQuery;
};

// A location built from a path and query items, each key and value percent-encoded, so a value
// can never add a parameter or end the query.
QString buildLocation(const QString &path, const QList<std::pair<QString, QString>> &query = {});

// One percent-decoded path segment is usable as a path parameter: it is not empty and holds no
// "/", "?", "#" or control character.
bool isSafePathValue(const QString &decoded);

// The same for an id that is only ever sent as one encoded segment: "/", "?" and "#" are part
// of it; "", ".", ".." and control characters are still refused.
bool isSafeOpaquePathValue(const QString &decoded);

} // namespace orvel
