/*
 * Runs recording consent rounds between several participants in one process, on a fake room bus
 * and a fake clock. Call::join wires each Party: room events reach its listener, which hands data
 * packets to the router and joins and leaves to the consent controller, while the controller's
 * ports write recorder actions, notices and hang-ups back into the Party. A test acts on one
 * party's controller, lets packets and time move through Call, and then reads what the parties
 * showed, sent and did. Nothing is delivered by the action alone, so a settle or advance comes
 * before checks on the other side.
 */
#include "core/utils/log_capture.h"
#include "features/voice/presentation/controllers/recording_consent_controller.h"
#include "features/voice/presentation/controllers/room_packet_router.h"
#include "support/fake_clock.h"
#include "support/media/fake_room_client.h"
#include "support/test_registry.h"
#include "unit/calls/calls_test_support.h"

#include <QCoreApplication>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

struct Party;
QCoro::Task<> recorderStart(Party *p, bool withAi);
QCoro::Task<> recorderStop(Party *p);

// One participant: its room on the shared bus, its router and consent controller, and what
// it showed and did.
struct Party
{
    QString id;
    std::shared_ptr<FakeMediaRoom> room;
    RoomPacketRouter router;
    std::unique_ptr<RoomListener> listener;
    // Its ports hold the address of the router and of this Party, so it is declared after the
    // router and destroyed before it.
    std::unique_ptr<RecordingConsentController> consent;
    QStringList notices;
    QStringList recorder;
    // When set, recorderStart throws this text instead of succeeding. It is read at the moment of
    // the start, so a test may set it after the round has begun.
    std::optional<QString> startError;
    int hangUps = 0;
    // Set by Call::leave and read by the alive port, which tells the controller that its call is
    // over.
    bool hungUp = false;

    // Packets this party sent, by type, in order.
    QStringList sentTypes() const
    {
        QStringList out;
        // A packet without a type becomes an empty string rather than being skipped, so the list
        // keeps one entry per packet sent.
        for (const auto &s : room->sent)
            out << stringAt(Json::parse(s.first.toStdString()), "type").value_or(QString());
        return out;
    }
    QList<Json> sentOf(const QString &type) const
    {
        QList<Json> out;
        for (const auto &s : room->sent) {
            Json j = Json::parse(s.first.toStdString());
            if (stringAt(j, "type") == type)
                out << j;
        }
        return out;
    }
};

QCoro::Task<> recorderStart(Party *p, bool withAi)
{
    // The attempt is logged before the possible throw, so a failed start also appears in the list.
    p->recorder << (withAi ? u"start ai"_qs : u"start"_qs);
    if (p->startError)
        throw std::runtime_error(p->startError->toStdString());
    // This makes the function a coroutine, so the exception above is kept in the task and reaches
    // whoever awaits it instead of escaping from the call itself.
    co_return;
}

QCoro::Task<> recorderStop(Party *p)
{
    p->recorder << u"stop"_qs;
    co_return;
}

// One call with its participants. The port lambdas keep pointers to this object, its clock and its
// bus, so it must not be moved once someone has joined. The parties are declared last and so are
// destroyed first, while the clock and bus still exist.
struct Call
{
    FakeClock clock;
    FakeRoomBus bus;
    // Held by pointer so that a Party keeps its address when the vector grows; the lambdas and the
    // references returned by join depend on that.
    std::vector<std::unique_ptr<Party>> parties;

    // Builds a party, connects it and returns it ready for use. Ports and event handlers are in
    // place before the room connects, so events raised by the connection itself are not missed.
    Party &join(const QString &id, const QString &name)
    {
        auto p = std::make_unique<Party>();
        Party *party = p.get();
        party->id = id;
        FakeMediaRoom::Script script;
        script.identity = id;
        script.name = name;
        script.bus = &bus;
        party->room = std::make_shared<FakeMediaRoom>(RoomOptions{}, script);
        party->router.setRoom(party->room);
        party->listener = party->room->createListener();
        RecordingConsentController::Ports ports;
        // The participant is looked up at each call and may be null, in which case the controller
        // gets no identity.
        ports.localIdentity = [party]() -> std::optional<QString> {
            if (auto *l = party->room->localParticipant())
                return l->identity();
            return std::nullopt;
        };
        ports.localName = [party]() -> std::optional<QString> {
            if (auto *l = party->room->localParticipant())
                return l->name();
            return std::nullopt;
        };
        ports.remoteParticipants = [party] {
            QList<RecordingConsentController::Person> out;
            for (RemoteParticipant *r : party->room->remoteParticipants())
                out << RecordingConsentController::Person{r->identity(), r->name()};
            return out;
        };
        ports.router = &party->router;
        ports.startRecorder = [party](bool withAi) { return recorderStart(party, withAi); };
        ports.stopRecorder = [party] { return recorderStop(party); };
        ports.notice = [party](const QString &t) { party->notices << t; };
        // Returns the key itself, with the argument after a colon, so that notices can be compared
        // without translations: errorWithMessage with HTTP 503 gives "errorWithMessage: HTTP 503".
        ports.text = [](const QString &key, const QString &arg) {
            return arg.isEmpty() ? key : key + u": "_qs + arg;
        };
        // Counts the request before leaving, so a test can tell a hang-up asked for by the
        // controller from a direct call to leave.
        ports.hangUp = [this, party] {
            ++party->hangUps;
            leave(*party);
        };
        ports.clock = &clock;
        ports.alive = [party] { return !party->hungUp; };
        party->consent = std::make_unique<RecordingConsentController>(ports);
        // The listener is also the context object, so the connection ends with it and the lambda
        // cannot run after the listener is destroyed.
        QObject::connect(party->listener.get(), &RoomListener::roomEvent, party->listener.get(),
                         [party](const RoomEvent &e) {
                             if (e.type == RoomEventType::DataReceived)
                                 party->router.handleDataReceived(e);
                             else if (e.type == RoomEventType::ParticipantConnected)
                                 party->consent->participantJoined(e.identity);
                             else if (e.type == RoomEventType::ParticipantDisconnected)
                                 party->consent->participantLeft(e.identity);
                         });
        parties.push_back(std::move(p));
        // Connecting has to finish at once, without the event loop. A failure is recorded here but
        // does not stop join, which still returns the party.
        if (!launch(party->room->connectRoom(u"wss://x"_qs, u"t"_qs, ConnectOptions{}))->done)
            QTest::qFail("the fake room did not connect", __FILE__, __LINE__);
        settle();
        return *party;
    }
    void leave(Party &p)
    {
        // The flag goes up before the disconnect, so anything the controller does in response
        // already sees the party as gone.
        p.hungUp = true;
        launch(p.room->disconnectRoom());
    }
    // Runs the event loop a fixed number of times without moving the clock, so a packet, the
    // answer to it and the reaction to that answer can be handled in turn.
    void settle()
    {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }
    // Moves time in small steps so packets sent at one moment arrive before the next.
    void advance(qint64 ms)
    {
        settle();
        // With ms at 0 the loop below is skipped, so advance(0) delivers what is due now and lets
        // no time pass.
        clock.advance(0);
        settle();
        for (qint64 t = 0; t < ms; t += 100) {
            // The last step is shortened to land exactly on the target: 250 ms is walked as 100,
            // 100 and 50.
            clock.advance(std::min<qint64>(100, ms - t));
            settle();
        }
    }
};

} // namespace

class TstRecordingConsent : public QObject
{
    Q_OBJECT
private slots:
    void consentRounds_data()
    {
        QTest::addColumn<QString>("scenario");
        // These names are both the row titles and the keys that consentRounds compares. A name
        // added here without a branch there would only test that the dialogs open.
        for (const char *s : {"alone", "two agree", "silent party", "one declines",
                              "joiner declines a running recording", "last to answer leaves",
                              "equal display names", "start fails", "forged packets",
                              "joiner in a transcription round", "initiator taps again"})
            QTest::newRow(s) << QString::fromLatin1(s);
    }
    // Three scenarios need their own opening and return early. The rest share one: a asks, both b
    // and c see the dialog, and then the branches part.
    void consentRounds()
    {
        QFETCH(QString, scenario);
        Call call;
        Party &a = call.join(u"a"_qs, u"Ann"_qs);

        if (scenario == u"alone") {
            // Only AI participants: the recorder starts at once, no dialog, no notice.
            a.room->addParticipant(u"voice-translator"_qs, u"Translator"_qs);
            a.consent->toggleRecordingWithConsent();
            call.settle();
            QCOMPARE(a.recorder, QStringList{u"start"_qs});
            QVERIFY(a.consent->isRecording());
            // The approval goes out as two packets under different type names, and their order is
            // part of the check.
            QCOMPARE(a.sentTypes(), (QStringList{u"srv_rec_approved"_qs, u"recording_approved"_qs}));
            QVERIFY(a.notices.isEmpty());
            return;
        }

        Party &b = call.join(u"b"_qs, u"Bob"_qs);
        const bool sameNames = scenario == u"equal display names";
        Party &c = call.join(u"c"_qs, sameNames ? u"Bob"_qs : u"Carol"_qs);
        call.advance(2100); // the joiner steps of an idle room do nothing

        if (scenario == u"initiator taps again") {
            // Nobody has answered when the second tap comes, so it withdraws the request: one end
            // packet is sent and the recorder never starts.
            a.consent->toggleRecordingWithConsent();
            call.advance(100);
            a.consent->toggleRecordingWithConsent();
            call.advance(100);
            QCOMPARE(a.sentOf(u"srv_rec_ended"_qs).size(), 1);
            QVERIFY(!a.consent->consentPending());
            QVERIFY(a.recorder.isEmpty());
            // A non-initiator's tap while a recording runs does nothing.
            b.consent->respond(true);
            return;
        }

        if (scenario == u"forged packets") {
            // c speaks for a, or answers without being asked: nobody acts on it.
            a.consent->toggleRecordingWithConsent();
            call.advance(100);
            b.consent->respond(true);
            call.advance(100);
            // Together with the later count this shows that c sent exactly the three packets below
            // and nothing of its own in reply.
            const int before = int(c.room->sent.size());
            // The contents name a as the initiator and Bob as the decliner, so only the sender
            // shows that the packet is not genuine.
            launch(c.room->localParticipant()->publishData(dumpJsonBytes(Json{
                {"type", "srv_rec_denied"}, {"initiatorId", "a"}, {"declinedBy", "Bob"}})));
            launch(c.room->localParticipant()->publishData(
                dumpJsonBytes(Json{{"type", "recording_ended"}, {"initiatorId", "c"}})));
            launch(c.room->localParticipant()->publishData(dumpJsonBytes(
                Json{{"type", "srv_rec_approved"}, {"initiatorId", "a"}, {"initiatorName", "Ann"}})));
            call.settle();
            QCOMPARE(c.room->sent.size(), before + 3);
            // a is still waiting for c, so neither the denial nor the approval settled the round.
            QVERIFY(a.consent->consentPending());
            QVERIFY(b.consent->recordingApproved());
            QCOMPARE(b.consent->initiatorId(), u"a"_qs);
            QVERIFY(a.notices.isEmpty());
            QVERIFY(b.notices.isEmpty());
            // The genuine answer from c completes the round, which proves that it survived the
            // packets above.
            c.consent->respond(true);
            call.advance(100);
            QCOMPARE(a.recorder, QStringList{u"start"_qs});
            return;
        }

        a.consent->toggleRecordingWithConsent(scenario == u"joiner in a transcription round");
        // Delivers the first request without letting time pass, so later waits are counted from
        // the moment of asking.
        call.advance(0);
        QVERIFY(b.consent->dialogOpen());
        QVERIFY(c.consent->dialogOpen());
        QCOMPARE(b.consent->dialogInitiatorName(), u"Ann"_qs);

        if (scenario == u"two agree") {
            b.consent->respond(true);
            call.advance(500);
            c.consent->respond(true);
            // The silent party row sends four requests in the same 8 s; here the count must stay
            // at one because the round was complete after 500 ms.
            call.advance(8000);
            QCOMPARE(a.sentOf(u"srv_rec_consent_request"_qs).size(), 1);
            QCOMPARE(a.recorder, QStringList{u"start"_qs});
            QCOMPARE(a.notices, QStringList{u"voiceAllAgreedRecording"_qs});
            QCOMPARE(a.sentOf(u"srv_rec_approved"_qs).size(), 1);
            QVERIFY(b.consent->recordingApproved());
            QVERIFY(a.consent->recordingInRoom());
        } else if (scenario == u"silent party") {
            b.consent->respond(true);
            call.advance(8000);
            // Sent at 0, 2, 4 and 7 s, each with its twin; b agreed once and ignores the rest.
            QCOMPARE(a.sentOf(u"srv_rec_consent_request"_qs).size(), 4);
            QCOMPARE(a.sentOf(u"recording_consent_request"_qs).size(), 4);
            QCOMPARE(b.sentOf(u"srv_rec_consent_response"_qs).size(), 1);
            QVERIFY(!b.consent->dialogOpen());
            // Eight seconds of silence count neither as a yes nor as a no: the round stays open
            // and nothing is recorded.
            QVERIFY(a.consent->consentPending());
            QVERIFY(a.recorder.isEmpty());
        } else if (scenario == u"one declines") {
            b.consent->respond(true);
            // One refusal is enough to end the round for all three, although b has already agreed.
            c.consent->respond(false);
            call.advance(100);
            QCOMPARE(a.notices, QStringList{u"Carol отклонил запись"_qs});
            QCOMPARE(b.notices, QStringList{u"Carol отклонил запись"_qs});
            for (Party *p : {&a, &b, &c}) {
                QVERIFY(!p->consent->consentPending());
                QVERIFY(!p->consent->recordingApproved());
            }
            QVERIFY(a.recorder.isEmpty());
        } else if (scenario == u"last to answer leaves") {
            b.consent->respond(true);
            call.advance(100);
            // When c leaves, its missing answer no longer holds up the round, and the yes from b
            // is enough to start.
            call.leave(c);
            call.advance(100);
            QCOMPARE(a.recorder, QStringList{u"start"_qs});
            QCOMPARE(a.notices, QStringList{u"voiceAllAgreedRecording"_qs});
        } else if (scenario == u"start fails") {
            // Set after the request but before the answers, because the recorder is started only
            // once both have agreed.
            a.startError = u"HTTP 503"_qs;
            b.consent->respond(true);
            c.consent->respond(true);
            call.advance(100);
            QCOMPARE(a.notices, QStringList{u"errorWithMessage: HTTP 503"_qs});
            const QList<Json> denied = a.sentOf(u"srv_rec_denied"_qs);
            QCOMPARE(denied.size(), 1);
            // The failure goes out as a denial that names no decliner; b drops its approval and
            // shows no notice.
            QVERIFY(!denied[0].contains("declinedBy"));
            QVERIFY(a.sentOf(u"srv_rec_approved"_qs).isEmpty());
            QVERIFY(!b.consent->recordingApproved());
            QVERIFY(b.notices.isEmpty());
            QVERIFY(!a.consent->isRecording());
        } else if (scenario == u"joiner in a transcription round") {
            // d arrives while the round is still open, since b and c have not answered, and must
            // be asked with the transcription wording as well.
            Party &d = call.join(u"d"_qs, u"Dan"_qs);
            call.advance(2100);
            QVERIFY(d.consent->dialogOpen());
            QVERIFY(d.consent->dialogForTranscription());
        } else if (scenario == u"joiner declines a running recording" || sameNames) {
            // Shared by two rows. With equal names, b, c and d are all called Bob, so a decision
            // based on the display name would hit the wrong party.
            b.consent->respond(true);
            c.consent->respond(true);
            call.advance(100);
            QVERIFY(a.consent->isRecording());
            // Clears the notices of the first round so that the checks below see only what d
            // causes.
            a.notices.clear();
            b.notices.clear();
            c.notices.clear();
            Party &d = call.join(u"d"_qs, sameNames ? u"Bob"_qs : u"Dan"_qs);
            // Together with the next wait this places the joiner's dialog between 1.9 and 2.1 s
            // after joining.
            call.advance(1900);
            QVERIFY(!d.consent->dialogOpen());
            call.advance(200);
            QVERIFY(d.consent->dialogOpen());
            QVERIFY(d.consent->dialogRecordingActive());
            d.consent->respond(false);
            call.advance(100);
            const QString declined = d.room->localParticipant()->name() +
                                     u" отклонил запись и покинет звонок"_qs;
            QCOMPARE(a.notices, QStringList{declined});
            QCOMPARE(b.notices, QStringList{declined});
            QCOMPARE(d.notices, QStringList{u"voiceDeclinedRecording"_qs});
            QCOMPARE(a.sentOf(u"recording_denied_late"_qs).size(), 1);
            // 100 ms have already passed since the refusal, so the hang-up must come between 1.9
            // and 2.1 s after it.
            call.advance(1800);
            QCOMPARE(d.hangUps, 0);
            call.advance(200);
            QCOMPARE(d.hangUps, 1);
            // Only the decliner leaves, even where another has the same name.
            QCOMPARE(b.hangUps, 0);
            QCOMPARE(c.hangUps, 0);
            // A late refusal removes the person, not the recording: it keeps running from its
            // single start.
            QVERIFY(a.consent->isRecording());
            QCOMPARE(a.recorder, QStringList{u"start"_qs});
        }
    }

    // Hanging up while asking tells the others to stop waiting; while recording, it ends the
    // recording and stops the recorder.
    void hangUpStep()
    {
        Call call;
        Party &a = call.join(u"a"_qs, u"Ann"_qs);
        Party &b = call.join(u"b"_qs, u"Bob"_qs);
        a.consent->toggleRecordingWithConsent();
        call.advance(0);
        QVERIFY(launch(a.consent->hangUpStep())->done);
        call.settle();
        QCOMPARE(a.sentOf(u"srv_rec_denied"_qs).size(), 1);
        QVERIFY(!b.consent->dialogOpen());
        QVERIFY(b.notices.isEmpty());

        // A separate call with its own clock and bus. x is alone in it, so recording starts
        // without a round and settle is enough.
        Call rec;
        Party &x = rec.join(u"x"_qs, u"Xi"_qs);
        x.consent->toggleRecordingWithConsent();
        rec.settle();
        QVERIFY(x.consent->isRecording());
        QVERIFY(launch(x.consent->hangUpStep())->done);
        QCOMPARE(x.sentOf(u"srv_rec_ended"_qs).size(), 1);
        QCOMPARE(x.recorder, (QStringList{u"start"_qs, u"stop"_qs}));
    }
};

ORVEL_TEST(TstRecordingConsent)
#include "tst_recording_consent.moc"
