/*
 * Runs the mesh start-up and teardown with a messaging service and a status object over a stub
 * transport, using a vault that may or may not hold an access token. The start-up reaches its
 * collaborators through functions in MeshParts, so a test can supply one that throws or returns
 * null. What happened is read from the captured "[mesh-boot]" lines and from the running flags of
 * both objects.
 */
#include "core/utils/log_capture.h"
#include "features/mesh/data/mesh_bootstrap.h"
#include "features/mesh/data/mesh_services.h"
#include "features/mesh/data/mesh_transport.h"
#include "support/test_registry.h"
#include "unit/auth/auth_test_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

class TstMeshBootstrap : public QObject
{
    Q_OBJECT

private slots:
    // The bootstrap starting the mesh for nobody (or the wrong user), or throwing into the
    // sign-in; the teardown leaving it running.
    void bootstrap_data()
    {
        QTest::addColumn<QString>("token"); // "-": none stored
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("running");
        QTest::newRow("no token")
            << "-" << QStringList{"[mesh-boot] no cached token, skipping startup bootstrap"}
            << false;
        // A stored but empty token counts as no token, so it gives the same line as the row above
        // and not the decoding failure.
        QTest::newRow("empty token")
            << "" << QStringList{"[mesh-boot] no cached token, skipping startup bootstrap"}
            << false;
        QTest::newRow("bad token")
            << "not.a-jwt" << QStringList{"[mesh-boot] could not decode userId from cached JWT"}
            << false;
        QTest::newRow("sub a number")
            << tokenWith(R"({"sub":5})")
            << QStringList{"[mesh-boot] could not decode userId from cached JWT"} << false;
        // The third line is the exception thrown by keySync below. It is logged and the start-up
        // goes on, so messaging and status still end up running. The device name is "orvel-mesh-"
        // followed by the id, here "orvel-mesh-u-9".
        QTest::newRow("good token")
            << tokenWith(R"({"sub":"u-9"})")
            << QStringList{"[mesh-boot] start userId=u-9",
                           "[mesh-boot] DeviceKeySyncService re-registered",
                           "[mesh-boot] registerOwnDevice failed: DeviceKeysApiClient not registered",
                           "[mesh-boot] MeshMessagingService.start() ok for orvel-mesh-u-9",
                           "[mesh-boot] MeshStatusBloc.markRunning(true) ok"}
            << true;
    }
    void bootstrap()
    {
        QFETCH(QString, token);
        QFETCH(QStringList, lines);
        QFETCH(bool, running);
        TokenVault vault;
        if (token != u"-")
            vault.storage.write(SecureStorageService::kAccessToken, token);
        // Declared before the service and the status that are given it, so it is destroyed after
        // both.
        mesh::MeshTransportDesktopStub transport;
        MeshMessagingService messaging(std::make_unique<ContactKeyStore>(),
                                       mesh::MeshStaticKey::generate(), transport);
        const auto none = [](const QByteArray &) -> std::optional<QString> { return {}; };
        MeshStatusBloc status(none, none, transport);
        QStringList registered;
        MeshParts parts;
        // Hands out a pointer to a local object, so parts must not be used once this function
        // returns.
        parts.messaging = [&messaging] { return &messaging; };
        parts.status = [&status] { return &status; };
        // As the registry has it: key sync registers but cannot be built.
        parts.registerKeySync = [&registered](QString userId) -> QCoro::Task<> {
            registered << userId;
            // Makes the lambda a coroutine. Without it the body would have to return a task
            // itself.
            co_return;
        };
        parts.keySync = []() -> DeviceKeySyncService * {
            throw std::runtime_error("DeviceKeysApiClient not registered");
        };

        // Has to exist before the start-up runs, or its lines would be missed.
        LogCapture logs;
        // Holds for the failing rows too: a missing or unreadable token ends the start-up quietly,
        // without an exception reaching the caller.
        QVERIFY(finish(runMeshBootstrapIfAuthenticated(vault.service, parts)));
        // Compares the full list, so an extra, missing or reordered line fails the row.
        QCOMPARE(logs.startingWith(QStringLiteral("[mesh-boot]")), lines);
        QCOMPARE(messaging.isRunning(), running);
        QCOMPARE(status.isRunning(), running);
        QCOMPARE(registered, running ? QStringList{"u-9"} : QStringList());
        if (running)
            QCOMPARE(messaging.deviceName(), u"orvel-mesh-u-9");

        // Also called in rows where nothing was started, so the teardown has to accept parts that
        // are not running.
        tearDownMesh(parts);
        QVERIFY(!messaging.isRunning());
        QVERIFY(!status.isRunning());
    }

    // A status saying running while no messaging service started.
    void withoutMessagingService()
    {
        TokenVault vault;
        // A readable token takes the start-up past its token checks, so the missing service is
        // what stops it.
        vault.storage.write(SecureStorageService::kAccessToken, tokenWith(R"({"sub":"u-1"})"));
        mesh::MeshTransportDesktopStub transport;
        const auto none = [](const QByteArray &) -> std::optional<QString> { return {}; };
        MeshStatusBloc status(none, none, transport);
        MeshParts parts;
        parts.messaging = [] { return static_cast<MeshMessagingService *>(nullptr); };
        parts.status = [&status] { return &status; };
        LogCapture logs;
        QVERIFY(finish(runMeshBootstrapIfAuthenticated(vault.service, parts)));
        QVERIFY(logs.contains(QStringLiteral("[mesh-boot] MeshMessagingService not registered")));
        QVERIFY(!status.isRunning());
        // No function is set at all here, and the next call has a messaging function that returns
        // null. The teardown must cope with both.
        tearDownMesh(MeshParts{});
        tearDownMesh(parts);
        QVERIFY(!status.isRunning());
    }
};

ORVEL_TEST(TstMeshBootstrap)
#include "tst_mesh_bootstrap.moc"
