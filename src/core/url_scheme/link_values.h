#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace orvel {

// Helpers for values taken from links that arrive from outside the client.
namespace links {

inline const QString kScheme = QStringLiteral("orvelid");

// An id or code from a link's path: 1 to 128 URI-unreserved characters ([A-Za-z0-9._~-]),
// neither "." nor "..".
bool isValidId(const QString &value);
// A token from a link's query: 1 to 1024 characters, none of them a control character.
bool isValidToken(const QString &value);

// The path's segments, each decoded on its own, so an encoded "/" stays inside its segment.
// "/a/b/" gives "a", "b", ""; "" and "/" give none.
QStringList pathSegments(const QUrl &link);

// The link for a log line: scheme, host and the first path segment, "/…" for further segments
// and "?…" for a query; values that could be tokens or codes never reach the log.
QString redacted(const QUrl &link);

} // namespace links

} // namespace orvel
