#include "core/media/playout_queue.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

namespace {

QByteArray frame(int n)
{
    return QByteArray::number(n);
}

} // namespace

// The mixer's queue of one incoming track: jitter is absorbed without loss, a standing backlog
// drains back to the slack, and a burst past the limit keeps only the newest frames.
class TstPlayoutQueue : public QObject
{
    Q_OBJECT

private slots:
    // `pattern`: how many frames arrive before each tick, repeated; `backlog`: frames queued
    // before the first tick. Over 20 s the queue must end near the slack, drop only what stood,
    // and play what it plays in order.
    void steadyStreams_data()
    {
        QTest::addColumn<QList<int>>("pattern");
        QTest::addColumn<int>("backlog");
        QTest::addColumn<int>("dropped");
        QTest::newRow("even, no backlog") << QList<int>{1} << 0 << 0;
        QTest::newRow("bursts of three") << QList<int>{3, 0, 0} << 0 << 0;
        QTest::newRow("bursts of two, gaps") << QList<int>{0, 2} << 0 << 0;
        QTest::newRow("even, 160 ms standing") << QList<int>{1} << 8 << 8 - PlayoutQueue::kSlackFrames;
        QTest::newRow("bursts over a standing queue") << QList<int>{3, 0, 0} << 6 << 6 - PlayoutQueue::kSlackFrames;
    }
    void steadyStreams()
    {
        QFETCH(QList<int>, pattern);
        QFETCH(int, backlog);
        QFETCH(int, dropped);
        PlayoutQueue queue;
        int sent = 0;
        for (; sent < backlog; ++sent)
            queue.push(frame(sent));
        int played = 0;
        int last = -1;
        const int ticks = 1000; // 20 s
        for (int tick = 0; tick < ticks; ++tick) {
            for (int i = 0; i < pattern[tick % pattern.size()]; ++i)
                queue.push(frame(sent++));
            if (const std::optional<QByteArray> got = queue.take()) {
                const int n = got->toInt();
                QVERIFY2(n > last, "played out of order");
                last = n;
                ++played;
            }
        }
        QCOMPARE(sent - played - queue.size(), dropped);
        QVERIFY(queue.size() <= PlayoutQueue::kSlackFrames + 3);
    }

    void burstAndEmpty()
    {
        PlayoutQueue queue;
        QVERIFY(!queue.take());
        for (int i = 0; i < 25; ++i)
            queue.push(frame(i));
        QCOMPARE(queue.size(), PlayoutQueue::kMaxFrames);
        QCOMPARE(*queue.take(), frame(25 - PlayoutQueue::kMaxFrames));
    }
};

ORVEL_TEST(TstPlayoutQueue)

#include "tst_playout_queue.moc"
