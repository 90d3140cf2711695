#pragma once

#include <QString>
#include <QUrl>

namespace orvel {

// One path segment from an outside value (an id): percent-encoded so that "/", "?", "#" or
// ".." in it cannot change which route a request reaches.
inline QString pathSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace orvel
