#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "core/utils/log_capture.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using orvel::test::FakeClock;

class TstClock : public QObject
{
    Q_OBJECT
private slots:
    // Timers fire in due order with the clock at their due time; a cancelled one never fires.
    void fakeClockOrdersTimers()
    {
        FakeClock clock;
        const qint64 t0 = clock.nowMs();
        QList<QPair<int, qint64>> fired;
        clock.schedule(300, [&] { fired.append({3, clock.nowMs() - t0}); });
        clock.schedule(100, [&] { fired.append({1, clock.nowMs() - t0}); });
        const auto cancelled = clock.schedule(200, [&] { fired.append({2, 0}); });
        clock.cancel(cancelled);
        clock.advance(250);
        QCOMPARE(fired, (QList<QPair<int, qint64>>{{1, 100}}));
        clock.advance(50);
        QCOMPARE(fired.size(), 2);
        QCOMPARE(fired.last(), (QPair<int, qint64>{3, 300}));
        QCOMPARE(clock.nowMs() - t0, 300);
    }

    // An awaited sleep resumes only when the fake time has passed.
    void sleepOnFakeClock()
    {
        FakeClock clock;
        bool done = false;
        auto task = [](Clock &c, bool &flag) -> QCoro::Task<> {
            co_await c.sleep(1000);
            flag = true;
        };
        runDetached(task(clock, done), QStringLiteral("test"));
        clock.advance(999);
        QVERIFY(!done);
        clock.advance(1);
        QVERIFY(done);
    }

    // A sleep tied to an owner resumes while the owner lives, and never after it is gone:
    // a retry waiting in a destroyed client must not run on its freed members.
    void sleepWithOwner()
    {
        FakeClock clock;
        auto task = [](Clock &c, const QObject *owner, bool &flag) -> QCoro::Task<> {
            co_await c.sleep(100, owner);
            flag = true;
        };
        bool livesOn = false, orphaned = false;
        QObject kept;
        auto *gone = new QObject;
        runDetached(task(clock, &kept, livesOn), QStringLiteral("test"));
        runDetached(task(clock, gone, orphaned), QStringLiteral("test"));
        delete gone;
        clock.advance(100);
        QVERIFY(livesOn);
        QVERIFY(!orphaned);
    }

    // A repeating ClockTimer keeps firing; stop() ends it.
    void repeatingTimer()
    {
        FakeClock clock;
        ClockTimer timer(clock);
        int count = 0;
        connect(&timer, &ClockTimer::timeout, this, [&] { ++count; });
        timer.start(30000);
        clock.advance(95000);
        QCOMPARE(count, 3);
        timer.stop();
        clock.advance(60000);
        QCOMPARE(count, 3);
    }

    // An escaped exception of a detached task is logged, not lost and not fatal.
    void runDetachedLogsExceptions()
    {
        LogCapture logs;
        runDetached([]() -> QCoro::Task<> {
            throw std::runtime_error("boom");
            co_return;
        }(), QStringLiteral("[Test] job"));
        QVERIFY(logs.contains(QStringLiteral("[Test] job failed: boom")));
    }
};

ORVEL_TEST(TstClock)
#include "tst_clock.moc"
