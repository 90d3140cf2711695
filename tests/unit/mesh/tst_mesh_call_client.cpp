/*
 * Takes one mesh call through the client's window, from invite to lost connection. The call
 * service works over a fake channel and engine, and a coordinator shows its state as screens
 * through the client's router. The test taps the controls, then checks the service state and the
 * texts on screen. Call time comes from a fake clock moved by hand, while the waits for the
 * interface run in real time.
 */
#include "features/mesh/presentation/global_key_mesh_navigator.h"
#include "core/router/router.h"
#include "e2e/signed_in_client.h"
#include "features/mesh/presentation/mesh_voice_ui_coordinator.h"
#include "mesh_voice_fakes.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/stand_in.h"
#include "support/test_registry.h"

#include <QQuickStyle>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

// A mesh call inside the whole client: the incoming sheet and the call screen shown over the
// root view through its navigator, fed by a call service over a fake mesh, clicked through.
class TstMeshCallClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // Holds a reference to m_standIn, so it is declared after it and destroyed before it.
    ClientDriver m_ui{m_standIn};

private slots:
    void initTestCase()
    {
        // Qt Quick Controls takes the style only before its first QML import, so this has to
        // precede any client start.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }
    void cleanup() { m_ui.reset(); }

    void incomingCallAcceptedThenLost()
    {
        m_ui.startSignedIn();
        // A failed check inside startSignedIn returns from that function alone; without this test
        // the body would go on with no usable client.
        if (QTest::currentTestFailed())
            return;
        // Declared in order of dependence: locals are destroyed in reverse, so the coordinator
        // goes before the navigator, service, channel and clock.
        FakeClock clock;
        FakeChannel channel;
        auto engineLog = std::make_shared<EngineLog>();
        mesh::MeshVoiceService service(channel, clock, [engineLog] {
            return std::make_unique<FakeEngine>(engineLog);
        });
        runToEnd(service.start());
        GlobalKeyMeshNavigator navigator(m_ui.router(), [this] { return m_ui.window(); });
        auto deps = mesh::MeshVoiceUiCoordinator::depsFor(service);
        deps.navigator = &navigator;
        deps.clock = &clock;
        // Answers the same for any peer id; the name is what the incoming sheet must show below.
        deps.lookup = [](mesh::PeerId) -> QCoro::Task<mesh::MeshPeerInfo> {
            co_return mesh::MeshPeerInfo{QStringLiteral("u2"), QStringLiteral("Pavel Orlov"),
                                         std::nullopt};
        };
        mesh::MeshVoiceUiCoordinator coordinator(std::move(deps));
        runToEnd(coordinator.start());

        channel.receive(kPeer, QStringLiteral("call_invite"), 0x2a);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(QStringLiteral("mesh-incoming-accept")), 15000);
        QVERIFY(m_ui.shown(QStringLiteral("mesh-incoming-decline")));
        QCOMPARE(m_ui.find(QStringLiteral("meshIncomingName"))->property("text").toString(),
                 QStringLiteral("Pavel Orlov"));
        m_ui.screenshots(QStringLiteral("mesh_incoming_sheet"));

        m_ui.tap(QStringLiteral("mesh-incoming-accept"));
        QTRY_VERIFY_WITH_TIMEOUT(std::holds_alternative<mesh::ActiveState>(service.state()), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(QStringLiteral("mesh-call-hangup")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_ui.find(QStringLiteral("meshIncomingCallSheet")), 15000);
        QVERIFY(m_ui.shown(QStringLiteral("mesh-call-mute")));
        // Seven steps of 1000 ms give the 0:07 checked below. A keepalive with the invite's call
        // id follows each step, so the peer is never silent for the whole seven seconds.
        for (int i = 0; i < 7; ++i) {
            clock.advance(1000);
            channel.receive(kPeer, QStringLiteral("call_keepalive"), 0x2a);
        }
        QQuickItem *status = m_ui.find(QStringLiteral("meshCallStatus"));
        QTRY_COMPARE(status->property("text").toString(), QStringLiteral("0:07"));
        m_ui.tap(QStringLiteral("mesh-call-mute"));
        QTRY_VERIFY(service.isMuted());
        m_ui.screenshots(QStringLiteral("mesh_call_active"));

        emit channel.peerLost(kPeer);
        // Read through the same item as the timer: the call screen stays up after the loss and
        // only its text changes.
        QTRY_COMPARE(status->property("text").toString(), QStringLiteral("Connection lost"));
        m_ui.screenshots(QStringLiteral("mesh_call_ended"));
        // The coordinator was given the fake clock, so the delay before the ended screen closes is
        // passed by hand; the wait that follows covers the interface only.
        clock.advance(1500);
        QTRY_VERIFY_WITH_TIMEOUT(!m_ui.find(QStringLiteral("meshVoiceCallScreen")), 15000);
    }
};

ORVEL_TEST(TstMeshCallClient)
#include "tst_mesh_call_client.moc"
