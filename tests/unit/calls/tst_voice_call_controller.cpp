#include "core/utils/wakeup.h"
#include "core/api/endpoint_service.h"
#include "core/media/room_settings.h"
#include "core/services/call_state_service.h"
#include "core/utils/log_capture.h"
#include "features/voice/presentation/call_line_endings.h"
#include "features/voice/presentation/voice_call_controller.h"
#include "support/fake_clock.h"
#include "support/media/fake_room_client.h"
#include "support/test_registry.h"
#include "unit/calls/calls_test_support.h"

#include <QSignalSpy>
#include <QTest>

#include "support/json_metatype.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// The realtime connection: what the screen sent, and how many rooms existed at each send.
class FakeRealtime final : public CallRealtime
{
    Q_OBJECT
public:
    QStringList sent;
    QList<int> roomsAtSend;
    FakeRoomClient *rooms = nullptr;
    void sendCallInvite(const QString &c, const QString &r) override { note(u"call_invite "_qs + c + u' ' + r); }
    void sendCallAnswered(const QString &c, const QString &r) override { note(u"call_answered "_qs + c + u' ' + r); }
    void sendCallEnded(const QString &c, const QString &r) override { note(u"call_ended "_qs + c + u' ' + r); }
    void sendParticipantInvite(const QString &c, const QString &r, const QString &who) override
    {
        note(u"call_invite "_qs + c + u' ' + r + u" inviteeId="_qs + who);
    }
    void acceptAiTwinOffer(const QString &r) override { note(u"call_ai_twin_accepted "_qs + r); }
    void declineAiTwinOffer(const QString &r) override { note(u"call_ai_twin_declined "_qs + r); }
    void offer(const Json &payload) { emit aiTwinOffer(payload); }
    void ended(const QString &room) { emit callEnded(room); }
    void twinJoined(const QString &room) { emit aiTwinJoined(Json{{"roomName", toStd(room)}}); }

private:
    void note(const QString &line)
    {
        sent << line;
        roomsAtSend << int(rooms ? rooms->rooms.size() : 0);
    }
};

// Every play and stop with the fake time it happened at (ms since the test began).
class FakeTones final : public CallTonePlayer
{
public:
    explicit FakeTones(FakeClock &clock) : m_clock(clock), m_t0(clock.nowMs()) {}
    QStringList log;
    void play(double volume) override
    {
        log << QStringLiteral("%1 play %2").arg(m_clock.nowMs() - m_t0).arg(volume);
    }
    void stop() override { log << QStringLiteral("%1 stop").arg(m_clock.nowMs() - m_t0); }
    int plays(double volume) const
    {
        return int(log.filter(QStringLiteral(" play %1").arg(volume)).size());
    }

private:
    FakeClock &m_clock;
    qint64 m_t0;
};

class FakeWake final : public ScreenWakeLock
{
public:
    int held = 0;
    void acquire() override { ++held; }
    void release() override { --held; }
};

// An audio channel whose mix switch-off takes its time on the fake clock.
class SlowAudio final : public CallAudioChannel
{
    Q_OBJECT
public:
    explicit SlowAudio(FakeClock &clock) : m_clock(clock) {}
    qint64 unmixMs = 0;

protected:
    QCoro::Task<QVariant> invoke(QString method, QVariant) override
    {
        if (method == u"disableCallAudioMix" && unmixMs > 0)
            co_await m_clock.sleep(unmixMs);
        co_return QVariant();
    }

private:
    FakeClock &m_clock;
};

// The service's answers: a table by "METHOD path", failures by the same key.
struct FakeHttp
{
    QStringList requests;
    QHash<QString, Json> answers;
    QHash<QString, QString> failures;

    QCoro::Task<Json> request(QString method, QString path, std::optional<Json> body)
    {
        const QString key = method + u' ' + path;
        requests << (body ? key + u' ' + dumpJson(*body) : key);
        if (failures.contains(key))
            throw std::runtime_error(failures.value(key).toStdString());
        if (answers.contains(key))
            co_return answers.value(key);
        if (method == u"POST" && path == u"/voice/rooms")
            co_return Json{{"token", "t-new"}, {"roomName", "r-new"}};
        if (method == u"POST" && path.endsWith(u"/join"))
            co_return Json{{"token", "t-join"}};
        co_return Json::object();
    }
    int count(const QString &prefix) const { return int(requests.filter(prefix).size()); }
    // Everything but the avatar and profile reads.
    QStringList service() const
    {
        QStringList out;
        for (const QString &r : requests)
            if (!r.startsWith(u"GET "))
                out << r;
        return out;
    }
};

class CallStateWithSlowJoin final : public CallStateService
{
public:
    using CallStateService::CallStateService;
    FakeClock *clock = nullptr;
    qint64 joinMs = 0;

protected:
    QCoro::Task<Json> requestJoin(QString) override
    {
        co_await clock->sleep(joinMs);
        co_return Json{{"token", "t-bg"}};
    }
};

class Dialogs final : public CallJoinDialogs
{
public:
    std::optional<QString> password;
    std::optional<QString> guest;
    QCoro::Task<std::optional<QString>> joinRoom(std::optional<Json>) override { co_return password; }
    QCoro::Task<std::optional<QString>> guestName() override { co_return guest; }
};

// One call screen over fakes, with the process-wide call lines it shares.
struct Screen
{
    FakeClock clock;
    FakeRoomClient rooms;
    FakeCallAudioChannel audio;
    EndpointService endpoints{EndpointConfig::of({u"https://api.test"_qs}), nullptr, clock};
    CallStateWithSlowJoin calls{CallStateService::Deps{&rooms, nullptr, &endpoints, &audio, &clock}};
    FakeRealtime realtime;
    FakeTones tones{clock};
    FakeWake wake;
    FakeHttp http;
    Dialogs dialogs;
    QStringList navigation;
    std::optional<QString> profileName;
    // Screen texts as "key:argument"; none: the key alone.
    bool texts = false;
    QStringList notices;
    QStringList copied;
    bool holdSearches = false;
    // Each user search: its query and the answer, held until released when `holdSearches`.
    QList<QPair<QString, std::shared_ptr<Wakeup>>> searches;
    QHash<QString, Json> searchAnswers;
    CallAudioChannel *audioChannel = &audio;
    // The screen shown: navigating away takes it off the screen, as the router does.
    QPointer<VoiceCallController> current;

    Screen()
    {
        calls.clock = &clock;
        realtime.rooms = &rooms;
    }

    std::unique_ptr<VoiceCallController> open(const QVariantMap &arguments)
    {
        VoiceCallController::Deps d;
        d.calls = &calls;
        d.rooms = &rooms;
        d.audio = audioChannel;
        d.realtime = &realtime;
        d.tones = &tones;
        d.wakeLock = &wake;
        d.clock = &clock;
        d.post = [this](QString p, Json b) { return http.request(u"POST"_qs, p, b); };
        d.get = [this](QString p) { return http.request(u"GET"_qs, p, std::nullopt); };
        d.plainGet = [this](QString p) { return http.request(u"PLAIN-GET"_qs, p, std::nullopt); };
        d.plainPost = [this](QString p, Json b) { return http.request(u"PLAIN-POST"_qs, p, b); };
        d.mediaBaseUrl = [] { return u"https://media.test"_qs; };
        d.apiCandidates = [] { return QStringList{u"https://api.test"_qs}; };
        d.ownUserId = [] { return std::optional<QString>(u"me"_qs); };
        d.ownProfileName = [this] { return profileName; };
        if (texts)
            d.text = [](const QString &key, const QString &arg) {
                return arg.isEmpty() ? key : key + u':' + arg;
            };
        d.navigation.canGoBack = [] { return true; };
        d.navigation.goBack = [this] {
            navigation << u"back"_qs;
            if (current)
                current->dispose();
        };
        d.navigation.go = [this](const QString &l) {
            navigation << u"go "_qs + l;
            if (current)
                current->dispose();
        };
        d.navigation.replace = [this](const QString &l) { navigation << u"replace "_qs + l; };
        d.joinDialogs = &dialogs;
        d.primaryBase = [] { return u"https://primary.test"_qs; };
        d.copyText = [this](const QString &t) { copied << t; };
        d.searchUsers = [this](QString q) -> QCoro::Task<Json> {
            auto gate = std::make_shared<Wakeup>();
            searches.append({q, gate});
            if (holdSearches)
                co_await gate->next();
            co_return searchAnswers.value(q, Json::array());
        };
        auto c = std::make_unique<VoiceCallController>(std::move(d),
                                                       VoiceCallRoute::fromArguments(arguments));
        current = c.get();
        QObject::connect(c.get(), &VoiceCallController::notice, c.get(),
                         [this](const QString &text) { notices << text; });
        c->start();
        return c;
    }

    // A line connected outside any screen (another screen's, or the background's).
    std::shared_ptr<FakeMediaRoom> line(const QString &room, std::optional<QString> conv,
                                        std::optional<QString> key = std::nullopt)
    {
        auto made = std::static_pointer_cast<FakeMediaRoom>(rooms.createRoom(callRoomOptions(key)));
        ConnectOptions options;
        options.autoSubscribe = false;
        runTask(made->connectRoom(u"wss://media.test/livekit/"_qs, u"t"_qs, options));
        calls.setRoom(made, room, conv, key, u"t-"_qs + room);
        return made;
    }
    static void runTask(QCoro::Task<> task) { launch(std::move(task)); }

    FakeMediaRoom *room(int i = -1) const
    {
        return rooms.rooms.isEmpty() ? nullptr
                                     : rooms.rooms.at(i < 0 ? rooms.rooms.size() + i : i).get();
    }
};

QVariantMap args(std::initializer_list<std::pair<const char *, QVariant>> list)
{
    QVariantMap m;
    for (const auto &[k, v] : list)
        m.insert(QString::fromLatin1(k), v);
    return m;
}

using Track = FakeMediaRoom::Track;

// The user's own tile of the avatars view.
QVariantMap ownTile(const VoiceCallController &screen)
{
    for (const QVariant &p : screen.view()->participants())
        if (p.toMap().value(u"isLocal"_qs).toBool())
            return p.toMap();
    return {};
}

} // namespace

// The call screen's rules without a window: start-up, connect, room events, reconnect, lines
// and hang-up, over fake rooms, a fake service, a fake realtime connection and a fake clock.
class TstVoiceCallController : public QObject
{
    Q_OBJECT

private slots:
    // A screen for a conversation that already has a line goes to that line's screen, which
    // takes the line over without redirecting again and without asking the service.
    void redirectsToTheConversationsLineOnce()
    {
        Screen s;
        s.line(u"rA"_qs, u"c1"_qs);
        auto first = s.open(args({{"convId", u"c1"_qs}, {"outgoing", true}}));
        QCOMPARE(s.navigation, QStringList{u"replace /dashboard/voice?room=rA&convId=c1"_qs});
        first.reset();
        s.navigation.clear();
        auto second = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}}));
        QCOMPARE(s.navigation, QStringList());
        QCOMPARE(second->roomName(), u"rA"_qs);
        QVERIFY(!second->connecting());
        QCOMPARE(s.http.requests, QStringList());
        QCOMPARE(s.wake.held, 1);
    }

    // A background connect is waited for at most 5 s: done in time, its line is taken over;
    // later, the screen connects by itself.
    void waitsForABackgroundConnectAtMostFiveSeconds_data()
    {
        QTest::addColumn<qint64>("joinMs");
        QTest::addColumn<bool>("takenOver");
        QTest::newRow("done after 3 s") << qint64(3000) << true;
        QTest::newRow("still running at 5 s") << qint64(9000) << false;
    }
    void waitsForABackgroundConnectAtMostFiveSeconds()
    {
        QFETCH(qint64, joinMs);
        QFETCH(bool, takenOver);
        Screen s;
        s.calls.joinMs = joinMs;
        auto running = launch(s.calls.connectInBackground(u"rB"_qs, u"c9"_qs, std::nullopt));
        auto screen = s.open(args({{"room", u"rOther"_qs}}));
        s.clock.advance(4999);
        QCOMPARE(s.http.service(), QStringList());
        QCOMPARE(screen->settingUp(), !takenOver);
        s.clock.advance(600);
        if (takenOver) {
            QCOMPARE(screen->roomName(), u"rB"_qs);
            QCOMPARE(s.http.service(), QStringList());
        } else {
            QCOMPARE(s.http.service(), QStringList{u"POST /voice/rooms/rOther/join {}"_qs});
            QCOMPARE(screen->roomName(), u"rOther"_qs);
        }
        s.clock.advance(10000);
        QVERIFY(running->done);
    }

    // Taking an incoming line over subscribes what the room offers unsubscribed and tells the
    // caller once per room, however many screens show it.
    void takeOverSubscribesAndAnswersOncePerRoom()
    {
        Screen s;
        auto room = s.line(u"rA"_qs, u"c1"_qs);
        room->addParticipant(u"u2"_qs, u"Bob"_qs,
                             {Track{u"a2"_qs}, Track{u"v2"_qs, TrackKind::Video, TrackSource::Camera}});
        const QVariantMap route = args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}, {"incoming", true}});
        auto first = s.open(route);
        QVERIFY(room->calls.contains(u"subscribe a2"_qs));
        QVERIFY(room->calls.contains(u"subscribe v2"_qs));
        QCOMPARE(first->participantNames(), QStringList{u"Bob"_qs});
        // The answer follows the audio restore after the system call screen (about 5 s).
        QVERIFY(s.realtime.sent.isEmpty());
        s.clock.advance(5000);
        QCOMPARE(s.realtime.sent, QStringList{u"call_answered c1 rA"_qs});
        first.reset();
        auto second = s.open(route);
        s.clock.advance(5000);
        QCOMPARE(s.realtime.sent.size(), 1);
        QVERIFY(!second->settingUp());
    }

    // The room name: the answer's, else the route's, else "room-" and the time in ms.
    void roomNameFallbacks_data()
    {
        QTest::addColumn<QVariantMap>("route");
        QTest::addColumn<Json>("answer");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("roomName");
        QTest::newRow("join keeps the route's room")
            << args({{"room", u"r 1/x"_qs}}) << Json{{"token", "t"}}
            << u"POST /voice/rooms/r%201%2Fx/join"_qs << u"r 1/x"_qs;
        QTest::newRow("create without a name")
            << QVariantMap() << Json{{"token", "t"}} << u"POST /voice/rooms"_qs
            << u"room-1767607200000"_qs;
        QTest::newRow("the answer's name wins")
            << args({{"room", u"r1"_qs}}) << Json{{"token", "t"}, {"roomName", "r2"}}
            << u"POST /voice/rooms/r1/join"_qs << u"r2"_qs;
    }
    void roomNameFallbacks()
    {
        QFETCH(QVariantMap, route);
        QFETCH(Json, answer);
        QFETCH(QString, request);
        QFETCH(QString, roomName);
        Screen s;
        s.http.answers.insert(request, answer);
        auto screen = s.open(route);
        QCOMPARE(s.http.service().value(0).section(u' ', 0, 1), request);
        QCOMPARE(screen->roomName(), roomName);
        QCOMPARE(s.calls.roomName(), roomName);
        QCOMPARE(s.room()->lastToken, u"t"_qs);
        QCOMPARE(s.room()->calls.value(0), u"connect wss://media.test/livekit/"_qs);
        QVERIFY(!s.room()->lastConnectOptions->autoSubscribe);
    }

    // An outgoing call invites once the room exists and before any media room is made; a call
    // into a named room invites nobody.
    void invitationOrder_data()
    {
        QTest::addColumn<QVariantMap>("route");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("outgoing") << args({{"outgoing", true}, {"convId", u"c1"_qs}, {"calleeId", u"u2"_qs}})
                                  << QStringList{u"call_invite c1 r-new"_qs};
        QTest::newRow("named room") << args({{"outgoing", true}, {"convId", u"c1"_qs}, {"room", u"rX"_qs}})
                                    << QStringList();
    }
    void invitationOrder()
    {
        QFETCH(QVariantMap, route);
        QFETCH(QStringList, sent);
        Screen s;
        auto screen = s.open(route);
        QCOMPARE(s.realtime.sent, sent);
        if (!sent.isEmpty())
            QCOMPARE(s.realtime.roomsAtSend.first(), 0);
        QVERIFY(screen->connected());
        // Ringing until somebody is there.
        QVERIFY(screen->calling());
        QVERIFY(screen->ringbackRunning());
    }

    // Without a key in the route the room takes the active line's key.
    void usesTheActiveLinesKey()
    {
        Screen s;
        s.calls.setRoom(nullptr, u"rOld"_qs, u"c0"_qs, u"K-old"_qs, u"t"_qs);
        auto screen = s.open(args({{"room", u"r1"_qs}}));
        QCOMPARE(s.rooms.options.last().sharedKey, roomKeyBytes(u"K-old"_qs));
        QCOMPARE(screen->lineKey(), u"K-old"_qs);
    }

    // Answered on another device: no request, the screen leaves.
    void answeredElsewhereAborts()
    {
        Screen s;
        s.calls.markAnsweredElsewhere(u"rA"_qs);
        auto screen = s.open(args({{"room", u"rA"_qs}, {"incoming", true}}));
        QCOMPARE(s.http.requests, QStringList());
        QCOMPARE(s.navigation, QStringList{u"back"_qs});
        QVERIFY(!screen->settingUp());
        QVERIFY(!screen->connecting());
    }

    // The microphone is tried again 0.8, 2.8 and 6.8 s after the connect, but not while the
    // user has it muted.
    void microphoneRetries()
    {
        Screen s;
        auto screen = s.open(args({{"room", u"r1"_qs}}));
        const auto micOns = [&] { return s.room()->calls.count(u"mic on"_qs); };
        QCOMPARE(micOns(), 1);
        s.clock.advance(799);
        QCOMPARE(micOns(), 1);
        s.clock.advance(1);
        QCOMPARE(micOns(), 2);
        s.clock.advance(2000);
        QCOMPARE(micOns(), 3);
        screen->setMutedForTest(true);
        s.clock.advance(4000);
        QCOMPARE(micOns(), 3);
    }

    // A failed connect shows its error with the ringback stopped, and nothing rejoins behind
    // the failure view; a room name that would move the request fails before any request.
    void failuresShowTheError_data()
    {
        QTest::addColumn<QVariantMap>("route");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("connectError");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<int>("requests");
        QTest::newRow("token request") << args({{"outgoing", true}, {"convId", u"c1"_qs}})
                                       << u"POST /voice/rooms"_qs << QString() << u"no rooms"_qs << 1;
        QTest::newRow("media connect") << args({{"room", u"r1"_qs}}) << QString()
                                       << u"hub refused"_qs << u"hub refused"_qs << 1;
        QTest::newRow("room ..") << args({{"room", u".."_qs}}) << QString() << QString()
                                 << u"not a valid path segment"_qs << 0;
    }
    void failuresShowTheError()
    {
        QFETCH(QVariantMap, route);
        QFETCH(QString, failure);
        QFETCH(QString, connectError);
        QFETCH(QString, errorText);
        QFETCH(int, requests);
        Screen s;
        if (!failure.isEmpty())
            s.http.failures.insert(failure, u"no rooms"_qs);
        if (!connectError.isEmpty())
            s.rooms.next.connectError = connectError;
        auto screen = s.open(route);
        QVERIFY(screen->hasError());
        QCOMPARE(screen->errorText(), errorText);
        QVERIFY(!screen->connecting());
        QVERIFY(!screen->settingUp());
        QVERIFY(!screen->ringbackRunning());
        QVERIFY(!screen->calling());
        s.clock.advance(70000);
        QVERIFY(s.tones.plays(0.6) <= 1);
        QCOMPARE(s.tones.plays(0.5), 0);
        QCOMPARE(s.http.service().size(), requests);
        QCOMPARE(s.navigation, QStringList());
        QCOMPARE(s.calls.lineCount(), 0);
    }

    // "call_ended" for our room within the first 5 s is held, not dropped: the call ends once
    // the start window is over (a caller declined at once stops ringing then); one for
    // another room ends nothing; the end is reported once.
    void earlyCallEndedIsHeld_data()
    {
        QTest::addColumn<QVariantMap>("route");
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("reported");
        QTest::newRow("answered") << args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}, {"incoming", true}})
                                  << u"rA"_qs << u"call_ended c1 rA"_qs;
        QTest::newRow("caller declined")
            << args({{"outgoing", true}, {"convId", u"c1"_qs}, {"calleeId", u"u2"_qs}})
            << u"r-new"_qs << u"call_ended c1 r-new"_qs;
    }
    void earlyCallEndedIsHeld()
    {
        QFETCH(QVariantMap, route);
        QFETCH(QString, room);
        QFETCH(QString, reported);
        Screen s;
        auto screen = s.open(route);
        s.clock.advance(1000); // an incoming set-up waits 1 s first
        s.realtime.ended(u"rOther"_qs);
        s.realtime.ended(room);
        s.realtime.ended(room);
        s.clock.advance(3900);
        QCOMPARE(s.navigation, QStringList());
        QVERIFY(!screen->hangingUp());
        s.clock.advance(100);
        QCOMPARE(s.navigation, QStringList{u"back"_qs});
        QVERIFY(!screen->ringbackRunning());
        QCOMPARE(s.realtime.sent.filter(u"call_ended"_qs), QStringList{reported});
        QCOMPARE(s.http.count(u"POST /messenger/call-ended"_qs), 1);
        QCOMPARE(s.calls.lineCount(), 0);
        s.realtime.ended(room);
        s.clock.advance(10000);
        QCOMPARE(s.navigation.size(), 1);
    }

    // Only our room counts: an early end of another room is let go, and a later one for ours
    // hangs up at once.
    void earlyEndOfAnotherRoom()
    {
        Screen s;
        auto screen = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}}));
        s.realtime.ended(u"rOther"_qs);
        s.clock.advance(6000);
        QCOMPARE(s.navigation, QStringList());
        QVERIFY(screen->connected());
        s.realtime.ended(u"rA"_qs);
        QCOMPARE(s.navigation, QStringList{u"back"_qs});
    }

    // The last person leaving hangs up 3 s later unless anybody comes back; a room where only
    // AI participants ever were never hangs up by itself.
    void automaticHangUp_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("returns");
        QTest::addColumn<bool>("hangsUp");
        QTest::newRow("person leaves") << u"u2"_qs << false << true;
        QTest::newRow("person comes back") << u"u2"_qs << true << false;
        QTest::newRow("only AI") << u"meeting-recorder"_qs << false << false;
    }
    void automaticHangUp()
    {
        QFETCH(QString, who);
        QFETCH(bool, returns);
        QFETCH(bool, hangsUp);
        Screen s;
        auto screen = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}}));
        s.room()->addParticipant(who, who);
        s.room()->removeParticipant(who);
        s.clock.advance(2000);
        if (returns)
            s.room()->addParticipant(u"ai-assistant"_qs, u"AI"_qs);
        s.clock.advance(999);
        QCOMPARE(s.navigation, QStringList());
        s.clock.advance(10000);
        QCOMPARE(s.navigation, hangsUp ? QStringList{u"back"_qs} : QStringList());
        QCOMPARE(s.calls.lineCount(), hangsUp ? 0 : 1);
    }

    // The assistant alone keeps the ringback going; the recorder stops it.
    void ringingUntilSomebodyButTheAssistant()
    {
        Screen s;
        auto screen = s.open(args({{"outgoing", true}, {"convId", u"c1"_qs}}));
        QCOMPARE(s.tones.log.value(0), u"0 play 0.6"_qs);
        s.room()->addParticipant(u"ai-assistant"_qs, u"AI"_qs);
        QVERIFY(screen->ringbackRunning());
        s.clock.advance(6200);
        QCOMPARE(s.tones.plays(0.6), 2);
        s.room()->addParticipant(u"meeting-recorder"_qs, u"Recorder"_qs);
        QVERIFY(!screen->ringbackRunning());
        QVERIFY(!screen->calling());
        QCOMPARE(s.tones.log.last(), u"6200 stop"_qs);
        s.clock.advance(20000);
        QCOMPARE(s.tones.plays(0.6), 2);
    }

    // A drop while the AI twin has the call ends it: no rejoin, no beep.
    void dropDuringAiTwinEndsTheCall()
    {
        Screen s;
        auto screen = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}}));
        s.realtime.twinJoined(u"rA"_qs);
        QVERIFY(screen->aiTwinActive());
        s.clock.advance(6000);
        s.realtime.ended(u"rA"_qs); // blocked while the twin talks
        QCOMPARE(s.navigation, QStringList());
        s.room()->dropConnection(u"server"_qs);
        QCOMPARE(s.navigation, QStringList{u"back"_qs});
        s.clock.advance(70000);
        QCOMPARE(s.http.count(u"/join"_qs), 1);
        QCOMPARE(s.tones.plays(0.5), 0);
        QCOMPARE(s.calls.lineCount(), 0);
    }

    // Eight failed rejoins: a 300 ms beep at 0.5 before the first wait and after each failure,
    // then after about 67 s the line is forgotten and the screen leaves.
    void reconnectGivesUpAfterEightAttempts()
    {
        Screen s;
        auto screen = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}}));
        s.clock.advance(10000);
        s.tones.log.clear();
        s.http.failures.insert(u"POST /voice/rooms/rA/join"_qs, u"down"_qs);
        s.room()->dropConnection(u"network"_qs);
        QVERIFY(screen->reconnecting());
        s.clock.advance(66999);
        QCOMPARE(s.navigation, QStringList());
        QCOMPARE(s.http.count(u"POST /voice/rooms/rA/join"_qs), 1 + 7);
        s.clock.advance(1);
        QCOMPARE(s.http.count(u"POST /voice/rooms/rA/join"_qs), 1 + 8);
        QCOMPARE(s.navigation, QStringList{u"back"_qs});
        QCOMPARE(s.calls.lineCount(), 0);
        s.clock.advance(1000);
        // One as the reconnect starts and one after each failed attempt.
        QCOMPARE(s.tones.plays(0.5), 9);
        // Each beep is stopped 300 ms after it started.
        const QStringList plays = s.tones.log.filter(u" play 0.5"_qs);
        for (const QString &p : plays) {
            const qint64 at = p.section(u' ', 0, 0).toLongLong();
            QVERIFY2(s.tones.log.contains(QStringLiteral("%1 stop").arg(at + 300)), qPrintable(p));
        }
        QCOMPARE(plays.first(), u"10000 play 0.5"_qs);
    }

    // A drop with the service answering: a new room for the same line, counter back to 0.
    void reconnectRejoins()
    {
        Screen s;
        auto screen = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}, {"e2ee", u"K1"_qs}}));
        auto *first = s.room();
        first->dropConnection(u"network"_qs);
        s.clock.advance(2000);
        QCOMPARE(s.rooms.rooms.size(), 2);
        QVERIFY(screen->room().get() == s.room());
        QVERIFY(!screen->reconnecting());
        QCOMPARE(screen->reconnectAttempts(), 0);
        QCOMPARE(s.calls.room().get(), s.room());
        QCOMPARE(s.rooms.options.last().sharedKey, roomKeyBytes(u"K1"_qs));
        QVERIFY(s.room()->calls.contains(u"mic on"_qs));
    }

    // A participant's avatar comes from the profile of the user id before "#" and is kept
    // under the whole identity.
    void avatarOfASuffixedIdentity()
    {
        Screen s;
        s.http.answers.insert(u"GET /profile/u1"_qs, Json{{"avatarUrl", "https://img.test/u1.png"}});
        auto screen = s.open(args({{"room", u"rA"_qs}, {"calleeAvatar", u"x"_qs}}));
        s.room()->addParticipant(u"u1#x"_qs, u"Alice"_qs);
        QCOMPARE(s.http.count(u"GET /profile/u1"_qs), 1);
        QCOMPARE(screen->avatars().value(u"u1#x"_qs), u"https://img.test/u1.png"_qs);
        QVERIFY(!screen->avatars().contains(u"u1"_qs));
    }

    // Hanging up the shown one of two lines reports that line (its own conversation) and
    // switches back to the other, its microphone as it was before the hold; the screen stays.
    void hangingUpOneOfTwoLines_data()
    {
        QTest::addColumn<bool>("mutedOnA");
        QTest::newRow("was speaking") << false;
        QTest::newRow("was muted") << true;
    }
    void hangingUpOneOfTwoLines()
    {
        QFETCH(bool, mutedOnA);
        Screen s;
        auto screen = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}, {"e2ee", u"KA"_qs}}));
        auto *roomA = s.room();
        s.clock.advance(10000);
        screen->setMutedForTest(mutedOnA);
        s.line(u"rB"_qs, u"c2"_qs, u"KB"_qs); // another line becomes the active one
        QCOMPARE(screen->roomName(), u"rB"_qs);
        roomA->calls.clear();
        Screen::runTask(screen->hangUpAsync(true));
        QCOMPARE(s.navigation, QStringList());
        QCOMPARE(screen->roomName(), u"rA"_qs);
        QCOMPARE(screen->lineConversation(), u"c1"_qs);
        QCOMPARE(screen->muted(), mutedOnA);
        QCOMPARE(roomA->calls.contains(u"mic on"_qs), !mutedOnA);
        QCOMPARE(s.realtime.sent.filter(u"call_ended"_qs), QStringList{u"call_ended c2 rB"_qs});
        QCOMPARE(s.http.requests.filter(u"call-ended"_qs),
                 QStringList{uR"(POST /messenger/call-ended {"conversationId":"c2","roomName":"rB"})"_qs});
        QCOMPARE(s.calls.lineCount(), 1);
    }

    // Ending all lines reports every line with a conversation, then every room is left; a
    // line the screen already reported is not reported again.
    void hangingUpAllLines()
    {
        Screen s;
        auto screen = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}}));
        s.line(u"rB"_qs, u"c2"_qs);
        s.line(u"rC"_qs, std::nullopt);
        Screen::runTask(screen->switchLineAsync(u"rA"_qs));
        QCOMPARE(screen->roomName(), u"rA"_qs);
        QCOMPARE(s.calls.lineCount(), 3);
        const int rooms = s.rooms.rooms.size();
        Screen::runTask(screen->hangUpAllAsync());
        QCOMPARE(s.realtime.sent.filter(u"call_ended"_qs),
                 (QStringList{u"call_ended c1 rA"_qs, u"call_ended c2 rB"_qs}));
        QCOMPARE(s.http.count(u"/messenger/call-ended"_qs), 2);
        QCOMPARE(s.calls.lineCount(), 0);
        Screen::runTask(screen->hangUpAsync(true));
        QCOMPARE(s.realtime.sent.filter(u"call_ended"_qs).size(), 2);
        for (int i = 0; i < rooms; ++i)
            QCOMPARE(s.room(i)->connectionState(), ConnectionState::Disconnected);
        QCOMPARE(s.navigation.last(), u"back"_qs);
        s.clock.advance(30000);
        QCOMPARE(s.tones.plays(0.5), 0);
    }

    // A user's hang-up while an automatic one is still running sends "call_ended" once; a
    // hang-up that takes longer than 8 s leaves the screen anyway.
    void overlappingAndSlowHangUps()
    {
        Screen s;
        SlowAudio slow(s.clock);
        s.audioChannel = &slow;
        auto screen = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}}));
        s.clock.advance(6000);
        slow.unmixMs = 1000;
        s.realtime.ended(u"rA"_qs);
        screen->hangUp();
        s.clock.advance(1000);
        QCOMPARE(s.realtime.sent.filter(u"call_ended"_qs).size(), 1);
        QCOMPARE(s.http.count(u"/messenger/call-ended"_qs), 1);
        QCOMPARE(s.navigation.size(), 1);

        Screen t;
        SlowAudio slower(t.clock);
        t.audioChannel = &slower;
        auto stuck = t.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}}));
        slower.unmixMs = 20000;
        LogCapture log;
        stuck->hangUp();
        t.clock.advance(7999);
        QCOMPARE(t.navigation, QStringList());
        t.clock.advance(1);
        QCOMPARE(t.navigation, QStringList{u"back"_qs});
        QVERIFY(log.contains(u"[VoiceCall] _hangUp TIMEOUT — forcing navigation"_qs));
    }

    // Minimizing leaves the call connected in its line, microphone untouched, also after the
    // screen is gone.
    void minimizeKeepsTheLine()
    {
        Screen s;
        auto screen = s.open(args({{"room", u"rA"_qs}}));
        s.room()->calls.clear();
        screen->minimize();
        QCOMPARE(s.navigation, QStringList{u"back"_qs});
        screen.reset();
        QCOMPARE(s.calls.lineCount(), 1);
        QCOMPARE(s.room()->connectionState(), ConnectionState::Connected);
        QCOMPARE(s.room()->calls, QStringList());
        QCOMPARE(s.wake.held, 0);
    }

    // A hang-up stops the recording the user started, however the screen was left and shown
    // again, and never one somebody else started (a screen that took the line over again had
    // lost its initiator and left the recorder running; joining a recorded room made the
    // other's recording the joiner's to stop).
    void hangUpEndsOnlyTheUsersRecording_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("way"); // "", "left" (and entered again), "switched" (and back)
        QTest::newRow("own") << true << QString();
        QTest::newRow("own, left and entered again") << true << u"left"_qs;
        QTest::newRow("own, another line shown meanwhile") << true << u"switched"_qs;
        QTest::newRow("another's, in the room at the join") << false << QString();
        QTest::newRow("another's, left and entered again") << false << u"left"_qs;
    }
    void hangUpEndsOnlyTheUsersRecording()
    {
        QFETCH(bool, own);
        QFETCH(QString, way);
        Screen s;
        s.rooms.next.holdConnect = !own;
        const QVariantMap route = args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}});
        auto screen = s.open(route);
        FakeMediaRoom *roomA = s.room();
        if (own) {
            screen->toggleRecording(); // alone: the recorder starts at once
        } else {
            roomA->addParticipant(u"meeting-recorder"_qs, u"Recorder"_qs);
            roomA->releaseConnect();
        }
        QTRY_VERIFY(screen->connected());
        if (way == u"left") {
            screen->minimize();
            screen.reset();
            screen = s.open(route);
        } else if (way == u"switched") {
            s.line(u"rB"_qs, u"c2"_qs);
            QCOMPARE(screen->roomName(), u"rB"_qs);
            Screen::runTask(screen->switchLineAsync(u"rA"_qs));
        }
        QCOMPARE(screen->roomName(), u"rA"_qs);
        QCOMPARE(s.http.count(u"/recorder/start"_qs), own ? 1 : 0);
        // The record button: the user's own to stop, or not the user's at all.
        QCOMPARE(screen->view()->recordStop(), true);
        QCOMPARE(screen->view()->recordEnabled(), own);
        roomA->sent.clear();
        Screen::runTask(screen->hangUpAsync(true));
        QCOMPARE(s.http.count(u"POST /voice/rooms/rA/recorder/stop"_qs), own ? 1 : 0);
        const bool announced = std::any_of(roomA->sent.cbegin(), roomA->sent.cend(), [](const auto &p) {
            return p.first.contains("recording_ended") || p.first.contains("srv_rec_ended");
        });
        QCOMPARE(announced, own);
    }

    // The next screen of a line that went on without one shows the line as it is: muted,
    // camera on with the own tile, its speaker and its participants.
    void takeOverShowsTheLinesState()
    {
        Screen s;
        auto first = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}}));
        FakeMediaRoom *room = s.room();
        room->addParticipant(u"u2"_qs, u"Bob"_qs, {Track{u"a2"_qs}});
        QVERIFY(room->localParticipant()->isMicrophoneEnabled());
        launch(first->toggleMuteAsync());
        QVERIFY(first->muted());
        launch(first->view()->toggleCameraAsync());
        s.clock.advance(600);
        QVERIFY(first->view()->cameraOn());
        launch(room->setSpeakerphoneOn(true));
        first->minimize();
        first.reset();

        auto second = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}}));
        QCOMPARE(s.rooms.rooms.size(), 1); // taken over, not joined again
        QVERIFY(second->muted());
        QVERIFY(second->view()->cameraOn());
        const auto tiles = second->view()->tileList();
        QVERIFY(std::any_of(tiles.begin(), tiles.end(),
                            [](const auto &t) { return t.isLocal && t.hasTrack && !t.micOn; }));
        QCOMPARE(second->audio()->output(), u"speaker"_qs);
        QCOMPARE(second->participantNames(), QStringList{u"Bob"_qs});
        // The button acts on what it shows: the next tap un-mutes.
        room->calls.clear();
        launch(second->toggleMuteAsync());
        QCOMPARE(room->calls, QStringList{u"mic on"_qs});
        QVERIFY(!second->muted());
    }

    // A line taken over while its microphone is still being published shows it on, as it
    // will be; the own tile follows what the room sends.
    void takeOverWhileTheMicrophoneIsPublished()
    {
        Screen s;
        s.rooms.next.holdMicrophoneOn = true;
        auto first = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}}));
        FakeMediaRoom *room = s.room();
        QVERIFY(!room->localParticipant()->isMicrophoneEnabled());
        first->minimize();
        first.reset();

        auto second = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}}));
        QVERIFY(!second->muted());
        QVERIFY(ownTile(*second).value(u"micOn"_qs).toBool());
        room->releaseMicrophone();
        QVERIFY(room->localParticipant()->isMicrophoneEnabled());
        QVERIFY(!second->muted());
        QVERIFY(ownTile(*second).value(u"micOn"_qs).toBool());
    }

    // The own tile and the button show the microphone the others hear: off from the start
    // when there is none (the user's wish, not muted, is kept for the retries), off while
    // muted, on once it is published.
    void ownTileShowsTheRealMicrophone()
    {
        Screen s;
        s.rooms.next.microphoneError = u"no microphone"_qs;
        auto screen = s.open(args({{"room", u"rA"_qs}}));
        QVERIFY(!screen->muted());
        QVERIFY(!screen->micLive());
        QVERIFY(!ownTile(*screen).value(u"micOn"_qs).toBool());
        s.room()->script.microphoneError.reset();
        s.clock.advance(800); // the first retry finds one
        QVERIFY(screen->micLive());
        QVERIFY(ownTile(*screen).value(u"micOn"_qs).toBool());
        launch(screen->toggleMuteAsync());
        QVERIFY(!screen->micLive());
        QVERIFY(!ownTile(*screen).value(u"micOn"_qs).toBool());
    }

    // A mute tapped while the microphone is still being switched on wins: the button shows
    // muted and the room's last ask is "off", whenever the first ask is answered.
    void muteDuringUnmuteStaysMuted()
    {
        Screen s;
        auto screen = s.open(args({{"room", u"rA"_qs}}));
        FakeMediaRoom *room = s.room();
        launch(screen->toggleMuteAsync());
        QVERIFY(screen->muted());
        room->calls.clear();
        room->script.holdMicrophoneOn = true;
        launch(screen->toggleMuteAsync());
        QVERIFY(!screen->muted());
        launch(screen->toggleMuteAsync());
        QVERIFY(screen->muted());
        QCOMPARE(room->calls, (QStringList{u"mic on"_qs, u"mic off"_qs}));
        room->releaseMicrophone();
        QVERIFY(screen->muted());
    }

    // No microphone: the button shows it off from the connect on, while the user's wish
    // stays unmuted; the retries end with the notice in the interface's words, and a tap on
    // the button (shown off) tries to switch it on, says so again and still shows it off.
    // One there at last is switched on by the next tap.
    void missingMicrophoneIsSaid()
    {
        Screen s;
        s.texts = true;
        s.rooms.next.microphoneError = u"no microphone"_qs;
        auto screen = s.open(args({{"room", u"rA"_qs}}));
        QVERIFY(!screen->muted());
        QVERIFY(!screen->micLive());
        s.clock.advance(6800);
        QVERIFY(!screen->muted());
        QVERIFY(!screen->micLive());
        QCOMPARE(s.notices, QStringList{u"voiceMicrophoneError:voiceNoMicrophone"_qs});
        FakeMediaRoom *room = s.room();
        room->calls.clear();
        launch(screen->toggleMuteAsync());
        QCOMPARE(room->calls, QStringList{u"mic on"_qs});
        QVERIFY(!screen->muted());
        QVERIFY(!screen->micLive());
        QCOMPARE(s.notices.size(), 2);
        QCOMPARE(s.notices.last(), u"voiceMicrophoneError:voiceNoMicrophone"_qs);
        room->script.microphoneError.reset();
        launch(screen->toggleMuteAsync());
        QVERIFY(screen->micLive());
        QCOMPARE(s.notices.size(), 2);
    }

    // The room gives only user ids: the tiles and the participant list take the names the
    // profiles give (first and last name), the user's own from its loaded profile; a name the
    // room does give is kept.
    void namesWhereTheRoomGivesIds()
    {
        Screen s;
        s.profileName = u"Demo User"_qs;
        s.http.answers.insert(u"GET /profile/u-other"_qs,
                              Json{{"firstName", "Olga"}, {"lastName", "Other"}});
        s.http.answers.insert(u"GET /profile/u3"_qs, Json{{"firstName", "Carol"}});
        s.rooms.next.identity = u"u-demo"_qs;
        s.rooms.next.name = u"u-demo"_qs;
        auto screen = s.open(args({{"room", u"rA"_qs}}));
        FakeMediaRoom *room = s.room();
        room->addParticipant(u"u-other"_qs, u"u-other"_qs, {Track{u"a2"_qs}});
        room->addParticipant(u"u3#2"_qs, QString(), {Track{u"a3"_qs}});
        room->addParticipant(u"u4"_qs, u"Dan Room"_qs, {Track{u"a4"_qs}});
        QTRY_COMPARE(screen->participantNames(),
                     (QStringList{u"Olga Other"_qs, u"Carol"_qs, u"Dan Room"_qs}));
        const QVariantList people = screen->view()->participants();
        QCOMPARE(people.size(), 4);
        QCOMPARE(people[0].toMap().value(u"name"_qs).toString(), u"Demo User"_qs);
        QCOMPARE(people[1].toMap().value(u"name"_qs).toString(), u"Olga Other"_qs);
        launch(screen->view()->toggleCameraAsync());
        s.clock.advance(600);
        QStringList tiles;
        for (const auto &t : screen->view()->tileList())
            tiles << t.name;
        QCOMPARE(tiles, (QStringList{u"Olga Other"_qs, u"Carol"_qs, u"Dan Room"_qs, u"Demo User"_qs}));
    }

    // After a switch, a drop of the shown line rejoins it with its own key and registers it
    // under its own conversation.
    void reconnectAfterASwitchUsesTheShownLine()
    {
        Screen s;
        auto screen = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}, {"e2ee", u"KA"_qs}}));
        auto roomB = s.line(u"rB"_qs, u"c2"_qs, u"KB"_qs);
        QCOMPARE(screen->roomName(), u"rB"_qs);
        roomB->dropConnection(u"network"_qs);
        s.clock.advance(2000);
        QCOMPARE(s.http.requests.last(), u"POST /voice/rooms/rB/join {}"_qs);
        QCOMPARE(s.rooms.options.last().sharedKey, roomKeyBytes(u"KB"_qs));
        QCOMPARE(s.calls.activeLine()->roomName, u"rB"_qs);
        QCOMPARE(s.calls.activeLine()->conversationId, u"c2"_qs);
        QCOMPARE(s.calls.activeLine()->e2eeKey, u"KB"_qs);
    }

    // A guest rejoins as the same guest with the same password; without a name the screen
    // leaves instead of connecting forever.
    // The offer sheet: another room's or a second offer is ignored; a refusal lets a later
    // offer show, an acceptance blocks it; the callee name falls back to the screen's, then
    // to "User".
    void aiTwinOffers()
    {
        Screen s;
        s.line(u"rA"_qs, u"c1"_qs);
        auto c = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}, {"callee", u"Olga"_qs}}));
        s.realtime.offer(Json{{"roomName", "other"}, {"calleeName", "X"}});
        QVERIFY(!c->aiTwinOfferOpen());
        s.realtime.offer(Json{{"roomName", "rA"}});
        QVERIFY(c->aiTwinOfferOpen());
        QCOMPARE(c->aiTwinOfferCallee(), u"Olga"_qs);
        s.realtime.offer(Json{{"roomName", "rA"}, {"calleeName", "Second"}});
        QCOMPARE(c->aiTwinOfferCallee(), u"Olga"_qs);
        c->answerAiTwinOffer(false);
        QVERIFY(!c->aiTwinOfferOpen());
        s.realtime.offer(Json{{"roomName", "rA"}, {"calleeName", "Again"}});
        QCOMPARE(c->aiTwinOfferCallee(), u"Again"_qs);
        c->answerAiTwinOffer(true);
        s.realtime.offer(Json{{"roomName", "rA"}, {"calleeName", "Third"}});
        QVERIFY(!c->aiTwinOfferOpen());
        QCOMPARE(s.realtime.sent.filter(u"ai_twin"_qs),
                 (QStringList{u"call_ai_twin_declined rA"_qs, u"call_ai_twin_accepted rA"_qs}));

        Screen t;
        t.line(u"rB"_qs, std::nullopt);
        auto d = t.open(args({{"room", u"rB"_qs}}));
        t.realtime.offer(Json{{"roomName", "rB"}});
        QCOMPARE(d->aiTwinOfferCallee(), u"chatUser"_qs);
    }

    // The link is the primary base, "/room/" and the encoded code: the public code first.
    void copiesTheRoomLink()
    {
        Screen s;
        s.line(u"r/1"_qs, u"c1"_qs);
        auto c = s.open(args({{"room", u"r/1"_qs}, {"convId", u"c1"_qs}}));
        c->copyRoomLink();
        QCOMPARE(s.copied, QStringList{u"https://primary.test/room/r%2F1"_qs});
    }

    // Searching from two characters on, answers of superseded queries dropped; a pick joins
    // the room first and invites only when that worked.
    void addingParticipants()
    {
        Screen s;
        s.line(u"rA"_qs, u"c1"_qs);
        auto c = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}}));
        QSignalSpy opened(c.get(), &VoiceCallController::addParticipantRequested);
        QSignalSpy toasts(c.get(), &VoiceCallController::toast);
        c->addParticipant();
        QCOMPARE(opened.size(), 1);
        c->searchUsers(u"a"_qs);
        c->searchUsers(u"   "_qs);
        QVERIFY(s.searches.isEmpty());

        s.searchAnswers.insert(u"ol"_qs, *parseJson(QByteArray(R"([{"id":"u1","firstName":"Old"}])")));
        s.searchAnswers.insert(u"olg"_qs, *parseJson(QByteArray(R"([{"id":"u2","firstName":"Olga","lastName":"K","username":"olga","email":"o@x"},
                                                {"id":"u3","email":"e@x"}])")));
        s.holdSearches = true;
        c->searchUsers(u" ol "_qs);
        c->searchUsers(u"olg"_qs);
        QVERIFY(c->userSearchLoading());
        QCOMPARE(s.searches.size(), 2);
        QCOMPARE(s.searches[0].first, u"ol"_qs);
        s.searches[1].second->raise();
        QTRY_COMPARE(c->userResults().size(), 2);
        s.searches[0].second->raise(); // the older answer comes last
        QTest::qWait(10);
        QCOMPARE(c->userResults().size(), 2);
        const QVariantMap first = c->userResults().first().toMap();
        QCOMPARE(first.value(u"title"_qs).toString(), u"Olga K"_qs);
        QCOMPARE(first.value(u"subtitle"_qs).toString(), u"@olga"_qs);
        QCOMPARE(c->userResults().at(1).toMap().value(u"title"_qs).toString(), u"e@x"_qs);

        c->inviteUser(0);
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.last().at(0).toString(), u"voiceInvitationSent"_qs);
        QVERIFY(!toasts.last().at(2).toBool());
        QCOMPARE(s.realtime.sent.filter(u"inviteeId"_qs), QStringList{u"call_invite c1 rA inviteeId=u2"_qs});
        QCOMPARE(s.http.requests.filter(u"POST /voice/rooms/rA/join"_qs).size(), 1);

        s.http.failures.insert(u"POST /voice/rooms/rA/join"_qs, u"refused"_qs);
        c->inviteUser(1);
        QTRY_COMPARE(toasts.size(), 2);
        QVERIFY(toasts.last().at(2).toBool());
        QCOMPARE(s.realtime.sent.filter(u"inviteeId"_qs).size(), 1);

        // Without a conversation the invitation carries "".
        Screen t;
        t.line(u"rB"_qs, std::nullopt);
        auto d = t.open(args({{"room", u"rB"_qs}}));
        t.searchAnswers.insert(u"bo"_qs, *parseJson(QByteArray(R"([{"id":"u9","email":"b@x"}])")));
        d->searchUsers(u"bo"_qs);
        QTRY_COMPARE(d->userResults().size(), 1);
        d->inviteUser(0);
        QTRY_COMPARE(t.realtime.sent.filter(u"inviteeId"_qs), QStringList{u"call_invite  rB inviteeId=u9"_qs});
    }

    void publicRoomGuests()
    {
        Screen s;
        s.dialogs.password = u"pw"_qs;
        s.profileName = u"Gina Guest"_qs;
        s.http.failures.insert(u"POST /voice/rooms/public/AB%2F1/join-auth"_qs, u"401"_qs);
        s.http.answers.insert(u"PLAIN-POST /voice/rooms/public/AB%2F1/join"_qs,
                              Json{{"token", "tg"}, {"roomName", "pub-1"}});
        auto screen = s.open(args({{"publicCode", u"AB/1"_qs}}));
        QCOMPARE(screen->roomName(), u"pub-1"_qs);
        const QString guestJoin =
            uR"(PLAIN-POST /voice/rooms/public/AB%2F1/join {"name":"Gina Guest","password":"pw"})"_qs;
        QCOMPARE(s.http.service(),
                 (QStringList{u"PLAIN-GET /voice/rooms/public/AB%2F1"_qs,
                              uR"(POST /voice/rooms/public/AB%2F1/join-auth {"password":"pw"})"_qs,
                              guestJoin}));
        s.room()->dropConnection(u"network"_qs);
        s.clock.advance(2000);
        QCOMPARE(s.http.requests.last(), guestJoin);
        QVERIFY(!screen->reconnecting());

        Screen t;
        t.dialogs.password = u""_qs;
        t.http.failures.insert(u"POST /voice/rooms/public/C/join-auth"_qs, u"401"_qs);
        auto nameless = t.open(args({{"publicCode", u"C"_qs}}));
        QCOMPARE(t.navigation, QStringList{u"back"_qs});
        QCOMPARE(t.http.count(u"PLAIN-POST"_qs), 0);

        Screen u;
        auto cancelled = u.open(args({{"publicCode", u"C"_qs}}));
        QCOMPARE(u.navigation, QStringList{u"back"_qs});
        QCOMPARE(u.http.count(u"join"_qs), 0);
    }
};

// The lines no call screen shows end when their end is said: the service's "call_ended" for
// their room, or the room left empty by the last person for as long as a shown call waits.
class TstCallLineEndings : public QObject
{
    Q_OBJECT

    static std::unique_ptr<CallLineEndings> endings(Screen &s)
    {
        CallLineEndings::Deps d;
        d.calls = &s.calls;
        d.realtime = &s.realtime;
        d.clock = &s.clock;
        d.post = [&s](QString p, Json b) { return s.http.request(u"POST"_qs, p, b); };
        return std::make_unique<CallLineEndings>(std::move(d));
    }
    static bool hasLine(Screen &s, const QString &room)
    {
        for (const auto &line : s.calls.allLines())
            if (line->roomName == room)
                return true;
        return false;
    }

private slots:
    // "call_ended" for a line whose screen was closed ends it here, says so once (socket and
    // report), stops the recording the user started there (it ran on) and leaves its room;
    // the line a screen shows is the screen's to end, a line the AI twin took goes on, and
    // another room's end changes nothing.
    void saidEnded()
    {
        Screen s;
        auto ender = endings(s);
        auto screen = s.open(args({{"room", u"rA"_qs}, {"convId", u"c1"_qs}}));
        FakeMediaRoom *a = s.room();
        screen->toggleRecording();
        a->addParticipant(u"u2"_qs, u"Bob"_qs);
        screen->minimize();
        screen.reset();
        s.line(u"rT"_qs, u"c2"_qs);
        s.calls.markAiTwinActive(u"rT"_qs);
        s.realtime.sent.clear();

        s.realtime.ended(u"r-other"_qs);
        s.realtime.ended(u"rT"_qs);
        s.realtime.ended(u"rA"_qs);
        QTRY_VERIFY(!hasLine(s, u"rA"_qs));
        QCOMPARE(a->connectionState(), ConnectionState::Disconnected);
        QCOMPARE(s.realtime.sent, QStringList{u"call_ended c1 rA"_qs});
        QTRY_COMPARE(s.http.count(u"POST /messenger/call-ended {\"conversationId\":\"c1\""_qs), 1);
        QTRY_COMPARE(s.http.count(u"/recorder/stop"_qs), 1);
        QCOMPARE(s.http.count(u"POST /voice/rooms/rA/recorder/stop"_qs), 1);
        QVERIFY(hasLine(s, u"rT"_qs));

    }

    // The line a screen shows is the screen's to end: once, by its own hang-up.
    void shownByAScreen()
    {
        Screen s;
        auto ender = endings(s);
        auto shown = s.open(args({{"room", u"rB"_qs}, {"convId", u"c3"_qs}}));
        QTRY_VERIFY(hasLine(s, u"rB"_qs));
        s.clock.advance(VoiceCallController::kEarlyCallEndedMs);
        s.realtime.sent.clear();
        s.realtime.ended(u"rB"_qs);
        QTRY_VERIFY(!hasLine(s, u"rB"_qs));
        // The report follows the notice in the same hang-up: once it is in, so is every
        // notice that was sent.
        QTRY_COMPARE(s.http.count(u"POST /messenger/call-ended"_qs), 1);
        QCOMPARE(s.realtime.sent, QStringList{u"call_ended c3 rB"_qs});
    }

    // The last person leaves a line no screen shows: after as long as a shown call waits it
    // ends, unless someone came back; a room only the bots were ever in does not end so.
    void leftEmpty()
    {
        Screen s;
        auto ender = endings(s);
        std::shared_ptr<FakeMediaRoom> room = s.line(u"rA"_qs, u"c1"_qs);
        std::shared_ptr<FakeMediaRoom> bots = s.line(u"rB"_qs, u"c2"_qs);
        room->addParticipant(u"u2"_qs, u"Bob"_qs);
        bots->addParticipant(u"meeting-recorder"_qs, u"Recorder"_qs);
        room->removeParticipant(u"u2"_qs);
        bots->removeParticipant(u"meeting-recorder"_qs);
        s.clock.advance(CallLineEndings::kEmptyRoomMs - 1);
        room->addParticipant(u"u2"_qs, u"Bob"_qs);
        s.clock.advance(10);
        room->removeParticipant(u"u2"_qs);
        s.clock.advance(CallLineEndings::kEmptyRoomMs - 1);
        QVERIFY(hasLine(s, u"rA"_qs));
        s.clock.advance(1);
        QTRY_VERIFY(!hasLine(s, u"rA"_qs));
        QVERIFY(hasLine(s, u"rB"_qs));
        QCOMPARE(room->connectionState(), ConnectionState::Disconnected);
    }
};

ORVEL_TEST(TstVoiceCallController)
ORVEL_TEST(TstCallLineEndings)
#include "tst_voice_call_controller.moc"
