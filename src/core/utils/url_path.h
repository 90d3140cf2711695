#pragma once

#include <QString>
#include <QUrl>
#include <stdexcept>

namespace orvel {

// A value that cannot be one path segment: "", "." or "..".
class InvalidPathSegment : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// Whether an outside value may become one path segment. "" would address the parent route,
// "." and ".." survive percent-encoding (QUrl reads "%2E%2E" as "..") and move the request.
inline bool isSafePathSegment(const QString &value)
{
    return !value.isEmpty() && value != u"." && value != u"..";
}

// One path segment from an outside value (an id): percent-encoded so that "/", "?" or "#" in
// it cannot change which route a request reaches. Throws InvalidPathSegment for "", "." and
// "..".
inline QString pathSegment(const QString &value)
{
    if (!isSafePathSegment(value))
        throw InvalidPathSegment("not a valid path segment");
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace orvel
