#include "support/stand_in.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace orvel;
using orvel::test::StandIn;

namespace {
// A raw Engine.IO 4 / Socket.IO 5 client, just enough to check the stand-in's side.
class RawSocket
{
public:
    explicit RawSocket(int port)
    {
        QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString &m) {
            if (m == u"2")
                ws.sendTextMessage(QStringLiteral("3")); // answer pings
            else
                frames << m;
        });
        ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/socket.io/?EIO=4&transport=websocket").arg(port)));
    }
    // The next frame that starts with `prefix`.
    QString waitFor(const QString &prefix, int timeoutMs = 5000)
    {
        QString found;
        const bool ok = QTest::qWaitFor([&] {
            for (qsizetype i = 0; i < frames.size(); ++i)
                if (frames[i].startsWith(prefix)) {
                    found = frames.takeAt(i);
                    return true;
                }
            return false;
        }, timeoutMs);
        return ok ? found : QString();
    }
    QWebSocket ws;
    QStringList frames;
};
} // namespace

class TstStandIn : public QObject
{
    Q_OBJECT
    std::unique_ptr<StandIn> m_standIn;

private slots:
    void initTestCase()
    {
        m_standIn = std::make_unique<StandIn>(2);
        QVERIFY2(m_standIn->start(), qPrintable(m_standIn->error()));
        QCOMPARE(m_standIn->instanceCount(), 2);
        QVERIFY(m_standIn->port(0) != m_standIn->port(1));
    }
    void cleanupTestCase() { m_standIn.reset(); }
    void init()
    {
        m_standIn->reset(0);
        m_standIn->reset(1);
    }

    // Health answers; a fail rule applies to exactly `count` requests of its instance only;
    // requests are recorded with query, headers and body; control calls are not.
    void healthFailAndRecord()
    {
        StandIn &s = *m_standIn;
        QCOMPARE(s.call(0, "GET", QStringLiteral("/health")).status, 200);
        s.fail(0, 503, {{"error", "down"}}, 2, QStringLiteral("/health"));
        auto r = s.call(0, "GET", QStringLiteral("/health"));
        QCOMPARE(r.status, 503);
        QCOMPARE(toQString(r.body["error"].get<std::string>()), QStringLiteral("down"));
        QCOMPARE(s.call(1, "GET", QStringLiteral("/health")).status, 200);
        QCOMPARE(s.call(0, "GET", QStringLiteral("/health")).status, 503);
        QCOMPARE(s.call(0, "GET", QStringLiteral("/health")).status, 200);

        s.clearRequests(0);
        s.call(0, "POST", QStringLiteral("/anything?x=1&y=two"), {{"k", "v"}});
        const Json recorded = s.requests(0);
        QCOMPARE(int(recorded.size()), 1);
        QCOMPARE(toQString(recorded[0]["method"].get<std::string>()), QStringLiteral("POST"));
        QCOMPARE(toQString(recorded[0]["path"].get<std::string>()), QStringLiteral("/anything"));
        QCOMPARE(toQString(recorded[0]["query"]["y"].get<std::string>()), QStringLiteral("two"));
        QCOMPARE(toQString(recorded[0]["body"]["k"].get<std::string>()), QStringLiteral("v"));
        QVERIFY(recorded[0]["headers"].contains("content-type"));
    }

    // A hung request gets no answer; a delayed one answers late; a dropped one closes.
    void delayHangAndDrop()
    {
        StandIn &s = *m_standIn;
        s.hang(0, 1, QStringLiteral("/health"));
        QCOMPARE(s.call(0, "GET", QStringLiteral("/health"), nullptr, 500).status, 0);
        s.delay(0, 300, 1, QStringLiteral("/health"));
        QElapsedTimer t;
        t.start();
        QCOMPARE(s.call(0, "GET", QStringLiteral("/health")).status, 200);
        QVERIFY(t.elapsed() >= 250);
        // Qt's HTTP layer quietly retries a GET whose connection closed, so drop more than
        // one attempt.
        s.drop(0, 5, QStringLiteral("/health"));
        QCOMPARE(s.call(0, "GET", QStringLiteral("/health")).status, 0);
        s.reset(0);
        QCOMPARE(s.call(0, "GET", QStringLiteral("/health")).status, 200);
    }

    // Engine.IO open packet, namespace connect accepted with an issued token and refused
    // with another, and a pushed event reaching the user's socket.
    void socketIoNamespace()
    {
        StandIn &s = *m_standIn;
        const QString token = s.issueToken(0, QStringLiteral("u1"));
        QVERIFY(!token.isEmpty());

        RawSocket good(s.port(0));
        const QString open = good.waitFor(QStringLiteral("0"));
        QVERIFY2(open.contains(u"\"sid\""), qPrintable(open));
        good.ws.sendTextMessage(QStringLiteral("40/messenger,{\"token\":\"%1\"}").arg(token));
        QVERIFY(!good.waitFor(QStringLiteral("40/messenger,")).isEmpty());

        RawSocket bad(s.port(0));
        QVERIFY(!bad.waitFor(QStringLiteral("0")).isEmpty());
        bad.ws.sendTextMessage(QStringLiteral("40/messenger,{\"token\":\"forged\"}"));
        QVERIFY(!bad.waitFor(QStringLiteral("44/messenger,")).isEmpty());

        // A token of another instance is not accepted either.
        RawSocket other(s.port(1));
        QVERIFY(!other.waitFor(QStringLiteral("0")).isEmpty());
        other.ws.sendTextMessage(QStringLiteral("40/messenger,{\"token\":\"%1\"}").arg(token));
        QVERIFY(!other.waitFor(QStringLiteral("44/messenger,")).isEmpty());

        QCOMPARE(s.emitEvent(0, QStringLiteral("u1"), QStringLiteral("new_message"), {{"id", "m1"}}), 1);
        const QString event = good.waitFor(QStringLiteral("42/messenger,"));
        QCOMPARE(event, QStringLiteral("42/messenger,[\"new_message\",{\"id\":\"m1\"}]"));
        QCOMPARE(s.emitEvent(0, QStringLiteral("nobody"), QStringLiteral("x"), nullptr), 0);
    }
};

ORVEL_TEST(TstStandIn)
#include "tst_stand_in.moc"
