#include "core/utils/log_capture.h"
#include "features/mesh/data/mesh_bootstrap.h"
#include "features/mesh/data/mesh_status.h"
#include "features/mesh/data/protocol/mesh_errors.h"
#include "mesh_test_support.h"
#include "support/run_task.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QTest>

using namespace orvel;
using namespace orvel::mesh;
using namespace orvel::test;

namespace {

void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// Two services that know each other on one in-memory network, on a fake clock.
struct Net
{
    FakeClock clock;
    InMemoryMeshNetwork network;
    MeshDevice a{network, clock};
    MeshDevice b{network, clock};
    RawDevice m{network}; // a third party that sends whatever the test says

    Net()
    {
        a.know(b.id());
        b.know(a.id());
        runToEnd(a.service->start(QStringLiteral("a")));
        runToEnd(b.service->start(QStringLiteral("b")));
        runToEnd(m.transport->start(DeviceInfo{m.id(), QStringLiteral("m")}));
    }

    std::shared_ptr<Outcome> send(MeshDevice &from, MeshDevice &to, const QString &text)
    {
        return launchOutcome(from.service->sendEnvelope(textEnvelope(text), to.id()));
    }
    // Sends and waits for the send to finish; its error text.
    QString sendNow(MeshDevice &from, MeshDevice &to, const QString &text)
    {
        const auto outcome = send(from, to, text);
        if (!QTest::qWaitFor([&] { return outcome->done; }))
            return QStringLiteral("did not finish");
        return outcome->error;
    }
    // Handshake frames the device handed to the network.
    int handshakesFrom(const MeshDevice &d) const
    {
        int n = 0;
        for (const auto &s : network.sentFrames)
            n += s.from == d.id() && s.bytes.at(1) == char(FrameType::handshake);
        return n;
    }
};

} // namespace

class TstMeshMessaging : public QObject
{
    Q_OBJECT

private slots:
    // Envelopes lost, reordered, duplicated or sent under a second handshake.
    void exchangeBothWays()
    {
        Net n;
        const auto a1 = n.send(n.a, n.b, QStringLiteral("a1"));
        const auto a2 = n.send(n.a, n.b, QStringLiteral("a2"));
        const auto a3 = n.send(n.a, n.b, QStringLiteral("a3 ü"));
        QTRY_VERIFY(a1->done && a2->done && a3->done);
        QCOMPARE(a1->error + a2->error + a3->error, QString());
        QCOMPARE(n.sendNow(n.b, n.a, QStringLiteral("b1")), QString());
        QCOMPARE(n.sendNow(n.b, n.a, QStringLiteral("b2")), QString());
        QTRY_COMPARE(n.b.texts(), (QStringList{"a1", "a2", "a3 ü"}));
        QTRY_COMPARE(n.a.texts(), (QStringList{"b1", "b2"}));
        QCOMPARE(n.b.received.first().sender, n.a.id());
        QCOMPARE(n.handshakesFrom(n.a) + n.handshakesFrom(n.b), 2);
        QVERIFY(n.a.service->sessionHandshakeHash(n.b.id()).has_value());
        QCOMPARE(n.a.service->sessionHandshakeHash(n.b.id()),
                 n.b.service->sessionHandshakeHash(n.a.id()));
    }

    // With every frame lost (as on this platform): a second handshake for a second send, a
    // send failing at the other's deadline, or a lost message 1 blocking the peer for good.
    void lostHandshakeTimesOutAndIsRetried()
    {
        Net n;
        n.network.dropFrames = true;
        LogCapture logs;
        const auto first = n.send(n.a, n.b, QStringLiteral("1"));
        QTRY_COMPARE(n.network.sentFrames.size(), 1);
        QCOMPARE(n.network.sentFrames.first().bytes.size(), 132);
        QCOMPARE(n.handshakesFrom(n.a), 1);
        n.clock.advance(5000);
        const auto second = n.send(n.a, n.b, QStringLiteral("2"));
        settle();
        QCOMPARE(n.network.sentFrames.size(), 1);
        n.clock.advance(5000);
        QTRY_VERIFY(first->done);
        QCOMPARE(first->error, u"handshake did not complete");
        QVERIFY(!second->done);
        n.clock.advance(5000);
        QTRY_VERIFY(second->done);
        QCOMPARE(second->error, u"handshake did not complete");
        QCOMPARE(logs.startingWith(QStringLiteral("[mesh-send] handshake TIMEOUT")).size(), 2);

        n.network.dropFrames = false;
        QCOMPARE(n.sendNow(n.a, n.b, QStringLiteral("3")), QString());
        QTRY_COMPARE(n.b.texts(), QStringList{"3"});
    }

    // A send to a device nobody vouched for.
    void unknownDeviceFailsAtOnce()
    {
        Net n;
        const PeerId stranger = MeshStaticKey::generate().peerId();
        const auto outcome = launchOutcome(n.a.service->sendEnvelope(textEnvelope("x"), stranger));
        QVERIFY(outcome->done);
        QCOMPARE(outcome->error, "Unknown contact device: " + stranger.toHex());
        QVERIFY(n.network.sentFrames.isEmpty());
    }

    // Recovery from a data frame without a session: delayed for a peer never met, or sent at
    // once after a lost session (both sides would collide).
    void recoveryTiming()
    {
        Net n;
        n.b.know(n.m.id());
        LogCapture logs;
        // Never had a session with m: message 1 at once.
        n.m.send(n.b.id(), FrameType::data, QByteArray(40, 'g'));
        QTRY_COMPARE(n.m.frames.size(), 1);
        QVERIFY(n.m.frames.first().type == FrameType::handshake);
        QVERIFY(logs.contains(
            QStringLiteral("[mesh-frame] data frame but no session — triggering recovery")));

        // Had a session with a: a forged data frame in a's name resets it after the jitter.
        QCOMPARE(n.sendNow(n.a, n.b, QStringLiteral("x")), QString());
        QTRY_COMPARE(n.b.texts(), QStringList{"x"});
        n.b.service->setJitterSource([] { return 0.5; }); // 200 * (0.25 + 0.375) = 125 ms
        const int before = n.handshakesFrom(n.b);
        n.m.sendAs(n.a.id(), n.b.id(), FrameType::data, QByteArray(40, 'g'));
        QTRY_VERIFY(logs.contains(QStringLiteral("[mesh-handshake] recovery init — jittering 125ms")));
        n.clock.advance(124);
        settle();
        QCOMPARE(n.handshakesFrom(n.b), before);
        n.clock.advance(1);
        QTRY_COMPARE(n.handshakesFrom(n.b), before + 1);
        // a answers the new handshake; the next text arrives under the new session.
        QTRY_VERIFY(logs.contains(QStringLiteral("[mesh-frame] initiator handshake complete, "
                                                 "session established")));
        QCOMPARE(n.sendNow(n.a, n.b, QStringLiteral("y")), QString());
        QTRY_COMPARE(n.b.texts(), (QStringList{"x", "y"}));
    }

    // Both sides recovering at once and each sending message 1: the later one must answer.
    void peerMessage1DuringJitter()
    {
        Net n;
        QCOMPARE(n.sendNow(n.a, n.b, QStringLiteral("x")), QString());
        QTRY_COMPARE(n.b.texts(), QStringList{"x"});
        n.a.service->setJitterSource([] { return 0.0; });   // 50 ms
        n.b.service->setJitterSource([] { return 0.999; }); // 200 ms
        LogCapture logs;
        n.m.sendAs(n.b.id(), n.a.id(), FrameType::data, QByteArray(40, 'g'));
        n.m.sendAs(n.a.id(), n.b.id(), FrameType::data, QByteArray(40, 'g'));
        QTRY_COMPARE(logs.startingWith(QStringLiteral("[mesh-handshake] recovery init")).size(), 2);
        const int bBefore = n.handshakesFrom(n.b);
        n.clock.advance(50);
        QTRY_COMPARE(n.handshakesFrom(n.b), bBefore + 1); // b's message 2
        n.clock.advance(150);
        QTRY_VERIFY(logs.contains(
            QStringLiteral("[mesh-handshake] recovery init cancelled — peer beat us")));
        settle();
        QCOMPARE(n.handshakesFrom(n.b), bBefore + 1);
        QCOMPARE(n.sendNow(n.a, n.b, QStringLiteral("y")), QString());
        QCOMPARE(n.sendNow(n.b, n.a, QStringLiteral("z")), QString());
        QTRY_COMPARE(n.b.texts(), (QStringList{"x", "y"}));
        QTRY_COMPARE(n.a.texts(), QStringList{"z"});
    }

    // A peer that keeps breaking its session resetting this side without end.
    void resetsLimitedPerMinute()
    {
        Net n;
        QCOMPARE(n.sendNow(n.a, n.b, QStringLiteral("x")), QString());
        LogCapture logs;
        for (int i = 0; i < 6; ++i)
            n.m.sendAs(n.a.id(), n.b.id(), FrameType::data, QByteArray(40, char('g' + i)));
        QTRY_COMPARE(logs.startingWith(QStringLiteral("[mesh-handshake] receiver-side stale "))
                         .size(),
                     5);
        QTRY_COMPARE(logs.startingWith(QStringLiteral("[mesh-handshake] reset suppressed — peer pk=") +
                                       n.a.id().logForm() + " hit threshold (5 in 60s)")
                         .size(),
                     1);
    }

    // Undecodable envelopes: a bad text keeps the session, a tampered one replaces it.
    void envelopeErrors()
    {
        Net n;
        n.b.know(n.m.id());
        std::unique_ptr<NoiseIKHandshake> handshake;
        n.m.send(n.b.id(), FrameType::handshake, RawDevice::message1(n.m.key, n.b.id(), &handshake));
        QTRY_COMPARE(n.m.frames.size(), 1);
        handshake->readMessage2(n.m.frames.first().payload);
        n.m.session = NoiseSession::forInitiator(handshake->finalizeWithHash());
        const auto sealed = [&n](const QByteArray &plain) {
            n.m.send(n.b.id(), FrameType::data, n.m.session->encrypt(plain));
        };
        LogCapture logs;
        sealed(R"({"v":1,"type":"text","convId":"c","clientId":"k","sentAt":"2026-01-05T10:00:00Z"})");
        sealed("\xff\xfe");
        sealed(textEnvelope(QStringLiteral("kept")).toUtf8());
        QTRY_COMPARE(n.b.texts(), QStringList{"kept"});
        QCOMPARE(logs.startingWith(QStringLiteral("[mesh-frame] envelope decode failed: ")),
                 (QStringList{"[mesh-frame] envelope decode failed: Envelope: missing or "
                              "wrong-typed field",
                              "[mesh-frame] envelope decode failed: envelope is not valid UTF-8"}));
        sealed("[1]");
        QTRY_VERIFY(logs.contains(QStringLiteral("[mesh-handshake] receiver-side stale recovery "
                                                 "(reason=mac-error) pk=") +
                                  n.m.id().logForm()));
        QVERIFY(!n.b.service->hasSession(n.m.id()));
    }

    // Anyone knowing a contact's device key handshaking in that contact's name, with or without
    // a session already there.
    void impersonatingMessage1Dropped_data()
    {
        QTest::addColumn<bool>("established");
        QTest::newRow("no session yet") << false;
        QTest::newRow("session up") << true;
    }
    void impersonatingMessage1Dropped()
    {
        QFETCH(bool, established);
        Net n;
        if (established)
            QCOMPARE(n.sendNow(n.a, n.b, QStringLiteral("x")), QString());
        LogCapture logs;
        n.m.sendAs(n.a.id(), n.b.id(), FrameType::handshake,
                   RawDevice::message1(n.m.key, n.b.id()));
        QTRY_VERIFY(logs.contains(
            QStringLiteral("[mesh-handshake] static key does not match sender, dropped")));
        settle();
        QVERIFY(n.m.frames.isEmpty());
        QCOMPARE(n.b.service->hasSession(n.a.id()), established);
        QCOMPARE(n.sendNow(n.a, n.b, QStringLiteral("y")), QString());
        QTRY_VERIFY(n.b.texts().contains(QStringLiteral("y")));
    }

    // One forged handshake frame ending a working session.
    void forgedHandshakeResetsNothing()
    {
        Net n;
        QCOMPARE(n.sendNow(n.a, n.b, QStringLiteral("x")), QString());
        const int handshakes = n.handshakesFrom(n.a) + n.handshakesFrom(n.b);
        LogCapture logs;
        n.m.sendAs(n.a.id(), n.b.id(), FrameType::handshake, QByteArray(96, 'f'));
        QTRY_VERIFY(!logs.startingWith(QStringLiteral("[mesh-handshake] handshake message 1 failed"))
                         .isEmpty());
        QVERIFY(n.b.service->hasSession(n.a.id()));
        QCOMPARE(n.sendNow(n.a, n.b, QStringLiteral("y")), QString());
        QTRY_COMPARE(n.b.texts(), (QStringList{"x", "y"}));
        QCOMPARE(n.handshakesFrom(n.a) + n.handshakesFrom(n.b), handshakes);
    }

    // An envelope too big for one frame sealed anyway, which uses up a nonce and breaks the
    // session; the largest one that fits refused.
    void envelopeSizeLimit()
    {
        Net n;
        QCOMPARE(n.sendNow(n.a, n.b, QStringLiteral("x")), QString());
        const int overhead = int(textEnvelope(QString()).toUtf8().size());
        const QString tooBig(MeshMessagingService::kMaxEnvelopeBytes + 1 - overhead, u'x');
        const QString largest(MeshMessagingService::kMaxEnvelopeBytes - overhead, u'y');
        QCOMPARE(n.sendNow(n.a, n.b, tooBig), u"Frame payload over 65535 bytes");
        QCOMPARE(n.sendNow(n.a, n.b, largest), QString());
        QCOMPARE(n.sendNow(n.a, n.b, QStringLiteral("z")), QString());
        QTRY_COMPARE(n.b.received.size(), 3);
        QCOMPARE(n.b.received.at(1).envelope.text, largest);
        QCOMPARE(n.b.received.at(2).envelope.text, u"z");
    }

    // Both sides sending message 1 at the same moment: neither may hang for good.
    void simultaneousMessage1()
    {
        Net n;
        const auto fromA = n.send(n.a, n.b, QStringLiteral("1"));
        const auto fromB = n.send(n.b, n.a, QStringLiteral("2"));
        settle();
        QVERIFY(!fromA->done && !fromB->done);
        n.clock.advance(MeshMessagingService::kHandshakeTimeoutMs);
        QTRY_VERIFY(fromA->done && fromB->done);
        QCOMPARE(fromA->error, u"handshake did not complete");
        QCOMPARE(fromB->error, u"handshake did not complete");
        QCOMPARE(n.sendNow(n.a, n.b, QStringLiteral("3")), QString());
        QTRY_COMPARE(n.b.texts(), QStringList{"3"});
    }

    // A second bootstrap doubling the subscriptions (each frame handled twice), or a sign-out
    // leaving the service dead for the next sign-in while the status says running.
    void bootstrapsAndSignOut()
    {
        Net n;
        MeshStatusBloc status({}, {}, *n.b.transport);
        int registrations = 0;
        MeshParts parts;
        parts.messaging = [&n] { return n.b.service.get(); };
        parts.status = [&status] { return &status; };
        parts.registerKeySync = [&registrations](QString) -> QCoro::Task<> {
            ++registrations;
            co_return;
        };
        QCOMPARE(runToEnd(runMeshBootstrap(QStringLiteral("u-b"), parts)), QString());
        QCOMPARE(runToEnd(runMeshBootstrap(QStringLiteral("u-b"), parts)), QString());
        QCOMPARE(registrations, 2);
        QCOMPARE(n.b.service->deviceName(), u"orvel-mesh-u-b");
        QCOMPARE(n.sendNow(n.a, n.b, QStringLiteral("x")), QString());
        QTRY_COMPARE(n.b.texts(), QStringList{"x"});
        settle();
        QCOMPARE(n.b.texts(), QStringList{"x"});

        tearDownMesh(parts);
        QVERIFY(!n.b.service->isRunning());
        QVERIFY(!status.isRunning());
        QVERIFY(!n.b.service->contacts().contains(n.a.id()));
        QVERIFY(!n.b.service->hasSession(n.a.id()));

        QCOMPARE(runToEnd(runMeshBootstrap(QStringLiteral("u-b"), parts)), QString());
        QVERIFY(n.b.service->isRunning());
        QVERIFY(status.isRunning());
        n.b.know(n.a.id()); // key sync's part
        QCOMPARE(n.sendNow(n.b, n.a, QStringLiteral("y")), QString());
        QTRY_COMPARE(n.a.texts(), QStringList{"y"});
    }
};

ORVEL_TEST(TstMeshMessaging)
#include "tst_mesh_messaging.moc"
