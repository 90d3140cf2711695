#pragma once

#include "core/api/api_exception.h"
#include "support/json_metatype.h"
#include "core/api/auth_interceptor.h"
#include "core/api/billing_paywall_interceptor.h"
#include "core/api/dio_client.h"
#include "core/api/endpoint_service.h"
#include "core/platform/data_protector.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage_desktop.h"
#include "support/fake_credential_store.h"
#include "support/stand_in.h"
#include "support/temp_data_dir.h"
#include "unit/api/json_compare.h"

#include <QTcpServer>
#include <QTest>
#include <memory>

namespace orvel::test {

// How a task ended, filled in as it runs on the real event loop.
template <typename T> struct Outcome
{
    bool done = false;
    std::optional<T> value;
    std::optional<ApiException> apiError;
    std::optional<HttpError> httpError;
    QString otherError;

    bool wait(int timeoutMs = 15000) const
    {
        return QTest::qWaitFor([this] { return done; }, timeoutMs);
    }
    int status() const
    {
        if (apiError)
            return apiError->statusCode().value_or(0);
        if (httpError)
            return httpError->statusCode().value_or(0);
        return 0;
    }
};

template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    auto run = [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<> {
        try {
            o->value = co_await std::move(t);
        } catch (const ApiException &e) {
            o->apiError = e;
        } catch (const HttpError &e) {
            o->httpError = e;
        } catch (const std::exception &e) {
            o->otherError = QString::fromUtf8(e.what());
        }
        o->done = true;
    };
    run(std::move(task), outcome);
    return outcome;
}

// Runs `task` to its end on the real event loop.
template <typename T> Outcome<T> finish(QCoro::Task<T> task, int timeoutMs = 15000)
{
    auto outcome = start(std::move(task));
    outcome->wait(timeoutMs);
    return *outcome;
}

// The same for a task without a result: whether it ended within `timeoutMs`.
inline bool finish(QCoro::Task<> task, int timeoutMs = 15000)
{
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    return finish(wrapped(std::move(task)), timeoutMs).value.value_or(false);
}

// The encrypted token store of a fresh data directory, opened for real.
struct TokenVault
{
    TempDataDir dir;
    FakeClock initClock;
    FakeCredentialStore keyring{initClock};
    PlatformDataProtector protector;
    BoxStore boxes{dir.path()};
    SecureStorageDesktop storage{boxes, dir.path(), keyring, protector, initClock};
    SecureStorageService service{storage};

    TokenVault() { QCOMPARE(runOnFakeClock(initClock, storage.initialize()), QString()); }
};

struct StackTimes
{
    qint64 connectMs = 3000;
    qint64 receiveMs = 3000;
    qint64 retryDelayMs = 10;
    qint64 refreshConnectMs = 3000;
    qint64 refreshReceiveMs = 3000;
};

// The client as the registry wires it, over the given candidates, with shrunk waits.
struct ApiStack
{
    std::unique_ptr<EndpointService> endpoints;
    std::unique_ptr<HttpClient> refreshClient;
    std::shared_ptr<AuthInterceptor> auth;
    std::unique_ptr<DioClient> dio;
    QString deviceId = QStringLiteral("device-1234");

    ApiStack(const QStringList &candidates, SecureStorageService &tokens, BoxStore *boxes = nullptr,
             std::shared_ptr<InsufficientFundsPresenter> presenter = {}, StackTimes times = {})
    {
        endpoints = std::make_unique<EndpointService>(EndpointConfig::of(candidates), boxes);
        refreshClient = AuthInterceptor::createRefreshClient(*endpoints, times.refreshConnectMs,
                                                             times.refreshReceiveMs);
        auth = std::make_shared<AuthInterceptor>(*refreshClient, tokens, *endpoints);
        DioClientOptions options;
        options.connectTimeoutMs = times.connectMs;
        options.receiveTimeoutMs = times.receiveMs;
        options.retryDelayMs = times.retryDelayMs;
        options.logRequests = true;
        dio = DioClient::create(
            auth, [this] { return deviceId; }, *endpoints, std::move(presenter), options);
    }
};

inline QString candidate(const StandIn &s, int instance)
{
    return s.baseUrl(instance).toString();
}

// An address where nothing listens: connections are refused at once.
inline QString refusingAddress()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Recorded requests of an instance whose path is `path`.
inline Json recorded(const StandIn &s, int instance, const QString &path)
{
    Json out = Json::array();
    for (const Json &r : s.requests(instance))
        if (toQString(r.value("path", "")) == path)
            out.push_back(r);
    return out;
}

inline QString headerOf(const Json &record, const char *name)
{
    return stringAt(record["headers"], name).value_or(QString());
}

// A signed-in session issued by the stand-in: {accessToken, refreshToken}.
inline std::pair<QString, QString> session(const StandIn &s, int instance, const QString &userId)
{
    const auto r = s.call(instance, "POST", QStringLiteral("/__control/auth/session"),
                          Json{{"userId", toStd(userId)}});
    return {stringAt(r.body, "accessToken").value_or(QString()),
            stringAt(r.body, "refreshToken").value_or(QString())};
}

inline void control(const StandIn &s, int instance, const QString &path, const Json &body)
{
    const auto r = s.call(instance, "POST", QStringLiteral("/__control") + path, body);
    QVERIFY2(r.status == 200, qPrintable(path));
}

} // namespace orvel::test
