/*
 * Tests the messenger's real-time connection end to end: token checks, pushed events, emitted
 * operations, and how the connection is lost, renewed, moved and closed. A Rig wires the data
 * source to a fake clock, a token source and a socket factory that records what it builds, while a
 * StandIn or PlannedServer plays the service. Pushed events travel from the service through the
 * socket and the data source's signals into text lines, which are compared with expected ones;
 * emitted events are read back from the service's own record. Sockets run in real time but retry
 * delays run on the fake clock, so tests wait for network results with qWaitFor and move timers
 * with advance().
 */
#include "core/utils/log_capture.h"
#include "features/billing/data/billing_socket_listener.h"
#include "features/billing/domain/billing_event_bus.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/data/socket_token_source.h"
#include "support/fake_clock.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QCoreApplication>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace orvel;
using namespace orvel::test;

namespace {

// Tokens the test hands out; renewal gives `renewed` (and stores it).
class FakeTokenSource final : public SocketTokenSource
{
public:
    // What accessToken() answers. Tests that restart the service must replace it by hand, since
    // the data source is handed this source by reference and has no other way to learn of a new
    // token.
    std::optional<QString> stored;
    std::optional<QString> renewed;
    bool session = true;
    int renewals = 0;

    std::optional<QString> accessToken() const override { return stored; }
    QCoro::Task<std::optional<QString>> renewAccessToken() override
    {
        ++renewals;
        // An empty `renewed` plays a failed renewal: the caller gets nothing and the stored token
        // stays as it was.
        if (renewed)
            stored = renewed;
        co_return renewed;
    }
    bool hasSession() const override { return session; }
};

// Builds the sockets with a fixed random (delays exactly 1 s, 2 s, 4 s ...) and keeps them.
struct SocketProbe
{
    // Grows by one for each socket built and never shrinks, so its size is the number of builds.
    // The entries are QPointers because the data source owns the sockets: one that is deleted
    // turns null here instead of dangling.
    QList<QPointer<SocketIoClient>> sockets;
    // The base address each socket was built with, at the same index as in `sockets`; the last one
    // tells where the client went after a fall-back.
    QList<QUrl> urls;
    // Counts "connect_error" over all sockets built by this probe. The fall-back test counts
    // transport failures with it, and the refusal test expects it to stay 0.
    int connectErrors = 0;

    // The returned factory keeps `this` and a reference to the clock, so both must outlive the
    // data source that holds it. Rig ensures this by declaring them before `ds`.
    MessengerRemoteDataSource::SocketFactory factory(Clock &clock)
    {
        return [this, &clock](const SocketIoClient::Options &options,
                              SocketIoClient::AuthProvider auth) {
            // The constant 0.5 takes the chance out of the retry delays, which lets tests compare
            // msToNextTimer() with exact values such as 1000 or 8000.
            auto socket = std::make_unique<SocketIoClient>(options, std::move(auth), clock,
                                                           [] { return 0.5; });
            // Registered before the socket is handed over, so a failure of the very first attempt
            // is counted too.
            socket->on(QStringLiteral("connect_error"), [this](const Json &) { ++connectErrors; });
            sockets << socket.get();
            urls << options.baseUrl;
            return socket;
        };
    }
};

// Every stream of a data source as "stream:value" lines.
class Streams : public QObject
{
public:
    QStringList lines;

    // Subscribes in the constructor, so a Streams built before connect() sees the first event as
    // well. The connections use this object as context and end with it.
    explicit Streams(MessengerRemoteDataSource &ds)
    {
        using DS = MessengerRemoteDataSource;
        // The outer lambda captures by reference and is only called inside this constructor. The
        // inner one outlives it and therefore copies `name`, a pointer to a string literal that
        // stays valid.
        const auto map = [&](void (DS::*signal)(const Json &), const char *name) {
            connect(&ds, signal, this, [this, name](const Json &payload) {
                lines << QString::fromLatin1(name) + u':' + dumpJson(payload);
            });
        };
        const auto text = [&](void (DS::*signal)(const QString &), const char *name) {
            connect(&ds, signal, this, [this, name](const QString &value) {
                lines << QString::fromLatin1(name) + u':' + value;
            });
        };
        // A file's address as whether it names a host, and its path.
        connect(&ds, &DS::messageStream, this, [this](const MessageEntity &m) {
            // A message without a file gives just "messageStream:m1". With one, the line says
            // whether the address has a host but not which, so an expected row need not know the
            // address the service was started on: "/files/a.txt" completed by the client gives
            // "messageStream:m2 on host:/files/a.txt".
            const QUrl file(m.fileUrl.value_or(QString()));
            QString line = "messageStream:" + m.id;
            if (m.fileUrl)
                line += (file.host().isEmpty() ? QStringLiteral(" path:") : QStringLiteral(" on host:"))
                        + file.path();
            lines << line;
        });
        map(&DS::callInviteStream, "callInviteStream");
        text(&DS::callEndedStream, "callEndedStream");
        text(&DS::callAnsweredStream, "callAnsweredStream");
        map(&DS::messageUpdatedStream, "messageUpdatedStream");
        map(&DS::messagesReadStream, "messagesReadStream");
        map(&DS::conversationReadStream, "conversationReadStream");
        map(&DS::callAiTwinOfferStream, "callAiTwinOfferStream");
        map(&DS::callAiTwinJoinedStream, "callAiTwinJoinedStream");
        map(&DS::callAiTwinLeftStream, "callAiTwinLeftStream");
        map(&DS::groupUpdatedStream, "groupUpdatedStream");
        map(&DS::groupMemberAddedStream, "groupMemberAddedStream");
        map(&DS::groupMemberRemovedStream, "groupMemberRemovedStream");
        map(&DS::groupRoleChangedStream, "groupRoleChangedStream");
        map(&DS::groupCreatedStream, "groupCreatedStream");
        map(&DS::groupDeletedStream, "groupDeletedStream");
        map(&DS::groupCallStartedStream, "groupCallStartedStream");
        map(&DS::groupCallEndedStream, "groupCallEndedStream");
        map(&DS::gcEndedStream, "gcEndedStream");
        map(&DS::gcStatusStream, "gcStatusStream");
        map(&DS::gcKickedStream, "gcKickedStream");
        map(&DS::gcMuteRequestStream, "gcMuteRequestStream");
        map(&DS::gcHostChangedStream, "gcHostChangedStream");
        map(&DS::messagePinnedStream, "messagePinnedStream");
        map(&DS::conversationStateStream, "conversationStateStream");
        map(&DS::messageUnpinnedStream, "messageUnpinnedStream");
        map(&DS::pinsClearedStream, "pinsClearedStream");
        map(&DS::messageDeletedStream, "messageDeletedStream");
        map(&DS::messageAckedStream, "messageAckedStream");
        map(&DS::typingStream, "typingStream");
        connect(&ds, &DS::analystChunkStream, this, [this](const AnalystChunk &c) {
            lines << "analystChunkStream:" + c.conversationId + u'/' + c.text;
        });
        // The two-string arg() fills %1 and %2 in one pass, then the numbers take %3 and %4. A
        // seam of c1 and m1 with one step and 1500 ms gives "analystSeamStream:c1/m1/1/1500", so
        // the steps are checked by number, not by content.
        connect(&ds, &DS::analystSeamStream, this, [this](const AnalystSeam &s) {
            lines << QStringLiteral("analystSeamStream:%1/%2/%3/%4")
                         .arg(s.conversationId, s.messageId)
                         .arg(s.steps.size())
                         .arg(s.durationMs);
        });
        map(&DS::reactionUpdatedStream, "reactionUpdatedStream");
        map(&DS::topicUpdatedStream, "topicUpdatedStream");
        map(&DS::contactRequestStream, "contactRequestStream");
        map(&DS::contactAcceptedStream, "contactAcceptedStream");
        map(&DS::outboundListenStream, "outboundListenStream");
        text(&DS::socketErrorStream, "socketErrorStream");
        // Carries no value, so its line has no colon. The tests also wait for this line after the
        // very first connect: it marks every successful connection, not only a repeated one.
        connect(&ds, &DS::reconnectStream, this, [this] { lines << QStringLiteral("reconnectStream"); });
        text(&DS::disconnectStream, "disconnectStream");
    }

    // Matches whole lines; use countPrefix() when the value after the colon does not matter.
    int count(const QString &line) const { return int(lines.count(line)); }
    int countPrefix(const QString &prefix) const
    {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const QString &l) { return l.startsWith(prefix); }));
    }
    // Counts from the last time `lines` was cleared, not from the call. To wait for a second
    // connection pass times = 2; with 1 the line of the first would satisfy it at once. Running
    // the event loop while waiting is what lets the sockets make progress.
    bool waitFor(const QString &line, int times = 1, int ms = kPeerPatienceMs)
    {
        return QTest::qWaitFor([&] { return count(line) >= times; }, ms);
    }
};

// What the billing bus published.
class BusLines : public QObject
{
public:
    // Holds the published events in order. The balance stays text, and a termination becomes
    // "terminated:<session>/<reason>", so a missing session id shows as nothing before the slash.
    QStringList lines;
    explicit BusLines(BillingEventBus &bus)
    {
        connect(&bus, &BillingEventBus::onBalanceChanged, this,
                [this](const BalanceChangedEvent &e) { lines << "balance:" + e.balancePlanck; });
        connect(&bus, &BillingEventBus::onSessionStarted, this,
                [this](const AiSessionStartedEvent &) { lines << QStringLiteral("started"); });
        connect(&bus, &BillingEventBus::onSessionTerminated, this,
                [this](const AiSessionTerminatedEvent &e) {
                    lines << "terminated:" + e.sessionId + u'/' + e.reason;
                });
        connect(&bus, &BillingEventBus::onLowBalance, this,
                [this](const LowBalanceWarningEvent &) { lines << QStringLiteral("low"); });
    }
};

// A data source over the HTTP stack as the registry wires it, on a fake clock.
struct Rig
{
    // Members are destroyed in reverse order, so `streams` and `ds` go before the clock, tokens,
    // probe and listener they refer to. Keep `ds` below everything it is given.
    FakeClock clock;
    TokenVault vault;
    std::unique_ptr<ApiStack> api;
    FakeTokenSource fakeTokens;
    std::unique_ptr<StoredSocketTokenSource> storedTokens;
    SocketProbe probe;
    BillingEventBus bus;
    // Needs `bus` already built, hence its place after it; the same holds for `busLines`.
    BillingSocketListener listener{bus};
    BusLines busLines{bus};
    std::unique_ptr<MessengerRemoteDataSource> ds;
    std::unique_ptr<Streams> streams;

    // Each candidate is a base address, the first being the one tried first. `productionTokens`
    // swaps the fake token source for the one that reads the vault and renews over HTTP, and
    // `lookup` lets a test supply its own way of finding the billing listener.
    explicit Rig(const QStringList &candidates, bool productionTokens = false, bool billing = false,
                 MessengerRemoteDataSource::BillingListenerLookup lookup = {})
    {
        api = std::make_unique<ApiStack>(candidates, vault.service);
        SocketTokenSource *tokens = &fakeTokens;
        // `storedTokens` needs the auth object of the API stack, so this comes after `api` is
        // built. The pointer then decides which source the data source sees; the fake one exists
        // in both cases but is ignored here.
        if (productionTokens) {
            storedTokens = std::make_unique<StoredSocketTokenSource>(vault.service, *api->auth);
            tokens = storedTokens.get();
        }
        // Replaces a lookup passed by the caller. The lambda holds `this`, so a Rig must stay
        // where it was constructed.
        if (billing)
            lookup = [this] { return &listener; };
        ds = std::make_unique<MessengerRemoteDataSource>(*api->dio, *api->endpoints, *tokens, clock,
                                                         probe.factory(clock), lookup);
        streams = std::make_unique<Streams>(*ds);
    }
};

// Asks the service what it received, so a check on it covers the whole way over the wire and not
// merely the call on the client.
Json socketEvents(const StandIn &s, int instance)
{
    return s.call(instance, "GET", QStringLiteral("/__control/socket-events")).body;
}

// Puts the event name directly before its argument list, as in join[{"conversationId":"c1"}].
// Comparing this text also checks the order of the keys.
QStringList eventLines(const Json &events)
{
    QStringList out;
    for (const Json &e : events)
        out << toQString(e["event"].get<std::string>()) + dumpJson(e["args"]);
    return out;
}

// Waits until the instance recorded `n` client events; their lines.
QStringList waitForEvents(const StandIn &s, int instance, int n)
{
    // Kept outside the lambda so that after a timeout the last answer is still returned; the
    // caller's comparison then shows what did arrive instead of a bare timeout.
    Json events;
    const bool arrived = QTest::qWaitFor(
        [&] {
            events = socketEvents(s, instance);
            // Uses >= because several events can arrive between two polls. The full record is
            // returned, so an event too many that has already arrived makes the comparison fail.
            return int(events.size()) >= n;
        },
        kPeerPatienceMs);
    Q_UNUSED(arrived); // the caller compares what came
    return eventLines(events);
}

Json socketLog(const StandIn &s, int instance)
{
    return s.call(instance, "GET", QStringLiteral("/__control/socket-log")).body;
}

// Has the service issue a token for the user. `expiresIn` is in seconds and may be negative for a
// token that has already run out; `token` makes the instance accept a given text, which is how two
// instances come to share one token. Gives an empty string if the answer holds no token.
QString socketToken(const StandIn &s, int instance, const QString &userId,
                    std::optional<int> expiresIn = std::nullopt, const QString &token = {})
{
    Json body{{"userId", toStd(userId)}};
    // Optional values are left out of the request entirely rather than sent as null or empty, so
    // the service applies its own default.
    if (expiresIn)
        body["expiresIn"] = *expiresIn;
    if (!token.isEmpty())
        body["token"] = toStd(token);
    const auto r = s.call(instance, "POST", QStringLiteral("/__control/socket-token"), body);
    return stringAt(r.body, "token").value_or(QString());
}

// Looks at instance 0 only, so a renewal sent to another instance would not be counted.
int refreshCount(const StandIn &s)
{
    return int(recorded(s, 0, QStringLiteral("/auth/refresh")).size());
}

// Builds a token of three parts joined by dots, where only the middle one depends on the argument.
// It is encoded as base64url without padding, the form a JWT uses; with the standard alphabet or
// trailing "=" the rows would be testing malformed tokens.
QString jwtWith(const Json &payload)
{
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.")
           + QString::fromLatin1(dumpJsonBytes(payload).toBase64(
               QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
           + QStringLiteral(".c2ln");
}

// An Engine.IO peer that fails or accepts each connection as planned: "fail" cuts the
// WebSocket at once, "ok" opens and accepts the namespace.
class PlannedServer : public QObject
{
public:
    PlannedServer() : server(QStringLiteral("planned"), QWebSocketServer::NonSecureMode)
    {
        // Port 0 lets the system choose a free one, and url() reads it back. Listening already in
        // the constructor means the address can be used as a candidate straight away.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket *s = server.nextPendingConnection();
            // Also keeps the pointers in `sockets` valid for as long as this object lives, so a
            // test can cut a connection later through sockets.last().
            s->setParent(this); // ours to delete
            // Appended before the plan is consulted, so the list counts the failed connections too
            // and its last entry is the newest attempt.
            sockets.append(s);
            // An exhausted or empty plan means "fail". A test that wants the address to stay dead
            // can therefore leave the plan empty.
            const QString action = plan.isEmpty() ? QStringLiteral("fail") : plan.takeFirst();
            if (action == u"fail") {
                // The WebSocket handshake has already succeeded here, so the client sees a
                // connection that opened and broke before the Engine.IO open packet.
                s->abort();
                return;
            }
            // In "40", 4 is an Engine.IO message and 0 a Socket.IO connect, followed by the
            // namespace. Only the start is compared because the client's credentials may follow
            // the comma. The answer with the same start and a "sid" accepts the namespace; without
            // it the client would never report a connection.
            connect(s, &QWebSocket::textMessageReceived, this, [s](const QString &m) {
                if (m.startsWith(QStringLiteral("40/messenger,")))
                    s->sendTextMessage(QStringLiteral(R"(40/messenger,{"sid":"p1"})"));
            });
            // The leading 0 marks the Engine.IO open packet. It goes out after the handler above
            // is in place, since the client's namespace request is the reply to it.
            s->sendTextMessage(QStringLiteral(
                R"(0{"sid":"s","upgrades":[],"pingInterval":25000,"pingTimeout":20000})"));
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    QWebSocketServer server;
    QList<QWebSocket *> sockets;
    QStringList plan;
};

} // namespace

// How tokens and refusals are judged, without a connection.
class TstSocketCredentials : public QObject
{
    Q_OBJECT
private slots:
    // Renewal ahead of expiry: within 30 s or past "exp"; a token without a readable "exp"
    // is used as it is.
    void tokenNeedsRenewal_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("renew");
        // The test function takes the time from a second fresh FakeClock, so the rows rely on both
        // starting at the same moment. Real time would make the 30 and 31 second rows unstable.
        const qint64 now = FakeClock().nowUtc().toSecsSinceEpoch();
        // The pair 31 and 30 pins the edge: 30 seconds left already asks for renewal, 31 does not.
        QTest::newRow("31 s left") << jwtWith({{"exp", now + 31}}) << false;
        QTest::newRow("30 s left") << jwtWith({{"exp", now + 30}}) << true;
        // With 30.5 seconds left the answer is still to renew, so the fraction does not count: it
        // is judged as 30, not rounded up to 31.
        QTest::newRow("fraction") << jwtWith({{"exp", double(now) + 30.5}}) << true;
        QTest::newRow("expired") << jwtWith({{"exp", now - 100}}) << true;
        QTest::newRow("no exp") << jwtWith({{"sub", "u1"}}) << false;
        // The time lies 100 seconds in the past, so reading the text as a number would give true.
        // The expected false shows that only a JSON number counts as "exp".
        QTest::newRow("exp as text") << jwtWith({{"exp", std::to_string(now - 100)}}) << false;
        // 1e300 does not fit a 64-bit integer. The row guards against a conversion whose result
        // would look like a time in the past and force a renewal on each use.
        QTest::newRow("absurd exp") << jwtWith({{"exp", 1e300}}) << false;
        QTest::newRow("opaque token") << "rt_abcdef" << false;
        // Has the three parts of a JWT but a middle one that cannot be decoded, whereas the row
        // above has no parts at all. Both are used as they are.
        QTest::newRow("payload not base64") << "a.!!!.c" << false;
        QTest::newRow("payload not an object") << jwtWith(Json::array({1})) << false;
    }
    void tokenNeedsRenewal()
    {
        QFETCH(QString, token);
        QFETCH(bool, renew);
        // The qualifier is needed: inside this class the plain name means the test method, which
        // hides the free function.
        QCOMPARE(orvel::tokenNeedsRenewal(token, FakeClock().nowUtc()), renew);
    }

    // Which refusals are about credentials (renew once) and which are not (stop).
    void isAuthRefusal_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("auth");
        QTest::newRow("unauthorized") << R"({"message":"unauthorized"})" << true;
        QTest::newRow("jwt expired") << R"({"message":"jwt expired"})" << true;
        // A word in the message is enough, whatever its case and whatever stands around it.
        QTest::newRow("token, any case") << R"({"message":"Invalid TOKEN"})" << true;
        QTest::newRow("expired") << R"({"message":"Session Expired"})" << true;
        // "nope" holds none of the telling words, so the status inside "data" decides alone. The
        // next two rows drop the message altogether and give the number under "code", once as a
        // number and once as text.
        QTest::newRow("status 401") << R"({"message":"nope","data":{"status":401}})" << true;
        QTest::newRow("code 401") << R"({"data":{"code":401}})" << true;
        QTest::newRow("code text 401") << R"({"data":{"code":"401"}})" << true;
        QTest::newRow("banned") << R"({"message":"banned"})" << false;
        // A 403 refuses the user and not the token, so a renewal could not help. An object that
        // says nothing, as in the next row, is treated in the same way.
        QTest::newRow("status 403") << R"({"message":"forbidden","data":{"status":403}})" << false;
        QTest::newRow("empty") << "{}" << false;
    }
    void isAuthRefusal()
    {
        QFETCH(QString, error);
        QFETCH(bool, auth);
        // The dereference relies on each row holding valid JSON.
        QCOMPARE(MessengerRemoteDataSource::isAuthRefusal(*parseJson(error)), auth);
    }
};

// One connection to the stand-in, shared by the rows: pushed events and emitted ones.
class TstMessengerSocketEvents : public QObject
{
    Q_OBJECT
    std::unique_ptr<StandIn> m_standIn;
    // Shared by all rows, so each test function must clear the lines or the service's record
    // before it looks at its own results.
    std::unique_ptr<Rig> m_rig;

private slots:
    // Connects once for the whole class. The same token goes into the fake source and into
    // connect(), so it is accepted whichever of the two the handshake uses. If the wait fails
    // here, QTest does not run the rows.
    void initTestCase()
    {
        m_standIn = std::make_unique<StandIn>(1);
        QVERIFY2(m_standIn->start(), qPrintable(m_standIn->error()));
        m_rig = std::make_unique<Rig>(QStringList{candidate(*m_standIn, 0)});
        const QString token = m_standIn->issueToken(0, QStringLiteral("u1"));
        m_rig->fakeTokens.stored = token;
        m_rig->ds->connect(token);
        QVERIFY(m_rig->streams->waitFor(QStringLiteral("reconnectStream")));
    }
    void cleanupTestCase()
    {
        // The client goes first, while the server it is connected to still runs.
        m_rig.reset();
        m_standIn.reset();
    }

    // Each listened event reaches its stream once, parsed as the stream gives it; payloads
    // of the wrong shape reach nothing, and only the events that say so leave a log line,
    // which never quotes the payload.
    void pushedEvents_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("logged");
        // Leaving out `logged` states that the event writes no "[Socket] " line at all; it does
        // not mean that the log goes unchecked.
        const auto row = [](const char *name, const char *event, const char *payload,
                            QStringList expected, const char *logged = "") {
            QTest::newRow(name) << QString::fromLatin1(event) << QString::fromUtf8(payload)
                                << expected << QString::fromUtf8(logged);
        };
        // The stream line of a map event: the payload as it was sent.
        const auto map = [](const char *stream, const char *payload) {
            // Parsing and dumping the payload again gives it the spacing that Streams gets from
            // dumpJson, so the literals here may be written freely.
            return QStringList{QString::fromLatin1(stream) + u':'
                               + dumpJson(*parseJson(QByteArray(payload)))};
        };
        // The texts with SECRET in them are markers: the test function looks for that word in the
        // log after each row.
        const char *message =
            R"({"id":"m1","conversationId":"c1","senderId":"u2","content":"SECRET-TEXT","sentAt":"2026-01-05T10:00:00.000Z"})";
        row("new_message", "new_message", message, {"messageStream:m1"});
        // A file a client of another service sent: a path on the service that pushed it.
        row("new_message, relative file", "new_message",
            R"({"id":"m2","conversationId":"c1","senderId":"u2","content":"","sentAt":"2026-01-05T10:00:00.000Z","fileUrl":"/files/a.txt"})",
            {"messageStream:m2 on host:/files/a.txt"});
        // The expected log line names the field and the kind of problem but no value, which is how
        // the message content stays out of it.
        row("new_message, no id", "new_message",
            R"({"conversationId":"c1","senderId":"u2","content":"SECRET-TEXT","sentAt":"2026-01-05T10:00:00.000Z"})",
            {}, "[Socket] new_message parse error: MessageEntity.id: expected text, got absent");
        row("new_message, list", "new_message", "[1]", {},
            "[Socket] new_message parse error: payload: expected object, got array");
        const char *invite =
            R"({"conversationId":"c1","roomName":"r1","fromUserId":"u2","fromUserName":"A","fromUserAvatar":null,"e2eeKey":"SECRET-KEY"})";
        row("call_invite", "call_invite", invite, map("callInviteStream", invite));
        // This event is logged on success as well, with its room name; call_answered below carries
        // the same field and logs nothing.
        row("call_ended", "call_ended", R"({"roomName":"r1"})", {"callEndedStream:r1"},
            "[Socket] call_ended received: roomName=r1");
        // A missing room name still reaches the stream as empty text, while a number, as in the
        // next row, is an error and reaches nothing. Receivers must therefore be ready for an
        // empty name.
        row("call_ended, empty", "call_ended", "{}", {"callEndedStream:"},
            "[Socket] call_ended received: roomName=");
        row("call_ended, number", "call_ended", R"({"roomName":5})", {},
            "[Socket] call_ended parse error: roomName: expected text, got number");
        row("call_ended, text", "call_ended", R"("r1")", {},
            "[Socket] call_ended parse error: payload: expected object, got string");
        row("message_updated", "message_updated", R"({"id":"m1","isRead":true})",
            map("messageUpdatedStream", R"({"id":"m1","isRead":true})"));
        row("messages_read", "messages_read", R"({"conversationId":"c1","messageIds":["m1"]})",
            map("messagesReadStream", R"({"conversationId":"c1","messageIds":["m1"]})"));
        row("conversation_read", "conversation_read", R"({"conversationId":"c1","userId":"u2"})",
            map("conversationReadStream", R"({"conversationId":"c1","userId":"u2"})"));
        row("call_answered", "call_answered", R"({"roomName":"r1"})", {"callAnsweredStream:r1"});
        // Null counts like a missing name and gives empty text. The number in the next row is
        // dropped, here without a log line, unlike call_ended.
        row("call_answered, null room", "call_answered", R"({"roomName":null})", {"callAnsweredStream:"});
        row("call_answered, number", "call_answered", R"({"roomName":1})", {});
        row("call_ai_twin_offer", "call_ai_twin_offer", R"({"roomName":"r1","calleeName":"B"})",
            map("callAiTwinOfferStream", R"({"roomName":"r1","calleeName":"B"})"));
        row("call_ai_twin_offer, list", "call_ai_twin_offer", "[1]", {},
            "[Socket] call_ai_twin_offer parse error: expected object, got array");
        row("call_ai_twin_joined", "call_ai_twin_joined", R"({"roomName":"r1"})",
            map("callAiTwinJoinedStream", R"({"roomName":"r1"})"));
        row("call_ai_twin_left", "call_ai_twin_left", R"({"roomName":"r1"})",
            map("callAiTwinLeftStream", R"({"roomName":"r1"})"));
        const char *group = R"({"conversationId":"g1"})";
        row("group_updated", "group_updated", group, map("groupUpdatedStream", group));
        row("group_member_added", "group_member_added", group, map("groupMemberAddedStream", group));
        row("group_member_removed", "group_member_removed", group, map("groupMemberRemovedStream", group));
        row("group_role_changed", "group_role_changed", group, map("groupRoleChangedStream", group));
        row("group_created", "group_created", group, map("groupCreatedStream", group));
        row("group_deleted", "group_deleted", group, map("groupDeletedStream", group));
        row("group_call_started", "group_call_started", R"({"conversationId":"g1","roomName":"r"})",
            map("groupCallStartedStream", R"({"conversationId":"g1","roomName":"r"})"));
        // One event feeds two streams, chosen by whether the key "groupCallId" is present and not
        // by its value. Null is present, so it goes to gcEndedStream; the next row lacks the key
        // and goes to groupCallEndedStream. Neither payload reaches both.
        row("group_call_ended, null id", "group_call_ended", R"({"conversationId":"g1","groupCallId":null})",
            map("gcEndedStream", R"({"conversationId":"g1","groupCallId":null})"));
        row("group_call_ended, no id", "group_call_ended", group, map("groupCallEndedStream", group));
        // Expected to reach no stream and leave no log line, even though the payload is a
        // well-formed object. The same goes for group_call_joined and group_call_left.
        row("group_call_invite", "group_call_invite", R"({"groupCallId":"gc1"})", {});
        row("group_call_status", "group_call_status", R"({"groupCallId":"gc1","invites":[]})",
            map("gcStatusStream", R"({"groupCallId":"gc1","invites":[]})"));
        row("group_call_joined", "group_call_joined", R"({"groupCallId":"gc1"})", {});
        row("group_call_left", "group_call_left", R"({"groupCallId":"gc1"})", {});
        row("group_call_kicked", "group_call_kicked", R"({"groupCallId":"gc1"})",
            map("gcKickedStream", R"({"groupCallId":"gc1"})"));
        // An empty object passes through: for the map events it is the object shape that counts,
        // and the stream's receiver has to check the fields.
        row("group_call_mute_request", "group_call_mute_request", "{}", map("gcMuteRequestStream", "{}"));
        row("group_call_host_changed", "group_call_host_changed", R"({"newHostUserId":"u3"})",
            map("gcHostChangedStream", R"({"newHostUserId":"u3"})"));
        row("message_pinned", "message_pinned", R"({"conversationId":"c1","pinnedCount":2})",
            map("messagePinnedStream", R"({"conversationId":"c1","pinnedCount":2})"));
        row("conversation_state", "conversation_state", R"({"conversationId":"c1","draft":"d"})",
            map("conversationStateStream", R"({"conversationId":"c1","draft":"d"})"));
        row("message_unpinned", "message_unpinned", R"({"conversationId":"c1","pinnedCount":1})",
            map("messageUnpinnedStream", R"({"conversationId":"c1","pinnedCount":1})"));
        row("pins_cleared", "pins_cleared", R"({"conversationId":"c1"})",
            map("pinsClearedStream", R"({"conversationId":"c1"})"));
        row("message_deleted", "message_deleted", R"({"messageId":"m1","conversationId":"c1"})",
            map("messageDeletedStream", R"({"messageId":"m1","conversationId":"c1"})"));
        row("message_acked", "message_acked", R"({"clientTempId":"temp_1","messageId":"m9"})",
            map("messageAckedStream", R"({"clientTempId":"temp_1","messageId":"m9"})"));
        row("typing", "typing", R"({"conversationId":"c1","userId":"u2","isTyping":true})",
            map("typingStream", R"({"conversationId":"c1","userId":"u2","isTyping":true})"));
        row("analyst_chunk", "analyst_chunk", R"({"conversationId":"c1","text":"par"})",
            {"analystChunkStream:c1/par"});
        // Typed events need their fields: a chunk without text is dropped silently, as is the seam
        // without steps below, rather than delivered half empty.
        row("analyst_chunk, no text", "analyst_chunk", R"({"conversationId":"c1"})", {});
        row("analyst_seam", "analyst_seam",
            R"({"conversationId":"c1","messageId":"m1","steps":[{"kind":"search","count":2}],"durationMs":1500})",
            {"analystSeamStream:c1/m1/1/1500"});
        row("analyst_seam, no steps", "analyst_seam",
            R"({"conversationId":"c1","messageId":"m1","durationMs":1500})", {});
        row("message_reaction_updated", "message_reaction_updated",
            R"({"messageId":"m1","conversationId":"c1","reactions":[]})",
            map("reactionUpdatedStream", R"({"messageId":"m1","conversationId":"c1","reactions":[]})"));
        row("topic_updated", "topic_updated", R"({"topicId":"t1","icon":"x"})",
            map("topicUpdatedStream", R"({"topicId":"t1","icon":"x"})"));
        row("contact_request", "contact_request", R"({"id":"r1","senderId":"u2"})",
            map("contactRequestStream", R"({"id":"r1","senderId":"u2"})"));
        row("contact_request_accepted", "contact_request_accepted", "{}", map("contactAcceptedStream", "{}"));
        const char *listen = R"({"businessName":"B","token":"SECRET-TOKEN","wsUrl":"wss://x"})";
        row("outbound_listen", "outbound_listen", listen, map("outboundListenStream", listen));
        // Four shapes of one event always give a text: a string is used as it is, an object gives
        // its "message", an object without one gives a fixed Russian text, and anything else, such
        // as 5, is written out as JSON.
        row("error, text", "error", R"("boom")", {"socketErrorStream:boom"});
        row("error, message", "error", R"({"message":"m"})", {"socketErrorStream:m"});
        row("error, no message", "error", "{}", {"socketErrorStream:Ошибка"});
        row("error, number", "error", "5", {"socketErrorStream:5"});
        // The four wrong shapes are spread over different events, which shows that the object
        // check is common to the map events and not special to one. None of them is logged.
        row("map event, list", "typing", "[1]", {});
        row("map event, text", "group_updated", R"("g1")", {});
        row("map event, number", "message_acked", "3", {});
        row("map event, null", "pins_cleared", "null", {});
        // A name without a handler must be ignored without a line in the log, so the service can
        // add events before the client knows them.
        row("unknown event", "no_such_event", "{}", {});
    }
    void pushedEvents()
    {
        QFETCH(QString, event);
        QFETCH(QString, payload);
        QFETCH(QStringList, expected);
        QFETCH(QString, logged);
        // Created before the event is sent, and new for each row, so it holds the log of this row
        // only.
        LogCapture logs;
        Streams &streams = *m_rig->streams;
        // The connection is shared, so lines left by initTestCase or the row before would spoil
        // the exact comparison below.
        streams.lines.clear();
        // The 1 stands for the single connection of u1. A second one would deliver the event
        // twice, and none would leave the rows that expect nothing passing for the wrong reason.
        QCOMPARE(m_standIn->emitEvent(0, QStringLiteral("u1"), event, *parseJson(payload)), 1);
        // One socket delivers in order: once the sentinel is in, the row's event was handled.
        const Json sentinel{{"conversationId", "sentinel"}, {"userId", "u0"}};
        m_standIn->emitEvent(0, QStringLiteral("u1"), QStringLiteral("typing"), sentinel);
        const QString sentinelLine = "typingStream:" + dumpJson(sentinel);
        QVERIFY(streams.waitFor(sentinelLine));
        // Also proves that nothing followed the sentinel. Taking it off leaves exactly the row's
        // own lines, which for a dropped payload is an empty list.
        QCOMPARE(streams.lines.takeLast(), sentinelLine);
        QCOMPARE(streams.lines, expected);
        QCOMPARE(logs.startingWith(QStringLiteral("[Socket] ")),
                 logged.isEmpty() ? QStringList() : QStringList{logged});
        QVERIFY(!logs.contains(QStringLiteral("SECRET")));
    }

    // Each emitting operation reaches the service with its keys in order, optional ones only
    // when given.
    void emittingOperations_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("expected");
        QTest::newRow("message, plain") << "message plain" << R"(message[{"conversationId":"c1","content":"hi"}])";
        QTest::newRow("message, every option")
            << "message full"
            << R"(message[{"conversationId":"c1","content":"hi","clientTempId":"temp_1","topicId":"t1","origin":"assistant","replyToId":"m0","waveform":[0.25,1],"durationMs":1200,"silent":true,"fileUrl":"https://f/x","fileName":"x.ogg","fileSize":2048,"fileType":"audio/ogg","s3Key":"k","thumbnailSmallUrl":"s","thumbnailMediumUrl":"m","thumbnailLargeUrl":"l","fileRecordId":"fr"}])";
        // Giving only the address still sends name, size and type, as explicit nulls; the other
        // optional keys stay out. The null content passed by the test arrives as "".
        QTest::newRow("message, file without name")
            << "message file only"
            << R"(message[{"conversationId":"c1","content":"","fileUrl":"https://f/x","fileName":null,"fileSize":null,"fileType":null}])";
        // Without an address the whole file group is dropped, the storage key included, and silent
        // = false is left out too because it equals the default.
        QTest::newRow("message, file keys without url")
            << "message no url" << R"(message[{"conversationId":"c1","content":"hi"}])";
        QTest::newRow("join") << "join" << R"(join[{"conversationId":"c1"}])";
        QTest::newRow("typing") << "typing" << R"(typing[{"conversationId":"c1","isTyping":false}])";
        QTest::newRow("mark read") << "markRead" << R"(mark_read[{"conversationId":"c1"}])";
        // The test passes 12:30:00.250 at +02:00, and the service must get 10:30:00.250Z: the time
        // is converted to UTC and keeps its milliseconds.
        QTest::newRow("mark read up to")
            << "emitMarkRead"
            << R"(mark_read[{"conversationId":"c1","upToSentAt":"2026-01-05T10:30:00.250Z","upToMessageId":"m5"}])";
        QTest::newRow("react") << "react" << R"(react_message[{"conversationId":"c1","messageId":"m1","emoji":"👍"}])";
        QTest::newRow("edit") << "edit" << R"(edit_message[{"conversationId":"c1","messageId":"m1","content":"new"}])";
        QTest::newRow("delete") << "delete" << R"(delete_message[{"conversationId":"c1","messageId":"m1","scope":"all"}])";
        QTest::newRow("call invite") << "invite" << R"(call_invite[{"conversationId":"c1","roomName":"r1","inviteeId":"u2"}])";
        QTest::newRow("call invite, no invitee") << "invite bare" << R"(call_invite[{"conversationId":"c1","roomName":"r1"}])";
        QTest::newRow("call answered") << "answered" << R"(call_answered[{"conversationId":"c1","roomName":"r1"}])";
        QTest::newRow("call ended") << "ended" << R"(call_ended[{"conversationId":"c1","roomName":"r1"}])";
        QTest::newRow("twin accepted") << "twin accept" << R"(call_ai_twin_accepted[{"roomName":"r1"}])";
        QTest::newRow("twin declined") << "twin decline" << R"(call_ai_twin_declined[{"roomName":"r1"}])";
    }
    void emittingOperations()
    {
        QFETCH(QString, op);
        QFETCH(QString, expected);
        // Clears what earlier rows recorded. waitForEvents() reads the whole record and this row
        // expects exactly one line in it.
        m_standIn->reset(0);
        MessengerRemoteDataSource &ds = *m_rig->ds;
        const QString c1 = QStringLiteral("c1");
        if (op == u"message plain") {
            ds.sendMessage(c1, QStringLiteral("hi"));
        } else if (op == u"message full") {
            // Sets every option, so the row fixes the full key order. The 1.0 in the waveform is
            // sent as 1, since a whole number loses its fraction in the JSON.
            SendMessageOptions o;
            o.clientTempId = QStringLiteral("temp_1");
            o.topicId = QStringLiteral("t1");
            o.origin = QStringLiteral("assistant");
            o.replyToId = QStringLiteral("m0");
            o.waveform = {0.25, 1.0};
            o.durationMs = 1200;
            o.silent = true;
            o.fileUrl = QStringLiteral("https://f/x");
            o.fileName = QStringLiteral("x.ogg");
            o.fileSize = 2048;
            o.fileType = QStringLiteral("audio/ogg");
            o.s3Key = QStringLiteral("k");
            o.thumbnailSmallUrl = QStringLiteral("s");
            o.thumbnailMediumUrl = QStringLiteral("m");
            o.thumbnailLargeUrl = QStringLiteral("l");
            o.fileRecordId = QStringLiteral("fr");
            ds.sendMessage(c1, QStringLiteral("hi"), o);
        } else if (op == u"message file only") {
            SendMessageOptions o;
            o.fileUrl = QStringLiteral("https://f/x");
            ds.sendMessage(c1, QString(), o);
        } else if (op == u"message no url") {
            SendMessageOptions o;
            o.fileName = QStringLiteral("x.ogg");
            o.fileSize = 1;
            o.s3Key = QStringLiteral("k");
            o.silent = false;
            ds.sendMessage(c1, QStringLiteral("hi"), o);
        } else if (op == u"join") {
            ds.joinConversation(c1);
        } else if (op == u"typing") {
            ds.sendTyping(c1, false);
        } else if (op == u"markRead") {
            ds.markRead(c1);
        } else if (op == u"emitMarkRead") {
            ds.emitMarkRead(c1, *IsoDateTime::parse(QStringLiteral("2026-01-05T12:30:00.250+02:00")),
                            QStringLiteral("m5"));
        } else if (op == u"react") {
            ds.reactToMessage(c1, QStringLiteral("m1"), QStringLiteral("👍"));
        } else if (op == u"edit") {
            ds.editMessage(c1, QStringLiteral("m1"), QStringLiteral("new"));
        } else if (op == u"delete") {
            ds.deleteMessage(c1, QStringLiteral("m1"), QStringLiteral("all"));
        } else if (op == u"invite") {
            ds.sendCallInvite(c1, QStringLiteral("r1"), QStringLiteral("u2"));
        } else if (op == u"invite bare") {
            ds.sendCallInvite(c1, QStringLiteral("r1"));
        } else if (op == u"answered") {
            ds.sendCallAnswered(c1, QStringLiteral("r1"));
        } else if (op == u"ended") {
            ds.sendCallEnded(c1, QStringLiteral("r1"));
        } else if (op == u"twin accept") {
            ds.acceptAiTwinOffer(QStringLiteral("r1"));
        } else if (op == u"twin decline") {
            ds.declineAiTwinOffer(QStringLiteral("r1"));
        } else {
            // Catches a row whose operation name has no branch; otherwise it would only end in a
            // slow timeout with an empty list.
            QFAIL("unknown operation");
        }
        QCOMPARE(waitForEvents(*m_standIn, 0, 1), QStringList{expected});
    }
};

// Building, losing and rebuilding the connection.
class TstMessengerSocketConnection : public QObject
{
    Q_OBJECT
private slots:
    // The service goes away and comes back on the same port: "transport close", attempts at
    // growing delays, then "connect" with the buffered emits first and the joined
    // conversations re-joined in the order they were first joined; no token in the log.
    void serviceRestart()
    {
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        Rig rig({candidate(standIn, 0)});
        const QString t1 = standIn.issueToken(0, QStringLiteral("u1"));
        rig.fakeTokens.stored = t1;
        LogCapture logs;
        MessengerRemoteDataSource &ds = *rig.ds;
        // Joined before there is a socket, so nothing is sent yet and the ids are only remembered.
        // Joining B a second time neither adds it twice nor moves it behind A: the service sees B,
        // then A.
        ds.joinConversation(QStringLiteral("B"));
        ds.joinConversation(QStringLiteral("A"));
        ds.joinConversation(QStringLiteral("B"));
        ds.connect(t1);
        QVERIFY(rig.streams->waitFor(QStringLiteral("reconnectStream")));
        QCOMPARE(waitForEvents(standIn, 0, 2),
                 (QStringList{R"(join[{"conversationId":"B"}])", R"(join[{"conversationId":"A"}])"}));

        standIn.stop();
        QVERIFY(rig.streams->waitFor(QStringLiteral("disconnectStream:transport close")));
        QVERIFY(!ds.isConnected());
        // Unlike an emit with no socket at all, which is lost, this one has a socket that is
        // merely disconnected, so it is kept until the connection returns.
        ds.sendTyping(QStringLiteral("A"), true); // waits in the buffer
        // Each failure doubles the next delay. The check before each step also shows that no
        // earlier timer is pending, for instance one left over from the lost connection.
        for (const qint64 delay : {1000, 2000, 4000}) {
            QCOMPARE(rig.clock.msToNextTimer(), delay);
            // The attempt starts on the fake clock but fails in real time, so the loop waits for
            // the new error before it asks for the next delay.
            const int errors = rig.probe.connectErrors;
            rig.clock.advance(delay);
            QVERIFY(QTest::qWaitFor([&] { return rig.probe.connectErrors == errors + 1; },
                                    kPeerPatienceMs));
        }
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        const QString t2 = standIn.issueToken(0, QStringLiteral("u1")); // tokens die with it
        // The reconnecting socket must ask the token source again. If it presented the token given
        // to connect(), the restarted service would refuse it.
        rig.fakeTokens.stored = t2;
        // The fourth step of the series 1000, 2000, 4000, 8000. Three failures in a row have
        // passed by now, yet with a single candidate address there is nowhere to fall back to.
        QCOMPARE(rig.clock.msToNextTimer(), 8000);
        rig.clock.advance(8000);
        QVERIFY(rig.streams->waitFor(QStringLiteral("reconnectStream"), 2));
        // The restarted service has an empty record, so three events are all that came over the
        // new connection. The buffered typing precedes the re-joins, which are sent once the
        // socket reports that it is connected.
        QCOMPARE(waitForEvents(standIn, 0, 3),
                 (QStringList{R"(typing[{"conversationId":"A","isTyping":true}])",
                              R"(join[{"conversationId":"B"}])", R"(join[{"conversationId":"A"}])"}));
        QCOMPARE(rig.probe.sockets.size(), 1); // reconnected, not rebuilt
        QVERIFY(!logs.contains(t1));
        QVERIFY(!logs.contains(t2));
    }

    // A reconnection after the token expired presents a renewed one (the stored token is
    // renewed through the HTTP stack first), and the service accepts it.
    void reconnectionRenewsAnExpiredToken()
    {
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        Rig rig({candidate(standIn, 0)}, true);
        // The service sets the expiry by real time while the renewal check uses the rig's clock.
        // Without this the 20 seconds left would be measured against an unrelated date.
        rig.clock.setNow(QDateTime::currentDateTimeUtc());
        const auto [access, refresh] = session(standIn, 0, QStringLiteral("u1"));
        // 20 seconds is inside the 30 second margin, so the client can tell by itself that this
        // token is due for renewal, without being refused first.
        const QString jwt = socketToken(standIn, 0, QStringLiteral("u1"), 20); // 20 s left
        rig.vault.service.saveTokens(jwt, refresh);
        LogCapture logs;
        rig.ds->connect(jwt);
        QVERIFY(rig.streams->waitFor(QStringLiteral("reconnectStream")));
        // Expire first, then drop: the other way round the client could reconnect while the old
        // token was still accepted, and nothing would show whether it had been renewed.
        control(standIn, 0, QStringLiteral("/auth/expire"), Json{{"token", toStd(jwt)}});
        control(standIn, 0, QStringLiteral("/socket-drop"), Json{{"userId", "u1"}});
        QVERIFY(rig.streams->waitFor(QStringLiteral("disconnectStream:transport close")));
        rig.clock.advance(1000);
        QVERIFY(rig.streams->waitFor(QStringLiteral("reconnectStream"), 2));
        QCOMPARE(refreshCount(standIn), 1);
        // The renewed token must be written back to the vault, where the rest of the application
        // reads it, and not merely be used for this one handshake.
        const QString renewed = rig.vault.service.getAccessToken().value_or(QString());
        QVERIFY(!renewed.isEmpty() && renewed != jwt);
        // One handshake for each connection. A third would mean that the expired token had been
        // presented and refused before the renewal.
        QCOMPARE(socketLog(standIn, 0)["handshakes"].size(), 2u);
        QCOMPARE(rig.probe.sockets.size(), 1);
        for (const QString &secret : {jwt, renewed, refresh})
            QVERIFY(!logs.contains(secret));
    }

    // Refusals: a plain one stops the socket with no retry of its own and says so on
    // refusedStream (the shell retries); one about credentials renews once and rebuilds after
    // the reconnection delay; refused again, it stops. The service's words of a refusal never
    // reach socketErrorStream, whose texts the screens show.
    void refusals_data()
    {
        // Becomes the service's answer to the coming handshakes; when empty, the service judges
        // the token by itself. "count" in the JSON sets how many handshakes are refused.
        QTest::addColumn<QString>("refusal"); // JSON of /socket-refuse, or empty
        QTest::addColumn<bool>("expiredToken");
        QTest::addColumn<QStringList>("stopped"); // refusedStream
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<int>("builds");
        QTest::addColumn<bool>("connected");
        QTest::newRow("plain refusal") << R"({"message":"banned"})" << false << QStringList{"banned"} << 0 << 1 << false;
        // Ends connected: the first handshake is refused, the token is renewed once, and a second
        // socket is built. Hence one refresh and two builds, with nothing on refusedStream.
        QTest::newRow("expired token") << "" << true << QStringList{} << 1 << 2 << true;
        QTest::newRow("401 in the data") << R"({"message":"nope","data":{"status":401}})" << false
                                         << QStringList{} << 1 << 2 << true;
        // The first refusal uses up the single renewal. The second, equally about credentials,
        // must then stop the client, or a service that keeps refusing would make it renew without
        // end.
        QTest::newRow("refused again") << R"({"message":"unauthorized","count":2})" << false
                                       << QStringList{"unauthorized"} << 1 << 2 << false;
    }
    void refusals()
    {
        QFETCH(QString, refusal);
        QFETCH(bool, expiredToken);
        QFETCH(QStringList, stopped);
        QFETCH(int, refreshes);
        QFETCH(int, builds);
        QFETCH(bool, connected);
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        Rig rig({candidate(standIn, 0)}, true);
        const auto [access, refresh] = session(standIn, 0, QStringLiteral("u1"));
        // An expiry of -10 gives a token that ran out ten seconds ago, so the refusal comes from
        // the service's own check and not from a planned one.
        const QString token = expiredToken ? socketToken(standIn, 0, QStringLiteral("u1"), -10)
                                           : socketToken(standIn, 0, QStringLiteral("u1"));
        rig.vault.service.saveTokens(token, refresh);
        if (!refusal.isEmpty())
            control(standIn, 0, QStringLiteral("/socket-refuse"), *parseJson(refusal));
        QStringList refused;
        // Streams does not record this signal, so the test collects it itself. It is connected
        // before connect() so that an early refusal is not missed.
        connect(rig.ds.get(), &MessengerRemoteDataSource::refusedStream, this,
                [&refused](const QString &message) { refused << message; });

        rig.ds->connect(token);
        const auto handshakes = [&] { return int(socketLog(standIn, 0)["handshakes"].size()); };
        // Runs once less than there are builds, as the first socket is built by connect() itself.
        // The 1000 ms timer appearing is the sign that the renewal has finished.
        for (int i = 1; i < builds; ++i) { // renewed, then rebuilt after the reconnection delay
            QVERIFY(QTest::qWaitFor([&] { return rig.clock.msToNextTimer() == 1000; },
                                    kPeerPatienceMs));
            // The new handshake must not have happened yet: with two builds this expects 1 here,
            // and the second comes only once the clock has moved.
            QCOMPARE(handshakes(), i);
            rig.clock.advance(1000);
        }
        if (connected) {
            QVERIFY(rig.streams->waitFor(QStringLiteral("reconnectStream")));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return !refused.isEmpty(); }, kPeerPatienceMs));
            QVERIFY(!rig.probe.sockets.last()->isActive());
            // One minute is far beyond the first delays, so a retry left behind would fire here
            // and show in the build and handshake counts below.
            rig.clock.advance(60000);
        }
        QCOMPARE(refused, stopped);
        QCOMPARE(rig.ds->isRefused(), !stopped.isEmpty());
        QCOMPARE(rig.streams->countPrefix(QStringLiteral("socketErrorStream:")), 0);
        QCOMPARE(refreshCount(standIn), refreshes);
        QCOMPARE(rig.probe.sockets.size(), builds);
        QCOMPARE(rig.ds->isConnected(), connected);
        QCOMPARE(rig.probe.connectErrors, 0); // refusals are not transport failures
        // Each socket made exactly one handshake, so after a refusal it is replaced or stopped but
        // never tries again by itself.
        QCOMPARE(handshakes(), builds);
    }

    // Transport failures count towards the fall-back: the third in a row moves to the next
    // base address and rebuilds there with the last token; a "connect" in between starts
    // the count again; with one base address the client keeps trying where it is.
    void endpointFallback_data()
    {
        QTest::addColumn<bool>("twoAddresses");
        QTest::addColumn<QStringList>("plan");
        // A small script for the test function. "fail", "ok" and "cut" wait for or cause a network
        // result, "next" fires the next timer, and "stay" asserts that the client is still on the
        // first address. "fail" and "ok" must match the plan, which steers the server.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("fellBack");
        QTest::newRow("three failures") << true << QStringList{"fail", "fail", "fail"}
                                        << QStringList{"fail", "next", "fail", "next", "fail"} << true;
        // Five failures in all, but two come before the connection and three after it. "stay"
        // follows the fourth: had the count not started again at "connect", the client would have
        // left at the third failure overall.
        QTest::newRow("connect resets the count")
            << true << QStringList{"fail", "fail", "ok", "fail", "fail", "fail"}
            << QStringList{"fail", "next", "fail", "next", "ok", "cut", "next", "fail", "next", "fail",
                           "stay", "next", "fail"}
            << true;
        // The empty plan makes the server fail every attempt. Five failures are two more than the
        // limit, and the client must still be on the same socket.
        QTest::newRow("one address")
            << false << QStringList{}
            << QStringList{"fail", "next", "fail", "next", "fail", "next", "fail", "next", "fail", "stay"}
            << false;
    }
    void endpointFallback()
    {
        QFETCH(bool, twoAddresses);
        QFETCH(QStringList, plan);
        QFETCH(QStringList, steps);
        QFETCH(bool, fellBack);
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        PlannedServer planned;
        planned.plan = plan;
        // The failing address comes first so that the client starts there; the working one, if
        // there is one, is where the fall-back should lead.
        QStringList candidates{planned.url()};
        if (twoAddresses)
            candidates << candidate(standIn, 0);
        Rig rig(candidates);
        // Issued by the instance that is fallen back to. PlannedServer accepts any credentials, so
        // only that instance needs to know the token.
        const QString token = standIn.issueToken(0, QStringLiteral("u1"));
        rig.fakeTokens.stored = token;
        rig.ds->connect(token);
        // Running totals over the whole script, since connectErrors and the recorded lines are
        // totals too.
        int errors = 0;
        int connects = 0;
        for (const QString &step : std::as_const(steps)) {
            if (step == u"fail") {
                ++errors;
                QVERIFY(QTest::qWaitFor([&] { return rig.probe.connectErrors == errors; },
                                        kPeerPatienceMs));
            } else if (step == u"ok") {
                ++connects;
                QVERIFY(rig.streams->waitFor(QStringLiteral("reconnectStream"), connects));
            } else if (step == u"cut") {
                // The newest entry is the connection just accepted, because the server appends
                // each one as it arrives.
                planned.sockets.last()->abort();
                QVERIFY(rig.streams->waitFor(QStringLiteral("disconnectStream:transport close")));
            } else if (step == u"next") {
                // Delivers calls that are already queued, so a change of address decided too early
                // would have built its second socket by now and be caught by the next check.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                QCOMPARE(rig.probe.sockets.size(), 1);
                rig.clock.advance(rig.clock.msToNextTimer());
            } else if (step == u"stay") {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                QCOMPARE(rig.probe.sockets.size(), 1);
                QCOMPARE(rig.api->endpoints->baseUrl(), planned.url());
            }
        }
        if (fellBack) {
            QVERIFY(QTest::qWaitFor(
                [&] { return rig.ds->isConnected() && rig.probe.sockets.size() == 2; },
                kPeerPatienceMs));
            // The socket's address and the endpoint's are compared with different helpers, because
            // the socket is built with the service's base URL and the endpoint keeps the candidate
            // as it was given.
            QCOMPARE(rig.probe.urls.last(), standIn.baseUrl(0));
            QCOMPARE(rig.api->endpoints->baseUrl(), candidate(standIn, 0));
            QCOMPARE(dumpJson(socketLog(standIn, 0)["handshakes"][0]["outcome"]),
                 QStringLiteral(R"("connected")"));
        } else {
            QCOMPARE(rig.probe.sockets.size(), 1);
            QVERIFY(!rig.ds->isConnected());
        }
    }

    // However often connect() runs and the address changes, one socket with one handler set
    // is left: a pushed event reaches its stream once, an emit goes out once, and the billing
    // events reach the bus once each; the replaced sockets are gone from the service.
    void oneHandlerSet()
    {
        StandIn standIn(2);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        Rig rig({candidate(standIn, 0), candidate(standIn, 1)}, false, true);
        const QString token = socketToken(standIn, 0, QStringLiteral("u1"));
        // Registers the same token on the second instance; without it the move there would end in
        // a refusal instead of a connection.
        socketToken(standIn, 1, QStringLiteral("u1"), std::nullopt, token);
        rig.fakeTokens.stored = token;
        // Each call replaces the socket before it, which makes five builds. The change of address
        // below adds the sixth.
        for (int i = 0; i < 5; ++i)
            rig.ds->connect(token);
        QVERIFY(rig.streams->waitFor(QStringLiteral("reconnectStream")));
        // Moves to the next address directly, without three failed attempts, while the current
        // connection is still healthy.
        rig.api->endpoints->reportFailureAndFallback();
        QVERIFY(QTest::qWaitFor(
            [&] { return rig.streams->count(QStringLiteral("reconnectStream")) == 2; },
            kPeerPatienceMs));
        QCOMPARE(rig.probe.sockets.size(), 6);
        QCOMPARE(rig.probe.urls.last(), standIn.baseUrl(1));

        const QString u1 = QStringLiteral("u1");
        const Json typing{{"conversationId", "c1"}, {"userId", "u2"}};
        standIn.emitEvent(1, u1, QStringLiteral("typing"), typing);
        // Eight events give six lines on the bus. A balance sent as the number 42 and a warning
        // that is a list are dropped; a missing balance becomes "0", a missing reason "failed",
        // and a missing session id stays empty.
        const auto billing = {
            std::pair{"billing_balance_changed", "{}"},
            std::pair{"billing_balance_changed", R"({"balancePlanck":"42","txId":"t"})"},
            std::pair{"billing_balance_changed", R"({"balancePlanck":42})"},
            std::pair{"ai_session_started", R"({"sessionId":"s1"})"},
            std::pair{"ai_session_terminated", R"({"sessionId":"s1"})"},
            std::pair{"ai_session_terminated", R"({"reason":"no_funds"})"},
            std::pair{"billing_low_balance_warning", "{}"},
            std::pair{"billing_low_balance_warning", "[1]"},
        };
        for (const auto &[event, payload] : billing)
            standIn.emitEvent(1, u1, QString::fromLatin1(event), *parseJson(QByteArray(payload)));
        const Json sentinel{{"conversationId", "sentinel"}, {"userId", "u0"}};
        standIn.emitEvent(1, u1, QStringLiteral("typing"), sentinel);
        QVERIFY(rig.streams->waitFor("typingStream:" + dumpJson(sentinel)));
        // Exactly one, counted after the sentinel has come in: handlers left on the socket from
        // earlier connects would have written the line again by then.
        QCOMPARE(rig.streams->count("typingStream:" + dumpJson(typing)), 1);
        QCOMPARE(rig.busLines.lines, (QStringList{"balance:0", "balance:42", "started",
                                                  "terminated:s1/failed", "terminated:/no_funds",
                                                  "low"}));

        rig.ds->sendTyping(QStringLiteral("c1"), true);
        // Serves as the marker for the other direction. If typing went out twice, the second copy
        // would take the place of mark_read in the list.
        rig.ds->markRead(QStringLiteral("sentinel"));
        QCOMPARE(waitForEvents(standIn, 1, 2),
                 (QStringList{R"(typing[{"conversationId":"c1","isTyping":true}])",
                              R"(mark_read[{"conversationId":"sentinel"}])"}));
        // Closing the old sockets takes network time, so this polls the first instance until it
        // lists no connection at all.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return standIn.call(0, "GET", QStringLiteral("/__control/sockets"))
                    .body["connected"]
                    .empty();
            },
            kPeerPatienceMs));
    }

    // A billing listener that cannot be had is logged and skipped; the connection goes on.
    void billingAttachFailure()
    {
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        // The return type is written out because a body that only throws would otherwise give
        // void, which does not fit the lookup.
        Rig rig({candidate(standIn, 0)}, false, false, []() -> BillingSocketListener * {
            throw std::runtime_error("registry closed");
        });
        const QString token = standIn.issueToken(0, QStringLiteral("u1"));
        LogCapture logs;
        // The fake source holds no token in this test, so the handshake has only the one passed to
        // connect() to present.
        rig.ds->connect(token);
        QVERIFY(rig.streams->waitFor(QStringLiteral("reconnectStream")));
        QVERIFY(logs.contains(QStringLiteral("[Socket] billing listener attach skipped: registry closed")));
    }

    // A server-ordered disconnect reaches disconnectStream as "io server disconnect" and
    // nothing tries again.
    void serverOrderedDisconnect()
    {
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        Rig rig({candidate(standIn, 0)});
        const QString token = standIn.issueToken(0, QStringLiteral("u1"));
        rig.fakeTokens.stored = token;
        LogCapture logs;
        rig.ds->connect(token);
        QVERIFY(rig.streams->waitFor(QStringLiteral("reconnectStream")));
        control(standIn, 0, QStringLiteral("/disconnect"), Json{{"userId", "u1"}});
        QVERIFY(rig.streams->waitFor(QStringLiteral("disconnectStream:io server disconnect")));
        QVERIFY(logs.contains(QStringLiteral("[Socket] disconnect event, reason=io server disconnect")));
        QVERIFY(!rig.probe.sockets.last()->isActive());
        // The clock has to be moved, as a pending retry would otherwise simply never run and the
        // checks below would prove nothing. Both the number of sockets and the number of
        // handshakes must stay at 1.
        rig.clock.advance(60000);
        QCOMPARE(rig.probe.sockets.size(), 1);
        QVERIFY(!rig.ds->isConnected());
        QCOMPARE(socketLog(standIn, 0)["handshakes"].size(), 1u);
    }

    // Sign-out's disconnect() forgets the token, the joined conversations and the error
    // count: an endpoint change builds nothing, and the next account re-joins nothing of the
    // previous one. After dispose() no stream fires and nothing is built.
    void signOutAndDispose()
    {
        StandIn standIn(2);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        Rig rig({candidate(standIn, 0), candidate(standIn, 1)});
        const QString token = socketToken(standIn, 0, QStringLiteral("u1"));
        socketToken(standIn, 1, QStringLiteral("u1"), std::nullopt, token);
        rig.fakeTokens.stored = token;
        MessengerRemoteDataSource &ds = *rig.ds;
        // Joined under the first account on purpose: this id must not turn up again after the next
        // sign-in.
        ds.joinConversation(QStringLiteral("A"));
        ds.connect(token);
        QVERIFY(rig.streams->waitFor(QStringLiteral("reconnectStream")));

        ds.disconnect();
        QVERIFY(!ds.isConnected());
        // isConnected() turns false at once, but the service hears of it later, so its log is
        // polled. The reason recorded there shows that the client took leave properly and did not
        // just drop the line.
        QVERIFY(QTest::qWaitFor([&] { return !socketLog(standIn, 0)["disconnects"].empty(); },
                                kPeerPatienceMs));
        QCOMPARE(dumpJson(socketLog(standIn, 0)["disconnects"][0]["reason"]),
                 QStringLiteral(R"("client namespace disconnect")"));
        rig.api->endpoints->reportFailureAndFallback();
        // Lets a queued reaction to the address change run first, so the count of 1 means that the
        // change was ignored and not that it is still waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(rig.probe.sockets.size(), 1);
        ds.sendTyping(QStringLiteral("A"), true); // no socket: lost

        ds.connect(token); // the next sign-in, on the now active address
        QVERIFY(rig.streams->waitFor(QStringLiteral("reconnectStream"), 2));
        // A re-join of A would go out right after the connection and so stand before this event.
        // Getting mark_read alone shows that both the joined ids and the typing sent without a
        // socket are gone.
        ds.markRead(QStringLiteral("sentinel"));
        QCOMPARE(waitForEvents(standIn, 1, 1), QStringList{R"(mark_read[{"conversationId":"sentinel"}])"});

        ds.dispose();
        QVERIFY(!ds.isConnected());
        // Whatever appears from here on was emitted after dispose(), so the list must still be
        // empty at the end.
        rig.streams->lines.clear();
        rig.api->endpoints->reportFailureAndFallback();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        // Even an explicit connect() builds nothing once disposed, which keeps the count at the
        // two sockets from before.
        ds.connect(token);
        QCOMPARE(rig.probe.sockets.size(), 2);
        QVERIFY(rig.streams->lines.isEmpty());
    }

    // Emits without a socket are lost (sendCallInvite only logs; joinConversation records
    // the id); emits while the socket connects wait in its buffer and go out before the
    // re-joins; a call invitation to a socket that is not connected follows 500 ms later.
    void emitsBeforeConnecting()
    {
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        Rig rig({candidate(standIn, 0)});
        const QString token = standIn.issueToken(0, QStringLiteral("u1"));
        rig.fakeTokens.stored = token;
        MessengerRemoteDataSource &ds = *rig.ds;
        LogCapture logs;
        SendMessageOptions temp;
        temp.clientTempId = QStringLiteral("temp_1");
        ds.sendMessage(QStringLiteral("A"), QStringLiteral("hi"), temp);
        ds.sendTyping(QStringLiteral("A"), true);
        ds.sendCallInvite(QStringLiteral("A"), QStringLiteral("r0"));
        // "connected=null" means that there is no socket, in contrast to "connected=false" further
        // down, where one exists and is still connecting. The lost typing leaves no line.
        QCOMPARE(logs.startingWith(QStringLiteral("[Socket] ")),
                 (QStringList{"[Socket] sendMessage tempId=temp_1 connected=null",
                              "[Socket] sendCallInvite: socket disconnected, reconnecting..."}));
        // Despite the wording of its log line, an invitation without a socket schedules nothing,
        // so "r0" never reaches the service.
        QCOMPARE(rig.clock.pendingTimers(), 0);
        ds.joinConversation(QStringLiteral("A"));

        logs.clear();
        ds.connect(token);
        ds.sendMessage(QStringLiteral("A"), QStringLiteral("hi"));
        ds.sendCallInvite(QStringLiteral("A"), QStringLiteral("r1"), QStringLiteral("u2"));
        // Moves the clock before waiting for the connection, so the delayed invitation still lands
        // in the buffer, behind the message and ahead of the re-join.
        rig.clock.advance(500);
        QVERIFY(rig.streams->waitFor(QStringLiteral("reconnectStream")));
        QCOMPARE(waitForEvents(standIn, 0, 3),
                 (QStringList{R"(message[{"conversationId":"A","content":"hi"}])",
                              R"(call_invite[{"conversationId":"A","roomName":"r1","inviteeId":"u2"}])",
                              R"(join[{"conversationId":"A"}])"}));
        // On a connected socket the invitation goes out at once: the clock is not moved again, and
        // it still arrives as the fourth event.
        ds.sendCallInvite(QStringLiteral("A"), QStringLiteral("r2"));
        QCOMPARE(waitForEvents(standIn, 0, 4).last(),
                 QStringLiteral(R"(call_invite[{"conversationId":"A","roomName":"r2"}])"));
        // mid(1) skips the first line logged after the clear. The remaining ones tell the two
        // paths of sendCallInvite apart: waiting and then sending for "r1", sending directly for
        // "r2".
        QCOMPARE(logs.startingWith(QStringLiteral("[Socket] ")).mid(1),
                 (QStringList{"[Socket] sendMessage tempId=null connected=false",
                              "[Socket] sendCallInvite: socket disconnected, reconnecting...",
                              "[Socket] sendCallInvite: sent after reconnect",
                              "[Socket] sendCallInvite: sending via connected socket"}));
        QVERIFY(!logs.contains(token));
    }
};

// Registers the three classes as separate tests. The .moc file is included at the end because the
// Q_OBJECT classes are defined in this source file and not in a header; without it their
// meta-objects would be missing at link time.
ORVEL_TEST(TstSocketCredentials)
ORVEL_TEST(TstMessengerSocketEvents)
ORVEL_TEST(TstMessengerSocketConnection)
#include "tst_messenger_socket.moc"
