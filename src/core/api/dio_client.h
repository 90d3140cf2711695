#pragma once

#include "core/api/api_error_handler.h"
#include "core/api/http_client.h"
#include "core/api/service_address.h"

#include <QObject>
#include <functional>
#include <memory>
#include <stdexcept>

namespace orvel {

class AuthInterceptor;
class DeviceIdService;
class EndpointService;
class InsufficientFundsPresenter;

struct DioClientOptions
{
    qint64 connectTimeoutMs = 10000;
    qint64 receiveTimeoutMs = 30000;
    int maxRetries = 2;
    qint64 retryDelayMs = 500;       // the n-th repetition waits n × this
    std::optional<bool> logRequests; // empty: in debug builds
    Clock *clock = nullptr;          // empty: Clock::instance()
};

// The one HTTP facade: paths relative to the active API base address, JSON bodies, decoded
// answers, and every failure of the service as ApiException. Behind it sits the configured
// client (`rawClient`) with its chain: retry and fail-over, success report, authorization,
// device id, payment check, request log.
class DioClient : public QObject
{
    Q_OBJECT
public:
    static std::unique_ptr<DioClient> create(std::shared_ptr<AuthInterceptor> auth,
                                             const DeviceIdService &deviceIds,
                                             EndpointService &endpoints,
                                             std::shared_ptr<InsufficientFundsPresenter> presenter,
                                             DioClientOptions options = {});
    // `deviceId` is read before every request; an empty id sends no header.
    static std::unique_ptr<DioClient> create(std::shared_ptr<AuthInterceptor> auth,
                                             std::function<QString()> deviceId,
                                             EndpointService &endpoints,
                                             std::shared_ptr<InsufficientFundsPresenter> presenter,
                                             DioClientOptions options = {});
    ~DioClient() override;

    // The configured client itself, for requests with options of their own. Its failures are
    // HttpError, not ApiException.
    HttpClient &rawClient() { return *m_client; }

    QCoro::Task<Json> get(const QString &path, const QueryParams &query = {});
    QCoro::Task<Json> post(const QString &path, const Json &data = nullptr);
    QCoro::Task<Json> put(const QString &path, const Json &body);
    QCoro::Task<Json> patch(const QString &path, const Json &data = nullptr);
    // DELETE (a keyword in C++).
    QCoro::Task<> del(const QString &path);
    // An absolute URL is used as it is (with credentials only on the service's own origins);
    // a path is relative to the base address. Empty when the answer has no body.
    QCoro::Task<QByteArray> getBytes(const QString &urlOrPath);

    template <typename T>
    QCoro::Task<T> get(const QString &path, const QueryParams &query,
                       std::function<T(const Json &)> fromJson)
    {
        const Json body = co_await get(path, query);
        co_return decode(body, fromJson);
    }
    template <typename T>
    QCoro::Task<T> post(const QString &path, const Json &data,
                        std::function<T(const Json &)> fromJson)
    {
        const Json answer = co_await post(path, data);
        co_return decode(answer, fromJson);
    }
    template <typename T>
    QCoro::Task<T> put(const QString &path, const Json &body,
                       std::function<T(const Json &)> fromJson)
    {
        const Json answer = co_await put(path, body);
        co_return decode(answer, fromJson);
    }
    template <typename T>
    QCoro::Task<T> patch(const QString &path, const Json &data,
                         std::function<T(const Json &)> fromJson)
    {
        const Json answer = co_await patch(path, data);
        co_return decode(answer, fromJson);
    }
    // The decoder is required; without one the call fails with std::invalid_argument.
    template <typename T>
    QCoro::Task<T> deleteWithResponse(const QString &path, std::function<T(const Json &)> decoder)
    {
        requireDecoder(bool(decoder), "deleteWithResponse");
        const HttpResponse response = co_await run(makeRequest("DELETE", path));
        co_return decoder(response.data);
    }
    // POST "/messenger/files" as multipart/form-data; the decoder is required.
    template <typename T>
    QCoro::Task<T> uploadFile(MultipartForm form, std::function<T(const Json &)> decoder,
                              std::function<void(qint64 sent, qint64 total)> onProgress = {})
    {
        requireDecoder(bool(decoder), "uploadFile");
        HttpRequest r = makeRequest("POST", QStringLiteral("/messenger/files"));
        r.boundedReceive = false;
        r.body = std::move(form);
        r.onSendProgress = std::move(onProgress);
        const HttpResponse response = co_await run(std::move(r));
        co_return decoder(withAbsoluteFileAddresses(response.data, response.request.url()));
    }

private:
    explicit DioClient(std::unique_ptr<HttpClient> client, QObject *parent = nullptr);

    // A JSON call the user waits for: its whole answer within the receive time-out.
    static HttpRequest makeRequest(const QByteArray &method, const QString &path);
    static void requireDecoder(bool present, const char *operation);
    template <typename T>
    static T decode(const Json &body, const std::function<T(const Json &)> &fromJson)
    {
        if (!fromJson)
            throw std::invalid_argument("no decoder given");
        return fromJson(body);
    }
    // Sends through the chain; a transport error leaves as ApiException.
    QCoro::Task<HttpResponse> run(HttpRequest request);

    std::unique_ptr<HttpClient> m_client;
};

} // namespace orvel
