/*
 * Tests the Socket.IO packet codec and the client on top of it. The codec is checked from text
 * tables; the client runs against either the npm server behind StandIn or a scripted WebSocket
 * peer that can send any frame. Two kinds of time are at work: network traffic takes real time and
 * is awaited with eventually() or waitFor(), while the client's own time-outs and reconnection
 * delays run on a fake clock and fire only when a test advances it. A Recorder turns the client's
 * events into text lines, so a test can compare what was raised, how often and in which order.
 */
#include "core/socketio/socket_io_client.h"
#include "core/socketio/socket_io_codec.h"
#include "support/fake_clock.h"
#include "support/stand_in.h"
#include "support/test_registry.h"

#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace orvel;
using namespace orvel::test;

namespace {

// Waits in real time while the event loop runs, which lets sockets work. It does not move the fake
// clock, so none of the client's timers fire during the wait.
template <typename Condition> bool eventually(Condition condition)
{
    return QTest::qWaitFor(condition, kPeerPatienceMs);
}

// What a client raised, as "event:argument" lines.
struct Recorder
{
    QStringList lines;
    // Subscribes to the named events only; others leave no line. A null argument gives the bare
    // name, a string is added without quotes and anything else as JSON: "connect",
    // "disconnect:ping timeout", "new_message:{"id":"m1"}".
    void attach(SocketIoClient &c, const QStringList &events)
    {
        for (const QString &e : events)
            c.on(e, [this, e](const Json &arg) {
                lines << (arg.is_null() ? e
                                        : e + u':'
                                              + (arg.is_string() ? toQString(arg.get<std::string>())
                                                                 : dumpJson(arg)));
            });
    }
    // Matches a line anywhere in the record, including one from long before. To wait for a second
    // "connect", the tests count the lines instead.
    bool waitFor(const QString &line, int ms = kPeerPatienceMs)
    {
        return QTest::qWaitFor([&] { return lines.contains(line); }, ms);
    }
};

// Gives the same credentials to each attempt, reconnections included. The answer is ready without
// waiting.
SocketIoClient::AuthProvider fixedAuth(const QString &token)
{
    return [token]() -> QCoro::Task<SocketIoClient::Credentials> {
        co_return SocketIoClient::Credentials::ready(Json{{"token", toStd(token)}});
    };
}

// A scripted Engine.IO peer: accepts WebSockets and lets the test speak for the server.
class ScriptedServer : public QObject
{
public:
    // The handlers set up here do the server's half of the handshake as far as autoOpen and
    // autoConnect allow; a test sends everything else through last().
    ScriptedServer() : server(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode)
    {
        // Port 0 lets the system pick a free one, which url() reads back, so runs side by side do
        // not collide.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket *s = server.nextPendingConnection();
            s->setParent(this); // ours to delete
            // Closed sockets are not taken out, so the size of this list is the number of
            // connections made so far. Tests use it to see whether a new attempt reached the
            // server.
            sockets.append(s);
            connect(s, &QWebSocket::textMessageReceived, this, [this, s](const QString &m) {
                // Each text frame is recorded before any reply is sent, so a test that sees the
                // answer's effect can already find the request here.
                received << m;
                // "4" is an Engine.IO message and "0" the Socket.IO CONNECT inside it. The reply
                // accepts the namespace with a session id.
                if (autoConnect && m.startsWith(QStringLiteral("40/messenger,")))
                    s->sendTextMessage(QStringLiteral(R"(40/messenger,{"sid":"n1"})"));
            });
            if (autoOpen)
                s->sendTextMessage(openPacket);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())); }
    // The newest connection, which after a reconnection is the replacement and not the one that
    // was lost. Null until the first client has arrived.
    QWebSocket *last() const { return sockets.isEmpty() ? nullptr : sockets.last(); }
    QWebSocketServer server;
    QList<QWebSocket *> sockets;
    QStringList received;
    // Turned off, the peer accepts the WebSocket but stays silent, which leaves the client waiting
    // for its open packet.
    bool autoOpen = true;
    bool autoConnect = false;
    // The interval and the time-out add up to 500 ms, which is why the tests advance by 499 to
    // stay connected and by one more to lose the connection.
    QString openPacket = QStringLiteral(
        R"(0{"sid":"s1","upgrades":[],"pingInterval":300,"pingTimeout":200,"maxPayload":1000000})");
};

// Only the address and the namespace are set; the time-out and delays keep their defaults.
SocketIoClient::Options messengerOptions(const QUrl &base)
{
    SocketIoClient::Options options;
    options.baseUrl = base;
    options.nsp = QStringLiteral("/messenger");
    return options;
}

// Asks the server anew on each call, so a loop around it sees the log grow.
Json socketLog(const StandIn &standIn)
{
    return standIn.call(0, "GET", QStringLiteral("/__control/socket-log")).body;
}

// Gives arrays inside one another: nested(2) is "[[]]", two levels deep.
QString nested(int depth)
{
    return QString(depth, u'[') + QString(depth, u']');
}

} // namespace

class TstSocketIoClient : public QObject
{
    Q_OBJECT
private slots:
    // Packet decoding: namespaces, ack ids, binary packets, payloads that do not suit their
    // type, runaway nesting and malformed text.
    void decodePacket_data()
    {
        // Type -1 marks text that has to be refused; the other two columns are then not looked at.
        // An empty "data" on an accepted row means a packet without a payload.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("nsp");
        QTest::addColumn<QString>("data");
        QTest::newRow("event") << R"(2/messenger,["a",{"x":1}])" << 2 << "/messenger" << R"(["a",{"x":1}])";
        // The id 17 has no column of its own. It is covered by the comparison at the end of
        // decodePacket(), where the packet has to survive being written and read again.
        QTest::newRow("ack id") << R"(2/messenger,17["a"])" << 2 << "/messenger" << R"(["a"])";
        // Without a namespace in the text the packet belongs to the root, "/".
        QTest::newRow("root") << R"(2["a"])" << 2 << "/" << R"(["a"])";
        QTest::newRow("connect") << R"(0/messenger,{"sid":"x"})" << 0 << "/messenger" << R"({"sid":"x"})";
        QTest::newRow("disconnect") << "1/messenger," << 1 << "/messenger" << "";
        QTest::newRow("refusal text") << R"(4/messenger,"no")" << 4 << "/messenger" << R"("no")";
        // "51-" is type 5 with one attachment announced. The placeholder stays in the data as it
        // came, since decoding looks at the text alone.
        QTest::newRow("binary") << R"(51-/messenger,["a",{"_placeholder":true,"num":0}])" << 5
                                << "/messenger" << R"(["a",{"_placeholder":true,"num":0}])";
        // The event's own array is the first level, so kMaxJsonDepth - 1 more levels reach the
        // limit exactly. The next row adds one level and is refused.
        QTest::newRow("nesting at the limit") << "2[\"a\"," + nested(socketio::kMaxJsonDepth - 1) + "]"
                                              << 2 << "/" << "[\"a\"," + nested(socketio::kMaxJsonDepth - 1) + "]";
        QTest::newRow("nesting past the limit") << "2[\"a\"," + nested(socketio::kMaxJsonDepth) + "]" << -1 << "" << "";
        QTest::newRow("bad json") << R"(2/messenger,["a")" << -1 << "" << "";
        QTest::newRow("bad type") << R"(9["a"])" << -1 << "" << "";
        QTest::newRow("empty") << "" << -1 << "" << "";
        QTest::newRow("binary without count") << R"(5["a"])" << -1 << "" << "";
        QTest::newRow("binary bad count") << R"(5x-["a"])" << -1 << "" << "";
        // An event has to be an array that holds at least a name, so both an object and the empty
        // array of the next row are refused.
        QTest::newRow("event of an object") << R"(2/messenger,{"a":1})" << -1 << "" << "";
        QTest::newRow("empty event") << "2[]" << -1 << "" << "";
        QTest::newRow("connect without object") << "0/messenger," << -1 << "" << "";
        QTest::newRow("disconnect with data") << "1/messenger,{}" << -1 << "" << "";
        // The digits after the type form a number too large for a signed 64-bit integer. It has to
        // be refused, not wrapped round to some other id.
        QTest::newRow("ack overflow") << R"(299999999999999999999["a"])" << -1 << "" << "";
        // The second character is an Arabic-Indic digit, which Qt's Unicode-aware digit test
        // accepts. The packet format allows ASCII digits only.
        QTest::newRow("non-ASCII digit") << QString::fromUtf8("2١[\"a\"]") << -1 << "" << "";
    }
    void decodePacket()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QString, nsp);
        QFETCH(QString, data);
        const auto p = socketio::decodePacket(text);
        // A refusal is an empty result, so its presence has to agree with the sign of the expected
        // type before any field is read.
        QCOMPARE(p.has_value(), type >= 0);
        if (!p)
            return;
        QCOMPARE(p->type, type);
        QCOMPARE(p->nsp, nsp);
        QCOMPARE(p->data ? dumpJson(*p->data) : QString(), data);
        // What we write reads back as the same packet.
        QVERIFY(socketio::decodePacket(socketio::encodePacket(*p)) == p);
    }

    // Against the real npm server: auth accepted, pushed events arrive, emits arrive in order
    // with the buffered ones first; close() sends DISCONNECT before closing; a refused token
    // gives "error" and no retry; a server-ordered disconnect gives "io server disconnect"
    // and no retry.
    void againstStandIn()
    {
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        const QString token = standIn.issueToken(0, QStringLiteral("u1"));
        FakeClock clock;
        // The client talks to a real server but keeps time by the fake clock, so no time-out or
        // retry can happen unless this test advances it.
        SocketIoClient client(messengerOptions(standIn.baseUrl(0)), fixedAuth(token), clock);
        Recorder rec;
        rec.attach(client, {"connect", "disconnect", "error", "connect_error", "new_message"});
        // Emits from inside the connect handler, while the buffered event is being dealt with. The
        // order checked below shows that "typing" still goes out before "join".
        client.on(QStringLiteral("connect"), [&](const Json &) {
            client.emitEvent(QStringLiteral("join"), {{"conversationId", "c1"}});
        });
        client.emitEvent(QStringLiteral("typing"), {{"conversationId", "c1"}}); // buffered
        client.open();
        client.open(); // no second attempt
        QVERIFY(rec.waitFor(QStringLiteral("connect")));
        QVERIFY(client.isConnected());
        QCOMPARE(standIn.emitEvent(0, QStringLiteral("u1"), QStringLiteral("new_message"), {{"id", "m1"}}), 1);
        QVERIFY(rec.waitFor(QStringLiteral(R"(new_message:{"id":"m1"})")));
        client.emitEvent(QStringLiteral("stop_typing"), {{"conversationId", "c1"}, {"userId", "u1"}});
        Json events;
        // Polls the server's own list of received events and keeps the last reading, which the
        // comparison below then uses.
        QVERIFY(eventually([&] {
            events = standIn.call(0, "GET", QStringLiteral("/__control/socket-events")).body;
            return events.size() == 3;
        }));
        QStringList seen;
        for (const Json &e : events)
            seen << toQString(e["event"].get<std::string>()) + dumpJson(e["args"]);
        QCOMPARE(seen, (QStringList{R"(typing[{"conversationId":"c1"}])", R"(join[{"conversationId":"c1"}])",
                                    R"(stop_typing[{"conversationId":"c1","userId":"u1"}])"}));
        // Counts the handshakes the server saw: the second open() above must not have started
        // another.
        QCOMPARE(socketLog(standIn)["handshakes"].size(), 1u);

        client.close();
        // Not waited for: close() has to raise its own "disconnect" before it returns.
        QVERIFY(rec.lines.contains(QStringLiteral("disconnect:io client disconnect")));
        QVERIFY(eventually([&] { return !socketLog(standIn)["disconnects"].empty(); }));
        // The server gives this reason when it was told by a DISCONNECT packet. Had the connection
        // merely dropped, it would name a transport reason instead.
        QCOMPARE(dumpJson(socketLog(standIn)["disconnects"][0]["reason"]),
                 QStringLiteral(R"("client namespace disconnect")"));

        // The same client can be opened again after close(). The record still holds the first
        // "connect", hence the count of two.
        client.open();
        QVERIFY(eventually([&] { return rec.lines.count(QStringLiteral("connect")) == 2; }));
        standIn.call(0, "POST", QStringLiteral("/__control/disconnect"), Json{{"userId", "u1"}});
        QVERIFY(rec.waitFor(QStringLiteral("disconnect:io server disconnect")));
        QVERIFY(!client.isActive());
        // Longer than the longest possible delay, 30 s plus half, so a retry that had been
        // scheduled by mistake would have started by now.
        clock.advance(60000);
        QVERIFY(!client.isActive());

        // A separate client and record, so that the lines checked at the end come from the refused
        // attempt alone.
        SocketIoClient refused(messengerOptions(standIn.baseUrl(0)), fixedAuth(QStringLiteral("forged")), clock);
        Recorder r2;
        r2.attach(refused, {"connect", "error", "connect_error"});
        Json refusal;
        // The refusal is also reported through a signal of its own, which has to carry the same
        // content as the "error" event.
        connect(&refused, &SocketIoClient::refused, this, [&](const Json &e) { refusal = e; });
        refused.open();
        QVERIFY(r2.waitFor(QStringLiteral(R"(error:{"message":"unauthorized"})")));
        QCOMPARE(dumpJson(refusal), QStringLiteral(R"({"message":"unauthorized"})"));
        QVERIFY(!refused.isActive());
        clock.advance(60000);
        QVERIFY(!refused.isActive());
        // The whole record is compared: no "connect", no "connect_error" and no second refusal may
        // have joined it.
        QCOMPARE(r2.lines, QStringList{R"(error:{"message":"unauthorized"})"});
    }

    // With the npm server's heartbeat shrunk, the connection outlives many ping rounds: every
    // ping is answered (the server drops a client that does not).
    void answersServerPings()
    {
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        // Has to be done before the client connects, because the server announces its interval and
        // time-out in the open packet of each connection.
        QCOMPARE(standIn.call(0, "POST", QStringLiteral("/__control/socket-heartbeat"),
                              Json{{"pingInterval", 40}, {"pingTimeout", 60}}).status, 200);
        FakeClock clock; // our own ping time-out never fires: only the server judges
        SocketIoClient client(messengerOptions(standIn.baseUrl(0)),
                              fixedAuth(standIn.issueToken(0, QStringLiteral("u1"))), clock);
        Recorder rec;
        rec.attach(client, {"connect", "disconnect"});
        client.open();
        QVERIFY(rec.waitFor(QStringLiteral("connect")));
        // The count of pongs is the server's own, so five means that five answers really arrived
        // there.
        QVERIFY(eventually([&] {
            const Json sockets = standIn.call(0, "GET", QStringLiteral("/__control/sockets")).body;
            return !sockets["connected"].empty() && sockets["connected"][0]["pongs"].get<int>() >= 5;
        }));
        // A drop followed by a quick return would also look connected at the end; the single line
        // shows there was none.
        QCOMPARE(rec.lines, QStringList{"connect"});
        QVERIFY(client.isConnected());
    }

    // Missed pings end the connection with "ping timeout" and a reconnection follows after
    // the randomised delay; pings are answered at once.
    void heartbeat()
    {
        ScriptedServer server;
        server.autoConnect = true;
        FakeClock clock;
        // The last argument replaces the random source. With 0.5 the delay is neither shortened
        // nor lengthened, so the times below are exact.
        SocketIoClient client(messengerOptions(server.url()), fixedAuth(QStringLiteral("t")), clock,
                              [] { return 0.5; });
        Recorder rec;
        rec.attach(client, {"connect", "disconnect", "connect_error"});
        client.open();
        QVERIFY(rec.waitFor(QStringLiteral("connect")));
        // The first frame from the client is the CONNECT for its namespace, with the credentials
        // as its payload.
        QCOMPARE(server.received.first(), QStringLiteral(R"(40/messenger,{"token":"t"})"));

        // "2" is an Engine.IO ping and "3" the pong. The wait for the pong takes no fake time, so
        // the 500 ms below count from this ping.
        server.last()->sendTextMessage(QStringLiteral("2"));
        QVERIFY(eventually([&] { return server.received.contains(QStringLiteral("3")); }));
        clock.advance(499); // interval 300 + timeout 200 since the ping
        QVERIFY(client.isConnected());
        clock.advance(1);
        QVERIFY(rec.lines.contains(QStringLiteral("disconnect:ping timeout")));
        QVERIFY(!client.isConnected());
        // Taken before the clock moves, so that the new connection can be told from those already
        // made.
        const int before = server.sockets.size();
        clock.advance(999); // first delay: 1000 ms, randomised by ±50 % (0.5 → exactly 1000)
        // One millisecond is left, so the retry is scheduled and has not started early.
        QCOMPARE(clock.msToNextTimer(), 1);
        clock.advance(1);
        QVERIFY(eventually([&] { return server.sockets.size() == before + 1; }));
        // A new WebSocket alone is not enough: the namespace has to be joined again, which raises
        // "connect" a second time.
        QVERIFY(eventually([&] { return rec.lines.count(QStringLiteral("connect")) == 2; }));
    }

    // Odd frames from the server are dropped without a crash and without ending the
    // connection; the event after them still arrives, alone.
    void oddFrames_data()
    {
        // No row states a result: for each of them oddFrames() expects that nothing is raised and
        // the connection stays up.
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("binary");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("unknown engine type") << "x" << false;
        QTest::newRow("empty message") << "4" << false;
        QTest::newRow("unknown packet type") << "49" << false;
        QTest::newRow("other namespace") << R"(42/other,["hello",1])" << false;
        QTest::newRow("root namespace") << R"(42["hello",1])" << false;
        QTest::newRow("object payload") << R"(42/messenger,{"a":1})" << false;
        QTest::newRow("unnamed event") << R"(42/messenger,[1,2])" << false;
        // This name and the two after it belong to the client's own events. If they were passed
        // on, a server could feign a connection change, and the extra line would show in the
        // record.
        QTest::newRow("reserved connect") << R"(42/messenger,["connect"])" << false;
        QTest::newRow("reserved connect_error") << R"(42/messenger,["connect_error",{}])" << false;
        QTest::newRow("reserved disconnect") << R"(42/messenger,["disconnect","x"])" << false;
        QTest::newRow("binary event") << R"(451-/messenger,["hello",{"_placeholder":true,"num":0}])" << false;
        QTest::newRow("binary ack") << R"(461-/messenger,3[{"_placeholder":true,"num":0}])" << false;
        // Answers an emit that was never made, so there is nothing to hand it to.
        QTest::newRow("ack") << R"(43/messenger,1[])" << false;
        // The namespace is already joined, so repeating the acceptance must not raise "connect"
        // again.
        QTest::newRow("second connect") << R"(40/messenger,{"sid":"again"})" << false;
        // Its intervals of 1 ms would end the connection almost at once if they were adopted; the
        // advance at the end of oddFrames() would show it.
        QTest::newRow("second open") << R"(0{"sid":"s2","pingInterval":1,"pingTimeout":1})" << false;
        QTest::newRow("upgrade, noop, pong") << "5" << false;
        QTest::newRow("runaway nesting") << "42/messenger,[\"hello\"," + nested(5000) + "]" << false;
        // Decoded on a worker thread (past SocketIoClient::kDecodeApartChars).
        QTest::newRow("large runaway nesting") << "42/messenger,[\"hello\"," + nested(100000) + "]" << false;
        // Large frames take another path than small ones, so the namespace check has to hold there
        // too.
        QTest::newRow("large other namespace")
            << QStringLiteral("42/other,[\"hello\",\"%1\"]").arg(QString(100000, u'x')) << false;
        QTest::newRow("truncated json") << R"(42/messenger,["hello",{"a":)" << false;
        QTest::newRow("binary frame") << "\x04xyz" << true;
    }
    void oddFrames()
    {
        QFETCH(QString, frame);
        QFETCH(bool, binary);
        ScriptedServer server;
        server.autoConnect = true;
        FakeClock clock;
        SocketIoClient client(messengerOptions(server.url()), fixedAuth(QStringLiteral("t")), clock);
        Recorder rec;
        rec.attach(client, {"connect", "disconnect", "connect_error", "error", "hello"});
        client.open();
        QVERIFY(rec.waitFor(QStringLiteral("connect")));
        // The column holds text, so a binary frame is turned into bytes one character at a time.
        if (binary)
            server.last()->sendBinaryMessage(frame.toLatin1());
        else
            server.last()->sendTextMessage(frame);
        // A valid event that also carries an ack id, 5, which must not keep it from being
        // delivered.
        server.last()->sendTextMessage(QStringLiteral(R"(42/messenger,5["hello",{"n":2}])"));
        // Frames are handled in the order they were sent, so once this event is here the odd one
        // has been dealt with and the exact comparison below is conclusive.
        QVERIFY(rec.waitFor(QStringLiteral(R"(hello:{"n":2})")));
        QCOMPARE(rec.lines, (QStringList{"connect", R"(hello:{"n":2})"}));
        QVERIFY(client.isConnected());
        clock.advance(499); // the second open packet must not have shortened the heartbeat
        QVERIFY(client.isConnected());
    }

    // A large event decoded apart arrives where it was sent: before what came after it, and
    // not at all once its connection has ended; what queued behind it still arrives.
    void largeFramesKeepTheirPlace()
    {
        ScriptedServer server;
        server.autoConnect = true;
        FakeClock clock;
        SocketIoClient client(messengerOptions(server.url()), fixedAuth(QStringLiteral("t")), clock,
                              [] { return 0.5; });
        // Keeps the name and the length of each argument instead of the text: "small" with "bc"
        // becomes "small:2". This keeps the huge payloads out of the failure output.
        QStringList order;
        for (const char *name : {"big", "small", "call_invite"})
            client.on(QString::fromLatin1(name), [&order, name](const Json &arg) {
                order << QString::fromLatin1(name) + u':'
                             + QString::number(arg.is_string() ? arg.get<std::string>().size() : 0);
            });
        Recorder rec;
        rec.attach(client, {"connect", "disconnect"});
        client.open();
        QVERIFY(rec.waitFor(QStringLiteral("connect")));
        // Four times the threshold, so these events are decoded on the worker while the small ones
        // between them are not.
        const QString large = QString(4 * SocketIoClient::kDecodeApartChars, u'w');
        const auto event = [](const char *name, const QString &text) {
            return QStringLiteral("42/messenger,[\"%1\",\"%2\"]").arg(QLatin1String(name), text);
        };
        // Small events have to wait for the large one ahead of them although they could be decoded
        // sooner. The different lengths, 1, 2 and 3, show which is which.
        server.last()->sendTextMessage(event("small", "a"));
        server.last()->sendTextMessage(event("big", large));
        server.last()->sendTextMessage(event("small", "bc"));
        server.last()->sendTextMessage(event("big", large));
        server.last()->sendTextMessage(event("small", "def"));
        const QString bigLine = QStringLiteral("big:%1").arg(large.size());
        QTRY_COMPARE_WITH_TIMEOUT(order,
                                  (QStringList{"small:1", bigLine, "small:2", bigLine, "small:3"}),
                                  kPeerPatienceMs);

        // A large event still being decoded when the connection drops is not raised, but the
        // small one that arrived behind it is: a call invitation must not vanish with it.
        order.clear();
        // Much larger than before, so that its decoding is still going on when the close arrives.
        server.last()->sendTextMessage(event("big", QString(200 * SocketIoClient::kDecodeApartChars, u'z')));
        server.last()->sendTextMessage(event("call_invite", "room-1"));
        server.last()->close(); // after both frames, unlike a cut that drops unsent data
        QVERIFY(rec.waitFor(QStringLiteral("disconnect:transport close")));
        // The invitation was queued behind the large event, so it may be raised only after the
        // "disconnect". The test therefore waits for it instead of expecting it at once.
        QTRY_VERIFY_WITH_TIMEOUT(order.contains(QStringLiteral("call_invite:6")), kPeerPatienceMs);
        // The first delay is 1000 ms and the fixed 0.5 leaves it unchanged, so this starts the
        // reconnection.
        clock.advance(1000);
        QVERIFY(eventually([&] { return rec.lines.count(QStringLiteral("connect")) == 2; }));
        // Once this later event has arrived, the queue has moved past the dropped one. Only then
        // does the absence of the large event say something.
        server.last()->sendTextMessage(event("small", "after"));
        QTRY_VERIFY_WITH_TIMEOUT(order.contains(QStringLiteral("small:5")), kPeerPatienceMs);
        QVERIFY(!order.contains(QStringLiteral("big:%1").arg(200 * SocketIoClient::kDecodeApartChars)));
    }

    // However the server side ends the transport, the client reports "transport close" and
    // tries again; an "error" event of the server reaches the "error" handlers without
    // stopping anything.
    void transportLoss_data()
    {
        // The first three rows lose the transport in different ways; the last sends an event named
        // "error" and must lose nothing.
        QTest::addColumn<QString>("how");
        QTest::newRow("engine close packet") << "packet";
        QTest::newRow("websocket close") << "close";
        QTest::newRow("connection cut") << "abort";
        QTest::newRow("error event") << "error";
    }
    void transportLoss()
    {
        QFETCH(QString, how);
        ScriptedServer server;
        server.autoConnect = true;
        FakeClock clock;
        SocketIoClient client(messengerOptions(server.url()), fixedAuth(QStringLiteral("t")), clock,
                              [] { return 0.5; });
        Recorder rec;
        rec.attach(client, {"connect", "disconnect", "connect_error", "error"});
        client.open();
        QVERIFY(rec.waitFor(QStringLiteral("connect")));
        if (how == u"packet") {
            // The Engine.IO close packet. Here the peer leaves its WebSocket open, so the client
            // has to end the connection on the packet alone.
            server.last()->sendTextMessage(QStringLiteral("1"));
        } else if (how == u"close") {
            server.last()->close();
        } else if (how == u"abort") {
            // Drops the connection without a closing handshake, so the client learns of it only
            // from the socket.
            server.last()->abort();
        } else {
            // This row ends early: the connection has to survive, so there is no loss or
            // reconnection to check.
            server.last()->sendTextMessage(QStringLiteral(R"(42/messenger,["error",{"message":"m"}])"));
            QVERIFY(rec.waitFor(QStringLiteral(R"(error:{"message":"m"})")));
            QVERIFY(client.isConnected());
            return;
        }
        QVERIFY(rec.waitFor(QStringLiteral("disconnect:transport close")));
        // The loss of an established connection is a "disconnect" only. "connect_error" is for
        // attempts that fail, and it must not be raised here.
        QCOMPARE(rec.lines, (QStringList{"connect", "disconnect:transport close"}));
        clock.advance(1000);
        QVERIFY(eventually([&] { return rec.lines.count(QStringLiteral("connect")) == 2; }));
    }

    // An attempt that gets no Engine.IO open within the time-out fails with connect_error and
    // the delays grow: 1 s, 2 s, 4 s ... at most 30 s, each randomised. Credentials that are
    // not available now fail the attempt the same way; none at all stop the socket.
    void connectTimeoutAndBackoff()
    {
        ScriptedServer server;
        server.autoOpen = false;
        FakeClock clock;
        SocketIoClient::Options options;
        options.baseUrl = server.url();
        options.timeoutMs = 10000;
        // The random value, the counter and the answer are captured by reference, so the test can
        // change what the next attempt meets while the client stays the same.
        double r = 0.0;
        int asked = 0;
        SocketIoClient::Credentials answer = SocketIoClient::Credentials::ready(Json{{"token", "t"}});
        SocketIoClient client(
            options,
            [&]() -> QCoro::Task<SocketIoClient::Credentials> {
                // Counts how often credentials are asked for, which also reveals attempts that
                // never reach the server.
                ++asked;
                co_return answer;
            },
            clock, [&] { return r; });
        // The delay doubles from 1000 ms with each failure, stops growing at 30000 and is then
        // scaled by a factor from 0.5 to 1.5. At r = 0 the first is 1000 * 0.5 = 500.
        QCOMPARE(client.reconnectionDelay(0), 500);   // r = 0: -50 %
        r = 1.0;
        QCOMPARE(client.reconnectionDelay(1), 3000);  // 2000 + 50 %
        // The cap comes before the random part, so a real delay can exceed 30 s: 30000 * 1.5 =
        // 45000.
        QCOMPARE(client.reconnectionDelay(10), 45000); // capped at 30 s, then +50 %
        // From here on the factor is 1, so the third doubling gives exactly 8000 and the waits
        // below are whole seconds.
        r = 0.5;
        QCOMPARE(client.reconnectionDelay(3), 8000);

        Recorder rec;
        rec.attach(client, {"connect", "connect_error"});
        client.open();
        // Waits until the peer has accepted the connection, so that the attempt is under way
        // before the clock runs towards the time-out.
        QVERIFY(eventually([&] { return server.sockets.size() == 1; }));
        clock.advance(9999);
        QVERIFY(rec.lines.isEmpty());
        clock.advance(1);
        // The failure is raised while advance() runs, so the record can be read without a wait.
        QCOMPARE(rec.lines, QStringList{"connect_error:timeout"});
        QCOMPARE(clock.msToNextTimer(), 1000);

        answer = SocketIoClient::Credentials::later();
        // Credentials are asked for again on each attempt. With none at hand no socket is opened,
        // yet it counts as a failure and the next delay doubles to 2000.
        clock.advance(1000); // attempt 2: no credentials yet
        QCOMPARE(asked, 2);
        QCOMPARE(rec.lines.last(), QStringLiteral("connect_error:credentials unavailable"));
        QCOMPARE(clock.msToNextTimer(), 2000);
        answer = SocketIoClient::Credentials::none();
        // Being told there are no credentials is final, unlike the answer before: the client
        // becomes inactive and plans no further attempt.
        clock.advance(2000); // attempt 3: nobody to sign in as
        QCOMPARE(asked, 3);
        QVERIFY(!client.isActive());
        // Exceeds the largest delay of 45 s, so an attempt still planned would raise the counter.
        // The single socket shows that only the first attempt reached the peer.
        clock.advance(60000);
        QCOMPARE(asked, 3);
        QCOMPARE(server.sockets.size(), 1);
    }
};

ORVEL_TEST(TstSocketIoClient)
#include "tst_socket_io_client.moc"
