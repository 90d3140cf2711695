#include "core/utils/log_capture.h"
#include "features/messenger/data/hive_favorites_migration_service.h"
#include "messenger_repository_support.h"
#include "support/stand_in.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

const QString kBox = HiveFavoritesMigrationService::kBoxName;
const QString kFlag = HiveFavoritesMigrationService::kDoneKey;

// Three legacy entries, stored in an order their "savedAt" does not follow.
void seedThree(BoxStore &boxes)
{
    Box &box = boxes.box(kBox);
    box.put(QStringLiteral("a"), Json{{"content", "third"}, {"savedAt", "2025-03-01T10:00:00Z"}});
    box.put(QStringLiteral("b"), Json{{"content", "first"},
                                      {"savedAt", "2025-01-01T10:00:00Z"},
                                      {"fileUrl", "https://files.test/a.pdf"},
                                      {"fileName", "a.pdf"},
                                      {"fileType", "document"},
                                      {"fileSize", 1234.9}});
    box.put(QStringLiteral("c"), Json{{"content", "second"}, {"savedAt", "2025-02-01T10:00:00Z"}});
    boxes.closeBox(kBox);
}

// A client of `user` with the migration attached.
struct MigrationRig
{
    FakeClock clock;
    LiveSide side;
    HiveFavoritesMigrationService service;
    int runs = 0;

    MigrationRig(StandIn &standIn, const QString &user)
        : side(standIn, user, clock),
          service(*side.repo, side.vault.service, side.boxes, clock)
    {
        QObject::connect(&service, &HiveFavoritesMigrationService::runEnded, &service,
                         [this] { ++runs; });
    }

    bool waitForRuns(int n) { return spinUntil([&] { return runs >= n; }); }
    bool waitForConnects(int n) { return spinUntil([&] { return side.connects >= n; }); }
    std::optional<QString> flag() const { return side.vault.service.read(kFlag); }
    int boxSize() const
    {
        return side.boxes.boxExists(kBox) ? int(side.boxes.readRaw(kBox).size()) : -1;
    }
};

int savedRequests(const StandIn &s)
{
    return int(recorded(s, 0, QStringLiteral("/messenger/saved")).size());
}

int messageEvents(const StandIn &s)
{
    int n = 0;
    for (const Json &e : s.call(0, "GET", QStringLiteral("/__control/socket-events")).body)
        n += e["event"] == "message" ? 1 : 0;
    return n;
}

} // namespace

// The move of the device's old saved messages into the SAVED conversation, against the
// stand-in.
class TstSavedMessagesMigration : public QObject
{
    Q_OBJECT
    std::unique_ptr<StandIn> m_standIn;

private slots:
    void initTestCase()
    {
        m_standIn = std::make_unique<StandIn>(1);
        QVERIFY2(m_standIn->start(), qPrintable(m_standIn->error()));
    }
    void init() { m_standIn->reset(0); }
    void cleanupTestCase() { m_standIn.reset(); }

    // Nothing is sent before the connection; on "connect" the entries land in the SAVED
    // conversation in "savedAt" order with their file values (size truncated), then the box
    // goes and the flag is set.
    void migratesOnConnect()
    {
        MigrationRig rig(*m_standIn, QStringLiteral("mig-1"));
        seedThree(rig.side.boxes);
        rig.service.attach();
        QCoreApplication::processEvents();
        QCOMPARE(savedRequests(*m_standIn), 0);
        QCOMPARE(rig.boxSize(), 3);

        rig.side.connectNow();
        QVERIFY(rig.waitForRuns(1));
        const Json stored = storedMessages(*m_standIn, QStringLiteral("saved-mig-1"));
        QCOMPARE(contentsOf(stored), (QStringList{"first", "second", "third"}));
        QCOMPARE(dumpJson(stored[0]["fileSize"]), QStringLiteral("1234"));
        QCOMPARE(toQString(stored[0]["fileName"].get<std::string>()), QStringLiteral("a.pdf"));
        QCOMPARE(rig.boxSize(), -1);
        QCOMPARE(rig.flag(), std::optional<QString>(QStringLiteral("true")));
    }

    // The rows that need no request: done already, no box, an empty box.
    void nothingToSend_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("boxAfter");
        QTest::newRow("flag true") << "flag" << 3;
        QTest::newRow("no box") << "none" << -1;
        QTest::newRow("empty box") << "empty" << -1;
    }
    void nothingToSend()
    {
        QFETCH(QString, setup);
        QFETCH(int, boxAfter);
        MigrationRig rig(*m_standIn, QStringLiteral("mig-2"));
        if (setup == u"flag") {
            seedThree(rig.side.boxes);
            rig.side.vault.service.write(kFlag, QStringLiteral("true"));
        } else if (setup == u"empty") {
            rig.side.boxes.box(kBox);
            rig.side.boxes.closeBox(kBox);
        }
        rig.side.connectNow();
        QVERIFY(rig.waitForConnects(1));
        runOnFakeClock(rig.clock, rig.service.runOnce());
        QCOMPARE(savedRequests(*m_standIn), 0);
        QCOMPARE(messageEvents(*m_standIn), 0);
        QCOMPARE(rig.boxSize(), boxAfter);
        QCOMPARE(rig.flag(), std::optional<QString>(QStringLiteral("true")));
    }

    // A run cut short (connection dropped after the first ack, or an ack withheld) keeps what
    // was not acked and the flag unset; the next connect finishes, and each entry exists once.
    void interruptedRunResumes_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::newRow("drop after first ack") << R"({"dropAfter":1})";
        QTest::newRow("ack withheld") << R"({"withhold":1})";
    }
    void interruptedRunResumes()
    {
        QFETCH(QString, rule);
        const QString user = QStringLiteral("mig-3");
        MigrationRig rig(*m_standIn, user);
        seedThree(rig.side.boxes);
        Json body = *parseJson(rule);
        body["userId"] = toStd(user);
        control(*m_standIn, 0, QStringLiteral("/message-acks"), body);
        const bool withheld = rule.contains(QStringLiteral("withhold"));

        LogCapture logs;
        rig.service.attach();
        rig.side.connectNow();
        if (withheld) {
            QVERIFY(spinUntil([&] { return messageEvents(*m_standIn) >= 1; }));
            rig.clock.advance(HiveFavoritesMigrationService::kAckTimeoutMs);
        }
        QVERIFY(rig.waitForRuns(1));
        QVERIFY(!logs.startingWith(QStringLiteral("[HiveFavoritesMigration] failed: ")).isEmpty());
        QCOMPARE(rig.boxSize(), withheld ? 3 : 2);
        QCOMPARE(rig.flag(), std::nullopt);

        if (withheld) // still connected: the next connection comes after a cut
            control(*m_standIn, 0, QStringLiteral("/socket-drop"), Json{{"userId", toStd(user)}});
        QVERIFY(spinUntil([&] { return rig.side.disconnects >= 1; }));
        rig.clock.advance(1000);
        QVERIFY(rig.waitForConnects(2));
        QVERIFY(rig.waitForRuns(2));
        QCOMPARE(contentsOf(storedMessages(*m_standIn, "saved-" + user)),
                 (QStringList{"first", "second", "third"}));
        QCOMPARE(rig.boxSize(), -1);
        QCOMPARE(rig.flag(), std::optional<QString>(QStringLiteral("true")));
    }

    // Signing out while a run waits for an ack: nothing more is sent, nothing of the account
    // is left to send, and the mesh queue is empty.
    void signOutStopsRun()
    {
        const QString user = QStringLiteral("mig-4");
        MigrationRig rig(*m_standIn, user);
        Box &box = rig.side.boxes.box(kBox);
        box.put(QStringLiteral("x"), Json{{"content", "one"}, {"savedAt", "1"}});
        box.put(QStringLiteral("y"), Json{{"content", "two"}, {"savedAt", "2"}});
        rig.side.boxes.closeBox(kBox);
        // Cached with nobody else in it: the migrated texts wait in the mesh queue.
        cacheConversations(rig.side.cache, {{"saved-" + user, {user}}});
        control(*m_standIn, 0, QStringLiteral("/message-acks"),
                Json{{"userId", toStd(user)}, {"withhold", 1}});
        rig.service.attach();
        rig.side.connectNow();
        QVERIFY(spinUntil([&] { return messageEvents(*m_standIn) >= 1 && !rig.side.queue.isEmpty(); }));

        rig.service.stopForSignOut();
        rig.side.queue.clear();
        QVERIFY(rig.waitForRuns(1));
        rig.clock.advance(HiveFavoritesMigrationService::kAckTimeoutMs);
        rig.side.connectNow();
        QVERIFY(rig.waitForConnects(2));
        QVERIFY(rig.waitForRuns(2));
        QCOMPARE(messageEvents(*m_standIn), 1);
        QCOMPARE(rig.boxSize(), -1);
        QVERIFY(rig.side.queue.isEmpty());
    }
};

ORVEL_TEST(TstSavedMessagesMigration)
#include "tst_saved_messages_migration.moc"
