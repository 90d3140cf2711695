#include "core/storage/box_store.h"
#include "core/storage/outbox_queue.h"
#include "support/stand_in.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QProcess>
#include <QTest>
#include <set>

using namespace orvel;
using namespace orvel::test;

class TstOutboxCrash : public QObject
{
    Q_OBJECT
private slots:
    // A client killed mid-drain loses nothing: after the next start every queued note has
    // reached the service (some perhaps twice), and the outbox ends empty.
    void killedMidDrain()
    {
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        // Slowed answers keep the drain busy long enough for the kill to land while notes are
        // still queued.
        standIn.delay(0, 15, 1000, QStringLiteral("/notes"));
        TempDataDir dir;
        const QStringList args{dir.path(), standIn.baseUrl(0).toString(), QStringLiteral("200")};

        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QStringLiteral(ORVEL_OUTBOX_CHILD), QStringList{QStringLiteral("queue")} + args);
        QVERIFY(first.waitForStarted());
        // At least 40 requests have been seen out of 200 notes, so some work is done and much of
        // it is still open.
        QVERIFY(QTest::qWaitFor([&] { return standIn.requests(0).size() >= 40; }, 30000));
        first.kill(); // SIGKILL: no chance to tidy up
        QVERIFY(first.waitForFinished());
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(ORVEL_OUTBOX_CHILD), QStringList{QStringLiteral("boot")} + args);
        QVERIFY(second.waitForFinished(120000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(QString::fromLatin1(second.readAllStandardOutput()).trimmed(), QStringLiteral("left 0"));

        // A set, because a note sent by both processes must count once.
        std::set<std::string> ids;
        for (const Json &note : standIn.call(0, "GET", QStringLiteral("/__control/notes")).body)
            ids.insert(note["id"].get<std::string>());
        QCOMPARE(int(ids.size()), 200);

        BoxStore boxes(dir.path());
        // Stricter than "left 0", which counts what pending() lists: an entry the queue cannot
        // read would be skipped there but still fail here.
        QVERIFY(boxes.box(OutboxQueue::kBoxName).isEmpty());
    }
};

ORVEL_TEST(TstOutboxCrash)
#include "tst_outbox_crash.moc"
