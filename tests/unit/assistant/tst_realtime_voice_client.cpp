// The realtime voice proxy client: its address, its frames both ways and its close, against an
// in-process WebSocket server.

#include "core/realtime_voice/realtime_voice_client.h"
#include "support/run_task.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace orvel;

namespace {

// JSON written with single quotes, so the frames read easily here.
QString q(const char *singleQuoted)
{
    return QString::fromUtf8(singleQuoted).replace(QLatin1Char('\''), QLatin1Char('"'));
}

// Accepts one client and keeps what it saw.
struct LocalProxy
{
    QWebSocketServer server{QStringLiteral("proxy"), QWebSocketServer::NonSecureMode};
    QPointer<QWebSocket> peer;
    QStringList received;
    QUrl requestUrl;
    QByteArray protocolHeader;
    int closeCode = -1;
    QString closeReason;
    bool disconnected = false;

    LocalProxy()
    {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            peer = server.nextPendingConnection();
            requestUrl = peer->requestUrl();
            protocolHeader = peer->request().rawHeader("Sec-WebSocket-Protocol");
            QObject::connect(peer, &QWebSocket::textMessageReceived, peer,
                             [this](const QString &t) { received << t; });
            QObject::connect(peer, &QWebSocket::disconnected, peer, [this] {
                closeCode = int(peer->closeCode());
                closeReason = peer->closeReason();
                disconnected = true;
            });
        });
    }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())); }
};

std::vector<RealtimeServerEvent> collect(QSignalSpy &spy)
{
    std::vector<RealtimeServerEvent> out;
    for (const auto &args : spy)
        out.push_back(args.at(0).value<RealtimeServerEvent>());
    return out;
}

} // namespace

Q_DECLARE_METATYPE(orvel::RealtimeServerEvent)
Q_DECLARE_METATYPE(orvel::RealtimeFunctionCall)

class TstRealtimeVoiceClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<RealtimeServerEvent>();
        qRegisterMetaType<RealtimeFunctionCall>();
    }

    // The address keeps each value inside its own parameter and follows the base's scheme.
    void addresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("billing"); // "-": none
        QTest::addColumn<QString>("expected");
        QTest::newRow("https to wss") << "https://api.example.test" << "t1" << "b1"
                                      << "wss://api.example.test/voice/realtime-proxy?token=t1&billingSessionId=b1";
        QTest::newRow("http to ws, port kept") << "http://127.0.0.1:8123" << "t" << "-"
                                               << "ws://127.0.0.1:8123/voice/realtime-proxy?token=t";
        QTest::newRow("empty billing id left out") << "https://h.test" << "t" << ""
                                                   << "wss://h.test/voice/realtime-proxy?token=t";
        QTest::newRow("reserved characters encoded")
            << "https://h.test/api" << "a+b&c=d/e f" << "x&token=evil"
            << "wss://h.test/voice/realtime-proxy?token=a%2Bb%26c%3Dd%2Fe%20f&billingSessionId=x%26token%3Devil";
    }
    void addresses()
    {
        QFETCH(QString, base);
        QFETCH(QString, token);
        QFETCH(QString, billing);
        QFETCH(QString, expected);
        const auto id = billing == "-" ? std::nullopt : std::optional<QString>(billing);
        QCOMPARE(realtimeProxyUrl(QUrl(base), token, id).toString(QUrl::FullyEncoded), expected);
    }

    // Failure texts never carry the access token.
    void redaction()
    {
        QCOMPARE(redactRealtimeSecrets("failed ws://h/v?token=abc.def&billingSessionId=1 x"),
                 QStringLiteral("failed ws://h/v?token=***&billingSessionId=1 x"));
    }

    // The session object goes out compact with its members in the order given; nothing is sent
    // before the socket is open or after it closed; the close is the normal one, without reason.
    void sendsOrderedFramesAndClosesNormally()
    {
        LocalProxy proxy;
        RealtimeVoiceClient client;
        client.sendEvent(rtevent::responseCreate()); // not open yet: dropped
        QCOMPARE(test::runToEnd(client.open(realtimeProxyUrl(proxy.base(), "tok", "bill"))),
                 QString());
        QTRY_VERIFY(proxy.peer);
        QCOMPARE(proxy.requestUrl.path(), QStringLiteral("/voice/realtime-proxy"));
        QCOMPARE(proxy.requestUrl.query(QUrl::FullyDecoded),
                 QStringLiteral("token=tok&billingSessionId=bill"));
        QVERIFY(proxy.protocolHeader.isEmpty());

        Json session = Json::object();
        session["modalities"] = Json::array({"text", "audio"});
        session["instructions"] = "x";
        session["voice"] = "alloy";
        client.sendEvent(rtevent::sessionUpdate(session));
        client.sendEvent(rtevent::responseCreate());
        QTRY_COMPARE(proxy.received.size(), 2);
        QCOMPARE(proxy.received.at(0),
                 QStringLiteral("{\"type\":\"session.update\",\"session\":{\"modalities\":"
                                "[\"text\",\"audio\"],\"instructions\":\"x\",\"voice\":\"alloy\"}}"));
        QCOMPARE(proxy.received.at(1), QStringLiteral("{\"type\":\"response.create\"}"));

        QSignalSpy closed(&client, &RealtimeVoiceConnection::closed);
        QCOMPARE(test::runToEnd(client.close()), QString());
        QTRY_VERIFY(proxy.disconnected);
        QCOMPARE(proxy.closeCode, int(QWebSocketProtocol::CloseCodeNormal));
        QVERIFY(proxy.closeReason.isEmpty());
        QTRY_COMPARE(closed.size(), 1);
        client.sendEvent(rtevent::responseCreate());
        QTest::qWait(50);
        QCOMPARE(proxy.received.size(), 2);
    }

    // A connection that cannot be opened fails with a readable text that hides the token.
    void unreachableProxyFails()
    {
        QTcpServer closedPort;
        QVERIFY(closedPort.listen(QHostAddress::LocalHost));
        const quint16 port = closedPort.serverPort();
        closedPort.close();
        RealtimeVoiceClient client(nullptr, 2000);
        const QString error = test::runToEnd(client.open(realtimeProxyUrl(
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), "secret-token")));
        QVERIFY2(error.startsWith("Could not connect to the voice service"), qPrintable(error));
        QVERIFY(!error.contains("secret-token"));
    }

    // Frames the client cannot read are dropped whole and the session goes on; the service's
    // close reaches the opener as closed().
    void dropsMalformedFramesAndGoesOn()
    {
        LocalProxy proxy;
        RealtimeVoiceClient client;
        QSignalSpy events(&client, &RealtimeVoiceConnection::serverEvent);
        QSignalSpy closed(&client, &RealtimeVoiceConnection::closed);
        QCOMPARE(test::runToEnd(client.open(realtimeProxyUrl(proxy.base(), "t"))), QString());
        QTRY_VERIFY(proxy.peer);
        for (const QString &frame : {
                 q("not json"), q("[1,2]"), q("42"),
                 q("{'type':'response.audio_transcript.delta','delta':5,'item_id':'a'}"),
                 q("{'type':'conversation.item.created','item':'x'}"),
                 q("{'type':'conversation.item.input_audio_transcription.completed','transcript':'x','language':1}"),
                 q("{'type':'response.audio.delta','delta':''}"),
                 q("{'type':'response.audio.delta'}"),
                 q("{'type':'response.audio.delta','delta':'%%%'}"),
                 q("{'type':'error','error':{'message':'boom'}}"),
                 q("{'type':7}"),
                 q("{'type':'response.audio.delta','delta':'AQIDBA=='}"),
                 q("{'type':'response.done'}")})
            proxy.peer->sendTextMessage(frame);
        QTRY_COMPARE(events.size(), 2);
        const auto got = collect(events);
        QVERIFY(std::holds_alternative<rt::AudioDelta>(got[0]));
        QVERIFY(std::holds_alternative<rt::ResponseDone>(got[1]));
        QCOMPARE(client.answer().take(), QByteArray("\x01\x02\x03\x04", 4));

        proxy.peer->close();
        QTRY_COMPARE(closed.size(), 1);
    }

    // Tool calls: the first id, name and response held win, done's own values win, two calls
    // in a row do not mix, and an over-long argument text is refused rather than passed on cut.
    void gathersCalls()
    {
        FunctionCallGatherer g;
        g.add({QString("c1"), QString("send_message"), q("{'a':"), QString("r1")});
        g.add({std::nullopt, std::nullopt, "1}", std::nullopt});
        g.add({QString("other"), QString("other"), "", QString("r9")});
        QCOMPARE(g.finish({}),
                 (RealtimeFunctionCall{"c1", "send_message", q("{'a':1}"), false, "r1"}));

        g.add({QString("c2"), QString("x"), "garbage", QString("r2")});
        QCOMPARE(g.finish({QString("c3"), QString("y"), QString("{}"), QString("r3")}),
                 (RealtimeFunctionCall{"c3", "y", "{}", false, "r3"}));
        QCOMPARE(g.finish({}), (RealtimeFunctionCall{"", "", "", false, ""}));

        const QString big(int(kRealtimeMaxArgumentBytes / 2) + 1, QChar('x'));
        g.add({QString("c4"), QString("t"), big, std::nullopt});
        g.add({std::nullopt, std::nullopt, big, std::nullopt});
        const auto refused = g.finish({});
        QVERIFY(refused.argumentsTooLong);
        QCOMPARE(refused.callId, QStringLiteral("c4"));
        QVERIFY(refused.arguments.isEmpty());
    }

    // Deltas that carry the id only in the first frame still make a call with that id, over
    // the socket.
    void callOverTheSocket()
    {
        LocalProxy proxy;
        RealtimeVoiceClient client;
        QSignalSpy calls(&client, &RealtimeVoiceConnection::functionCall);
        QCOMPARE(test::runToEnd(client.open(realtimeProxyUrl(proxy.base(), "t"))), QString());
        QTRY_VERIFY(proxy.peer);
        QSignalSpy events(&client, &RealtimeVoiceConnection::serverEvent);
        proxy.peer->sendTextMessage(q("{'type':'response.created','response':{'id':'resp_1'}}"));
        proxy.peer->sendTextMessage(
            q("{'type':'response.function_call_arguments.delta','call_id':'k','name':'get_events','delta':'{\\'x\\'','response_id':'resp_1'}"));
        proxy.peer->sendTextMessage(
            q("{'type':'response.function_call_arguments.delta','delta':':2}'}"));
        proxy.peer->sendTextMessage(q("{'type':'response.function_call_arguments.done'}"));
        QTRY_COMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).at(0).value<RealtimeFunctionCall>(),
                 (RealtimeFunctionCall{"k", "get_events", q("{'x':2}"), false, "resp_1"}));
        QCOMPARE(events.size(), 1);
        const auto got = collect(events);
        const auto *created = std::get_if<rt::ResponseCreated>(&got[0]);
        QVERIFY(created);
        QCOMPARE(created->responseId, QStringLiteral("resp_1"));
    }

    // The answer buffer keeps what came before the bound and drops every later piece, and starts afresh once taken.
    void answerBufferBound()
    {
        RealtimeAnswerBuffer buffer(6);
        buffer.append("abcd");
        buffer.append("efgh");
        buffer.append("ij");
        QCOMPARE(buffer.take(), QByteArray("abcd"));
        QVERIFY(buffer.isEmpty());
        buffer.append("klmnop");
        QCOMPARE(buffer.size(), 6);
    }
};

ORVEL_TEST(TstRealtimeVoiceClient)
#include "tst_realtime_voice_client.moc"
