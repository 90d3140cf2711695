#pragma once

#include "core/api/http_client.h"

namespace orvel {

class EndpointService;

// Repeats requests that met a transient failure (twice on the same address, after
// 1 × and 2 × `retryDelayMs`), then moves to another candidate address and starts over there.
// Only the service's own origins are repeated, and only where a repetition cannot run an
// action twice: a receive time-out, or a connection error after the request went out, is
// repeated for GET, HEAD, PUT, DELETE and OPTIONS only.
class RetryInterceptor final : public Interceptor
{
public:
    RetryInterceptor(HttpClient &client, EndpointService &endpoints, int maxRetries = 2,
                     qint64 retryDelayMs = 500);

    QCoro::Task<std::optional<HttpResponse>> onError(HttpError &error) override;

    static bool isTransient(const HttpError &error);
    static bool isIdempotent(const QByteArray &method);

private:
    QCoro::Task<std::optional<HttpResponse>> repeat(HttpRequest request, HttpError &error);

    HttpClient &m_client;
    EndpointService &m_endpoints;
    int m_maxRetries;
    qint64 m_retryDelayMs;
};

} // namespace orvel
