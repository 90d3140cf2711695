/*
 * Writes one debug line per request, response and error to the lcHttp category, leaving the
 * traffic itself unchanged. The three hooks share m_enabled as their switch and pass headers
 * through headersForLog(), which replaces the values of credential headers. They are coroutines to
 * fit the interceptor interface but never suspend.
 */
#include "request_logger.h"

#include "core/utils/logging.h"

namespace orvel {

namespace {

// Header names are case-insensitive in HTTP, so "COOKIE" must match as well. A new header that
// carries a secret has to be added to this list, or headersForLog() will print its value.
bool isCredentialHeader(const QByteArray &name)
{
    for (const char *secret :
         {"authorization", "proxy-authorization", "cookie", "set-cookie", "x-device-id"})
        if (name.compare(secret, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString responseTypeName(ResponseType type)
{
    // Without a default label the compiler can warn when an enumerator is added. Stream leaves the
    // switch for the final return.
    switch (type) {
    case ResponseType::Json:
        return QStringLiteral("json");
    case ResponseType::Bytes:
        return QStringLiteral("bytes");
    case ResponseType::Stream:
        break;
    }
    return QStringLiteral("stream");
}

// The map iterates in key order, so equal extras give equal text. Values that QVariant cannot
// convert to a string appear empty after their key.
QString extrasForLog(const QVariantMap &extra)
{
    QStringList parts;
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        parts << it.key() + QStringLiteral(": ") + it.value().toString();
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

RequestLogger::RequestLogger(bool enabled,
                             std::function<bool(const HttpRequest &)> crossOriginRedirects)
    : m_enabled(enabled), m_crossOriginRedirects(std::move(crossOriginRedirects))
{
}

// Keeps the order and repeated headers of the list. Names stay visible even when the value is
// hidden: Accept "text/html" and Cookie "a=1" give "{Accept: text/html, Cookie: <redacted>}".
QString RequestLogger::headersForLog(const HttpHeaders &headers)
{
    QStringList parts;
    for (const HttpHeader &h : headers)
        parts << QString::fromLatin1(h.first) + QStringLiteral(": ") +
                     (isCredentialHeader(h.first) ? QStringLiteral("<redacted>")
                                                  : QString::fromLatin1(h.second));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QCoro::Task<> RequestLogger::onRequest(HttpRequest &request)
{
    if (m_enabled) {
        // The callback answers the opposite question, hence the negation. Without one, the
        // presence of either credential header decides. This affects only the logged text, not how
        // redirects are followed.
        const bool sameOrigin =
            m_crossOriginRedirects
                ? !m_crossOriginRedirects(request)
                : headerValue(request.headers, "Authorization").has_value() ||
                      headerValue(request.headers, "X-Device-Id").has_value();
        // noquote() keeps QDebug from wrapping the line in quotes and escaping it. An unset
        // timeout is logged as 0.
        qCDebug(lcHttp).noquote()
            << QStringLiteral("[Http] --> %1 %2 responseType=%3 followRedirects=%4 "
                              "persistentConnection=true connectTimeout=%5 sendTimeout=none "
                              "receiveTimeout=%6 receiveDataWhenStatusError=true extra=%7 "
                              "headers=%8")
                   // One multi-argument call: chained arg() would re-scan the substituted
                   // URL, whose percent escapes ("%2F") look like placeholders.
                   .arg(QString::fromLatin1(request.method), request.urlForLog(),
                        responseTypeName(request.responseType),
                        sameOrigin ? QStringLiteral("same-origin") : QStringLiteral("true"),
                        QString::number(request.connectTimeoutMs.value_or(0)),
                        QString::number(request.receiveTimeoutMs.value_or(0)),
                        extrasForLog(request.extra), headersForLog(request.headers));
    }
    co_return;
}

QCoro::Task<> RequestLogger::onResponse(HttpResponse &response)
{
    if (m_enabled)
        qCDebug(lcHttp).noquote() << QStringLiteral("[Http] <-- %1 %2 %3 headers=%4")
                                         .arg(QString::number(response.statusCode),
                                              response.statusMessage,
                                              response.request.urlForLog(),
                                              headersForLog(response.headers));
    co_return;
}

QCoro::Task<std::optional<HttpResponse>> RequestLogger::onError(HttpError &error)
{
    if (m_enabled) {
        QString line =
            QStringLiteral("[Http] <-- error %1 %2: %3 %4")
                .arg(QString::fromLatin1(error.request().method), error.request().urlForLog(),
                     httpErrorKindName(error.kind()), error.message());
        // Errors such as a refused connection have no response, so the status and headers are
        // optional. They are formatted in a string of their own before being appended, which keeps
        // percent escapes already in `line` from being taken for placeholders.
        if (const auto &response = error.response())
            line += QStringLiteral(" status=%1 headers=%2")
                        .arg(QString::number(response->statusCode),
                             headersForLog(response->headers));
        qCDebug(lcHttp).noquote() << line;
    }
    // An empty result offers no response in place of the error, so logging does not settle it.
    co_return std::nullopt;
}

} // namespace orvel
