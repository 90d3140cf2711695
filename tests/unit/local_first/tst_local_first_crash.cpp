#include "core/storage/box_store.h"
#include "core/storage/outbox_queue.h"
#include "features/calendar/data/calendar_local_data_source.h"
#include "support/fake_clock.h"
#include "support/stand_in.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

// The work runs in a separate executable, its path compiled in through ORVEL_LOCAL_FIRST_CHILD,
// because a SIGKILL aimed at the test's own process would end the test too.
class TstLocalFirstCrash : public QObject
{
    Q_OBJECT

    static QString child() { return QStringLiteral(ORVEL_LOCAL_FIRST_CHILD); }

private slots:
    // A client killed at any moment of refreshing, creating, deleting or draining leaves a
    // store that opens, holds no half-done deletion or creation (an event and its queued
    // operations change together), and after a drain and a refresh matches the service.
    void killedAtRandomMoments()
    {
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The starts run from ten days ago (i = 0) to 29 days ahead (i = 39), one a day, so the
        // service holds both past and coming events.
        for (int i = 0; i < 40; ++i) {
            const QString start = IsoDateTime::fromQDateTime(now.addSecs(qint64(i - 10) * 86400))
                                      .toUtc()
                                      .toIsoString();
            control(standIn, 0, QStringLiteral("/calendar"),
                    Json{{"id", toStd(QStringLiteral("s%1").arg(i))},
                         {"title", "service"},
                         {"type", "EVENT"},
                         {"startAt", toStd(start)},
                         {"createdAt", "2025-10-01T00:00:00.000Z"},
                         {"updatedAt", "2025-10-01T00:00:00.000Z"}});
        }
        // Slow answers widen the moments a kill can land in the middle of a request.
        standIn.delay(0, 20, 100000, QStringLiteral("/calendar"));
        TempDataDir dir;
        const QString base = standIn.baseUrl(0).toString();
        // The seed is logged because it fixes both the pauses and the numbers handed to the
        // children; the exact moment of a kill still depends on scheduling.
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);

        // The children's request log would drown the test's own output.
        QProcessEnvironment quiet = QProcessEnvironment::systemEnvironment();
        quiet.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvel.*.debug=false;orvel.securestorage.warning=false"));
        for (int round = 0; round < 10; ++round) {
            QProcess worker;
            worker.setProcessEnvironment(quiet);
            // Only stderr is passed through; stdout stays with this object, and the wait for the
            // first output below depends on that.
            worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            worker.start(child(), {QStringLiteral("work"), dir.path(), base,
                                   QString::number(random.generate())});
            QVERIFY(worker.waitForStarted());
            QVERIFY(worker.waitForReadyRead(30000));
            // The pause counts from the child's first output, not from its start, so slow start-up
            // does not use it up. It lasts 50 to 599 ms, as the upper bound is excluded.
            QTest::qWait(int(random.bounded(50, 600)));
            worker.kill(); // SIGKILL: no chance to tidy up
            QVERIFY(worker.waitForFinished());
            // A worker that ended by itself before the kill would report a normal exit and fail
            // here, so a round cannot pass without a real interruption.
            QCOMPARE(worker.exitStatus(), QProcess::CrashExit);

            {
                // This block closes the store before the settle child opens the same directory.
                BoxStore boxes(dir.path());
                FakeClock clock;
                OutboxQueue queue(boxes, clock);
                CalendarLocalDataSource local(boxes);
                QSet<QString> stored;
                for (const auto &e : local.getAll())
                    stored.insert(e.id);
                // A record that getAll leaves out, or an id that appears twice, makes the set
                // smaller than the box.
                QCOMPARE(qsizetype(stored.size()), boxes.box(CalendarLocalDataSource::kBoxName).size());
                QCOMPARE(queue.pending().size(), boxes.box(OutboxQueue::kBoxName).size());
                for (const OutboxOp &op : queue.pending()) {
                    if (op.feature != u"calendar")
                        continue;
                    // A queued delete whose event is still stored, or a queued create whose event
                    // is missing, means that only one half of the change reached the disk.
                    if (op.op == OutboxOpKind::delete_)
                        QVERIFY2(!stored.contains(op.entityId), qPrintable(op.toString()));
                    if (op.op == OutboxOpKind::create)
                        QVERIFY2(stored.contains(op.entityId), qPrintable(op.toString()));
                }
            }

            QProcess settle;
            settle.setProcessEnvironment(quiet);
            settle.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            settle.start(child(), {QStringLiteral("settle"), dir.path(), base});
            QVERIFY(settle.waitForFinished(120000));
            QCOMPARE(settle.exitCode(), 0);
            const auto out = parseJson(settle.readAllStandardOutput().trimmed());
            QVERIFY(out);
            QCOMPARE((*out)["queued"].get<int>(), 0);
            // Ids are collected in lists rather than sets, so a duplicate on either side shows;
            // sorting removes the difference in order.
            QStringList local;
            for (const Json &id : (*out)["local"])
                local << toQString(id.get<std::string>());
            QStringList service;
            for (const Json &e : standIn.call(0, "GET", QStringLiteral("/__control/calendar")).body)
                service << toQString(e["id"].get<std::string>());
            local.sort();
            service.sort();
            QCOMPARE(local, service);
        }
    }
};

ORVEL_TEST(TstLocalFirstCrash)
#include "tst_local_first_crash.moc"
