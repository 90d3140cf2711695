/*
 * Builds and inspects the values an HTTP call is made of: headers, origins, multipart parts,
 * request addresses and the error thrown on failure. A request's address is put together from its
 * base, path and query on each call, and the log form, origin and path checks all start from that
 * result, so they follow later changes to the request. An error instead fixes its description
 * once, when constructed, using the redacted log form of the address.
 */
#include "http_types.h"

namespace orvel {

// With duplicate headers the first match wins; an absent header gives nullopt, while one present
// with an empty value gives an empty array.
std::optional<QByteArray> headerValue(const HttpHeaders &headers, const QByteArray &name)
{
    for (const HttpHeader &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return std::nullopt;
}

void setHeader(HttpHeaders &headers, const QByteArray &name, const QByteArray &value)
{
    // Removing first drops every spelling and duplicate of the name, so exactly one entry remains,
    // at the end of the list.
    removeHeader(headers, name);
    headers.append({name, value});
}

void removeHeader(HttpHeaders &headers, const QByteArray &name)
{
    headers.removeIf(
        [&](const HttpHeader &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

Origin Origin::of(const QUrl &url)
{
    Origin o;
    if (!url.isValid())
        return o;
    o.scheme = url.scheme().toLower();
    o.host = url.host().toLower();
    const int defaultPort = o.scheme == u"https" ? 443 : o.scheme == u"http" ? 80 : -1;
    o.port = url.port(defaultPort);
    return o;
}

void MultipartForm::addField(const QString &name, const QString &value)
{
    parts.append({name, {}, {}, value.toUtf8(), {}});
}

void MultipartForm::addFile(const QString &name, const QString &fileName, const QByteArray &data,
                            const QByteArray &contentType)
{
    parts.append({name, fileName, contentType, data, {}});
}

bool HttpRequest::isAbsolute() const
{
    return path.startsWith(u"http://", Qt::CaseInsensitive) ||
           path.startsWith(u"https://", Qt::CaseInsensitive);
}

QUrl HttpRequest::url() const
{
    QUrl u(isAbsolute() ? path : baseUrl + path);
    if (query.isEmpty())
        return u;
    // A query already written in the path is kept and comes first: "/a?x=1" with q = "a&b" gives
    // "x=1&q=a%26b".
    QByteArray encoded = u.query(QUrl::FullyEncoded).toLatin1();
    for (const auto &[key, value] : query) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    u.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return u;
}

namespace {

// A path for a log line: the segment after "invites", "approvals", "sessions", "session" and
// "public" replaced by "<redacted>".
QString redactedPathForLog(const QString &path)
{
    // Segments after these name invitation codes, device approvals, sessions and public room
    // codes: each works as a secret for whoever reads it.
    static const QStringList secretParents{
        QStringLiteral("invites"), QStringLiteral("approvals"), QStringLiteral("sessions"),
        QStringLiteral("session"), QStringLiteral("public")};
    QStringList segments = path.split(u'/');
    // For "/invites/AB12/accept" the match at index 1 replaces index 2 and steps past it, so
    // "accept" stays readable.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i)
        if (!segments[i + 1].isEmpty() && secretParents.contains(segments[i]))
            segments[++i] = QStringLiteral("<redacted>");
    return segments.join(u'/');
}

} // namespace

QString HttpRequest::urlForLog() const
{
    const QUrl u = url();
    return u.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo |
                      QUrl::RemovePath) +
           redactedPathForLog(u.path(QUrl::PrettyDecoded));
}

QString httpErrorKindName(HttpErrorKind kind)
{
    switch (kind) {
    case HttpErrorKind::ConnectionTimeout:
        return QStringLiteral("connectionTimeout");
    case HttpErrorKind::SendTimeout:
        return QStringLiteral("sendTimeout");
    case HttpErrorKind::ReceiveTimeout:
        return QStringLiteral("receiveTimeout");
    case HttpErrorKind::BadCertificate:
        return QStringLiteral("badCertificate");
    case HttpErrorKind::BadResponse:
        return QStringLiteral("badResponse");
    case HttpErrorKind::Cancelled:
        return QStringLiteral("cancel");
    case HttpErrorKind::ConnectionError:
        return QStringLiteral("connectionError");
    // There is no default label, so compilers that check enum switches can point out a newly added
    // kind.
    case HttpErrorKind::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// The parameters are moved from, so the body must read the members.
HttpError::HttpError(HttpErrorKind kind, HttpRequest request, std::optional<HttpResponse> response,
                     QString message, bool requestSent)
    : m_kind(kind), m_request(std::move(request)), m_response(std::move(response)),
      m_message(std::move(message)), m_requestSent(requestSent)
{
    // The query may carry values that are not for logs; the status and kind are enough.
    QString text = QStringLiteral("HttpError(%1, %2 %3")
                       .arg(httpErrorKindName(m_kind), QString::fromLatin1(m_request.method),
                            m_request.urlForLog());
    // Appended rather than filled in by a further arg() on the whole text, where a "%1" inside the
    // address would be taken as a placeholder.
    if (m_response)
        text += QStringLiteral(", status %1").arg(m_response->statusCode);
    text += QStringLiteral("): ") + m_message;
    m_what = toStd(text);
}

std::optional<int> HttpError::statusCode() const
{
    // A status of 0, the field's initial value, counts as no status.
    if (m_response && m_response->statusCode > 0)
        return m_response->statusCode;
    return std::nullopt;
}

bool pathContains(const HttpRequest &request, const QString &part)
{
    // The base address's path is searched too, and the match is case-sensitive.
    return request.url().path().contains(part);
}

} // namespace orvel
