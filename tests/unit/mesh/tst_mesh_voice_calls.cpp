/*
 * Exercises mesh voice calls from signalling to screen, with fakes for the clock, message channel,
 * audio engine and navigator, so that no real time or network is involved. A test puts envelopes,
 * datagrams or user actions in; the voice service answers through the channel and emits call
 * states, which the UI coordinator turns into sheets, screens and history entries. Call time moves
 * just when a test advances the fake clock, so limits are checked to the millisecond. Work that
 * continues in coroutines needs runToEnd or callsSettle before its result is compared. The history
 * repository is tested apart, against a box store in a temporary directory.
 */
#include "core/storage/box_store.h"
#include "core/utils/log_capture.h"
#include "features/mesh/data/mesh_call_history.h"
#include "features/mesh/data/mesh_voice_audio.h"
#include "features/mesh/data/mesh_voice_service.h"
#include "features/mesh/data/protocol/mesh_errors.h"
#include "features/mesh/presentation/mesh_voice_ui_coordinator.h"
#include "l10n/localization.h"
#include "mesh_test_support.h"
#include "mesh_voice_fakes.h"
#include "support/run_task.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorosignal.h>

using namespace orvel;
using namespace orvel::mesh;
using namespace orvel::test;

namespace {

// Lets queued continuations finish without waiting on a condition. One round can queue work for
// the next, hence several; a chain needing more than ten rounds would still be unfinished when
// this returns.
void callsSettle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// Makes one end of a cipher session. Both ends derive from the same secret, so pairFor(aToB) and
// pairFor(bToA) can read each other: what one sends out is the direction the other takes in. Pass
// a counter to watch or share the send numbers; otherwise the pair gets a fresh one at 0.
MeshDatagramCiphers pairFor(CipherDirection out, std::shared_ptr<quint64> counter = nullptr)
{
    const QByteArray secret(32, 'h');
    const CipherDirection in = out == CipherDirection::aToB ? CipherDirection::bToA
                                                            : CipherDirection::aToB;
    // Inbound comes first, outbound second. Swapping them would make each end decrypt with its own
    // sending direction.
    return {MeshDatagramCipher::derive(in, secret), MeshDatagramCipher::derive(out, secret),
            counter ? counter : std::make_shared<quint64>(0)};
}

// A running service wired to fakes that the test can steer. The service is given references to the
// clock and channel, so they are declared before it and destroyed after it.
struct Rig
{
    FakeClock clock;
    FakeChannel channel;
    std::shared_ptr<EngineLog> engineLog = std::make_shared<EngineLog>();
    // The service owns the engine; this only observes the latest one and turns null once that
    // engine is destroyed. Facts needed after a call has ended are therefore read from engineLog,
    // which the rig shares.
    QPointer<FakeEngine> engine;
    bool busy = false;
    // Numbers handed to the service in order, then 42 once the list is empty. With the defaults,
    // an accepted call announces 0x1234 as its datagram start and an outgoing call gets 0x1234 as
    // its id.
    QList<quint32> randoms{0x1234, 0x1234, 0x5678, 7, 8, 9};
    std::unique_ptr<mesh::MeshVoiceService> service;
    // Each state the service has emitted, oldest first. It shows passing states that
    // service->state() no longer holds.
    QList<CallState> states;

    Rig()
    {
        service = std::make_unique<mesh::MeshVoiceService>(
            channel, clock,
            [this] {
                // Counted per factory call, so a test can show that ringing alone creates no
                // engine.
                ++engineLog->created;
                auto e = std::make_unique<FakeEngine>(engineLog);
                engine = e.get();
                return e;
            },
            [this] { return busy; },
            [this] { return randoms.isEmpty() ? quint32(42) : randoms.takeFirst(); });
        QObject::connect(service.get(), &mesh::MeshVoiceService::states, service.get(),
                         [this](const CallState &s) { states << s; });
        // The service must have finished starting before a test feeds the channel.
        runToEnd(service->start());
    }
    // Cuts the text of each state at the first bracket, so "IncomingState(...)" becomes
    // "IncomingState" and tests can compare the path without peers and ids.
    QStringList stateNames() const
    {
        QStringList out;
        for (const CallState &s : states)
            out << callStateText(s).section('(', 0, 0);
        return out;
    }
    // Idle → incoming call 0xff from kPeer.
    void ring(qint64 callId = 0xff) { channel.receive(kPeer, QStringLiteral("call_invite"), callId); }
    // Rings and accepts, leaving the call active. A failed check returns from this helper only; by
    // default the calling test carries on.
    void activeIncoming(qint64 callId = 0xff)
    {
        ring(callId);
        const auto accepted = launchOutcome(service->accept());
        callsSettle();
        QVERIFY(accepted->done);
        QCOMPARE(accepted->error, QString());
        QVERIFY(std::holds_alternative<ActiveState>(service->state()));
    }
};

// Throws std::bad_variant_access when the call has not ended, so a wrong state fails the test
// instead of giving a made-up reason.
EndReason endedReason(const CallState &state)
{
    return std::get<EndedState>(state).reason;
}

} // namespace

// Covers the service alone: which envelopes change its state, what it sends back, and when its
// timers act.
class TstMeshVoiceService : public QObject
{
    Q_OBJECT
private slots:
    // Follows one incoming call on the fake clock. Active at 0, peer keepalive at 2500, still up
    // at 5000, ended at 5500 because 3000 ms have then passed since that keepalive, and idle again
    // at 7500.
    void incomingAcceptedThenKeptAlive()
    {
        Rig rig;
        rig.ring();
        QCOMPARE(rig.stateNames(), QStringList{"IncomingState"});
        QCOMPARE(std::get<IncomingState>(rig.service->state()).peer, kPeer);
        QVERIFY(rig.channel.sent.isEmpty());

        runToEnd(rig.service->accept());
        QCOMPARE(rig.stateNames(), QStringList({"IncomingState", "ActiveState"}));
        const Envelope accept = rig.channel.sent.first().second;
        QCOMPARE(accept.type, QStringLiteral("call_accept"));
        // Conversation and client ids both carry the call id in hex: 0xff gives "call-ff" and
        // "ff".
        QCOMPARE(accept.convId, QStringLiteral("call-ff"));
        QCOMPARE(accept.clientId, QStringLiteral("ff"));
        QCOMPARE(accept.text, QString());
        // Compared as dumped text, so the order of the keys counts as well as their values.
        QCOMPARE(QString::fromStdString((*accept.extra)["codec_params"].dump()),
                 QStringLiteral(R"({"audio":"opus","rate":16000,"channels":1,"frame_ms":20,)"
                                R"("bitrate":24000,"fec":false})"));
        QCOMPARE((*accept.extra)["datagram_seq_init"].get<qint64>(), 0x1234);
        QCOMPARE(rig.engineLog->started, 1);

        // Keepalives leave every second; the peer's keep the call up, another call's do not.
        rig.clock.advance(2500);
        // At 2500 ms the sends of 1000 and 2000 ms have happened and the one of 3000 has not.
        QCOMPARE(rig.channel.types().count("call_keepalive"), 2);
        rig.channel.receive(kPeer, QStringLiteral("call_keepalive"), 0xff);
        rig.clock.advance(2500);
        QVERIFY(std::holds_alternative<ActiveState>(rig.service->state()));
        // One has the right peer but the wrong call, the other the right call but the wrong peer.
        // Either one counting would move the end past 5500 ms.
        rig.channel.receive(kPeer, QStringLiteral("call_keepalive"), 0xfe);
        rig.channel.receive(kOther, QStringLiteral("call_keepalive"), 0xff);
        rig.clock.advance(500);
        callsSettle();
        QCOMPARE(endedReason(rig.service->state()), EndReason::noKeepalive);
        QCOMPARE(rig.engineLog->stopped, 1);
        // Taken after the end, so the comparison below also shows that the one-second keepalives
        // have stopped.
        const int sentBefore = rig.channel.sent.size();
        // The ended state lasts exactly 2000 ms: still there at 1999, gone one millisecond later.
        rig.clock.advance(1999);
        QVERIFY(std::holds_alternative<EndedState>(rig.service->state()));
        rig.clock.advance(1);
        QVERIFY(std::holds_alternative<IdleState>(rig.service->state()));
        QCOMPARE(rig.channel.sent.size(), sentBefore); // no envelope when the watchdog fires
    }

    void busyAnswers_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("inviting") << "inviting";
        QTest::newRow("incoming") << "incoming";
        QTest::newRow("active") << "active";
        QTest::newRow("ended") << "ended";
        QTest::newRow("busy check") << "busy";
    }
    // A second invitation, from another peer, must be turned down as busy without touching the
    // current call. The check covers both the state value and the number of emitted states, so
    // leaving a state and coming back would fail too.
    void busyAnswers()
    {
        QFETCH(QString, situation);
        Rig rig;
        if (situation == "inviting")
            runToEnd(rig.service->invite(kPeer));
        else if (situation == "incoming")
            rig.ring();
        else if (situation == "active")
            rig.activeIncoming();
        else if (situation == "ended") {
            // The clock is not advanced after the reject, so the service is still in its ended
            // state when the new invitation arrives, and that counts as busy.
            rig.ring();
            runToEnd(rig.service->reject());
        } else
            rig.busy = true;
        // The snapshots come before the second invitation, and the sent list is emptied, so just
        // the effect of that invitation is measured.
        const CallState before = rig.service->state();
        const int statesBefore = rig.states.size();
        rig.channel.sent.clear();
        rig.channel.failing = {"call_reject"}; // a failed busy answer changes nothing either
        rig.channel.receive(kOther, QStringLiteral("call_invite"), 0x77);
        callsSettle();
        QCOMPARE(rig.service->state(), before);
        QCOMPARE(rig.states.size(), statesBefore);
        // The channel fake records a message even when its sending fails, which is why the reject
        // is listed here.
        QCOMPARE(rig.channel.types(), QStringList{"call_reject"});
        // The answer goes to the new caller and names the new call, not the one in progress.
        QCOMPARE(rig.channel.sent.first().first, kOther);
        QCOMPARE(QString::fromStdString((*rig.channel.sent.first().second.extra)["reason"].get<std::string>()), QStringLiteral("busy"));
        QCOMPARE((*rig.channel.sent.first().second.extra)["call_id"].get<qint64>(), 0x77);
    }

    // Envelopes that must leave no trace. Before a call: an unknown call type, a call id given as
    // text, a missing call id, and a type that is not about calls.
    void ignoredEnvelopes()
    {
        Rig rig;
        rig.channel.receive(kPeer, QStringLiteral("call_ring"), 1);
        rig.channel.receive(kPeer, QStringLiteral("call_invite"), Json{{"call_id", "1"}});
        rig.channel.receive(kPeer, QStringLiteral("call_invite"), Json::object());
        rig.channel.receive(kPeer, QStringLiteral("text"), 1);
        QVERIFY(rig.states.isEmpty());

        // With a call ringing, an end counts only if both peer and call id match. Each of the next
        // two gets one of them wrong.
        rig.ring(0x10);
        rig.channel.receive(kPeer, QStringLiteral("call_end"), 0x11);
        rig.channel.receive(kOther, QStringLiteral("call_end"), 0x10);
        rig.channel.receive(kPeer, QStringLiteral("call_accept"), 0x10); // not inviting
        callsSettle();
        QCOMPARE(rig.stateNames(), QStringList{"IncomingState"});
        // Ringing needs no audio, so no engine exists until the call is accepted.
        QCOMPARE(rig.engineLog->created, 0);
        rig.channel.receive(kPeer, QStringLiteral("call_end"), 0x10);
        QCOMPARE(endedReason(rig.service->state()), EndReason::remoteHangup);
        rig.channel.receive(kPeer, QStringLiteral("call_end"), 0x10); // already ended
        // Incoming and ended. The repeated call_end adds no third state, so listeners do not see
        // the same call end twice.
        QCOMPARE(rig.states.size(), 2);
    }

    // Actions in the wrong state come back as an error text naming the current state, and send
    // nothing to the peer.
    void stateErrors()
    {
        Rig rig;
        QCOMPARE(runToEnd(rig.service->accept()),
                 QStringLiteral("accept(): not in IncomingState (current=IdleState)"));
        QCOMPARE(runToEnd(rig.service->reject()),
                 QStringLiteral("reject(): not in IncomingState (current=IdleState)"));
        rig.ring(5);
        // Only the start is compared, because the text goes on with the details of the incoming
        // call.
        QVERIFY(runToEnd(rig.service->invite(kOther))
                    .startsWith(QStringLiteral("invite(): not in IdleState (current=IncomingState(")));
        QVERIFY(rig.channel.sent.isEmpty());
    }

    // One row per outcome of an invitation. An active call has no end reason, so its row uses -1,
    // which the test reads as "skip the reason checks".
    void outgoingCalls_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("reason"); // -1: active
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("accepted") << "accept" << QStringList{"InvitingState", "ActiveState"} << -1
                                  << QStringList{"call_invite"};
        QTest::newRow("rejected") << "reject" << QStringList{"InvitingState", "EndedState"}
                                  << int(EndReason::rejectedByCallee) << QStringList{"call_invite"};
        QTest::newRow("ended by peer") << "end" << QStringList{"InvitingState", "EndedState"}
                                       << int(EndReason::remoteHangup) << QStringList{"call_invite"};
        // Giving up on this side, by timeout or by hanging up, has to tell the peer, hence the
        // extra call_end. After the peer's own reject or end there is nothing left to tell.
        QTest::newRow("no answer") << "timeout" << QStringList{"InvitingState", "EndedState"}
                                   << int(EndReason::inviteTimeout)
                                   << QStringList{"call_invite", "call_end"};
        QTest::newRow("hung up") << "hangup" << QStringList{"InvitingState", "EndedState"}
                                 << int(EndReason::userHangup)
                                 << QStringList{"call_invite", "call_end"};
        QTest::newRow("undeliverable") << "fail" << QStringList{"InvitingState", "EndedState"}
                                       << int(EndReason::inviteFailed)
                                       << QStringList{"call_invite"};
        QTest::newRow("activation fails") << "startFails"
                                          << QStringList{"InvitingState", "EndedState"}
                                          << int(EndReason::error) << QStringList{"call_invite"};
    }
    // Places a call, plays the row's answer, then compares the state path, the end reason and the
    // messages sent. Finally it runs the clock on to show that the invite timer was dropped.
    void outgoingCalls()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, names);
        QFETCH(int, reason);
        QFETCH(QStringList, sent);
        Rig rig;
        // The 0 has to be passed over, so the call id becomes 0x1234, the id used in the answers
        // below.
        rig.randoms = {0, 0x1234};
        if (answer == "fail")
            rig.channel.failing = {"call_invite"};
        rig.engineLog->failStart = answer == "startFails";
        const QString error = runToEnd(rig.service->invite(kPeer));
        // Only an undeliverable invite is reported to the caller. A failed activation happens
        // later, on the peer's accept, so invite() itself has already succeeded.
        QCOMPARE(error, answer == "fail" ? QStringLiteral("handshake did not complete") : QString());
        // Read from the recorded states, since in the undeliverable row the service has already
        // moved on to ended.
        const auto inviting = std::get<InvitingState>(rig.states.first());
        QCOMPARE(inviting.callId, 0x1234u); // never zero
        QCOMPARE((*rig.channel.sent.first().second.extra)["call_id"].get<qint64>(), 0x1234);
        if (answer == "accept" || answer == "startFails") {
            // Both accepts must be ignored; the state count of 1 proves that before the genuine
            // one is sent.
            rig.channel.receive(kOther, QStringLiteral("call_accept"), 0x1234); // not the peer
            rig.channel.receive(kPeer, QStringLiteral("call_accept"), 0x1233);  // not the call
            callsSettle();
            QCOMPARE(rig.states.size(), 1);
            rig.channel.receive(kPeer, QStringLiteral("call_accept"), 0x1234);
        } else if (answer == "reject")
            rig.channel.receive(kPeer, QStringLiteral("call_reject"), 0x1234);
        else if (answer == "end")
            rig.channel.receive(kPeer, QStringLiteral("call_end"), 0x1234);
        else if (answer == "timeout")
            rig.clock.advance(mesh::MeshVoiceService::kInviteTimeoutMs);
        else if (answer == "hangup")
            runToEnd(rig.service->hangUp());
        callsSettle();
        QCOMPARE(rig.stateNames(), names);
        if (reason >= 0)
            QCOMPARE(int(endedReason(rig.service->state())), reason);
        QCOMPARE(rig.channel.types(), sent);
        // The invite timer never fires into a finished call.
        rig.clock.advance(mesh::MeshVoiceService::kInviteTimeoutMs);
        callsSettle();
        // Compares just the beginning of the path, because this jump in time lets later states
        // follow: idle after an ended call, or an active call running out of keepalives.
        QCOMPARE(rig.stateNames().mid(0, names.size()), names);
        if (reason >= 0)
            QCOMPARE(rig.stateNames().size(), names.size() + 1); // then Idle
    }

    // An id used by an earlier call must not come back. The first call takes 9; for the second,
    // the remaining 9s and the 0 are passed over until 10 is left.
    void callIdsAreNewEachTime()
    {
        Rig rig;
        rig.randoms = {9, 9, 0, 9, 10};
        runToEnd(rig.service->invite(kPeer));
        runToEnd(rig.service->hangUp());
        // Inviting is allowed only from idle, so the ended state has to run out first.
        rig.clock.advance(mesh::MeshVoiceService::kEndedToIdleMs);
        runToEnd(rig.service->invite(kPeer));
        QCOMPARE(std::get<InvitingState>(rig.service->state()).callId, 10u);
    }

    void stuckIncomingEndsLocally_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("reason");
        QTest::newRow("accept undeliverable")
            << "accept" << "call_accept" << int(EndReason::error);
        QTest::newRow("activation fails") << "accept" << "" << int(EndReason::error);
        QTest::newRow("reject undeliverable")
            << "reject" << "call_reject" << int(EndReason::userHangup);
    }
    // When answering a ringing call goes wrong, the call must not stay ringing. The error still
    // reaches whoever asked, the state becomes ended, and a call_end goes to the caller so that
    // the other side stops too.
    void stuckIncomingEndsLocally()
    {
        QFETCH(QString, action);
        QFETCH(QString, failing);
        QFETCH(int, reason);
        Rig rig;
        rig.channel.failing = {failing};
        // A row either names a message that cannot be sent or, naming none, makes the engine fail
        // to start.
        rig.engineLog->failStart = failing.isEmpty();
        rig.ring(0x42);
        const QString error = runToEnd(action == "accept" ? rig.service->accept()
                                                          : rig.service->reject());
        callsSettle();
        QVERIFY(!error.isEmpty()); // still reported
        QCOMPARE(int(endedReason(rig.service->state())), reason);
        // Looks at the last message because the accept or reject attempted before it is recorded
        // as well.
        QCOMPARE(rig.channel.types().last(), QStringLiteral("call_end"));
        QCOMPARE(rig.channel.sent.last().first, kPeer);
    }

    void rejectSendsReasonAndEnds()
    {
        Rig rig;
        rig.ring(3);
        // The given reason travels to the caller as it is, while the local end reason is
        // userHangup.
        runToEnd(rig.service->reject(QStringLiteral("declined")));
        QCOMPARE(QString::fromStdString((*rig.channel.sent.first().second.extra)["reason"].get<std::string>()), QStringLiteral("declined"));
        QCOMPARE(endedReason(rig.service->state()), EndReason::userHangup);
    }

    // The peer hangs up while the engine is still starting. When the start completes, accept()
    // must notice that the call is over: it finishes without making the call active, and the
    // engine is stopped exactly once.
    void overtakenActivationLeavesNoTrace()
    {
        Rig rig;
        // Makes the engine wait inside its start until released() is emitted, which opens the gap
        // that this test needs.
        rig.engineLog->holdStart = true;
        rig.ring(8);
        const auto accepted = launchOutcome(rig.service->accept());
        callsSettle();
        // Proves that accept() is still waiting, so the call_end below really arrives in the
        // middle of the activation.
        QVERIFY(!accepted->done);
        rig.channel.receive(kPeer, QStringLiteral("call_end"), 8);
        callsSettle();
        // The engine has to be alive here although the call has ended, because its start has not
        // returned yet.
        emit rig.engine->released();
        callsSettle();
        QVERIFY(accepted->done);
        QCOMPARE(rig.stateNames(), QStringList({"IncomingState", "EndedState"}));
        QCOMPARE(rig.engineLog->stopped, 1);
    }

    void hangUpAndPeerLoss_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("reason");
        QTest::newRow("hang up") << "hangup" << int(EndReason::userHangup);
        QTest::newRow("peer ends") << "end" << int(EndReason::remoteHangup);
        QTest::newRow("peer lost") << "lost" << int(EndReason::peerLost);
    }
    // Three ways out of an active call. Each stops the engine once and leaves its own reason; only
    // the local hang up sends a call_end, since in the other cases the peer has ended the call or
    // is gone.
    void hangUpAndPeerLoss()
    {
        QFETCH(QString, how);
        QFETCH(int, reason);
        Rig rig;
        rig.activeIncoming(0x99);
        rig.channel.sent.clear();
        if (how == "hangup")
            runToEnd(rig.service->hangUp());
        else if (how == "end")
            rig.channel.receive(kPeer, QStringLiteral("call_end"), 0x99);
        else {
            // Losing some other peer must not end this call.
            emit rig.channel.peerLost(kOther);
            QVERIFY(std::holds_alternative<ActiveState>(rig.service->state()));
            emit rig.channel.peerLost(kPeer);
        }
        callsSettle();
        QCOMPARE(int(endedReason(rig.service->state())), reason);
        QCOMPARE(rig.engineLog->stopped, 1);
        QCOMPARE(rig.channel.types(), how == "hangup" ? QStringList{"call_end"} : QStringList{});
    }

    // Checks voice frames in both directions. Sent frames are numbered and sealed; received ones
    // must match peer, call, type and key direction before they reach the engine.
    void voiceDatagrams()
    {
        Rig rig;
        auto counter = std::make_shared<quint64>(0);
        // This rig is the aToB end and holds the counter. The pair named remote below plays the
        // peer, with the directions exchanged.
        rig.channel.ciphers = pairFor(CipherDirection::aToB, counter);
        rig.activeIncoming(0x99);
        rig.engine->speak("one");
        rig.engine->speak("two");
        callsSettle();
        QCOMPARE(rig.channel.datagrams.size(), 2);
        const MeshDatagramCiphers remote = pairFor(CipherDirection::bToA);
        for (int i = 0; i < 2; ++i) {
            const MeshVoiceFrame f = MeshVoiceFrame::decode(rig.channel.datagrams[i].second);
            QCOMPARE(f.callId, 0x99u);
            // The counter starts at 0 and is raised before use, so the first frame carries 1 and
            // the second 2.
            QCOMPARE(f.sequence, quint64(i + 1));
            // Decryption takes the frame's own number as well as the payload, so it also shows
            // that the number in the frame is the one used for sealing.
            QCOMPARE(remote.inbound.decrypt(f.payload, f.sequence),
                     QByteArray(i ? "two" : "one"));
        }

        // Received: only a sealed frame of this call from the peer counts, and only it keeps
        // the call alive.
        auto sealed = [&](quint32 callId, quint64 seq, const MeshDatagramCiphers &from) {
            // The number goes into both the frame and the encryption. The receiver decrypts with
            // the one it reads from the frame, so the two must agree.
            return MeshVoiceFrame{MeshVoiceFrameType::audio, callId, seq,
                                  from.outbound.encrypt("opus", seq)}
                .encode();
        };
        QByteArray wrongType = sealed(0x99, 5, remote);
        wrongType[0] = char(0x11);
        // Each entry spoils one thing in an otherwise good frame: sender, call id, length, first
        // byte or key direction. They all use number 5, and the good frame below uses 5 again, so
        // a dropped frame must not use up its number.
        const QList<std::pair<PeerId, QByteArray>> dropped{
            {kOther, sealed(0x99, 5, remote)},
            {kPeer, sealed(0x98, 5, remote)},
            {kPeer, sealed(0x99, 5, remote).left(28)},
            {kPeer, wrongType},
            {kPeer, sealed(0x99, 5, pairFor(CipherDirection::aToB))}, // our own direction
        };
        rig.clock.advance(2000);
        rig.channel.receive(kPeer, QStringLiteral("call_keepalive"), 0x98); // resets nothing
        for (const auto &[from, bytes] : dropped)
            emit rig.channel.datagram(InboundDatagram{from, bytes});
        QVERIFY(rig.engineLog->received.isEmpty());
        // The good frame arrives 2900 ms into the call, just inside the 3000 ms limit, and
        // restarts the count. At 5800 ms the call is still up, which it would not be without that
        // frame.
        rig.clock.advance(900);
        emit rig.channel.datagram(InboundDatagram{kPeer, sealed(0x99, 5, remote)});
        QCOMPARE(rig.engineLog->received.size(), 1);
        QCOMPARE(rig.engineLog->received.first(), std::make_pair(quint64(5), QByteArray("opus")));
        rig.clock.advance(2900);
        QVERIFY(std::holds_alternative<ActiveState>(rig.service->state()));

        // A second call over the same session continues the numbers.
        runToEnd(rig.service->hangUp());
        rig.clock.advance(mesh::MeshVoiceService::kEndedToIdleMs);
        rig.channel.datagrams.clear();
        rig.activeIncoming(0x9a);
        rig.engine->speak("three");
        callsSettle();
        // Numbers 1 and 2 went to the first call, so this one gets 3. Starting at 1 again would
        // use the same number twice with the same keys.
        QCOMPARE(MeshVoiceFrame::decode(rig.channel.datagrams.first().second).sequence, 3u);
    }

    // Without ciphers for the peer, speech is dropped instead of being sent unsealed. Muting
    // before a call is remembered and applied to the engine created later.
    void noCiphersNoVoiceAndMuteCarriesOver()
    {
        Rig rig;
        // No engine exists yet, so the service itself has to keep this setting until the call
        // starts.
        runToEnd(rig.service->setMuted(true));
        rig.activeIncoming();
        QVERIFY(rig.engineLog->muted);
        rig.engine->speak("x");
        callsSettle();
        QVERIFY(rig.channel.datagrams.isEmpty());
        runToEnd(rig.service->setMuted(false));
        QVERIFY(!rig.engineLog->muted);
    }
};

namespace {

// Builds a history entry. Passing no duration stands for a call that was never answered and leaves
// activatedAt unset too. The end time equals the start whatever the duration, so durationSec is a
// plain value here, not computed from the times.
MeshCallHistoryEntry entry(qint64 id, const char *started, std::optional<qint64> duration = 5)
{
    MeshCallHistoryEntry e;
    e.callId = id;
    e.peerDevicePkBase64 = QStringLiteral("ISIi");
    e.peerName = QStringLiteral("Pavel");
    e.isOutgoing = true;
    // The parse result is used unchecked, so callers must pass a valid time.
    e.startedAt = *IsoDateTime::parse(QString::fromLatin1(started));
    e.endedAt = e.startedAt;
    if (duration)
        e.activatedAt = e.startedAt;
    e.durationSec = duration;
    e.endReason = QStringLiteral("userHangup");
    return e;
}

} // namespace

// Covers the stored form of history entries and the repository that keeps them.
class TstMeshCallHistory : public QObject
{
    Q_OBJECT
private slots:
    // Fixes the stored JSON form: absent values are written as null, reading accepts null and a
    // missing key alike, and entries lacking a required key are refused.
    void jsonForm()
    {
        const MeshCallHistoryEntry e = entry(7, "2026-01-05T10:00:00.000Z", std::nullopt);
        QCOMPARE(QString::fromStdString(e.toJson().dump()),
                 QStringLiteral(R"({"callId":7,"peerDevicePkBase64":"ISIi","peerUserId":null,)"
                                R"("peerName":"Pavel","isOutgoing":true,)"
                                R"("startedAt":"2026-01-05T10:00:00.000Z","activatedAt":null,)"
                                R"("endedAt":"2026-01-05T10:00:00.000Z","durationSec":null,)"
                                R"("endReason":"userHangup","transport":null})"));
        QCOMPARE(MeshCallHistoryEntry::fromJson(e.toJson()), e);
        // Equal entries must have equal hashes, or sets and hash maps would treat a reloaded entry
        // as a new one.
        QCOMPARE(qHash(MeshCallHistoryEntry::fromJson(e.toJson())), qHash(e));

        Json noActivation = e.toJson();
        noActivation.erase("activatedAt");
        noActivation.erase("durationSec");
        noActivation.erase("peerUserId");
        QCOMPARE(MeshCallHistoryEntry::fromJson(noActivation), e);
        for (const char *key : {"endedAt", "callId", "isOutgoing", "endReason", "startedAt"}) {
            Json broken = e.toJson();
            broken.erase(key);
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, MeshCallHistoryEntry::fromJson(broken));
        }
        Json badTime = e.toJson();
        // A value of the wrong type is an error even for an optional key; only null or a missing
        // key means "not activated".
        badTime["activatedAt"] = 5;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, MeshCallHistoryEntry::fromJson(badTime));
    }

    // Adds, replaces and reloads entries. The list is ordered by start time, newest first,
    // whatever the order of adding, and a repeated call id replaces the earlier entry.
    void storedOrderReplacementAndWatch()
    {
        QTemporaryDir dir;
        BoxStore store(dir.path());
        {
            HiveMeshCallHistoryRepository repo(store);
            runToEnd(repo.init());
            QVERIFY(repo.cached().isEmpty());
            QList<QList<MeshCallHistoryEntry>> published;
            QObject::connect(&repo, &MeshCallHistoryRepository::changed, &repo,
                             [&](const QList<MeshCallHistoryEntry> &l) { published << l; });
            // Starts of 10, 12 and 11 o'clock give the order 2, 3, 1.
            runToEnd(repo.add(entry(1, "2026-01-05T10:00:00Z")));
            runToEnd(repo.add(entry(2, "2026-01-05T12:00:00Z")));
            runToEnd(repo.add(entry(3, "2026-01-05T11:00:00Z")));
            MeshCallHistoryEntry replaced = entry(1, "2026-01-05T10:00:00Z", 9);
            runToEnd(repo.add(replaced));
            // Four adds publish four times, the replacement included, yet three entries remain.
            QCOMPARE(published.size(), 4);
            QCOMPARE(published.first().size(), 1);
            QList<qint64> ids;
            for (const auto &e : published.last())
                ids << e.callId;
            QCOMPARE(ids, QList<qint64>({2, 3, 1}));
            // Call 1 is the oldest and so stands last; 9 instead of the default 5 shows that the
            // new version won.
            QCOMPARE(published.last().last().durationSec, 9);
            QCOMPARE(repo.entries().size(), 3);
            // A malformed stored value is skipped, logged and kept.
            store.box(HiveMeshCallHistoryRepository::kBoxName)
                .put(QStringLiteral("4"), Json(std::string(R"({"callId":4})")));
        }
        // Capturing must begin before init(), which reads the boxes and logs the bad entry. That
        // entry holds a call id but none of the other required keys.
        LogCapture logs;
        HiveMeshCallHistoryRepository reopened(store);
        runToEnd(reopened.init());
        QCOMPARE(reopened.cached().size(), 3);
        QCOMPARE(reopened.cached().first().callId, 2);
        QVERIFY(!logs.startingWith(QStringLiteral("[mesh-call-history] skipping malformed entry: "))
                     .isEmpty());
        // Skipping an entry must not delete it: the unreadable value stays in the box.
        QVERIFY(store.box(HiveMeshCallHistoryRepository::kBoxName).contains(QStringLiteral("4")));
    }
};


namespace {

// Keeps what it is given; a sheet closes on popSheet, a screen on its own close request.
class FakeNavigator final : public QObject, public MeshNavigator
{
    Q_OBJECT
public:
    // Models are kept after they close, so tests can still read their final state.
    QList<std::shared_ptr<MeshIncomingCallSheetModel>> sheets;
    QList<std::shared_ptr<MeshVoiceCallScreenModel>> screens;
    int openSheets = 0;
    int pops = 0;

    // Stays suspended while the sheet is open, as a real navigator would. The signal carries no
    // sheet, so one popSheet() would resume all sheets waiting at that moment.
    QCoro::Task<> showSheet(std::unique_ptr<MeshIncomingCallSheetModel> sheet) override
    {
        sheets << std::shared_ptr<MeshIncomingCallSheetModel>(std::move(sheet));
        ++openSheets;
        co_await qCoro(this, &FakeNavigator::sheetClosed);
    }
    QCoro::Task<> pushScreen(std::unique_ptr<MeshVoiceCallScreenModel> screen) override
    {
        // Shared between the list and this coroutine, so the model lives at least until its close
        // request has been received.
        auto shared = std::shared_ptr<MeshVoiceCallScreenModel>(std::move(screen));
        screens << shared;
        co_await qCoro(shared.get(), &MeshVoiceCallScreenModel::closeRequested);
    }
    void popSheet() override
    {
        ++pops;
        if (openSheets > 0) {
            // Lowered before the signal, so that code running during the emit already sees the
            // sheet as closed.
            --openSheets;
            emit sheetClosed();
        }
    }
signals:
    void sheetClosed();
};

// Keeps entries in the order they were added and replaces nothing, so a call recorded twice would
// show up as two entries.
class MemoryHistory final : public MeshCallHistoryRepository
{
public:
    QList<MeshCallHistoryEntry> list;
    QCoro::Task<QList<MeshCallHistoryEntry>> getAll() override { co_return list; }
    QCoro::Task<> add(MeshCallHistoryEntry entry) override
    {
        list << entry;
        co_return;
    }
    QList<MeshCallHistoryEntry> cached() const override { return list; }
};

// Adds the coordinator on top of a started service. It is the last member and so is destroyed
// first, while the service, navigator, history and clock it points to still exist.
struct UiRig : Rig
{
    FakeNavigator navigator;
    MemoryHistory history;
    bool foreground = true;
    bool lookupFails = false;
    std::optional<QString> name = QStringLiteral("Pavel");
    QList<PeerId> hooked;
    std::unique_ptr<mesh::MeshVoiceUiCoordinator> coordinator;

    UiRig()
    {
        // Tests compare English texts, so the language must not depend on the machine.
        Localization::instance().setLocaleName(QStringLiteral("en"));
        auto deps = mesh::MeshVoiceUiCoordinator::depsFor(*service);
        deps.history = &history;
        deps.navigator = &navigator;
        deps.clock = &clock;
        deps.inForeground = [this] { return foreground; };
        deps.peerHook = [this](const PeerId &p) { hooked << p; };
        // Both settings are read when the lookup runs, not when the rig is built, so a test can
        // change them between calls. The throw surfaces where the task is awaited.
        deps.lookup = [this](PeerId) -> QCoro::Task<MeshPeerInfo> {
            if (lookupFails)
                throw std::runtime_error("lookup failed");
            co_return MeshPeerInfo{QStringLiteral("u-pavel"), name, std::nullopt};
        };
        coordinator = std::make_unique<mesh::MeshVoiceUiCoordinator>(std::move(deps));
        runToEnd(coordinator->start());
        runToEnd(coordinator->start()); // a second start changes nothing
    }
    // Needs at least one sheet to have been shown; tests check the count first where that is in
    // question.
    MeshIncomingCallSheetModel *sheet() { return navigator.sheets.last().get(); }
    MeshVoiceCallScreenModel *screen() { return navigator.screens.last().get(); }
};

} // namespace

// Covers the status texts and what the user sees and finds in the history as the service changes
// state.
class TstMeshVoiceUi : public QObject
{
    Q_OBJECT
private slots:
    void statusAndNames()
    {
        Localization::instance().setLocaleName(QStringLiteral("en"));
        QCOMPARE(meshCallStatusText(InvitingState{kPeer, 1, {}}, 0), QStringLiteral("Calling…"));
        QCOMPARE(meshCallStatusText(ActiveState{kPeer, 1, {}}, 7), QStringLiteral("0:07"));
        // Minutes are not turned into hours: 754 s is 12 min 34 s, and 4502 s is 75 min 2 s, shown
        // as "75:02".
        QCOMPARE(meshCallStatusText(ActiveState{kPeer, 1, {}}, 754), QStringLiteral("12:34"));
        QCOMPARE(meshCallStatusText(ActiveState{kPeer, 1, {}}, 4502), QStringLiteral("75:02"));
        QCOMPARE(meshCallStatusText(IdleState{}, 0), QString());
        const QList<std::pair<EndReason, QString>> ends{
            {EndReason::userHangup, "Call ended"},     {EndReason::remoteHangup, "Ended by peer"},
            {EndReason::rejectedByCallee, "Declined"}, {EndReason::inviteTimeout, "No answer"},
            {EndReason::inviteFailed, "Connection error"},
            {EndReason::noKeepalive, "Connection lost"},
            {EndReason::peerLost, "Connection lost"},  {EndReason::error, "Connection error"}};
        for (const auto &[reason, text] : ends)
            QCOMPARE(meshCallStatusText(EndedState{1, reason}, 0), text);
        QCOMPARE(meshCallDisplayName(std::nullopt, kPeer), QStringLiteral("Mesh device 22222222"));
        // An empty name counts as no name. The fallback shows eight hex digits of the peer key,
        // whose bytes are all 0x22 in these tests.
        QCOMPARE(meshCallDisplayName(QString(), kPeer), QStringLiteral("Mesh device 22222222"));
        QCOMPARE(meshCallDisplayName(QStringLiteral("Pavel"), kPeer), QStringLiteral("Pavel"));
    }

    // An invitation that arrives in the background is not shown later either: coming back to the
    // foreground while it still rings opens no sheet.
    void backgroundInvitationShowsNothing()
    {
        UiRig rig;
        rig.foreground = false;
        rig.ring(1);
        callsSettle();
        QVERIFY(rig.navigator.sheets.isEmpty());
        rig.foreground = true;
        rig.clock.advance(1000);
        callsSettle();
        QVERIFY(rig.navigator.sheets.isEmpty());
    }

    // Left alone, the sheet declines by itself. Nothing is sent up to one millisecond before
    // kLimitMs; the last millisecond sends the reject, closes the sheet and records the call.
    void sheetAloneDeclinesAfter30s()
    {
        UiRig rig;
        rig.ring(1);
        callsSettle();
        QCOMPARE(rig.navigator.sheets.size(), 1);
        QCOMPARE(rig.sheet()->displayName(), QStringLiteral("Pavel"));
        rig.clock.advance(MeshIncomingCallSheetModel::kLimitMs - 1);
        callsSettle();
        QVERIFY(rig.channel.sent.isEmpty());
        rig.clock.advance(1);
        callsSettle();
        QCOMPARE(rig.channel.types(), QStringList{"call_reject"});
        QCOMPARE(QString::fromStdString((*rig.channel.sent.first().second.extra)["reason"].get<std::string>()),
                 QStringLiteral("declined"));
        QCOMPARE(rig.navigator.openSheets, 0);
        QCOMPARE(rig.history.list.size(), 1);
        const MeshCallHistoryEntry e = rig.history.list.first();
        QCOMPARE(e.endReason, QStringLiteral("userHangup"));
        // The call was never active, so it has neither an activation time nor a duration; a
        // duration of 0 would mean answered.
        QVERIFY(!e.activatedAt && !e.durationSec);
        QVERIFY(!e.isOutgoing);
        QCOMPARE(e.peerUserId, QStringLiteral("u-pavel"));
        QCOMPARE(e.peerDevicePkBase64, QString::fromLatin1(QByteArray(32, '\x22').toBase64()));
    }

    // Both buttons are pressed before any continuation has run. The first press marks the sheet as
    // handled, so the second must send nothing.
    void acceptThenDeclineRunsOnlyAccept()
    {
        UiRig rig;
        rig.ring(1);
        callsSettle();
        rig.sheet()->accept();
        rig.sheet()->decline();
        callsSettle();
        QCOMPARE(rig.channel.types(), QStringList{"call_accept"});
        QVERIFY(rig.sheet()->handled());
        QCOMPARE(rig.navigator.openSheets, 0); // closed by the active state
        QCOMPARE(rig.navigator.screens.size(), 1);
    }

    // An end from the peer closes the sheet without any user action and is still recorded, without
    // a duration.
    void peerHangsUpWhileRinging()
    {
        UiRig rig;
        rig.ring(1);
        callsSettle();
        rig.channel.receive(kPeer, QStringLiteral("call_end"), 1);
        callsSettle();
        QCOMPARE(rig.navigator.openSheets, 0);
        QCOMPARE(rig.history.list.size(), 1);
        QCOMPARE(rig.history.list.first().endReason, QStringLiteral("remoteHangup"));
        QVERIFY(!rig.history.list.first().durationSec);
    }

    // Follows an accepted call from ringing to the closed screen, checking that the timer, the
    // mute state and the final text come from the right source.
    void acceptedCallScreenTicksAndCloses()
    {
        UiRig rig;
        rig.ring(1);
        callsSettle();
        rig.clock.advance(4000); // ringing is not call time
        rig.sheet()->accept();
        callsSettle();
        QCOMPARE(rig.navigator.screens.size(), 1);
        MeshVoiceCallScreenModel *screen = rig.screen();
        QCOMPARE(screen->statusText(), QStringLiteral("0:00"));
        rig.clock.advance(1000);
        QCOMPARE(screen->statusText(), QStringLiteral("0:01"));
        // Keepalives are needed because 3000 ms of silence would end the call. One second before
        // the loop and six in it give 0:07.
        for (int i = 0; i < 6; ++i) {
            rig.clock.advance(1000);
            rig.channel.receive(kPeer, QStringLiteral("call_keepalive"), 1);
        }
        QCOMPARE(screen->statusText(), QStringLiteral("0:07"));
        // A second active state of the same call pushes nothing more.
        const CallState active = rig.service->state();
        // Emits the current state again. The coordinator has to recognise the same call, or a
        // second screen would cover the first.
        emit rig.service->states(active);
        callsSettle();
        QCOMPARE(rig.navigator.screens.size(), 1);

        // Muting goes through the service.
        screen->toggleMute();
        callsSettle();
        QVERIFY(screen->muted());
        QVERIFY(rig.service->isMuted());
        QVERIFY(rig.engineLog->muted);

        rig.channel.receive(kPeer, QStringLiteral("call_end"), 1);
        callsSettle();
        QCOMPARE(screen->statusText(), QStringLiteral("Ended by peer"));
        QSignalSpy closing(screen, &MeshVoiceCallScreenModel::closeRequested);
        // The ended text is shown for 1500 ms before the screen asks to close. The service goes
        // idle later, at 2000 ms, which the next 1000 ms cover.
        rig.clock.advance(1499);
        QCOMPARE(closing.size(), 0);
        rig.clock.advance(1);
        QCOMPARE(closing.size(), 1);
        rig.clock.advance(1000); // the service goes idle; the ended text stays
        QVERIFY(std::holds_alternative<IdleState>(rig.service->state()));
        QCOMPARE(screen->statusText(), QStringLiteral("Ended by peer"));
        QCOMPARE(rig.history.list.size(), 1);
        // Counted from the activation: 7 s, not the 11 s that include the ringing.
        QCOMPARE(rig.history.list.first().durationSec, 7);
        // The entry starts with the ringing, so activation lies exactly 4000 ms after the start.
        QCOMPARE(rig.history.list.first().startedAt.msSinceEpoch() + 4000,
                 rig.history.list.first().activatedAt->msSinceEpoch());
    }

    // An outgoing call keeps one screen from calling to hung up. With no name from the lookup, the
    // title falls back to the device text.
    void outgoingCallAndFallbackName()
    {
        UiRig rig;
        rig.name = std::nullopt;
        runToEnd(rig.service->invite(kPeer));
        callsSettle();
        QCOMPARE(rig.navigator.screens.size(), 1);
        QCOMPARE(rig.screen()->displayName(), QStringLiteral("Mesh device 22222222"));
        QCOMPARE(rig.screen()->statusText(), QStringLiteral("Calling…"));
        QCOMPARE(rig.hooked.size(), 2);
        // 0x1234 is the first number in the rig's list and hence the id of this call.
        rig.channel.receive(kPeer, QStringLiteral("call_accept"), 0x1234);
        callsSettle();
        QCOMPARE(rig.navigator.screens.size(), 1); // the same screen follows
        QCOMPARE(rig.screen()->statusText(), QStringLiteral("0:00"));
        rig.screen()->hangUp();
        callsSettle();
        QCOMPARE(rig.history.list.size(), 1);
        QVERIFY(rig.history.list.first().isOutgoing);
        QCOMPARE(rig.history.list.first().endReason, QStringLiteral("userHangup"));
        // Accepted and hung up without the clock moving: the duration is 0 but present, unlike
        // that of an unanswered call.
        QCOMPARE(rig.history.list.first().durationSec, 0);
    }

    // A lookup that throws costs the sheet and the history entry of that call, but the coordinator
    // must go on listening for the next one.
    void failedLookupShowsNothingButNextCallWorks()
    {
        UiRig rig;
        rig.lookupFails = true;
        rig.ring(1);
        callsSettle();
        QVERIFY(rig.navigator.sheets.isEmpty());
        rig.channel.receive(kPeer, QStringLiteral("call_end"), 1);
        callsSettle();
        QVERIFY(rig.history.list.isEmpty());
        rig.lookupFails = false;
        // Lets the ended state run out; before that, the second invitation would be answered as
        // busy.
        rig.clock.advance(2000);
        rig.ring(2);
        callsSettle();
        QCOMPARE(rig.navigator.sheets.size(), 1);
    }
};

// Adds the test classes to the shared runner. The moc output is included last because the Q_OBJECT
// classes are defined in this source and must be complete at that point.
ORVEL_TEST(TstMeshVoiceService)
ORVEL_TEST(TstMeshVoiceUi)
ORVEL_TEST(TstMeshCallHistory)
#include "tst_mesh_voice_calls.moc"
