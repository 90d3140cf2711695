#include "core/storage/box_store.h"
#include "core/storage/connectivity_watcher.h"
#include "core/storage/outbox_queue.h"
#include "core/storage/outbox_replay.h"
#include "core/utils/log_capture.h"
#include "core/utils/run_detached.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QTest>
#include <deque>
#include <qcoro/qcorosignal.h>

using namespace orvel;
using orvel::test::FakeClock;
using orvel::test::TempDataDir;

namespace {

// Lets a test hold a handler mid-replay and release it.
class Gate : public QObject
{
    Q_OBJECT
signals:
    void opened();
};

class FakeHandler : public OutboxReplayHandler
{
public:
    explicit FakeHandler(QString feature) : m_feature(std::move(feature)) {}
    QString feature() const override { return m_feature; }
    QCoro::Task<OutboxReplayResult> replay(OutboxOp op) override
    {
        calls.append(op);
        if (gate)
            co_await qCoro(gate, &Gate::opened);
        if (onReplay)
            onReplay(op);
        if (throwText)
            throw std::runtime_error(throwText->toStdString());
        if (results.empty())
            co_return OutboxReplaySuccess{};
        OutboxReplayResult r = results.front();
        results.pop_front();
        co_return r;
    }
    QString m_feature;
    QList<OutboxOp> calls;
    std::deque<OutboxReplayResult> results;
    std::optional<QString> throwText;
    Gate *gate = nullptr;
    std::function<void(const OutboxOp &)> onReplay;
};

struct Fixture
{
    TempDataDir dir;
    BoxStore store{dir.path()};
    FakeClock clock;
    OutboxQueue queue{store, clock};
    OutboxReplayService replay{queue, clock};
    FakeHandler notes{QStringLiteral("notes")};

    Fixture() { replay.registerHandler(notes); }

    OutboxOp op(const QString &id, int minute = 0, const QString &feature = QStringLiteral("notes"))
    {
        OutboxOp o;
        o.opId = id;
        o.feature = feature;
        o.entityId = QStringLiteral("e-") + id;
        o.payload = Json{{"title", "v1"}};
        o.createdAt = IsoDateTime::fromQDateTime(clock.nowUtc().addSecs(minute * 60));
        return o;
    }
    void drainNow() { runDetached(replay.drain(), QStringLiteral("test")); }
    QStringList replayedIds() const
    {
        QStringList ids;
        for (const OutboxOp &o : notes.calls)
            ids << o.opId;
        return ids;
    }
};

} // namespace

class TstOutboxReplay : public QObject
{
    Q_OBJECT
private slots:
    // Results move records on: success removes, retry counts, conflict and dead keep
    // attempts; the ninth attempt's retry makes the next drain mark it dead without a call.
    void resultsAndMaxAttempts()
    {
        Fixture f;
        OutboxOp a = f.op(QStringLiteral("a"), 0);
        a.attempts = 8;
        OutboxOp c = f.op(QStringLiteral("c"), 1);
        c.attempts = 2;
        c.lastError = QStringLiteral("before");
        f.queue.replace(a);
        f.queue.replace(c);
        f.queue.replace(f.op(QStringLiteral("d"), 2));
        f.queue.replace(f.op(QStringLiteral("s"), 3));
        f.notes.results = {OutboxReplayRetry{QStringLiteral("HTTP 503: down")},
                           OutboxReplayConflict{Json{{"v", 9}}},
                           OutboxReplayDead{QStringLiteral("HTTP 422: bad")}, OutboxReplaySuccess{}};
        f.drainNow();
        QCOMPARE(f.replayedIds(), (QStringList{"a", "c", "d", "s"}));
        QCOMPARE(f.queue.get(QStringLiteral("a"))->attempts, qint64(9));
        QCOMPARE(f.queue.get(QStringLiteral("a"))->status, OutboxOpStatus::pending);
        const auto conflict = f.queue.get(QStringLiteral("c"));
        QCOMPARE(conflict->status, OutboxOpStatus::failedConflict);
        QCOMPARE(conflict->attempts, qint64(2));
        QCOMPARE(*conflict->lastError, QStringLiteral("before"));
        QCOMPARE(conflict->serverData->value("v", 0), 9);
        QCOMPARE(*f.queue.get(QStringLiteral("d"))->lastError, QStringLiteral("HTTP 422: bad"));
        QVERIFY(!f.queue.get(QStringLiteral("s")));

        f.notes.calls.clear();
        f.drainNow();
        QVERIFY(f.notes.calls.isEmpty());
        QCOMPARE(f.queue.get(QStringLiteral("a"))->status, OutboxOpStatus::failedDead);
        QCOMPARE(*f.queue.get(QStringLiteral("a"))->lastError, QStringLiteral("max attempts reached"));
    }

    // A feature without a handler is dead at once; a throwing handler is logged and counted
    // as a retry.
    void noHandlerAndThrowingHandler()
    {
        Fixture f;
        LogCapture logs;
        f.queue.replace(f.op(QStringLiteral("x"), 0, QStringLiteral("x")));
        f.queue.replace(f.op(QStringLiteral("t"), 1));
        f.notes.throwText = QStringLiteral("socket closed");
        f.drainNow();
        const auto x = f.queue.get(QStringLiteral("x"));
        QCOMPARE(x->status, OutboxOpStatus::failedDead);
        QCOMPARE(*x->lastError, QStringLiteral("no handler for x"));
        QCOMPARE(x->attempts, qint64(0));
        const auto t = f.queue.get(QStringLiteral("t"));
        QCOMPARE(t->status, OutboxOpStatus::pending);
        QCOMPARE(t->attempts, qint64(1));
        QCOMPARE(*t->lastError, QStringLiteral("socket closed"));
        QVERIFY(logs.contains(QStringLiteral("[outbox] handler threw for t: socket closed")));
    }

    // One drain at a time; a drain asked for meanwhile runs once afterwards and replays the
    // record queued meanwhile; each record is replayed once.
    void singleFlightWithFollowUp()
    {
        Fixture f;
        Gate gate;
        f.notes.gate = &gate;
        f.queue.replace(f.op(QStringLiteral("a")));
        f.drainNow();
        QVERIFY(f.replay.isDraining());
        f.queue.replace(f.op(QStringLiteral("b"), 1));
        f.drainNow(); // remembered, not run now
        QCOMPARE(f.replayedIds(), QStringList{"a"});
        f.notes.gate = nullptr;
        emit gate.opened();
        QTRY_VERIFY(!f.replay.isDraining());
        QCOMPARE(f.replayedIds(), (QStringList{"a", "b"}));
        QVERIFY(f.queue.pending().isEmpty());
    }

    // A create rewritten during its replay is kept and sent afterwards as an update, so the
    // newer payload is not lost; a record removed during the drain is not replayed.
    void rewriteAndRemovalDuringDrain()
    {
        Fixture f;
        f.queue.replace(f.op(QStringLiteral("a"), 0));
        f.queue.replace(f.op(QStringLiteral("gone"), 1));
        f.notes.onReplay = [&](const OutboxOp &op) {
            if (op.opId != u"a" || op.op != OutboxOpKind::create)
                return;
            OutboxOp edited = *f.queue.get(QStringLiteral("a"));
            edited.payload = Json{{"title", "v2"}};
            edited.status = OutboxOpStatus::pending;
            f.queue.replace(edited);
            f.queue.remove(QStringLiteral("gone"));
        };
        f.drainNow();
        QCOMPARE(f.replayedIds(), QStringList{"a"});
        const auto kept = f.queue.get(QStringLiteral("a"));
        QVERIFY(kept);
        QCOMPARE(kept->op, OutboxOpKind::update);
        QVERIFY(!kept->expectedUpdatedAt);
        QCOMPARE(kept->attempts, qint64(0));
        f.drainNow();
        QCOMPARE(f.notes.calls.last().op, OutboxOpKind::update);
        QCOMPARE(f.notes.calls.last().payload->value("title", ""), "v2");
        QVERIFY(f.queue.pending().isEmpty());
    }

    // A change queued by a feature drains 2 s later; retried records wait 30 s, 60 s, ...
    // at most 15 min before a timer drain; no timer drain while offline.
    void timersOnFakeClock()
    {
        Fixture f;
        f.notes.results = {OutboxReplayRetry{QStringLiteral("1")}, OutboxReplayRetry{QStringLiteral("2")},
                           OutboxReplayRetry{QStringLiteral("3")}};
        f.queue.enqueue(f.op(QStringLiteral("a")));
        f.clock.advance(1999);
        QCOMPARE(f.notes.calls.size(), 0);
        f.clock.advance(1);
        QCOMPARE(f.notes.calls.size(), 1); // attempts now 1: back-off 30 s
        f.clock.advance(29999);
        QCOMPARE(f.notes.calls.size(), 1);
        f.clock.advance(1);
        QCOMPARE(f.notes.calls.size(), 2); // attempts 2: 60 s
        f.clock.advance(59999);
        QCOMPARE(f.notes.calls.size(), 2);
        f.clock.advance(1);
        QCOMPARE(f.notes.calls.size(), 3); // attempts 3: 120 s, but offline now
        f.replay.setOnline(false);
        f.clock.advance(10 * 60 * 1000);
        QCOMPARE(f.notes.calls.size(), 3);
        QCOMPARE(OutboxReplayService::backoffMs(6), 15 * 60 * 1000);
        QCOMPARE(OutboxReplayService::backoffMs(40), 15 * 60 * 1000);

        // A trigger of its own (start-up, online edge) replays records in back-off too.
        f.replay.setOnline(true);
        f.drainNow();
        QCOMPARE(f.notes.calls.size(), 4);
    }

    // Only an offline-to-online change starts a drain; the first report is taken as online.
    void connectivityEdges()
    {
        Fixture f;
        class Source : public ConnectivitySource
        {
        public:
            void start() override {}
            void send(const QList<ConnectionKind> &k) { emit changed(k); }
        } source;
        ConnectivityWatcher watcher(f.replay, source);
        watcher.start();
        int drains = 0;
        connect(&f.replay, &OutboxReplayService::drainFinished, this, [&] { ++drains; });
        using K = ConnectionKind;
        const QList<QList<K>> reports{{K::wifi}, {}, {K::ethernet}, {K::wifi, K::ethernet},
                                      {K::vpn}, {K::wifi}};
        QList<int> drainedAt;
        for (int i = 0; i < reports.size(); ++i) {
            const int before = drains;
            source.send(reports[i]);
            if (drains > before)
                drainedAt << i + 1;
        }
        QCOMPARE(drainedAt, (QList<int>{3, 6}));
        QVERIFY(!ConnectivityWatcher::isOnline({K::bluetooth, K::other}));
        QVERIFY(ConnectivityWatcher::isOnline({K::vpn, K::mobile}));

        // The platform reading: online with an unknown medium counts as online (Ethernet);
        // disconnected is offline; Bluetooth stays offline; unknown reachability says nothing.
        using R = QNetworkInformation::Reachability;
        using M = QNetworkInformation::TransportMedium;
        const auto online = [](R r, M m) {
            const auto kinds = NetworkInformationSource::kindsFor(r, m);
            return kinds ? int(ConnectivityWatcher::isOnline(*kinds)) : -1;
        };
        QCOMPARE(online(R::Online, M::Unknown), 1);
        QCOMPARE(online(R::Online, M::WiFi), 1);
        QCOMPARE(online(R::Site, M::Cellular), 1);
        QCOMPARE(online(R::Online, M::Bluetooth), 0);
        QCOMPARE(online(R::Disconnected, M::Ethernet), 0);
        QCOMPARE(online(R::Unknown, M::Ethernet), -1);
    }
};

ORVEL_TEST(TstOutboxReplay)
#include "tst_outbox_replay.moc"
