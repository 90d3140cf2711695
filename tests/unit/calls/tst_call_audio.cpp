/*
 * Checks the audio and camera logic of the call screen with no devices and no real waiting. The
 * Audio fixture joins a CallAudioController to a fake room, a recording channel, a tone log, an
 * in-memory store and a fake clock; Camera puts a CallViewState on top and shares the same room,
 * channel and clock. A test starts an action with launch, moves the clock with run, and compares
 * the recorded calls. Channel and tone entries begin with the elapsed milliseconds, so whole retry
 * schedules can be compared exactly.
 */
#include "core/media/call_audio_channel.h"
#include "core/utils/log_capture.h"
#include "features/voice/data/video_effects_service.h"
#include "features/voice/presentation/audio/call_audio_controller.h"
#include "features/voice/presentation/views/call_view_state.h"
#include "support/fake_clock.h"
#include "support/media/fake_room_client.h"
#include "support/test_registry.h"
#include "unit/calls/calls_test_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

using AudioTrack = FakeMediaRoom::Track;

// Records each call with its time on the fake clock; answers from a table, fails by name.
class TimedChannel final : public CallAudioChannel
{
    Q_OBJECT
public:
    // The start time is kept so that entries show milliseconds since the fixture was made,
    // whatever the fake clock begins at.
    explicit TimedChannel(FakeClock &clock) : m_clock(clock), m_t0(clock.nowMs()) {}
    QStringList calls;
    // These two queries fail unless a test removes them, so by default the code under test runs on
    // its fallbacks.
    QSet<QString> failing{QStringLiteral("getCurrentAudioRoute"), QStringLiteral("getAudioOutputs")};
    QHash<QString, QVariant> answers;
    void route(const QVariant &event) { emit routeEvent(event); }
    void sendNative(const QString &name) { emit nativeEvent(name); }
    // The filter matches anywhere in the entry, which it must, as entries begin with a time.
    // named("speaker") therefore finds "200 setAudioOutput speaker" by its argument.
    QStringList named(const QString &prefix) const { return calls.filter(prefix); }

protected:
    QCoro::Task<QVariant> invoke(QString method, QVariant argument) override
    {
        // Logged before the failure check, so a call that throws is recorded as well. An entry
        // reads "200 setAudioOutput speaker", or "0 requestAudioFocus" when there is no argument.
        calls << QStringLiteral("%1 %2%3")
                     .arg(m_clock.nowMs() - m_t0)
                     .arg(method, argument.isValid() ? u' ' + argument.toString() : QString());
        if (failing.contains(method))
            throw MediaError(QStringLiteral("not implemented"));
        // A method without an entry in the table answers with an invalid QVariant.
        co_return answers.value(method);
    }

private:
    FakeClock &m_clock;
    qint64 m_t0;
};

// Logs the start and stop of each tone with its time, so that tone length and pause can be read
// from the differences.
class Tones final : public CallTonePlayer
{
public:
    explicit Tones(FakeClock &clock) : m_clock(clock), m_t0(clock.nowMs()) {}
    QStringList log;
    void play(double volume) override { log << QStringLiteral("%1 play %2").arg(m_clock.nowMs() - m_t0).arg(volume); }
    void stop() override { log << QStringLiteral("%1 stop").arg(m_clock.nowMs() - m_t0); }

private:
    FakeClock &m_clock;
    qint64 m_t0;
};

// One screen's audio over a fake room, channel, store and clock.
struct Audio
{
    // Declared first because the channel, the tones and the start time are initialised from it.
    // The controller comes last and so is destroyed first, while everything its ports point to
    // still exists.
    FakeClock clock;
    TimedChannel channel{clock};
    Tones tones{clock};
    std::unique_ptr<FakeMediaRoom> room;
    // The ports read these flags at the moment of each call, so a test can change the state of the
    // screen in the middle of a running action.
    bool mounted = true;
    bool hangingUp = false;
    bool connecting = false;
    bool translation = false;
    qint64 start = clock.nowMs();
    QHash<QString, QString> store;
    std::unique_ptr<CallAudioController> audio;

    Audio()
    {
        room = std::make_unique<FakeMediaRoom>(RoomOptions{}, FakeMediaRoom::Script{});
        launch(room->connectRoom(u"wss://media.test"_qs, u"t"_qs, ConnectOptions{}));
        CallAudioController::Ports p;
        p.channel = &channel;
        p.clock = &clock;
        p.room = [this] { return room.get(); };
        p.mounted = [this] { return mounted; };
        p.hangingUp = [this] { return hangingUp; };
        p.muted = [] { return false; };
        p.translationActive = [this] { return translation; };
        p.settingUp = [] { return false; };
        p.connecting = [this] { return connecting; };
        p.startMs = [this] { return start; };
        // A missing key gives nullopt, which keeps "never stored" apart from a stored empty text.
        p.readSecure = [this](const QString &k) -> std::optional<QString> {
            return store.contains(k) ? std::optional<QString>(store.value(k)) : std::nullopt;
        };
        p.writeSecure = [this](const QString &k, const QString &v) { store.insert(k, v); };
        p.tones = &tones;
        p.text = [](const QString &key) { return key == u"voiceAudioPhone" ? u"Phone"_qs : u"Speaker"_qs; };
        audio = std::make_unique<CallAudioController>(std::move(p));
    }
    // Runs the clock in steps, so timers scheduled by timers fire in order.
    void run(qint64 ms)
    {
        // The last step is only the remainder: run(499) advances four times by 100 and once by 99.
        // Tests can thus stop one millisecond before a timer is due.
        for (qint64 done = 0; done < ms; done += 100)
            clock.advance(std::min<qint64>(100, ms - done));
    }
    RemoteTrack *track(const QString &identity, const QString &sid) const
    {
        // Nothing is checked for null, so the participant and the publication must have been added
        // to the room beforehand.
        return room->remoteParticipant(identity)->publication(sid)->track();
    }
};

AudioTrack audioMic(const QString &sid)
{
    return AudioTrack{sid, TrackKind::Audio, TrackSource::Microphone, QStringLiteral("pcm16")};
}

} // namespace

// Output choice, volumes and the audio recovery of the call screen.
class TstCallAudio : public QObject
{
    Q_OBJECT

private slots:
    void outputIsReappliedUntilAnotherIsPicked()
    {
        Audio a;
        launch(a.audio->setAudioOutputAsync(u"speaker"_qs));
        a.run(5000);
        // One choice is applied four times, with pauses of 200, 600 and 1500 ms: 0, 200, 800 and
        // 2300. Running on to 5000 shows that no fifth pass follows.
        QCOMPARE(a.channel.named(u"setAudioOutput"_qs),
                 (QStringList{u"0 setAudioOutput speaker"_qs, u"200 setAudioOutput speaker"_qs,
                              u"800 setAudioOutput speaker"_qs, u"2300 setAudioOutput speaker"_qs}));
        QCOMPARE(a.room->calls.filter(u"speakerphone"_qs).size(), 4);

        // A new choice at 300 ms ends the schedule of the old one. Otherwise the pass due at 800
        // would pull the sound back to the speaker.
        Audio b;
        launch(b.audio->setAudioOutputAsync(u"speaker"_qs));
        b.run(300);
        launch(b.audio->setAudioOutputAsync(u"headphones"_qs));
        b.run(5000);
        QCOMPARE(b.channel.named(u"speaker"_qs).size(), 2); // 0 and 200, then the user moved on
        QCOMPARE(b.audio->output(), u"headphones"_qs);
    }

    void earpieceHoldSkipsAfterSpeaker()
    {
        Audio a;
        a.audio->forceEarpiece();
        a.run(400); // passes at 100 and 400
        a.audio->setAudioOutput(u"speaker"_qs);
        // Long enough for later earpiece passes to show up if the choice of the speaker had not
        // ended them.
        a.run(8000);
        QCOMPARE(a.channel.named(u"earpiece"_qs),
                 (QStringList{u"100 setAudioOutput earpiece"_qs, u"400 setAudioOutput earpiece"_qs}));
        QCOMPARE(a.audio->output(), u"speaker"_qs);
    }

    void storedPeerVolume_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("volume");
        // Stored values are held between 1 and 4: 5 becomes 4, 0.3 becomes 1 and 2.50 stays 2.5.
        // Text that is no number falls back to 1.
        QTest::newRow("above 4") << u"5"_qs << 4.0;
        QTest::newRow("below 1") << u"0.3"_qs << 1.0;
        QTest::newRow("in range") << u"2.50"_qs << 2.5;
        QTest::newRow("text") << u"abc"_qs << 1.0;
        QTest::newRow("infinite") << u"inf"_qs << 1.0;
        QTest::newRow("not a number") << u"nan"_qs << 1.0;
    }
    void storedPeerVolume()
    {
        Audio a;
        // Bob is in the room before the volume is loaded, so the test also sees that loading
        // applies the value to tracks already there.
        a.room->addParticipant(u"bob"_qs, u"Bob"_qs, {audioMic(u"b-mic"_qs)});
        QFETCH(QString, stored);
        a.store.insert(u"call_peer_volume"_qs, stored);
        a.audio->loadPeerVolume();
        QFETCH(double, volume);
        QCOMPARE(a.audio->peerVolume(), volume);
        QCOMPARE(a.track(u"bob"_qs, u"b-mic"_qs)->volume(), a.audio->peerVolume());
    }

    void settingThePeerVolumeStoresTwoDecimals()
    {
        Audio a;
        a.audio->setPeerVolume(2.345);
        // The text has two decimals, so 2.345 is stored as 2.35. The 9 below is limited to 4
        // before it is written and is stored as 4.00.
        QCOMPARE(a.store.value(u"call_peer_volume"_qs), u"2.35"_qs);
        a.audio->setPeerVolume(9);
        QCOMPARE(a.store.value(u"call_peer_volume"_qs), u"4.00"_qs);
    }

    void translationDucksEveryoneButTheTranslator()
    {
        Audio a;
        a.room->addParticipant(u"bob"_qs, u"Bob"_qs, {audioMic(u"b-mic"_qs)});
        a.room->addParticipant(u"voice-translator"_qs, u"T"_qs, {audioMic(u"t-mic"_qs)});
        a.audio->setPeerVolume(3);
        // Changing the flag does nothing by itself; the volumes follow with the next
        // applyRemoteVolumes. Bob then drops from 3 to 0.15 while the translator stays at 3.
        a.translation = true;
        a.audio->applyRemoteVolumes();
        QCOMPARE(a.track(u"bob"_qs, u"b-mic"_qs)->volume(), 0.15);
        QCOMPARE(a.track(u"voice-translator"_qs, u"t-mic"_qs)->volume(), 3.0);
        a.translation = false;
        a.audio->applyRemoteVolumes();
        // The chosen volume survives the ducking, so switching translation off brings back 3
        // without setting it again.
        QCOMPARE(a.track(u"bob"_qs, u"b-mic"_qs)->volume(), 3.0);
    }

    void outputSheetEntries()
    {
        Audio a;
        // The channel's list query fails here, so the sheet falls back to two entries of its own,
        // the phone and the speaker.
        auto entries = launch(a.audio->outputEntries());
        QVERIFY(entries->done);
        const QVariantList defaults = *entries->value;
        QCOMPARE(defaults.size(), 2);
        QCOMPARE(defaults.at(0).toMap().value(u"name"_qs).toString(), u"Phone"_qs);
        QCOMPARE(defaults.at(1).toMap().value(u"id"_qs).toString(), u"speaker"_qs);

        // The name has to leave the failing set as well, because the channel looks there before it
        // consults the answers.
        a.channel.failing.remove(u"getAudioOutputs"_qs);
        a.channel.answers.insert(
            u"getAudioOutputs"_qs,
            QVariantList{QVariantMap{{u"id"_qs, u"usb-1"_qs}, {u"name"_qs, u"USB"_qs}},
                         QVariantMap{{u"id"_qs, u"x"_qs}, {u"type"_qs, u"headphones"_qs}}});
        entries = launch(a.audio->outputEntries());
        const QVariantList listed = *entries->value;
        QCOMPARE(listed.size(), 2);
        // Without "type" the entry is chosen by its "id"; without "name" it shows the id.
        QCOMPARE(listed.at(0).toMap().value(u"id"_qs).toString(), u"usb-1"_qs);
        QCOMPARE(listed.at(0).toMap().value(u"name"_qs).toString(), u"USB"_qs);
        // The second device arrives with id "x" and type "headphones". The type replaces the id,
        // and the missing name is filled from the replaced id, not from "x".
        QCOMPARE(listed.at(1).toMap().value(u"id"_qs).toString(), u"headphones"_qs);
        QCOMPARE(listed.at(1).toMap().value(u"name"_qs).toString(), u"headphones"_qs);
        QCOMPARE(listed.at(1).toMap().value(u"icon"_qs).toString(), u"headphones"_qs);
    }

    void routeEventsOnlyChangeWhatIsShown()
    {
        Audio a;
        a.channel.route(QVariantMap{{u"event"_qs, u"bluetoothConnected"_qs}});
        QCOMPARE(a.audio->output(), u"bluetooth"_qs);
        a.channel.route(QVariantMap{{u"event"_qs, u"other"_qs}});
        // The text is the name of a known event, yet it is ignored because the name is only read
        // from the "event" key of a map.
        a.channel.route(u"bluetoothDisconnected"_qs); // not a map
        QCOMPARE(a.audio->output(), u"bluetooth"_qs);
        a.channel.route(QVariantMap{{u"event"_qs, u"bluetoothDisconnected"_qs}});
        QCOMPARE(a.audio->output(), u"earpiece"_qs);
        // Failed calls are logged too, so an empty list proves that a route event sends nothing
        // back to the channel, neither a query nor a new output.
        QVERIFY(a.channel.calls.isEmpty());
    }

    void frozenTrackIsResubscribedThenRecovered()
    {
        Audio a;
        LogCapture log;
        a.room->addParticipant(u"bob"_qs, u"Bob"_qs, {audioMic(u"b-mic"_qs)});
        a.room->addParticipant(u"hold-music"_qs, u"M"_qs, {audioMic(u"h-mic"_qs)});
        a.audio->startWatchdog();
        // One tick is one watchdog period of 5 s, as the third one lands at 15 s. The first two,
        // at 5 and 10 s, are still below the 12 s limit.
        const auto tick = [&] { a.run(CallAudioController::kWatchdogMs); };
        // Nothing under 12 s.
        a.room->freezeTrack(u"b-mic"_qs);
        a.room->freezeTrack(u"h-mic"_qs);
        tick();
        tick();
        QVERIFY(a.audio->byteCounters().isEmpty());
        tick(); // 15 s: the first count
        // Both tracks are frozen, but only Bob's is counted: the hold music is left out of the
        // watch and can never trigger a recovery.
        QCOMPARE(a.audio->byteCounters().keys(), QStringList{u"b-mic"_qs});
        const int unsubscribesBefore = int(a.room->calls.size());
        tick(); // dead 1
        tick(); // dead 2: resubscribe once
        // Gives the resubscription, which takes time on the fake clock, room to finish between two
        // ticks.
        a.run(300);
        QCOMPARE(log.messages().filter(u"dead (no bytes for ~10s) — resubscribing"_qs).size(), 1);
        QVERIFY(a.room->calls.size() >= unsubscribesBefore);
        tick(); // dead 3
        tick(); // dead 4: full restore, counter back to 0
        QCOMPARE(log.messages().filter(u"[AudioDiag] auto-recovery triggered"_qs).size(), 1);
        QCOMPARE(a.audio->deadCounters().value(u"b-mic"_qs), 0);
        QCOMPARE(log.messages().filter(u"_restoreAudioAfterInterruption: starting"_qs).size(), 1);
        // The next round within 10 s of the last recovery is refused by the gate.
        a.audio->maybeAutoRecover();
        QCOMPARE(log.messages().filter(u"[AudioDiag] auto-recovery triggered"_qs).size(), 1);
        // The recovery came at 35.0 s and the refused call at 35.3 s. Ten seconds on it is 45.3 s,
        // so the gate is open again; the watchdog ticks only twice meanwhile, too few for a
        // recovery of its own.
        a.run(10000);
        a.audio->maybeAutoRecover();
        QCOMPARE(log.messages().filter(u"[AudioDiag] auto-recovery triggered"_qs).size(), 2);
        a.audio->stopWatchdog();
    }

    void gateRefusesEarlyAndWhileConnecting()
    {
        Audio a;
        LogCapture log;
        // At 7.9 s the call is too young for a recovery. At 8.1 s the age is enough and only the
        // connecting flag holds it back, which the last call shows by passing at the same instant.
        a.run(7900);
        a.audio->maybeAutoRecover();
        a.run(200);
        a.connecting = true;
        a.audio->maybeAutoRecover();
        QVERIFY(log.messages().filter(u"auto-recovery triggered"_qs).isEmpty());
        a.connecting = false;
        a.audio->maybeAutoRecover();
        QCOMPARE(log.messages().filter(u"auto-recovery triggered"_qs).size(), 1);
    }

    void mutedOrUnsubscribedTracksDropOut()
    {
        Audio a;
        a.room->addParticipant(u"bob"_qs, u"Bob"_qs, {audioMic(u"b-mic"_qs), audioMic(u"b-two"_qs)});
        // Tracks are not counted before 12 s. The ticks are then called directly, without starting
        // the watchdog timer.
        a.run(12000);
        a.audio->watchdogTick();
        QCOMPARE(a.audio->byteCounters().size(), 2);
        // Two separate ways out of the watch: one track is muted, the other unsubscribed. Both
        // have to lose their counters, since silence is expected from them.
        a.room->remoteParticipant(u"bob"_qs)->publication(u"b-mic"_qs)->setMuted(true);
        launch(a.room->remoteParticipant(u"bob"_qs)->publication(u"b-two"_qs)->unsubscribe());
        a.audio->watchdogTick();
        QVERIFY(a.audio->byteCounters().isEmpty());
        QVERIFY(a.audio->deadCounters().isEmpty());
    }

    void interruptionBeepsTwice()
    {
        Audio a;
        a.channel.sendNative(u"audioInterrupted"_qs);
        a.run(2000);
        // Each beep lasts 180 ms with a pause of 350 ms between them: 180 + 350 = 530, and 530 +
        // 180 = 710. The rest of the 2000 ms shows that there is no third.
        QCOMPARE(a.tones.log, (QStringList{u"0 play 0.7"_qs, u"180 stop"_qs, u"530 play 0.7"_qs,
                                           u"710 stop"_qs}));
    }

    void closedScreenStopsTheRestore()
    {
        Audio a;
        a.room->addParticipant(u"bob"_qs, u"Bob"_qs, {audioMic(u"b-mic"_qs)});
        a.channel.sendNative(u"audioResumed"_qs);
        a.run(200);
        QCOMPARE(a.channel.named(u"requestAudioFocus"_qs).size(), 1);
        // The screen closes at 200 ms, between the first pass and the one due at 600. The restore
        // has to look at the mounted flag after each wait, or it would go on working for a closed
        // screen.
        a.mounted = false;
        a.run(5000);
        QCOMPARE(a.channel.named(u"requestAudioFocus"_qs).size(), 1);
        QVERIFY(a.channel.named(u"setAudioOutput"_qs).isEmpty());

        Audio b;
        b.channel.sendNative(u"audioResumed"_qs);
        b.run(5000);
        // The first pass also restarts the microphone (100 ms) before the next delay.
        QCOMPARE(b.channel.named(u"requestAudioFocus"_qs),
                 (QStringList{u"0 requestAudioFocus"_qs, u"600 requestAudioFocus"_qs,
                              u"1800 requestAudioFocus"_qs, u"4300 requestAudioFocus"_qs}));
        // Focus is requested in all four passes, but the output is set only with the last and the
        // microphone is restarted only once.
        QCOMPARE(b.channel.named(u"setAudioOutput"_qs), QStringList{u"4300 setAudioOutput earpiece"_qs});
        QCOMPARE(b.room->calls.filter(u"mic"_qs), (QStringList{u"mic off"_qs, u"mic on"_qs}));
    }
};

namespace {

// Writes into a list owned by the fixture, because the channel itself is handed over to the
// effects service and the test keeps no pointer to it.
class EffectsChannel final : public VideoEffectsChannel
{
public:
    QStringList *calls;
    explicit EffectsChannel(QStringList *c) : calls(c) {}
    QCoro::Task<> invoke(QString method) override
    {
        *calls << method;
        co_return;
    }
};

// The camera of one screen over a fake room.
struct Camera
{
    // The order matters: the list must exist before the service whose channel points to it, and
    // the view, which uses everything above it, is declared last and destroyed first.
    Audio a;
    QStringList effectCalls;
    VideoEffectsService effects{std::make_unique<EffectsChannel>(&effectCalls)};
    QStringList notices;
    std::unique_ptr<CallViewState> view;

    Camera()
    {
        CallViewState::Ports p;
        p.clock = &a.clock;
        p.room = [this] { return a.room.get(); };
        p.mounted = [this] { return a.mounted; };
        p.audio = a.audio.get();
        p.channel = &a.channel;
        p.effects = &effects;
        // The third argument is dropped here, so an entry is just the duration and the text, as in
        // "3000 voiceCameraError:voiceNoCamera".
        p.notice = [this](const QString &text, int ms, bool) { notices << QStringLiteral("%1 %2").arg(ms).arg(text); };
        p.text = [](const QString &key, const QString &arg) { return arg.isEmpty() ? key : key + u':' + arg; };
        view = std::make_unique<CallViewState>(std::move(p));
    }
    QStringList cameraCalls() const
    {
        // The room's log also holds microphone and speakerphone calls, which would disturb exact
        // comparisons of the camera sequence.
        QStringList out;
        for (const QString &c : a.room->calls)
            if (c.startsWith(u"camera") || c.startsWith(u"restart"))
                out << c;
        return out;
    }
};

} // namespace

// Switching and flipping the camera.
class TstCallCamera : public QObject
{
    Q_OBJECT

private slots:
    void switchingOnFromTheEarpieceMovesToTheSpeaker()
    {
        Camera c;
        // The fixture starts on the earpiece, and the route query fails, so the switch to the
        // speaker rests on the controller's own idea of the output.
        launch(c.view->toggleCameraAsync());
        c.a.run(600);
        QVERIFY(c.view->cameraOn());
        QCOMPARE(c.a.audio->output(), u"speaker"_qs);

        // Headphones stay and are shown.
        Camera h;
        // Now the route query is answered. Headphones are taken over as the shown output, and no
        // output is set on the channel, so the sound stays where the user has it.
        h.a.channel.failing.remove(u"getCurrentAudioRoute"_qs);
        h.a.channel.answers.insert(u"getCurrentAudioRoute"_qs, u"headphones"_qs);
        launch(h.view->toggleCameraAsync());
        h.a.run(600);
        QCOMPARE(h.a.audio->output(), u"headphones"_qs);
        QVERIFY(h.a.channel.named(u"setAudioOutput"_qs).isEmpty());
    }

    void missingTrackIsRetriedOnce()
    {
        Camera c;
        c.a.room->script.cameraWithoutTrack = true;
        launch(c.view->toggleCameraAsync());
        // Stops one millisecond short of each step to pin the times: on at 0, off at 500, on again
        // at 700. The track is still missing after that, and the further 2000 ms show that there
        // is no second retry.
        c.a.run(499);
        QCOMPARE(c.cameraCalls(), QStringList{u"camera on"_qs});
        c.a.run(1);
        QCOMPARE(c.cameraCalls(), (QStringList{u"camera on"_qs, u"camera off"_qs}));
        c.a.run(199);
        QCOMPARE(c.cameraCalls().size(), 2);
        c.a.run(1);
        QCOMPARE(c.cameraCalls(), (QStringList{u"camera on"_qs, u"camera off"_qs, u"camera on"_qs}));
        c.a.run(2000);
        QCOMPARE(c.cameraCalls().size(), 3);
    }

    // The screen closed while the retry switched the camera off: the retry went on in the
    // freed state (its clock, its room) once the room answered.
    void retryEndsWithTheScreen()
    {
        Camera c;
        c.a.room->script.cameraWithoutTrack = true;
        // The room holds back its answer to "camera off", which leaves the retry suspended at
        // exactly that point.
        c.a.room->script.holdCameraOff = true;
        launch(c.view->toggleCameraAsync());
        c.a.run(500);
        QCOMPARE(c.cameraCalls(), (QStringList{u"camera on"_qs, u"camera off"_qs}));
        // Destroys the view while its coroutine waits. Releasing the camera then resumes the
        // coroutine, which has to end without touching the view; a second "camera on" would mean
        // it had carried on.
        c.view.reset();
        c.a.room->releaseCamera();
        c.a.run(2000);
        QCOMPARE(c.cameraCalls(), (QStringList{u"camera on"_qs, u"camera off"_qs}));
    }

    // The notice says why in the interface's words: the room's own text is for the log.
    void failureClearsTheFlagWithANotice_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("notice");
        // The kind picks the text key that goes into the notice. An unknown kind shares the text
        // of a failed device.
        QTest::newRow("no camera") << int(MediaError::Kind::NoCamera)
                                   << u"3000 voiceCameraError:voiceNoCamera"_qs;
        QTest::newRow("device failed") << int(MediaError::Kind::DeviceFailed)
                                       << u"3000 voiceCameraError:voiceDeviceFailed"_qs;
        QTest::newRow("not connected") << int(MediaError::Kind::NotConnected)
                                       << u"3000 voiceCameraError:voiceMediaNotConnected"_qs;
        QTest::newRow("unknown") << int(MediaError::Kind::Other)
                                 << u"3000 voiceCameraError:voiceDeviceFailed"_qs;
    }
    void failureClearsTheFlagWithANotice()
    {
        QFETCH(int, kind);
        QFETCH(QString, notice);
        Camera c;
        // The room's text is the same in every row while the kind changes, so the expected notices
        // can only come from the kind.
        c.a.room->script.cameraError = u"no camera"_qs;
        c.a.room->script.cameraErrorKind = MediaError::Kind(kind);
        launch(c.view->toggleCameraAsync());
        c.a.run(1000);
        QVERIFY(!c.view->cameraOn());
        QCOMPARE(c.notices, QStringList{notice});
        // The next tap tries again rather than switching a camera off that never came on.
        c.a.room->script.cameraError.reset();
        launch(c.view->toggleCameraAsync());
        c.a.run(1000);
        QVERIFY(c.view->cameraOn());
    }

    // A second tap while the camera is still starting switches it off: the last ask wins,
    // in the room and on the button, whenever the first one's answer comes.
    void tapDuringStartSwitchesOff()
    {
        Camera c;
        // The first request stays unanswered until releaseCamera. The flag is cleared before the
        // second tap, so only the first one is held.
        c.a.room->script.holdCameraOn = true;
        launch(c.view->toggleCameraAsync());
        c.a.run(10);
        QCOMPARE(c.cameraCalls(), QStringList{u"camera on"_qs});
        c.a.room->script.holdCameraOn = false;
        launch(c.view->toggleCameraAsync());
        c.a.run(10);
        QCOMPARE(c.cameraCalls(), (QStringList{u"camera on"_qs, u"camera off"_qs}));
        QVERIFY(!c.view->cameraOn());
        // The answer to the first tap arrives after the second tap has switched the camera off. It
        // must neither turn the button on again nor cause another call to the room.
        c.a.room->releaseCamera();
        c.a.run(1000);
        QVERIFY(!c.view->cameraOn());
        QCOMPARE(c.cameraCalls(), (QStringList{u"camera on"_qs, u"camera off"_qs}));
    }

    void flipping()
    {
        Camera c;
        launch(c.view->flipCameraAsync());
        QVERIFY(c.cameraCalls().isEmpty()); // off: nothing
        QVERIFY(c.view->frontCamera());
        launch(c.view->toggleCameraAsync());
        c.a.run(600);
        launch(c.view->flipCameraAsync());
        // Flipping restarts the running camera with the other side instead of switching it off and
        // on, so the restart is the last entry.
        QCOMPARE(c.cameraCalls().last(), u"restart camera 1280x720 back"_qs);
        QVERIFY(!c.view->frontCamera());
    }

    void effectNoneReachesTheChannelOnlyOnDisposal()
    {
        Camera c;
        launch(c.view->toggleCameraAsync());
        c.a.run(600);
        launch(c.view->flipCameraAsync());
        c.a.run(600);
        launch(c.view->toggleCameraAsync());
        c.a.run(600);
        QVERIFY(!c.view->cameraOn());
        // Switching on, flipping and switching off leave the effects channel alone while no effect
        // is chosen. stopEffect sends its call all the same.
        QVERIFY(c.effectCalls.isEmpty());
        c.view->stopEffect();
        QCOMPARE(c.effectCalls, QStringList{u"stopProcessing"_qs});
    }

    void deniedPermissionShowsTheNotice()
    {
        Camera c;
        // Builds a second view with a permission port that refuses; the fixture lends only its
        // clock, room and notice list. The other ports stay unset, as a refusal has to end the
        // action before the camera is touched.
        CallViewState::Ports p;
        p.clock = &c.a.clock;
        p.room = [&c] { return c.a.room.get(); };
        p.cameraPermission = []() -> QCoro::Task<bool> { co_return false; };
        p.notice = [&c](const QString &text, int ms, bool open) {
            // Unlike the fixture's log, this one keeps the third argument, so the trailing 1 in
            // the expected text is a true flag.
            c.notices << QStringLiteral("%1 %2 %3").arg(ms).arg(text).arg(open);
        };
        p.text = [](const QString &key, const QString &) { return key; };
        CallViewState view(std::move(p));
        launch(view.toggleCameraAsync());
        QCOMPARE(c.notices, QStringList{u"6000 voiceCameraPermission 1"_qs});
        QVERIFY(c.cameraCalls().isEmpty());
    }
};

ORVEL_TEST(TstCallAudio)
ORVEL_TEST(TstCallCamera)
#include "tst_call_audio.moc"
