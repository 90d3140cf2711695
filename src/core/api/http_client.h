#pragma once

#include "core/api/http_types.h"
#include "core/utils/clock.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QNetworkAccessManager;

namespace orvel {

// A step of the client's chain. Request hooks run in order before sending, answer hooks in
// order after a 2xx answer, error hooks in order after a failure.
class Interceptor
{
public:
    virtual ~Interceptor() = default;
    virtual QCoro::Task<> onRequest(HttpRequest &request);
    virtual QCoro::Task<> onResponse(HttpResponse &response);
    // An answer resolves the error: the later error hooks are skipped and the caller gets the
    // answer as a success. Nothing passes `error` (which the hook may replace) on.
    virtual QCoro::Task<std::optional<HttpResponse>> onError(HttpError &error);
};

struct HttpClientOptions
{
    QString baseUrl;
    qint64 connectTimeoutMs = 10000;
    qint64 receiveTimeoutMs = 30000;
    HttpHeaders headers; // sent unless the request sets the same header
    // The service's own origins (its mirrors included): requests there follow redirects only
    // within their origin, whatever they carry.
    std::function<bool(const QUrl &)> isServiceOrigin;
    // Every request follows redirects only within its origin (the token-renewal client).
    bool sameOriginRedirectsOnly = false;
};

// An HTTP client over QNetworkAccessManager with an ordered interceptor chain and its own
// per-phase timers: the connect time-out ends at the first sign that the request is going
// out; the receive time-out runs from then on and restarts whenever data moves, except for a
// request with `boundedReceive`, whose whole answer must come within it.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(HttpClientOptions options = {}, Clock &clock = Clock::instance(),
                        QObject *parent = nullptr);
    ~HttpClient() override;

    const HttpClientOptions &options() const { return m_options; }
    QString baseUrl() const { return m_options.baseUrl; }
    // Requests already built keep the base address they were built with.
    void setBaseUrl(const QString &baseUrl) { m_options.baseUrl = baseUrl; }
    Clock &clock() const { return m_clock; }

    void addInterceptor(std::shared_ptr<Interceptor> interceptor);
    const std::vector<std::shared_ptr<Interceptor>> &interceptors() const { return m_interceptors; }

    // Sends through the whole chain. Throws HttpError when no answer resolves the request.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Answers read into memory (JSON and bytes) larger than this are refused; streamed ones
    // are not limited.
    static constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;
    // A kept answer larger than this is taken out of its reply this much a turn.
    static constexpr qint64 kBodyShareBytes = 512 * 1024;

    // Whether a redirect of `request` (as prepared for sending) may lead to another origin:
    // only for a GET or HEAD without a body or credential headers to a foreign origin.
    // Everything else, and anything addressed relative to the base address, stays within
    // its own origin, so a body with a password or a refresh token never reaches another host.
    bool mayRedirectToOtherOrigins(const HttpRequest &request) const;

    // Aborts what is in flight (kind Cancelled) and refuses further requests.
    void close();
    bool isClosed() const { return m_closed; }

    QNetworkAccessManager &networkAccessManager() { return *m_nam; }

signals:
    void closing();

private:
    void prepare(HttpRequest &request) const;
    QCoro::Task<HttpResponse> transport(HttpRequest request);

    HttpClientOptions m_options;
    Clock &m_clock;
    QNetworkAccessManager *m_nam;
    std::vector<std::shared_ptr<Interceptor>> m_interceptors;
    bool m_closed = false;
};

} // namespace orvel
