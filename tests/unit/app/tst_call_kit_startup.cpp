/*
 * Runs the start-up handling of calls over fakes. A check reads the active calls, stores a route
 * for the first usable one and may connect in the background. The route is pushed later, once the
 * lifecycle reports the foreground or the polls run out. Polling follows the fake clock, so a test
 * moves it by exact milliseconds, while the check itself is awaited on the real event loop. A
 * call's encryption key travels in the extra map, and the tests hold it out of the location and
 * the log.
 */
#include "app/call_kit_startup.h"
#include "core/notifications/notification_service.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/platform/adapters/call_kit.h"
#include "core/services/call_state_service.h"
#include "core/utils/log_capture.h"
#include "features/voice/data/room_chat_api.h"
#include "features/voice/data/video_effects_service.h"
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include "support/fake_clock.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// A call kit that reports the calls a test gives it.
class FakeCallKit final : public CallKitPlatform
{
    Q_OBJECT
public:
    QList<QVariantMap> calls;
    bool fail = false;
    QCoro::Task<QList<QVariantMap>> activeCalls() override
    {
        // The throw happens inside a coroutine, so the exception reaches the caller when it awaits
        // the task, not at the call itself.
        if (fail)
            throw std::runtime_error("call kit gone");
        co_return calls;
    }
    QCoro::Task<> endAllCalls() override { co_return; }
    void send(const CallKitEvent &e) { emit callKitEvent(e); }
};

// Replaces only the background connect. The rest of the base class stays real, which the
// answered-elsewhere case relies on.
class RecordingCallState final : public CallStateService
{
public:
    QStringList connected;
    QCoro::Task<bool> connectInBackground(QString room, QString conversation,
                                          std::optional<QString> key) override
    {
        // One string per connect keeps the table short. A dash marks a missing key, so "r1||-"
        // means room r1, an empty conversation and no key.
        connected << room + u'|' + conversation + u'|' + key.value_or(QStringLiteral("-"));
        co_return true;
    }
};

QVariantMap call(const QVariantMap &extra)
{
    return {{QStringLiteral("extra"), extra}};
}

struct Pushed
{
    QString location;
    QVariantMap extra;
};

// The start-up side of the call kit over fakes, with a registry that is ready or not.
struct Harness
{
    // The fakes are declared before startup because it is built with references to them; members
    // are initialised in this order and destroyed in reverse.
    FakeCallKit callKit;
    RecordingCallState callState;
    // Starts outside the foreground, so a route stays pending until a test changes the state or
    // lets the polls run out.
    ManualLifecycleSource lifecycle{AppLifecycleState::Detached};
    FakeClock clock;
    // Read through a lambda when asked, so a test can still change it after the harness is built.
    bool httpReady = true;
    QList<Pushed> pushed;
    CallKitStartup startup{callKit,
                           [this]() -> CallStateService & { return callState; },
                           lifecycle,
                           clock,
                           [this] { return httpReady; },
                           [this](const QString &l, const QVariantMap &e) {
                               pushed << Pushed{l, e};
                           }};

    void check()
    {
        bool done = false;
        auto run = [](CallKitStartup &s, bool *d) -> QCoro::Task<> {
            co_await s.checkInitialCall();
            *d = true;
        };
        // The returned task is dropped on purpose: a QCoro coroutine starts at once and goes on
        // without its task object, and the flag tells when it has ended.
        run(startup, &done);
        QVERIFY(QTest::qWaitFor([&] { return done; }, 2000));
    }
};

} // namespace

class TstCallKitStartup : public QObject
{
    Q_OBJECT
private slots:
    // The wrong route for a call accepted before start: a group call without an id opened,
    // values that break out of their query item, the key written into a logged location, or
    // a background connect for group calls.
    void initialCall_data()
    {
        QTest::addColumn<QList<QVariantMap>>("calls");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<QStringList>("connected");
        using M = QVariantMap;
        QTest::newRow("none") << QList<QVariantMap>{} << QString() << M() << QStringList();
        QTest::newRow("no room name") << QList<QVariantMap>{call(M{{"conversationId", "c1"}})}
                                      << QString() << M() << QStringList();
        // Nothing follows the prefix, so there is no group id to open.
        QTest::newRow("group- alone") << QList<QVariantMap>{call(M{{"roomName", "group-"}})}
                                      << QString() << M() << QStringList();
        // The prefix is cut off and the rest is encoded as a path segment: "group-g 1" gives
        // "g%201". No connect is expected for a group call.
        QTest::newRow("group call") << QList<QVariantMap>{call(M{{"roomName", "group-g 1"}})}
                                    << "/group-call/g%201" << M() << QStringList();
        // An unusable call must not end the search: the empty name and the bare prefix are passed
        // over, and the third call supplies both the route and the connect.
        QTest::newRow("skips to the next usable call")
            << QList<QVariantMap>{call(M{{"roomName", ""}}), call(M{{"roomName", "group-"}}),
                                  call(M{{"roomName", "r2"}, {"conversationId", "c2"}})}
            << "/dashboard/voice?room=r2&convId=c2&incoming=1" << M() << QStringList{"r2|c2|-"};
        QTest::newRow("room, no key")
            << QList<QVariantMap>{call(M{{"roomName", "r1"}, {"conversationId", "c1"}})}
            << "/dashboard/voice?room=r1&convId=c1&incoming=1" << M() << QStringList{"r1|c1|-"};
        QTest::newRow("room without conversation")
            << QList<QVariantMap>{call(M{{"roomName", "r1"}})}
            << "/dashboard/voice?room=r1&convId=&incoming=1" << M() << QStringList{"r1||-"};
        // The room is encoded for the query, while the key goes unencoded into the extra map and
        // the connect, since neither is part of an address.
        QTest::newRow("key only in the extra value")
            << QList<QVariantMap>{call(
                   M{{"roomName", "my room"}, {"conversationId", "c1"}, {"e2eeKey", "k e&y=1"}})}
            << "/dashboard/voice?room=my%20room&convId=c1&incoming=1" << M{{"e2ee", "k e&y=1"}}
            << QStringList{"my room|c1|k e&y=1"};
        // With "&" and "=" encoded as %26 and %3D the whole name stays one value and cannot
        // override incoming=1. The connect still gets the name as it was.
        QTest::newRow("a room that tries to add parameters")
            << QList<QVariantMap>{call(M{{"roomName", "x&incoming=0&room=R"}})}
            << "/dashboard/voice?room=x%26incoming%3D0%26room%3DR&convId=&incoming=1" << M()
            << QStringList{"x&incoming=0&room=R||-"};
    }
    void initialCall()
    {
        QFETCH(QList<QVariantMap>, calls);
        QFETCH(QString, route);
        QFETCH(QVariantMap, extra);
        QFETCH(QStringList, connected);
        Harness h;
        h.callKit.calls = calls;
        LogCapture log;
        h.check();
        // An empty route in the table stands for no pending route at all.
        if (route.isEmpty()) {
            QVERIFY(!h.startup.pendingCallRoute());
        } else {
            QVERIFY(h.startup.pendingCallRoute());
            QCOMPARE(h.startup.pendingCallRoute()->location, route);
            QCOMPARE(h.startup.pendingCallRoute()->extra, extra);
        }
        // Retries for a while, because the background connect may be recorded after the check has
        // returned.
        QTRY_COMPARE(h.callState.connected, connected);
        if (extra.contains(QStringLiteral("e2ee")))
            QVERIFY(!log.contains(extra.value(QStringLiteral("e2ee")).toString()));
        if (calls.isEmpty())
            QVERIFY(log.startingWith(QStringLiteral("[CallKit]")).isEmpty());
    }

    // A call opened while the window is still in the background, opened twice, or never
    // opened when the application does not come to the foreground.
    void navigationWaitsForTheForeground()
    {
        Harness h;
        h.callKit.calls = {call({{"roomName", "r1"}, {"conversationId", "c1"}})};
        h.check();
        // Ten polls of 300 ms pass here, well short of the thirty that force a push.
        h.clock.advance(3000);
        QVERIFY(h.pushed.isEmpty());
        h.lifecycle.setState(AppLifecycleState::Resumed);
        h.clock.advance(300); // the next poll sees the foreground
        QVERIFY(h.pushed.isEmpty());
        // The push comes 200 ms after the poll that saw the foreground, not with it.
        h.clock.advance(200);
        QCOMPARE(h.pushed.size(), 1);
        QCOMPARE(h.pushed[0].location, u"/dashboard/voice?room=r1&convId=c1&incoming=1");
        QVERIFY(!h.startup.pendingCallRoute());
        // Long enough for more than thirty further polls, so a timer left running would push a
        // second time.
        h.clock.advance(10000);
        QCOMPARE(h.pushed.size(), 1);
    }

    // A background that never ends leaving the call unopened, or the forcing and polling
    // lines logged at the wrong attempts.
    void pushForcedAfterThirtyPolls()
    {
        Harness h;
        h.lifecycle.setState(AppLifecycleState::Hidden);
        h.callKit.calls = {call({{"roomName", "r1"}, {"e2eeKey", "secret-key"}})};
        LogCapture log;
        h.check();
        // Stops at 8999 ms, one short of the thirtieth poll at 9000.
        h.clock.advance(30 * 300 - 1);
        QVERIFY(h.pushed.isEmpty());
        // Reaches 9199 ms: the thirtieth poll has run, but its 200 ms pause lacks one millisecond.
        // The next advance completes it at 9200.
        h.clock.advance(1 + 199);
        QVERIFY(h.pushed.isEmpty());
        h.clock.advance(1);
        QCOMPARE(h.pushed.size(), 1);
        QCOMPARE(h.pushed[0].extra.value(QStringLiteral("e2ee")).toString(), u"secret-key");
        // One line per ten polls, so at 3000, 6000 and 9000 ms.
        QCOMPARE(
            log.startingWith(QStringLiteral("[CallKit] _navigateWhenResumed: still polling")),
            (QStringList{
                "[CallKit] _navigateWhenResumed: still polling (attempt=10, lifecycle=hidden)",
                "[CallKit] _navigateWhenResumed: still polling (attempt=20, lifecycle=hidden)",
                "[CallKit] _navigateWhenResumed: still polling (attempt=30, lifecycle=hidden)"}));
        QCOMPARE(log.startingWith(QStringLiteral("[CallKit] _navigateWhenResumed: forcing")),
                 QStringList{"[CallKit] _navigateWhenResumed: forcing push after 30 attempts "
                             "(lifecycle=hidden, never reached resumed)"});
        // The location may be logged because the key is not in it; the next check confirms that.
        QVERIFY(log.contains(QStringLiteral("[CallKit] _navigateWhenResumed: pushing "
                                            "/dashboard/voice?room=r1&convId=&incoming=1")));
        QVERIFY(!log.contains(QStringLiteral("secret-key")));
    }

    // A background connect before the registry is filled, for a call answered on another
    // device, or a failing call kit escaping the check.
    void backgroundConnectGuards()
    {
        {
            Harness h;
            h.httpReady = false;
            h.callKit.calls = {call({{"roomName", "r1"}})};
            LogCapture log;
            h.check();
            QVERIFY(log.contains(
                QStringLiteral("[CallKit] DI not ready, skipping background connect")));
            QVERIFY(h.callState.connected.isEmpty());
            QVERIFY(h.startup.pendingCallRoute()); // the route is still opened later
        }
        {
            Harness h;
            // Must come before the check, which compares the call's room name with the one marked
            // here.
            h.callState.markAnsweredElsewhere(QStringLiteral("r1"));
            h.callKit.calls = {call({{"roomName", "r1"}})};
            LogCapture log;
            h.check();
            QVERIFY(log.contains(
                QStringLiteral("[CallKit] background connect SKIPPED: r1 answered elsewhere")));
            QVERIFY(h.callState.connected.isEmpty());
        }
        {
            Harness h;
            h.callKit.fail = true;
            LogCapture log;
            // Returning from this proves the exception was caught inside, since an escaped one
            // would leave the done flag unset and time out.
            h.check();
            QVERIFY(log.contains(
                QStringLiteral("[CallKit] _checkInitialCallKitCall error: call kit gone")));
        }
    }

    // Call-kit events lost on their way to the call screens.
    void eventsArePublished()
    {
        Harness h;
        h.startup.setupListener();
        // The spy watches the stream shared through NotificationService, not the fake's own
        // signal, and is attached before sending because a signal is not replayed.
        QSignalSpy published(&NotificationService::callEvents(), &CallEventStream::callKitEvent);
        LogCapture log;
        h.callKit.send(CallKitEvent{QStringLiteral("actionCallAccept"), {}});
        QCOMPARE(published.count(), 1);
        QVERIFY(log.contains(QStringLiteral("[CallKit] event: actionCallAccept")));
    }
};

ORVEL_TEST(TstCallKitStartup)
#include "tst_call_kit_startup.moc"
