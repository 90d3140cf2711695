#pragma once

#include "features/messenger/data/messenger_remote_data_source.h"
#include "unit/api/http_test_support.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <memory>

namespace orvel::test {

// Runs the event loop until `done` holds. Unlike QTest::qWaitFor, which sleeps 10 ms between
// rounds, the loop blocks only on its sockets, so a large upload moves at its real pace.
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs = 15000)
{
    if (done())
        return true;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return done();
}

// The messenger's data source over the client as the registry wires it, against one stand-in.
struct MessengerRestFixture
{
    std::unique_ptr<StandIn> standIn;
    std::unique_ptr<TokenVault> vault;
    std::unique_ptr<ApiStack> api;
    std::unique_ptr<MessengerRemoteDataSource> remote;

    bool start()
    {
        standIn = std::make_unique<StandIn>(1);
        if (!standIn->start())
            return false;
        vault = std::make_unique<TokenVault>();
        api = std::make_unique<ApiStack>(QStringList{candidate(*standIn, 0)}, vault->service);
        remote = std::make_unique<MessengerRemoteDataSource>(*api->dio);
        return true;
    }

    void stop()
    {
        remote.reset();
        api.reset();
        vault.reset();
        standIn.reset();
    }

    // The route answers the next `count` `method` requests to the raw `path` with `body`
    // (none: an answer without a body).
    void answer(const char *method, const QString &path, const std::optional<Json> &body,
                int status = 200, int count = 1) const
    {
        Json rule = Json::object();
        rule["method"] = method;
        rule["path"] = toStd(path);
        rule["status"] = status;
        rule["count"] = count;
        if (body)
            rule["body"] = *body;
        control(*standIn, 0, QStringLiteral("/messenger/answer"), rule);
    }

    // The route never answers the next `method` request to `path`.
    void hang(const char *method, const QString &path) const
    {
        control(*standIn, 0, QStringLiteral("/messenger/answer"),
                Json{{"method", method}, {"path", toStd(path)}, {"hang", true}});
    }

    Json requests() const { return standIn->requests(0); }
};

inline Json J(const char *text)
{
    return Json::parse(text);
}

} // namespace orvel::test
