#pragma once

#include "core/api/http_client.h"

namespace orvel {

// Debug-build log of requests, answers and errors: method, address without its query,
// options, extra values and headers. Bodies are never written, nor the values of credential
// headers ("Authorization", cookies, "X-Device-Id").
class RequestLogger final : public Interceptor
{
public:
    // `crossOriginRedirects` tells whether a request may be redirected to another origin (the
    // client's rule); without it, requests with credential headers count as same-origin only.
    explicit RequestLogger(bool enabled = isDebugBuild(),
                           std::function<bool(const HttpRequest &)> crossOriginRedirects = {});

    QCoro::Task<> onRequest(HttpRequest &request) override;
    QCoro::Task<> onResponse(HttpResponse &response) override;
    QCoro::Task<std::optional<HttpResponse>> onError(HttpError &error) override;

    static constexpr bool isDebugBuild()
    {
#ifdef QT_NO_DEBUG
        return false;
#else
        return true;
#endif
    }
    static QString headersForLog(const HttpHeaders &headers);

private:
    bool m_enabled;
    std::function<bool(const HttpRequest &)> m_crossOriginRedirects;
};

} // namespace orvel
