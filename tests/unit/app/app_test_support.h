#pragma once

#include "app/dependencies.h"
#include "core/modules/service_registry.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/platform/data_protector.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/connectivity_watcher.h"
#include "core/storage/secure_storage_desktop.h"
#include "support/fake_clock.h"
#include "support/fake_credential_store.h"
#include "support/run_task.h"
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
              connectivity, lifecycle, [] { return nullptr; }, {}, {}}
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
