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

// A value written as one form-style query component: ASCII letters, digits and "-._~" stay, a
// space becomes "+", every other byte of its UTF-8 form becomes "%XX" (so "+" is "%2B" and "/"
// is "%2F"). For values written after "?key=" by hand, where QUrlQuery would keep "+".
inline QString formQueryComponent(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral(" ")).replace(' ', '+'));
}

// The reverse of formQueryComponent for a still-encoded value: "+" is a space, "%XX" a byte.
inline QString formQueryDecode(const QString &encoded)
{
    QByteArray bytes = encoded.toUtf8();
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

} // namespace orvel
