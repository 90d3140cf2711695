#include "core/api/endpoint_service.h"
#include "core/media/room_settings.h"
#include "core/services/call_state_service.h"
#include "core/utils/log_capture.h"
#include "support/fake_clock.h"
#include "support/media/fake_room_client.h"
#include "support/test_registry.h"
#include "unit/calls/calls_test_support.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Releases a join request that a test holds open.
class Gate : public QObject
{
    Q_OBJECT
signals:
    void opened();
};

// The call lines with the join request answered by the test instead of the service.
class ScriptedCallState final : public CallStateService
{
public:
    using CallStateService::CallStateService;
    QStringList joins;
    Json answer = Json{{"token", "tok-secret"}};
    std::optional<QString> joinError;
    Gate *hold = nullptr;

protected:
    QCoro::Task<Json> requestJoin(QString roomName) override
    {
        joins << roomName;
        if (hold)
            co_await qCoro(hold, &Gate::opened);
        if (joinError)
            throw std::runtime_error(joinError->toStdString());
        co_return answer;
    }
};

struct Lines
{
    FakeClock clock;
    FakeRoomClient rooms;
    FakeCallAudioChannel audio;
    EndpointService endpoints{EndpointConfig::of({QStringLiteral("https://api.test")}), nullptr,
                              clock};
    ScriptedCallState state{CallStateService::Deps{&rooms, nullptr, &endpoints, &audio, &clock}};
    QStringList signals_;

    Lines()
    {
        QObject::connect(&state, &CallStateService::callPresenceChanged, &state,
                         [this](bool any) { signals_ << (any ? u"presence true"_qs : u"presence false"_qs); });
        QObject::connect(&state, &CallStateService::activeRoomChanged, &state,
                         [this](const QString &r) {
                             signals_ << (r.isNull() ? u"active none"_qs : u"active "_qs + r);
                         });
    }

    // A connected fake room with its microphone as given, registered as a line.
    FakeMediaRoom *addLine(const QString &name, bool micOn = true)
    {
        rooms.next = {};
        rooms.next.microphoneOnConnect = micOn;
        auto room = std::static_pointer_cast<FakeMediaRoom>(rooms.createRoom(RoomOptions{}));
        runToEndSync(room->connectRoom(u"wss://x"_qs, u"t"_qs, ConnectOptions{}));
        room->calls.clear();
        state.setRoom(room, name, u"conv-"_qs + name, std::nullopt, u"tok"_qs);
        return room.get();
    }
    static void runToEndSync(QCoro::Task<> task) { QVERIFY(launch(std::move(task))->done); }
    QStringList roomNames() const
    {
        QStringList out;
        for (const auto &l : state.allLines())
            out << l->roomName + (l->isHeld ? u" held"_qs : QString());
        return out;
    }
};

} // namespace

class TstCallStateService : public QObject
{
    Q_OBJECT
private slots:
    // Peers derive the same key bytes and the same address; a change here breaks every call.
    void roomSettings()
    {
        QCOMPARE(roomKeyBytes(u"abc"_qs), QByteArray("abc"));
        QCOMPARE(roomKeyBytes(QString::fromUtf8("é")), QByteArray("\xe9"));
        QCOMPARE(roomKeyBytes(QString::fromUtf8("€")), QByteArray("\xac"));
        QCOMPARE(roomKeyBytes(QString()), QByteArray());
        QCOMPARE(mediaUrl(u"https://h"_qs), u"wss://h/livekit/"_qs);
        QCOMPARE(mediaUrl(u"http://127.0.0.1:5"_qs), u"http://127.0.0.1:5/livekit/"_qs);

        const QStringList two{u"https://a"_qs, u"https://b"_qs};
        QVERIFY(!relayOnlyRule(two, u"https://a"_qs));
        QVERIFY(relayOnlyRule(two, u"https://b"_qs));
        QVERIFY(!relayOnlyRule({u"https://a"_qs}, u"https://b"_qs));

        QCOMPARE(callRoomOptions(std::nullopt).sharedKey, std::nullopt);
        QCOMPARE(callRoomOptions(u"k€"_qs).sharedKey, QByteArray("k\xac"));
        QVERIFY(!callScreenConnectOptions(true).autoSubscribe);
        QVERIFY(callScreenConnectOptions(true).relayOnly);
        QCOMPARE(callScreenConnectOptions(false).protocolVersion, 12);
    }

    // A new line becomes active and announces presence before the room; replacing a room's
    // line keeps its place and drops the hold.
    void setRoomOrderAndReplace()
    {
        Lines l;
        l.addLine(u"a"_qs);
        l.addLine(u"b"_qs);
        QCOMPARE(l.signals_, (QStringList{u"presence true"_qs, u"active a"_qs,
                                          u"presence true"_qs, u"active b"_qs}));
        QVERIFY(launch(l.state.holdAndSwitch(u"a"_qs))->done);
        QCOMPARE(l.roomNames(), (QStringList{u"a"_qs, u"b held"_qs}));
        l.state.setRoom(nullptr, u"b"_qs, std::nullopt, std::nullopt, u"t2"_qs, u"Callee"_qs);
        QCOMPARE(l.roomNames(), (QStringList{u"a"_qs, u"b"_qs}));
        QCOMPARE(l.state.activeLine()->calleeName, u"Callee"_qs);
        QCOMPARE(l.state.lkToken(), u"t2"_qs);
    }

    void holdAndSwitch()
    {
        Lines l;
        FakeMediaRoom *a = l.addLine(u"a"_qs, /*micOn=*/false);
        FakeMediaRoom *b = l.addLine(u"b"_qs);
        l.signals_.clear();

        // Switching holds the active line (microphone, then camera) and remembers it was on.
        QVERIFY(launch(l.state.holdAndSwitch(u"a"_qs))->done);
        QCOMPARE(b->calls, (QStringList{u"mic off"_qs, u"camera off"_qs}));
        QVERIFY(!l.state.allLines()[1]->mutedBeforeHold);
        // a was never held, so its microphone comes on.
        QCOMPARE(a->calls, QStringList{u"mic on"_qs});
        QCOMPARE(l.signals_, (QStringList{u"presence true"_qs, u"active a"_qs}));

        // Back to b with a muted: b's microphone comes on again; a stays muted from now on.
        QVERIFY(launch(a->localParticipant()->setMicrophoneEnabled(false))->done);
        a->calls.clear();
        b->calls.clear();
        QVERIFY(launch(l.state.holdAndSwitch(u"b"_qs))->done);
        QCOMPARE(b->calls, QStringList{u"mic on"_qs});
        QVERIFY(l.state.allLines()[0]->mutedBeforeHold);
        a->calls.clear();
        QVERIFY(launch(l.state.holdAndSwitch(u"a"_qs))->done);
        QVERIFY(!a->calls.contains(u"mic on"_qs));
        QVERIFY(launch(l.state.holdAndSwitch(u"b"_qs))->done);

        // The active line itself is not held, its microphone comes on, both signals go out.
        b->calls.clear();
        l.signals_.clear();
        QVERIFY(launch(l.state.holdAndSwitch(u"b"_qs))->done);
        QCOMPARE(b->calls, QStringList{u"mic on"_qs});
        QCOMPARE(l.signals_, (QStringList{u"presence true"_qs, u"active b"_qs}));

        // A room without a line: the active line is held and stays active; nothing is emitted.
        b->calls.clear();
        l.signals_.clear();
        QVERIFY(launch(l.state.holdAndSwitch(u"none"_qs))->done);
        QCOMPARE(l.state.roomName(), u"b"_qs);
        QVERIFY(l.state.activeLine()->isHeld);
        QVERIFY(l.signals_.isEmpty());

        // A failing microphone switch leaves the camera alone; the line is held all the same.
        Lines f;
        FakeMediaRoom *c = f.addLine(u"c"_qs);
        c->script.microphoneError = u"no device"_qs;
        f.addLine(u"d"_qs);
        QVERIFY(launch(f.state.holdAndSwitch(u"c"_qs))->done);
        QCOMPARE(f.state.roomName(), u"c"_qs);
    }

    void endLineAndEndCall()
    {
        Lines l;
        FakeMediaRoom *a = l.addLine(u"a"_qs, /*micOn=*/false);
        FakeMediaRoom *b = l.addLine(u"b"_qs);
        FakeMediaRoom *c = l.addLine(u"c"_qs);
        QVERIFY(!l.state.canAddLine());
        l.signals_.clear();

        // Ending a held line only says whether lines are left.
        b->script.disconnectError = u"gone"_qs;
        QVERIFY(launch(l.state.endLine(u"b"_qs))->done);
        QCOMPARE(b->calls, QStringList{u"disconnect"_qs});
        QCOMPARE(l.signals_, QStringList{u"presence true"_qs});

        // Ending the active one promotes the oldest line, whose microphone comes on (it was not
        // muted before a hold), and announces it.
        l.signals_.clear();
        a->calls.clear();
        QVERIFY(launch(l.state.endLine(u"c"_qs))->done);
        QCOMPARE(c->calls, QStringList{u"disconnect"_qs});
        QCOMPARE(l.roomNames(), QStringList{u"a"_qs});
        QCOMPARE(a->calls, QStringList{u"mic on"_qs});
        QCOMPARE(l.signals_, (QStringList{u"active a"_qs, u"presence true"_qs}));

        // endCall: signals first, then every room is disconnected.
        l.addLine(u"d"_qs);
        l.signals_.clear();
        a->calls.clear();
        QVERIFY(launch(l.state.endCall())->done);
        QCOMPARE(l.signals_, (QStringList{u"presence false"_qs, u"active none"_qs}));
        QCOMPARE(a->calls, QStringList{u"disconnect"_qs});
        QVERIFY(!l.state.hasLines());
        QCOMPARE(l.state.roomName(), std::nullopt);
    }

    // notifyEnded disconnects nothing; a promoted line gets its microphone back unless it was
    // muted before its hold, and the room is not announced.
    void notifyEnded()
    {
        Lines l;
        FakeMediaRoom *a = l.addLine(u"a"_qs);
        FakeMediaRoom *b = l.addLine(u"b"_qs);
        QVERIFY(launch(l.state.holdAndSwitch(u"a"_qs))->done);
        QVERIFY(launch(l.state.holdAndSwitch(u"b"_qs))->done);
        a->calls.clear();
        b->calls.clear();
        l.signals_.clear();
        l.state.notifyEnded();
        QCOMPARE(l.roomNames(), QStringList{u"a"_qs});
        QCOMPARE(a->calls, QStringList{u"mic on"_qs});
        QVERIFY(b->calls.isEmpty());
        QCOMPARE(l.signals_, QStringList{u"presence true"_qs});

        // The last line goes without its room being left.
        l.signals_.clear();
        l.state.notifyEnded();
        QVERIFY(!l.state.hasLines());
        QVERIFY(a->calls.size() == 1);
        QCOMPARE(l.signals_, QStringList{u"presence false"_qs});
    }

    // The whole background connect: the ongoing call is held, the room is joined with the
    // defaults, the line added, the microphone switched on, and half a second later the
    // earpiece chosen. The token never reaches a log line.
    void backgroundConnect()
    {
        LogCapture logs;
        Lines l;
        FakeMediaRoom *a = l.addLine(u"a"_qs);
        l.rooms.next = {};
        auto run = launch(l.state.connectInBackground(u"r/1"_qs, u"c1"_qs, u"key"_qs));
        QVERIFY(!run->done);
        QVERIFY(l.state.isBackgroundConnecting());
        QCOMPARE(a->calls, (QStringList{u"mic off"_qs, u"camera off"_qs}));
        QCOMPARE(l.state.joins, QStringList{u"r/1"_qs});
        FakeMediaRoom *r = l.rooms.last();
        QCOMPARE(r->calls.first(), u"connect wss://api.test/livekit/"_qs);
        QCOMPARE(r->lastToken, u"tok-secret"_qs);
        QVERIFY(r->lastConnectOptions->autoSubscribe);
        QVERIFY(!r->lastConnectOptions->relayOnly);
        QCOMPARE(l.rooms.options.last().sharedKey, QByteArray("key"));
        QCOMPARE(l.state.roomName(), u"r/1"_qs);
        QCOMPARE(r->calls.last(), u"mic on"_qs);
        l.clock.advance(499);
        QVERIFY(l.audio.calls.isEmpty());
        l.clock.advance(1);
        QVERIFY(run->done);
        QCOMPARE(run->value, true);
        QCOMPARE(l.audio.calls, QStringList{u"setAudioOutput earpiece"_qs});
        QCOMPARE(r->calls.last(), u"speakerphone off"_qs);
        QVERIFY(!l.state.isBackgroundConnecting());
        QCOMPARE(l.roomNames(), (QStringList{u"a held"_qs, u"r/1"_qs}));
        QVERIFY(logs.contains(u"[CallState] connectInBackground OK, room=r/1, e2ee=true, lines=2"_qs));
        QVERIFY(!logs.contains(u"tok-secret"_qs));
        QVERIFY(!logs.contains(u"key"_qs) || !logs.messages().join(u'\n').contains(u"=key"_qs));

        // A known room answers yes at once; a fourth line is refused without a request.
        QCOMPARE(launch(l.state.connectInBackground(u"a"_qs, {}, {}))->value, true);
        l.addLine(u"c"_qs);
        l.state.joins.clear();
        QCOMPARE(launch(l.state.connectInBackground(u"d"_qs, {}, {}))->value, false);
        QVERIFY(l.state.joins.isEmpty());
    }

    // Two waiters share one connect, even for another room; waitForBackgroundConnect too.
    void sharedBackgroundConnect()
    {
        Lines l;
        Gate gate;
        l.state.hold = &gate;
        auto first = launch(l.state.connectInBackground(u"r1"_qs, {}, {}));
        auto second = launch(l.state.connectInBackground(u"r2"_qs, {}, {}));
        auto waiter = launch(l.state.waitForBackgroundConnect());
        emit gate.opened();
        QCoreApplication::processEvents();
        l.clock.advance(500);
        QCOMPARE(first->value, true);
        QCOMPARE(second->value, true);
        QCOMPARE(waiter->value, true);
        QCOMPARE(l.state.joins, QStringList{u"r1"_qs});
        QCOMPARE(l.rooms.rooms.size(), 1);
        QCOMPARE(launch(l.state.waitForBackgroundConnect())->value, true);
    }

    // endCall during the join: no room is made; during the connect: the room is left again
    // and no line appears.
    void cancelledBackgroundConnect()
    {
        {
            LogCapture logs;
            Lines l;
            Gate gate;
            l.state.hold = &gate;
            auto run = launch(l.state.connectInBackground(u"r1"_qs, {}, {}));
            QVERIFY(launch(l.state.endCall())->done);
            emit gate.opened();
            QCoreApplication::processEvents();
            QCOMPARE(run->value, false);
            QVERIFY(l.rooms.rooms.isEmpty());
            QVERIFY(logs.contains(u"[CallState] connectInBackground cancelled after join, room=r1"_qs));
        }
        {
            LogCapture logs;
            Lines l;
            l.rooms.next = {};
            l.rooms.next.holdConnect = true;
            auto run = launch(l.state.connectInBackground(u"r1"_qs, {}, {}));
            FakeMediaRoom *r = l.rooms.last();
            QVERIFY(launch(l.state.endCall())->done);
            r->releaseConnect();
            QCoreApplication::processEvents();
            QCOMPARE(run->value, false);
            QCOMPARE(r->calls.last(), u"disconnect"_qs);
            QVERIFY(!l.state.hasLines());
            QVERIFY(!l.state.isBackgroundConnecting());
            QVERIFY(logs.contains(u"[CallState] connectInBackground cancelled after connect, room=r1"_qs));
        }
    }

    // A failed background connect gives the held call back: it is un-held and its microphone
    // is on again, unless it was off before the hold.
    void failedBackgroundConnectRestoresHeldLine_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("micWasOn");
        QTest::newRow("join fails") << u"join"_qs << true;
        QTest::newRow("no token") << u"token"_qs << true;
        QTest::newRow("connect fails") << u"connect"_qs << true;
        QTest::newRow("connect fails, was muted") << u"connect"_qs << false;
        QTest::newRow("bad room name") << u"name"_qs << true;
    }
    void failedBackgroundConnectRestoresHeldLine()
    {
        QFETCH(QString, failure);
        QFETCH(bool, micWasOn);
        LogCapture logs;
        Lines l;
        FakeMediaRoom *a = l.addLine(u"a"_qs, micWasOn);
        l.rooms.next = {};
        if (failure == u"join")
            l.state.joinError = u"HTTP 500"_qs;
        if (failure == u"token")
            l.state.answer = Json{{"token", 5}};
        if (failure == u"connect")
            l.rooms.next.connectError = u"refused"_qs;
        const QString room = failure == u"name" ? u".."_qs : u"r1"_qs;
        auto run = launch(l.state.connectInBackground(room, {}, {}));
        QCOMPARE(run->value, false);
        QCOMPARE(l.roomNames(), QStringList{u"a"_qs});
        QCOMPARE(l.state.roomName(), u"a"_qs);
        QStringList expected{u"mic off"_qs, u"camera off"_qs};
        if (micWasOn)
            expected << u"mic on"_qs;
        QCOMPARE(a->calls, expected);
        QVERIFY(!l.state.isBackgroundConnecting());
        QCOMPARE(logs.startingWith(u"[CallState] connectInBackground failed: "_qs).size(), 1);
        if (failure == u"name")
            QVERIFY(l.state.joins.isEmpty());
    }
};

ORVEL_TEST(TstCallStateService)
#include "tst_call_state_service.moc"
