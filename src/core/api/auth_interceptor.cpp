#include "auth_interceptor.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/api/endpoint_service.h"
#include "core/api/jwt_payload.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/secure_storage.h"
#include "core/utils/logging.h"

namespace orvel {

namespace {

// Sign-in requests prove who signs in by their own body (password, code, refresh token): a
// bearer left from an earlier session never goes with them, and their 401 is an answer.
bool isSignInRequest(const HttpRequest &request)
{
    for (const char *part :
         {"/auth/refresh", "/auth/login", "/auth/register", "/auth/forgot-password"})
        if (pathContains(request, QString::fromLatin1(part)))
            return true;
    return false;
}

QByteArray bearer(const QString &token)
{
    return "Bearer " + token.toUtf8();
}

// The service refused the refresh token itself; anything else may pass.
bool refusesRefreshToken(const HttpError &error)
{
    const auto status = error.statusCode();
    return status && (*status == 400 || *status == 401 || *status == 403);
}

} // namespace

AuthInterceptor::AuthInterceptor(HttpClient &refreshClient, SecureStorageService &storage,
                                 const EndpointService &endpoints)
    : m_refreshClient(refreshClient), m_storage(storage), m_endpoints(endpoints)
{
}

AuthInterceptor::~AuthInterceptor()
{
    // Nobody may stay suspended on a renewal that will never end.
    finishRefresh(std::nullopt);
}

std::unique_ptr<HttpClient> AuthInterceptor::createRefreshClient(EndpointService &endpoints,
                                                                 qint64 connectTimeoutMs,
                                                                 qint64 receiveTimeoutMs,
                                                                 Clock &clock)
{
    HttpClientOptions options;
    options.baseUrl = endpoints.baseUrl();
    options.connectTimeoutMs = connectTimeoutMs;
    options.receiveTimeoutMs = receiveTimeoutMs;
    options.headers = {{"Content-Type", "application/json"}};
    // The renewal carries the refresh token in its body; the repeats carry the new token.
    options.sameOriginRedirectsOnly = true;
    auto client = std::make_unique<HttpClient>(options, clock);
    QObject::connect(&endpoints, &EndpointService::activeUrlChanged, client.get(),
                     [c = client.get()](const QString &url) { c->setBaseUrl(url); });
    return client;
}

bool AuthInterceptor::fromEndedSession(const HttpRequest &request) const
{
    const QVariant session = request.extra.value(extra::session);
    return session.isValid() &&
           session.toULongLong() != m_storage.storage().sessionGeneration();
}

HttpError AuthInterceptor::endedSessionError(const HttpRequest &request)
{
    return HttpError(HttpErrorKind::Cancelled, request, std::nullopt,
                     QStringLiteral("the session of this request has ended"), true);
}

QCoro::Task<> AuthInterceptor::onRequest(HttpRequest &request)
{
    // A repetition of a request whose session ended goes nowhere: sent now it would carry the
    // next account's bearer.
    if (fromEndedSession(request))
        throw endedSessionError(request);
    if (request.extraBool(extra::skipAuth) || isSignInRequest(request) ||
        !m_endpoints.isCandidateOrigin(request.url()))
        co_return;
    const std::optional<QString> token = m_storage.getAccessToken();
    if (token && !token->isEmpty()) {
        setHeader(request.headers, "Authorization", bearer(*token));
        request.extra[extra::session] =
            QVariant::fromValue<qulonglong>(m_storage.storage().sessionGeneration());
    }
}

QCoro::Task<> AuthInterceptor::onResponse(HttpResponse &response)
{
    // The answer belongs to a signed-out account: nothing may act on it for the next one.
    if (fromEndedSession(response.request))
        throw endedSessionError(response.request);
    co_return;
}

QCoro::Task<std::optional<HttpResponse>> AuthInterceptor::onError(HttpError &error)
{
    const HttpRequest &request = error.request();
    // Dropped with its 401 (no renewal with the next account's refresh token) and its 402.
    if (fromEndedSession(request)) {
        error = endedSessionError(request);
        co_return std::nullopt;
    }
    // A request with its own credentials (room chat) is not the user's session to renew.
    if (error.alreadyHandled() || error.statusCode() != 401 || isSignInRequest(request) ||
        request.extraBool(extra::skipAuth) || !m_endpoints.isCandidateOrigin(request.url()))
        co_return std::nullopt;

    const std::optional<QString> token = co_await refreshAccessToken();
    if (!token)
        co_return std::nullopt;

    HttpRequest again = error.request();
    setHeader(again.headers, "Authorization", bearer(*token));
    std::optional<HttpError> repeated;
    try {
        HttpResponse answer = co_await m_refreshClient.send(std::move(again));
        if (!fromEndedSession(answer.request))
            co_return answer;
        repeated = endedSessionError(answer.request);
    } catch (const HttpError &e) {
        repeated = e;
    }
    if (fromEndedSession(error.request())) {
        error = endedSessionError(error.request());
        co_return std::nullopt;
    }
    // Another definite answer (a 403, a 409) tells the caller more than the first 401.
    if (repeated->response() && repeated->statusCode() != 401)
        error = *repeated;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AuthInterceptor::refreshAccessToken()
{
    if (m_refreshing) {
        auto waiter = std::make_shared<Waiter>();
        m_pendingRefreshes.push_back(waiter);
        WaitFor wait{waiter.get()};
        const std::optional<QString> token = co_await wait;
        co_return token;
    }
    m_refreshing = true;
    const quint64 session = m_storage.storage().sessionGeneration();
    auto cancel = std::make_shared<CancelToken>();
    m_refreshCancel = cancel;

    const std::optional<QString> refreshToken = m_storage.getRefreshToken();
    if (!refreshToken || refreshToken->isEmpty()) {
        finishRefresh(std::nullopt);
        co_return std::nullopt;
    }

    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/auth/refresh");
    request.body = Json{{"refreshToken", toStd(*refreshToken)}};
    request.extra[extra::skipAuth] = true;
    request.cancelToken = cancel;
    // Requests wait for the renewal: a service that trickles its answer must not hold them
    // past its receive time-out. A renewal that meets it keeps the tokens, as any blip does.
    request.boundedReceive = true;

    std::optional<QString> accessToken;
    bool refused = false;
    bool superseded = false;
    QString failure;
    try {
        const HttpResponse response = co_await m_refreshClient.send(std::move(request));
        const Json &body = response.data;
        const auto access = stringAt(body, "accessToken");
        if (!access || access->isEmpty())
            throw JsonFormatError("accessToken is missing or not a text");
        std::optional<QString> newRefresh;
        if (body.contains("refreshToken") && !body["refreshToken"].is_null()) {
            newRefresh = stringAt(body, "refreshToken");
            if (!newRefresh)
                throw JsonFormatError("refreshToken is not a text");
        }
        // Signed out (or signed in anew) while the answer was on its way: the tokens belong
        // to a session that no longer exists.
        if (m_storage.storage().sessionGeneration() != session) {
            superseded = true;
            throw std::runtime_error("the session ended during the renewal");
        }
        m_storage.saveTokens(*access, newRefresh.value_or(*refreshToken));
        accessToken = access;
    } catch (const HttpError &e) {
        refused = refusesRefreshToken(e);
        failure = e.statusCode() ? QString::number(*e.statusCode()) : httpErrorKindName(e.kind());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }

    if (!accessToken) {
        qCDebug(lcApi).noquote() << "[Api] token renewal failed:" << failure
                                 << (superseded ? "(dropped)"
                                     : refused ? "(refused, signing out)"
                                               : "(tokens kept)");
        // Only the service's refusal ends the session; a blip must not sign the user out. A
        // refusal for a session that has ended already must not end its successor.
        if (refused && m_storage.storage().sessionGeneration() == session) {
            try {
                m_storage.clearTokens();
            } catch (const std::exception &e) {
                qCWarning(lcApi).noquote() << "[Api] clearing tokens failed:" << e.what();
            }
            if (m_sessionRefused)
                QTimer::singleShot(0, QCoreApplication::instance(), m_sessionRefused);
        }
        finishRefresh(std::nullopt);
        co_return std::nullopt;
    }

    if (const auto userId = subjectOf(*accessToken)) {
        try {
            m_storage.saveUserId(*userId);
        } catch (const std::exception &) {
            // The user id is a convenience copy; the tokens are what matters.
        }
    }
    finishRefresh(accessToken);
    co_return accessToken;
}

QCoro::Task<> AuthInterceptor::cancelRefresh()
{
    if (!m_refreshing)
        co_return;
    if (const std::shared_ptr<CancelToken> cancel = m_refreshCancel)
        cancel->cancel();
    if (!m_refreshing)
        co_return;
    auto waiter = std::make_shared<Waiter>();
    m_pendingRefreshes.push_back(waiter);
    WaitFor wait{waiter.get()};
    co_await wait;
}

void AuthInterceptor::finishRefresh(const std::optional<QString> &token)
{
    auto waiters = std::move(m_pendingRefreshes);
    m_pendingRefreshes.clear();
    m_refreshing = false;
    m_refreshCancel.reset();
    for (const auto &w : waiters) {
        w->token = token;
        w->done = true;
        if (w->handle)
            w->handle.resume();
    }
}

std::optional<QString> AuthInterceptor::subjectOf(const QString &accessToken)
{
    const auto payload = jwtPayload(accessToken);
    return payload ? stringAt(*payload, "sub") : std::nullopt;
}

} // namespace orvel
