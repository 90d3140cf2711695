#pragma once

#include "core/api/http_client.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvel {

class EndpointService;
class SecureStorageService;

// Adds the user's bearer token to requests for the service's own origins (never to sign-in
// requests) and, when the service answers 401, renews the access token with the stored
// refresh token and repeats the request once. One renewal runs at a time; requests that meet
// a 401 meanwhile wait for it. A request keeps the session it was sent in: once that session
// has ended (signed out, or another sign-in), its answer, its failure and its repetitions are
// dropped as cancelled.
class AuthInterceptor final : public Interceptor
{
public:
    // `refreshClient` has no interceptors: it sends the renewal and the repeats.
    AuthInterceptor(HttpClient &refreshClient, SecureStorageService &storage,
                    const EndpointService &endpoints);
    ~AuthInterceptor() override;

    // The renewal client: base address following the active endpoint, "Content-Type" JSON,
    // no interceptors.
    static std::unique_ptr<HttpClient> createRefreshClient(EndpointService &endpoints,
                                                           qint64 connectTimeoutMs = 15000,
                                                           qint64 receiveTimeoutMs = 30000,
                                                           Clock &clock = Clock::instance());

    QCoro::Task<> onRequest(HttpRequest &request) override;
    QCoro::Task<> onResponse(HttpResponse &response) override;
    QCoro::Task<std::optional<HttpResponse>> onError(HttpError &error) override;

    // The new access token, or nothing when no renewal was possible. The result is stored
    // only while the session it renewed still exists (see SecureStorage::sessionGeneration).
    QCoro::Task<std::optional<QString>> refreshAccessToken();
    bool isRefreshing() const { return m_refreshing; }
    // Aborts a running renewal and waits until it has ended; sign-out runs this before it
    // clears anything.
    QCoro::Task<> cancelRefresh();

    // The "sub" of a JWT-shaped token's payload, when there is one.
    static std::optional<QString> subjectOf(const QString &accessToken);

    // Told (on a later turn of the event loop) when the service refused the session and its
    // tokens were cleared, so that the client can show sign-in at once.
    void setSessionRefusedHandler(std::function<void()> handler)
    {
        m_sessionRefused = std::move(handler);
    }

private:
    struct Waiter
    {
        std::optional<QString> token;
        std::coroutine_handle<> handle;
        bool done = false;
    };
    // Holds no ownership: the waiting coroutine keeps its Waiter alive.
    struct WaitFor
    {
        Waiter *waiter;
        bool await_ready() const noexcept { return waiter->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { waiter->handle = h; }
        std::optional<QString> await_resume() const { return waiter->token; }
    };

    void finishRefresh(const std::optional<QString> &token);
    bool fromEndedSession(const HttpRequest &request) const;
    static HttpError endedSessionError(const HttpRequest &request);

    HttpClient &m_refreshClient;
    SecureStorageService &m_storage;
    const EndpointService &m_endpoints;
    bool m_refreshing = false;
    std::shared_ptr<CancelToken> m_refreshCancel;
    std::vector<std::shared_ptr<Waiter>> m_pendingRefreshes;
    std::function<void()> m_sessionRefused;
};

} // namespace orvel
