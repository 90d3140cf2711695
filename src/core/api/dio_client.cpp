/*
 * Assembles the HTTP client with its chain of interceptors and offers one coroutine per HTTP verb
 * on top of it. Each verb builds a request with makeRequest and sends it through run, which turns
 * transport errors into ApiException. The endpoint service is shared by the whole chain: it
 * supplies the base address, decides which origins count as the service's own, and receives
 * reports of success.
 */
#include "dio_client.h"

#include "core/api/auth_interceptor.h"
#include "core/api/billing_paywall_interceptor.h"
#include "core/api/endpoint_service.h"
#include "core/api/request_logger.h"
#include "core/api/retry_interceptor.h"
#include "core/services/device_id_service.h"

namespace orvel {

namespace {

// Tells the endpoint service that its active address answered.
class SuccessReport final : public Interceptor
{
public:
    explicit SuccessReport(EndpointService &endpoints) : m_endpoints(endpoints) {}
    QCoro::Task<> onResponse(HttpResponse &response) override
    {
        // An answer from another origin, or from an address we have left since, says
        // nothing about the active one.
        if (m_endpoints.isActiveOrigin(response.request.url()))
            m_endpoints.reportSuccess();
        co_return;
    }

private:
    EndpointService &m_endpoints;
};

// "X-Device-Id" on requests to the service's own origins.
class DeviceIdHook final : public Interceptor
{
public:
    DeviceIdHook(std::function<QString()> deviceId, const EndpointService &endpoints)
        : m_deviceId(std::move(deviceId)), m_endpoints(endpoints)
    {
    }
    QCoro::Task<> onRequest(HttpRequest &request) override
    {
        // The id is asked for on each request, not once at creation. An unset function or an empty
        // id leaves the header out rather than sending it blank.
        if (m_deviceId && m_endpoints.isCandidateOrigin(request.url())) {
            const QString id = m_deviceId();
            if (!id.isEmpty())
                setHeader(request.headers, "X-Device-Id", id.toUtf8());
        }
        co_return;
    }

private:
    std::function<QString()> m_deviceId;
    const EndpointService &m_endpoints;
};

} // namespace

DioClient::DioClient(std::unique_ptr<HttpClient> client, QObject *parent)
    : QObject(parent), m_client(std::move(client))
{
}

DioClient::~DioClient() = default;

std::unique_ptr<DioClient> DioClient::create(std::shared_ptr<AuthInterceptor> auth,
                                             const DeviceIdService &deviceIds,
                                             EndpointService &endpoints,
                                             std::shared_ptr<InsufficientFundsPresenter> presenter,
                                             DioClientOptions options)
{
    // The service is captured by reference, so it must outlive the client created here.
    return create(
        std::move(auth), [&deviceIds] { return deviceIds.deviceId(); }, endpoints,
        std::move(presenter), options);
}

std::unique_ptr<DioClient> DioClient::create(std::shared_ptr<AuthInterceptor> auth,
                                             std::function<QString()> deviceId,
                                             EndpointService &endpoints,
                                             std::shared_ptr<InsufficientFundsPresenter> presenter,
                                             DioClientOptions options)
{
    HttpClientOptions clientOptions;
    clientOptions.baseUrl = endpoints.baseUrl();
    clientOptions.connectTimeoutMs = options.connectTimeoutMs;
    clientOptions.receiveTimeoutMs = options.receiveTimeoutMs;
    clientOptions.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    // Captures the endpoint service by reference, as the interceptors below do; it must outlive
    // the client.
    clientOptions.isServiceOrigin = [&endpoints](const QUrl &url) {
        return endpoints.isCandidateOrigin(url);
    };
    Clock &clock = options.clock ? *options.clock : Clock::instance();
    auto client = std::make_unique<HttpClient>(clientOptions, clock);
    // Stays valid after the unique_ptr is moved into the DioClient at the end, since the
    // HttpClient itself does not move. The interceptors and the connection below rely on that.
    HttpClient *raw = client.get();

    // Interceptors are added in a fixed order, and this one is handed the very client it is
    // installed in.
    raw->addInterceptor(std::make_shared<RetryInterceptor>(*raw, endpoints, options.maxRetries,
                                                           options.retryDelayMs));
    // With a single candidate address no success is reported from here; two or more are needed for
    // the report to be wired.
    if (endpoints.candidates().size() >= 2)
        raw->addInterceptor(std::make_shared<SuccessReport>(endpoints));
    // A null auth gives a client that adds no bearer token and renews none.
    if (auth)
        raw->addInterceptor(std::move(auth));
    raw->addInterceptor(std::make_shared<DeviceIdHook>(std::move(deviceId), endpoints));
    raw->addInterceptor(std::make_shared<BillingPaywallInterceptor>(
        std::move(presenter),
        [&endpoints](const QUrl &url) { return endpoints.isCandidateOrigin(url); }));
    // An explicit logRequests value, false included, wins over the build type; only an unset one
    // falls back to it.
    raw->addInterceptor(std::make_shared<RequestLogger>(
        options.logRequests.value_or(RequestLogger::isDebugBuild()),
        [raw](const HttpRequest &request) { return raw->mayRedirectToOtherOrigins(request); }));

    // The base address was copied into the options above, so a later switch has to be passed on.
    // Using raw as the context object ends the connection when the client is destroyed.
    QObject::connect(&endpoints, &EndpointService::activeUrlChanged, raw,
                     [raw](const QString &url) { raw->setBaseUrl(url); });
    return std::unique_ptr<DioClient>(new DioClient(std::move(client)));
}

HttpRequest DioClient::makeRequest(const QByteArray &method, const QString &path)
{
    HttpRequest r;
    r.method = method;
    r.path = path;
    // Keeps an answer that trickles in from holding the caller past the receive time-out; getBytes
    // switches this off again.
    r.boundedReceive = true;
    return r;
}

// Takes only whether a decoder is present, so the check does not depend on its type; `operation`
// names the call in the exception's text.
void DioClient::requireDecoder(bool present, const char *operation)
{
    if (!present)
        throw std::invalid_argument(std::string(operation) + " needs a decoder");
}

// The verbs below all send through here, which gives their callers one exception type for
// transport failures. Exceptions other than HttpError pass through untouched. The request is taken
// by value, so the coroutine owns it while suspended.
QCoro::Task<HttpResponse> DioClient::run(HttpRequest request)
{
    try {
        co_return co_await m_client->send(std::move(request));
    } catch (const HttpError &e) {
        throw ApiErrorHandler::handle(e);
    }
}

QCoro::Task<Json> DioClient::get(const QString &path, const QueryParams &query)
{
    // Path and query are copied into the request before the first suspension, so the caller's
    // references are not read after it.
    HttpRequest r = makeRequest("GET", path);
    r.query = query;
    co_return (co_await run(std::move(r))).data;
}

QCoro::Task<Json> DioClient::post(const QString &path, const Json &data)
{
    HttpRequest r = makeRequest("POST", path);
    // A null Json leaves the body unset, while an empty object is still set as a body; put and
    // patch follow the same rule.
    if (!data.is_null())
        r.body = data;
    co_return (co_await run(std::move(r))).data;
}

QCoro::Task<Json> DioClient::put(const QString &path, const Json &body)
{
    HttpRequest r = makeRequest("PUT", path);
    if (!body.is_null())
        r.body = body;
    co_return (co_await run(std::move(r))).data;
}

QCoro::Task<Json> DioClient::patch(const QString &path, const Json &data)
{
    HttpRequest r = makeRequest("PATCH", path);
    if (!data.is_null())
        r.body = data;
    co_return (co_await run(std::move(r))).data;
}

QCoro::Task<> DioClient::del(const QString &path)
{
    // The answer is dropped, but a failure still reaches the caller as an exception.
    co_await run(makeRequest("DELETE", path));
}

QCoro::Task<QByteArray> DioClient::getBytes(const QString &urlOrPath)
{
    HttpRequest r = makeRequest("GET", urlOrPath);
    // A download may take longer in all than the receive time-out, so the bound set by makeRequest
    // is lifted.
    r.boundedReceive = false;
    // Goes together with reading `bytes` instead of `data` from the answer below.
    r.responseType = ResponseType::Bytes;
    co_return (co_await run(std::move(r))).bytes;
}

} // namespace orvel
