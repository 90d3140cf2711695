#include "app/post_login.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "core/url_scheme/second_copy.h"
#include "core/utils/log_capture.h"
#include "e2e/startup_test_support.h"
#include "features/mail/mail_repository.h"
#include "features/oauth/oauth_repository.h"
#include "support/stand_in.h"
#include "support/test_registry.h"

#include <QProcess>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Writes entries into the client's encrypted store before it starts, with its own keyring.
void seedStore(Client &client, const std::vector<std::pair<QString, QString>> &entries)
{
    PlatformDataProtector protector;
    BoxStore boxes(client.data.path());
    auto storage = SecureStorage::create(boxes, client.data.path(), client.keyring, protector,
                                         client.keyringClock);
    QCOMPARE(runOnFakeClock(client.keyringClock, storage->initialize()), QString());
    for (const auto &[key, value] : entries)
        storage->write(key, value);
}

} // namespace

class TstLinksProcess : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    QStringList apiBase() const
    {
        return {QStringLiteral("--api-base"), m_standIn.baseUrl().toString()};
    }

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void cleanup()
    {
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // A second copy that does not reach the running one, does not end with 0, or whose link
    // the running copy does not open.
    void secondCopyHandsItsLinkOver()
    {
        Client client(apiBase());
        SecondCopyChannel channel(SecondCopyChannel::serverName(client.data.path()));
        QVERIFY(channel.listen());
        connect(&channel, &SecondCopyChannel::lineReceived, &AppLinksSource::instance(),
                &AppLinksSource::deliver);
        QVERIFY(client.startAndWait());
        client.registry.get<SecureStorageService>().saveTokens(QStringLiteral("a1"),
                                                               QStringLiteral("r1"));

        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), client.home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(QStringLiteral(ORVEL_CLIENT_BINARY),
                     {QStringLiteral("--data-dir"), client.data.path(),
                      QStringLiteral("orvelid://chat/c1")});
        QVERIFY(second.waitForStarted());
        // The running copy answers from this event loop, so wait without blocking it.
        QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, second.readAll().constData());
        QTRY_COMPARE(client.startup->router().location(), u"/dashboard/messenger/c1");
    }

    // A start link handled twice by one handler, or not at all, on a signed-in start.
    void startLinkHandledOncePerHandler()
    {
        LogCapture log;
        Client client(apiBase());
        seedStore(client, {{SecureStorageService::kRefreshToken, QStringLiteral("r1")},
                           {SecureStorageService::kAccessToken, QStringLiteral("a1")}});
        AppLinksSource::instance().setStartLink(QStringLiteral("orvelid://chat/c1"));
        QVERIFY(client.startAndWait());
        QTRY_COMPARE(client.startup->router().location(), u"/dashboard/messenger/c1");
        QCOMPARE(log.startingWith(QStringLiteral("Deep link received: ")),
                 QStringList{QStringLiteral("Deep link received: orvelid://chat/c1")});
    }

    // A start link that skips the PIN or biometric unlock, or that is lost once the user
    // unlocks.
    void startLinkWaitsForTheUnlock_data()
    {
        QTest::addColumn<QString>("switchKey");
        QTest::addColumn<QString>("lockedAt");
        QTest::newRow("pin") << SecureStorageService::kPinEnabled << "/auth/pin-entry";
        QTest::newRow("biometric only") << SecureStorageService::kBiometricEnabled << "/auth/login";
    }
    void startLinkWaitsForTheUnlock()
    {
        QFETCH(QString, switchKey);
        QFETCH(QString, lockedAt);
        Client client(apiBase());
        seedStore(client, {{SecureStorageService::kRefreshToken, QStringLiteral("r1")},
                           {switchKey, QStringLiteral("true")}});
        AppLinksSource::instance().setStartLink(QStringLiteral("orvelid://chat/c1"));
        QVERIFY(client.startAndWait());
        Router &router = client.startup->router();
        QTRY_COMPARE(router.location(), lockedAt);
        QVERIFY(SessionLock::instance().isLocked());

        SessionLock::instance().unlock();
        QPointer<QObject> caller = router.topPage();
        bool done = false;
        auto run = [](QCoro::Task<> t, bool *d) -> QCoro::Task<> {
            co_await std::move(t);
            *d = true;
        };
        run(postLoginNavigate(router, caller,
                              postLoginDepsFrom(client.registry, SessionLock::instance())),
            &done);
        QTRY_VERIFY(done);
        QTRY_COMPARE(router.location(), u"/dashboard/messenger/c1");
    }
};

ORVEL_TEST(TstLinksProcess)
#include "tst_links_process.moc"
