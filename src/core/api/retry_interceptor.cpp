/*
 * Repeats requests that failed for a passing reason, first at the same base address with growing
 * pauses, then at a fallback address. Each onError() call starts at most one repeat through the
 * client; the counters travel in the request's extras, so a repeat that fails and comes back here
 * continues the count. With two retries and two candidate addresses, that allows up to six sends.
 */
#include "retry_interceptor.h"

#include "core/api/endpoint_service.h"

namespace orvel {

RetryInterceptor::RetryInterceptor(HttpClient &client, EndpointService &endpoints, int maxRetries,
                                   qint64 retryDelayMs)
    : m_client(client), m_endpoints(endpoints), m_maxRetries(maxRetries),
      m_retryDelayMs(retryDelayMs)
{
}

bool RetryInterceptor::isIdempotent(const QByteArray &method)
{
    const QByteArray m = method.toUpper();
    return m == "GET" || m == "HEAD" || m == "PUT" || m == "DELETE" || m == "OPTIONS";
}

// Asks whether the service may already have acted. A connection time-out precedes sending, so even
// a POST may be repeated; after a receive time-out, or a connection lost once sent, only
// idempotent methods may.
bool RetryInterceptor::isTransient(const HttpError &error)
{
    switch (error.kind()) {
    case HttpErrorKind::ConnectionTimeout:
        return true;
    case HttpErrorKind::ReceiveTimeout:
        return isIdempotent(error.request().method);
    case HttpErrorKind::ConnectionError:
        return !error.requestSent() || isIdempotent(error.request().method);
    default:
        return false;
    }
}

QCoro::Task<std::optional<HttpResponse>> RetryInterceptor::onError(HttpError &error)
{
    const HttpRequest &request = error.request();
    if (!isTransient(error) || pathContains(request, QStringLiteral("/auth/logout")) ||
        !m_endpoints.isCandidateOrigin(request.url()))
        co_return std::nullopt;

    const int retries = request.extraInt(extra::retryCount);
    const int failovers = request.extraInt(extra::failoverCount);

    if (retries < m_maxRetries) {
        // The pause grows linearly: with a delay of 1000 ms it is 1000, then 2000.
        co_await m_client.clock().sleep((retries + 1) * m_retryDelayMs, &m_client);
        HttpRequest again = request;
        again.extra[extra::retryCount] = retries + 1;
        co_return co_await repeat(std::move(again), error);
    }

    // An absolute URL cannot move to another base address.
    const int candidates = int(m_endpoints.candidates().size());
    // Three candidates permit at most two failovers, which ends the cycle.
    if (request.isAbsolute() || candidates < 2 || failovers >= candidates - 1)
        co_return std::nullopt;
    if (!m_endpoints.reportFailureAndFallback())
        co_return std::nullopt;
    HttpRequest again = request;
    // Read after the fallback has been reported, so that it is the new address. The retry count
    // restarts at zero for it.
    again.baseUrl = m_endpoints.baseUrl();
    again.extra[extra::retryCount] = 0;
    again.extra[extra::failoverCount] = failovers + 1;
    co_return co_await repeat(std::move(again), error);
}

QCoro::Task<std::optional<HttpResponse>> RetryInterceptor::repeat(HttpRequest request,
                                                                  HttpError &error)
{
    std::optional<HttpError> later;
    try {
        co_return co_await m_client.send(std::move(request));
    } catch (const HttpError &e) {
        later = e;
    }
    // A definite answer of the service says more than our first time-out. It has been
    // through the hooks of its own pass already (renewal, payment sheet): the rest of this
    // pass only carries it on.
    if (later->response()) {
        error = *later;
        error.setAlreadyHandled(true);
    }
    // If the repeat got no response either, the first error stands.
    co_return std::nullopt;
}

} // namespace orvel
