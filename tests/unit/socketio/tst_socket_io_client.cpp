#include "core/socketio/socket_io_client.h"
#include "support/fake_clock.h"
#include "support/stand_in.h"
#include "support/test_registry.h"

#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace orvel;
using namespace orvel::test;

namespace {

// What a client raised, as "event:argument" lines.
struct Recorder
{
    QStringList lines;
    void attach(SocketIoClient &c, const QStringList &events)
    {
        for (const QString &e : events)
            c.on(e, [this, e](const Json &arg) {
                lines << (arg.is_null() ? e : e + u':' + (arg.is_string() ? toQString(arg.get<std::string>()) : dumpJson(arg)));
            });
    }
    bool waitFor(const QString &line, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return lines.contains(line); }, ms);
    }
};

SocketIoClient::AuthProvider fixedAuth(const QString &token)
{
    return [token]() -> QCoro::Task<std::optional<Json>> {
        co_return Json{{"token", toStd(token)}};
    };
}

// A scripted Engine.IO peer: accepts WebSockets and lets the test speak for the server.
class ScriptedServer : public QObject
{
public:
    ScriptedServer() : server(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode)
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket *s = server.nextPendingConnection();
            sockets.append(s);
            connect(s, &QWebSocket::textMessageReceived, this,
                    [this](const QString &m) { received << m; });
            if (autoOpen)
                s->sendTextMessage(openPacket);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())); }
    QWebSocket *last() const { return sockets.isEmpty() ? nullptr : sockets.last(); }
    QWebSocketServer server;
    QList<QWebSocket *> sockets;
    QStringList received;
    bool autoOpen = true;
    QString openPacket = QStringLiteral(
        R"(0{"sid":"s1","upgrades":[],"pingInterval":300,"pingTimeout":200,"maxPayload":1000000})");
};

} // namespace

class TstSocketIoClient : public QObject
{
    Q_OBJECT
private slots:
    // Packet decoding: namespaces, ack ids, binary packets and malformed text.
    void parsePacket_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("nsp");
        QTest::addColumn<QString>("data");
        QTest::newRow("event") << R"(2/messenger,["a",{"x":1}])" << 2 << "/messenger" << R"(["a",{"x":1}])";
        QTest::newRow("ack id") << R"(2/messenger,17["a"])" << 2 << "/messenger" << R"(["a"])";
        QTest::newRow("root") << R"(2["a"])" << 2 << "/" << R"(["a"])";
        QTest::newRow("connect") << R"(0/messenger,{"sid":"x"})" << 0 << "/messenger" << R"({"sid":"x"})";
        QTest::newRow("disconnect") << "1/messenger," << 1 << "/messenger" << "";
        QTest::newRow("binary") << R"(51-/messenger,["a",{"_placeholder":true,"num":0}])" << 5 << "/messenger"
                                << R"(["a",{"_placeholder":true,"num":0}])";
        QTest::newRow("bad json") << R"(2/messenger,["a")" << -1 << "" << "";
        QTest::newRow("bad type") << R"(9["a"])" << -1 << "" << "";
        QTest::newRow("empty") << "" << -1 << "" << "";
        QTest::newRow("binary without count") << R"(5["a"])" << -1 << "" << "";
    }
    void parsePacket()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QString, nsp);
        QFETCH(QString, data);
        const auto p = SocketIoClient::parsePacket(text);
        QCOMPARE(p.has_value(), type >= 0);
        if (!p)
            return;
        QCOMPARE(p->type, type);
        QCOMPARE(p->nsp, nsp);
        QCOMPARE(p->data ? dumpJson(*p->data) : QString(), data);
    }

    // Against the real npm server: auth accepted, pushed events arrive, emits arrive in order
    // with the buffered ones first; a refused token gives "error" and no retry; a
    // server-ordered disconnect gives "io server disconnect" and no retry.
    void againstStandIn()
    {
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        const QString token = standIn.issueToken(0, QStringLiteral("u1"));
        SocketIoClient::Options options;
        options.baseUrl = standIn.baseUrl(0);
        options.nsp = QStringLiteral("/messenger");
        SocketIoClient client(options, fixedAuth(token), Clock::instance());
        Recorder rec;
        rec.attach(client, {"connect", "disconnect", "error", "connect_error", "new_message"});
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
        QVERIFY(QTest::qWaitFor([&] {
            events = standIn.call(0, "GET", QStringLiteral("/__control/socket-events")).body;
            return events.size() == 3;
        }, 5000));
        QStringList seen;
        for (const Json &e : events)
            seen << toQString(e["event"].get<std::string>()) + dumpJson(e["args"]);
        QCOMPARE(seen, (QStringList{R"(typing[{"conversationId":"c1"}])", R"(join[{"conversationId":"c1"}])",
                                    R"(stop_typing[{"conversationId":"c1","userId":"u1"}])"}));

        standIn.call(0, "POST", QStringLiteral("/__control/disconnect"), Json{{"userId", "u1"}});
        QVERIFY(rec.waitFor(QStringLiteral("disconnect:io server disconnect")));
        QTest::qWait(300);
        QVERIFY(!client.isActive());
        QCOMPARE(rec.lines.count(QStringLiteral("connect")), 1);

        SocketIoClient refused(options, fixedAuth(QStringLiteral("forged")), Clock::instance());
        Recorder r2;
        r2.attach(refused, {"connect", "error", "connect_error"});
        refused.open();
        QVERIFY(r2.waitFor(QStringLiteral(R"(error:{"message":"unauthorized"})")));
        QTest::qWait(300);
        QCOMPARE(r2.lines, QStringList{R"(error:{"message":"unauthorized"})"});
        QVERIFY(!refused.isActive());
    }

    // Missed pings end the connection with "ping timeout" and a reconnection follows after
    // the randomised delay; pings are answered at once; odd frames are dropped without harm.
    void heartbeatAndOddFrames()
    {
        ScriptedServer server;
        FakeClock clock;
        SocketIoClient::Options options;
        options.baseUrl = server.url();
        options.nsp = QStringLiteral("/messenger");
        SocketIoClient client(options, fixedAuth(QStringLiteral("t")), clock, [] { return 0.5; });
        Recorder rec;
        rec.attach(client, {"connect", "disconnect", "connect_error", "hello"});
        client.open();
        QVERIFY(QTest::qWaitFor([&] { return server.received.contains(R"(40/messenger,{"token":"t"})"); }));
        for (const char *odd : {"", "x", "4", "49", "42/other,[\"hello\",1]", "42/messenger,{\"a\":1}",
                                "42/messenger,[1,2]", "42/messenger,[\"connect\"]",
                                "451-/messenger,[\"hello\",{\"_placeholder\":true,\"num\":0}]"})
            server.last()->sendTextMessage(QString::fromLatin1(odd));
        server.last()->sendBinaryMessage("\x04xyz");
        server.last()->sendTextMessage(QStringLiteral(R"(40/messenger,{"sid":"n1"})"));
        QVERIFY(rec.waitFor(QStringLiteral("connect")));
        server.last()->sendTextMessage(QStringLiteral(R"(42/messenger,5["hello",{"n":2}])"));
        QVERIFY(rec.waitFor(QStringLiteral(R"(hello:{"n":2})")));
        QCOMPARE(rec.lines, (QStringList{"connect", R"(hello:{"n":2})"}));

        server.last()->sendTextMessage(QStringLiteral("2"));
        QVERIFY(QTest::qWaitFor([&] { return server.received.contains(QStringLiteral("3")); }));
        clock.advance(499); // interval 300 + timeout 200 since the ping
        QVERIFY(client.isConnected());
        clock.advance(1);
        QVERIFY(rec.lines.contains(QStringLiteral("disconnect:ping timeout")));
        QVERIFY(!client.isConnected());
        const int before = server.sockets.size();
        clock.advance(999); // first delay: 1000 ms, randomised by ±50 % (0.5 → exactly 1000)
        QTest::qWait(50);
        QCOMPARE(server.sockets.size(), before);
        clock.advance(1);
        QVERIFY(QTest::qWaitFor([&] { return server.sockets.size() == before + 1; }));
    }

    // An attempt that gets no Engine.IO open within the time-out fails with connect_error and
    // the delays grow: 1 s, 2 s, 4 s ... at most 30 s, each randomised.
    void connectTimeoutAndBackoff()
    {
        ScriptedServer server;
        server.autoOpen = false;
        FakeClock clock;
        SocketIoClient::Options options;
        options.baseUrl = server.url();
        options.timeoutMs = 10000;
        double r = 0.0;
        SocketIoClient client(options, fixedAuth(QStringLiteral("t")), clock, [&] { return r; });
        Recorder rec;
        rec.attach(client, {"connect", "connect_error"});
        client.open();
        QVERIFY(QTest::qWaitFor([&] { return server.sockets.size() == 1; }));
        clock.advance(10000);
        QCOMPARE(rec.lines, QStringList{"connect_error:timeout"});
        QCOMPARE(client.reconnectionDelay(0), 500);   // r = 0: -50 %
        r = 1.0;
        QCOMPARE(client.reconnectionDelay(1), 3000);  // 2000 + 50 %
        QCOMPARE(client.reconnectionDelay(10), 45000); // capped at 30 s, then +50 %
        r = 0.5;
        QCOMPARE(client.reconnectionDelay(3), 8000);
        client.close();
        clock.advance(60000);
        QCOMPARE(server.sockets.size(), 1);
        QVERIFY(!client.isActive());
    }
};

ORVEL_TEST(TstSocketIoClient)
#include "tst_socket_io_client.moc"
