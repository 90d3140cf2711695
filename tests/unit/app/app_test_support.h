#pragma once

#include "app/dependencies.h"
#include "app/service_registry.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/platform/data_protector.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/connectivity_watcher.h"
#include "core/storage/secure_storage_desktop.h"
#include "support/fake_clock.h"
#include "support/fake_credential_store.h"
#include "support/temp_data_dir.h"

#include <QTcpServer>
#include <QTest>
#include <memory>

namespace orvel::test {

// A connectivity source that never reports (the machine has no backend in tests).
class SilentConnectivitySource final : public ConnectivitySource
{
public:
    void start() override {}
};

// Runs `task` on the real event loop; the text of the exception it ended with, or empty.
inline QString runToEnd(QCoro::Task<> task, int timeoutMs = 15000)
{
    struct State
    {
        bool done = false;
        QString error;
    };
    auto state = std::make_shared<State>();
    auto wrap = [](QCoro::Task<> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            s->error = QString::fromUtf8(e.what());
        }
        s->done = true;
    };
    wrap(std::move(task), state);
    if (!QTest::qWaitFor([&] { return state->done; }, timeoutMs))
        return QStringLiteral("did not finish");
    return state->error;
}

// An address where nothing listens.
inline QString deadAddress()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// The stores start-up opens, over a data directory, and the environment the registry is
// built over. Two runs over one directory share a keyring, as two starts on one machine do.
struct AppStores
{
    AppStores(const QString &dir, FakeClock &keyringClock, FakeCredentialStore &keyring,
              const QStringList &candidates = {deadAddress()})
        : boxes(dir), storage(boxes, dir, keyring, protector, keyringClock),
          env{boxes,        storage,   Clock::instance(),      EndpointConfig::of(candidates),
              connectivity, lifecycle, [] { return nullptr; }, {}}
    {
        const QString error = runOnFakeClock(keyringClock, storage.initialize());
        if (!error.isEmpty())
            qFatal("secure store: %s", qPrintable(error));
    }

    PlatformDataProtector protector;
    BoxStore boxes;
    SecureStorageDesktop storage;
    SilentConnectivitySource connectivity;
    ManualLifecycleSource lifecycle;
    AppEnvironment env;
};

} // namespace orvel::test
