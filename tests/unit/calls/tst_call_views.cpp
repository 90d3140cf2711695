/*
 * Checks the decisions behind the call screen without opening a window: which tiles appear and in
 * what order, the grid and avatar sizes, header dots and badges, button states, titles, and when
 * the controls hide. The first test class builds a fake connected room, adds participants with
 * scripted tracks, mutes or removes some, and passes the room to free functions whose results are
 * compared with literals. The second drives the controls hider with a fake clock, so its delays
 * pass instantly and to the exact millisecond. Each test builds its own room or fixture, so the
 * tests share no state and can run in any order.
 */
#include "features/voice/presentation/views/call_controls_hider.h"
#include "features/voice/presentation/views/call_view_rules.h"
#include "features/voice/presentation/views/video_tile_model.h"
#include "support/fake_clock.h"
#include "support/media/fake_room_client.h"
#include "support/test_registry.h"
#include "unit/calls/calls_test_support.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace orvel;
using namespace orvel::callview;
using namespace orvel::test;

namespace {

using Track = FakeMediaRoom::Track;

// The three track makers differ in kind and source. A camera and a screen share are both video, so
// only the source tells them apart. The sid passed in is what tiles and shares later report as
// their trackSid.
Track cam(const QString &sid)
{
    return Track{sid, TrackKind::Video, TrackSource::Camera, QStringLiteral("jpeg")};
}
Track screen(const QString &sid)
{
    return Track{sid, TrackKind::Video, TrackSource::ScreenShare, QStringLiteral("jpeg")};
}
Track mic(const QString &sid)
{
    return Track{sid, TrackKind::Audio, TrackSource::Microphone, QStringLiteral("pcm16")};
}

// A connected room that subscribes to everything it is offered.
std::unique_ptr<FakeMediaRoom> connectedRoom()
{
    // The script is handed to the room at construction, so the identity and name must be set
    // first. They come back in the own tile as "me|Me|...".
    FakeMediaRoom::Script script;
    script.identity = QStringLiteral("me");
    script.name = QStringLiteral("Me");
    auto room = std::make_unique<FakeMediaRoom>(RoomOptions{}, script);
    launch(room->connectRoom(QStringLiteral("wss://media.test"), QStringLiteral("t"), ConnectOptions{}));
    return room;
}

// The participant must already be in the room and own a publication with this sid, because both
// lookups are dereferenced directly. The publication itself stays in place, which lets the tests
// tell a muted track from a missing one.
void mute(FakeMediaRoom &room, const QString &identity, const QString &sid)
{
    room.remoteParticipant(identity)->publication(sid)->setMuted(true);
}

// Turns each tile into one string, so a failed comparison shows the whole tile. After identity and
// name come five fixed positions: video, microphone, local, AI or recorder, speaking. For example
// "alice|Alice|VM---" is a remote person with video and an open microphone. AI and recorder share
// the fourth position, and AI wins if both are set.
QStringList describe(const QList<VideoTileData> &tiles)
{
    QStringList out;
    for (const VideoTileData &t : tiles)
        out << QStringLiteral("%1|%2|%3%4%5%6%7")
                   .arg(t.identity, t.name, t.hasTrack ? u"V"_qs : u"-"_qs,
                        t.micOn ? u"M"_qs : u"-"_qs, t.isLocal ? u"L"_qs : u"-"_qs,
                        t.isAI ? u"A"_qs : t.isRecorder ? u"R"_qs : u"-"_qs,
                        t.isSpeaking ? u"S"_qs : u"-"_qs);
    return out;
}

} // namespace

// What the call view shows, decided without a window.
class TstCallViewRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs tileList once for each row made here. QFETCH looks a column up by name and
    // type, so both must match on the two sides.
    void tileList_data()
    {
        QTest::addColumn<bool>("cameraOn");
        QTest::addColumn<bool>("localTrack");
        QTest::addColumn<QStringList>("tiles");
        // The tiles follow the order in which the participants are added. Bob has no display name,
        // so his identity stands in for it, while the assistant and the recorder get fixed names
        // in place of their own "Bot" and "Rec". The translator and the hold music are absent on
        // purpose.
        const QStringList remote{u"alice|Alice|VM---"_qs, u"bob|bob|-----"_qs,
                                 u"ai-assistant|AI Assistant|---A-"_qs,
                                 u"meeting-recorder|Recording|---R-"_qs};
        QTest::newRow("camera off: no own tile") << false << false << remote;
        QTest::newRow("camera on: own tile last") << true << true << remote + QStringList{u"me|Me|V-L-S"_qs};
        QTest::newRow("camera starting: own tile without video")
            << true << false << remote + QStringList{u"me|Me|--L-S"_qs};
    }
    void tileList()
    {
        QFETCH(bool, cameraOn);
        QFETCH(bool, localTrack);
        QFETCH(QStringList, tiles);
        auto room = connectedRoom();
        // The screen is listed before the camera, so code that simply took the first video track
        // would pick a-screen and fail the check on trackSid below.
        room->addParticipant(u"alice"_qs, u"Alice"_qs, {mic(u"a-mic"_qs), screen(u"a-screen"_qs), cam(u"a-cam"_qs)});
        room->addParticipant(u"voice-translator"_qs, u"T"_qs, {cam(u"t-cam"_qs)});
        room->addParticipant(u"bob"_qs, QString(), {cam(u"b-cam"_qs), mic(u"b-mic"_qs)});
        // With both tracks muted Bob keeps his tile, but it shows neither video nor microphone:
        // "bob|bob|-----".
        mute(*room, u"bob"_qs, u"b-cam"_qs);
        mute(*room, u"bob"_qs, u"b-mic"_qs);
        room->addParticipant(u"hold-music"_qs, u"Music"_qs, {mic(u"h-mic"_qs)});
        room->addParticipant(u"ai-assistant"_qs, u"Bot"_qs);
        room->addParticipant(u"meeting-recorder"_qs, u"Rec"_qs);
        const LocalSide local{cameraOn, true, localTrack};
        const QList<VideoTileData> built = videoTiles(room.get(), {u"me"_qs}, local);
        QCOMPARE(describe(built), tiles);
        // Alice's tile shows her camera, never her screen.
        QCOMPARE(built.first().trackSid, u"a-cam"_qs);
    }

    // The two results change at different counts. Small avatars begin at three tiles while the
    // grid still has two columns, and the third column comes only with the fifth tile.
    void gridShape_data()
    {
        QTest::addColumn<int>("tiles");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("small");
        QTest::newRow("1") << 1 << 1 << false;
        QTest::newRow("2") << 2 << 2 << false;
        QTest::newRow("3") << 3 << 2 << true;
        QTest::newRow("4") << 4 << 2 << true;
        QTest::newRow("5") << 5 << 3 << true;
    }
    void gridShape()
    {
        QFETCH(int, tiles);
        QFETCH(int, columns);
        QCOMPARE(gridColumns(tiles), columns);
        QFETCH(bool, small);
        QCOMPARE(smallGridAvatars(tiles), small);
    }

    void anyVideo()
    {
        // Nobody else is in the room yet, so the flag alone decides the first two checks.
        auto room = connectedRoom();
        QVERIFY(!hasAnyVideo(room.get(), false));
        QVERIFY(hasAnyVideo(room.get(), true));
        // A muted camera is no video; the participant keeps an avatar tile.
        room->addParticipant(u"bob"_qs, u"Bob"_qs, {cam(u"b-cam"_qs)});
        mute(*room, u"bob"_qs, u"b-cam"_qs);
        QVERIFY(!hasAnyVideo(room.get(), false));
        QCOMPARE(describe(videoTiles(room.get(), {}, {})), QStringList{u"bob|Bob|-----"_qs});
        // Bob has to leave first: his avatar tile would otherwise keep the tile list below from
        // being empty.
        room->removeParticipant(u"bob"_qs);
        // The translator's video counts although it never gets a tile.
        room->addParticipant(u"voice-translator"_qs, u"T"_qs, {cam(u"t-cam"_qs)});
        QVERIFY(hasAnyVideo(room.get(), false));
        QVERIFY(videoTiles(room.get(), {}, {}).isEmpty());
    }

    void screenShares()
    {
        auto room = connectedRoom();
        QVERIFY(!remoteScreenShare(room.get()).exists);
        room->addParticipant(u"ann"_qs, QString(), {screen(u"ann-screen"_qs)});
        room->addParticipant(u"bea"_qs, u"Bea"_qs, {screen(u"bea-screen"_qs)});
        // The first in the list wins; a muted share is still a share.
        mute(*room, u"ann"_qs, u"ann-screen"_qs);
        const ScreenShare share = remoteScreenShare(room.get());
        QVERIFY(share.exists);
        QCOMPARE(share.trackSid, u"ann-screen"_qs);
        QCOMPARE(share.owner, u"ann"_qs);
        QVERIFY(share.track);
        // Unlike muting, unsubscribing takes the track away, and a share without a track is passed
        // over. Ann is still first in the list, yet Bea's share is now the one found.
        launch(room->remoteParticipant(u"ann"_qs)->publication(u"ann-screen"_qs)->unsubscribe());
        QCOMPARE(remoteScreenShare(room.get()).owner, u"Bea"_qs);
    }

    // The first value says whether the share fills the screen, the second whether the user
    // dismissed that. A sync with a share opens full screen only while nothing is dismissed, and a
    // sync without one clears the dismissal, which is why the next share opens large again.
    void fullscreenTransitions()
    {
        ShareFullscreen s;
        s.sync(true);
        QCOMPARE(s, (ShareFullscreen{true, false}));    // a share starts: full screen
        s.exit();
        QCOMPARE(s, (ShareFullscreen{false, true}));    // exit button: split, dismissed
        s.sync(true);
        QCOMPARE(s, (ShareFullscreen{false, true}));    // more track events: stays split
        s.enter();
        QCOMPARE(s, (ShareFullscreen{true, false}));    // tap on the share
        s.exit();                                       // a frame without a share
        QCOMPARE(s, (ShareFullscreen{false, true}));
        s.sync(false);
        QCOMPARE(s, (ShareFullscreen{false, false}));   // the share ended
        s.sync(true);
        QCOMPARE(s, (ShareFullscreen{true, false}));    // the next share opens full screen
    }

    void avatarSizes()
    {
        auto room = connectedRoom();
        room->addParticipant(u"voice-translator"_qs, u"T"_qs);
        room->addParticipant(u"bob"_qs, u"Bob"_qs);
        // Two participants were added but only Bob counts: the translator is left out, and so is
        // the local side.
        QCOMPARE(participantCount(room.get()), 1);
        // The extra parentheses keep the preprocessor from splitting the braced value at its comma
        // into two macro arguments.
        QCOMPARE(participantAvatarSize(1, false), (AvatarSize{48, 32}));
        QCOMPARE(participantAvatarSize(1, true), (AvatarSize{36, 24}));
        // "hold-music" counts although it gets no tile.
        room->addParticipant(u"hold-music"_qs, u"M"_qs);
        QCOMPARE(participantCount(room.get()), 2);
        QCOMPARE(participantAvatarSize(2, false), (AvatarSize{36, 24}));
        QCOMPARE(participantAvatarSize(2, true), (AvatarSize{26, 18}));
    }

    void header_data()
    {
        QTest::addColumn<bool>("recorder");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("forTranscription");
        QTest::addColumn<bool>("transcribing");
        QTest::addColumn<int>("dot");
        QTest::addColumn<QString>("badges"); // r/R: red (waiting), e/E: emerald (waiting)
        QTest::newRow("nothing") << false << false << false << false << int(Dot::Green) << u""_qs;
        QTest::newRow("recorder in the room") << true << false << false << false << int(Dot::Red) << u"r"_qs;
        QTest::newRow("recording round") << false << true << false << false << int(Dot::Red) << u"R"_qs;
        QTest::newRow("transcription round") << false << true << true << false << int(Dot::Emerald) << u"E"_qs;
        QTest::newRow("transcribing") << false << false << false << true << int(Dot::Emerald) << u"e"_qs;
        // The dot has room for one colour and red wins, but the badges are independent. The
        // recorder gives a steady "r" and the pending transcription a waiting "E", hence "rE".
        QTest::newRow("recorder and a transcription round")
            << true << true << true << false << int(Dot::Red) << u"rE"_qs;
    }
    void header()
    {
        QFETCH(bool, recorder);
        QFETCH(bool, pending);
        QFETCH(bool, forTranscription);
        QFETCH(bool, transcribing);
        const HeaderState h = headerState(recorder, pending, forTranscription, transcribing);
        QFETCH(int, dot);
        QCOMPARE(int(h.dot), dot);
        QString shown;
        if (h.redBadge)
            shown += h.redWaiting ? u'R' : u'r';
        if (h.emeraldBadge)
            shown += h.emeraldWaiting ? u'E' : u'e';
        QFETCH(QString, badges);
        QCOMPARE(shown, badges);
    }

    void lineChips()
    {
        // Without a name the label is the first eight characters of the room name, so
        // "room-abcdefgh" becomes "room-abc" and a shorter name stays whole. An empty name is
        // treated like a missing one.
        QCOMPARE(lineChipLabel(std::nullopt, u"room-abcdefgh"_qs), u"room-abc"_qs);
        QCOMPARE(lineChipLabel(std::nullopt, u"r-1"_qs), u"r-1"_qs);
        QCOMPARE(lineChipLabel(QString(), u"r-1"_qs), u"r-1"_qs);
        QCOMPARE(lineChipLabel(u"Bob"_qs, u"room-abcdefgh"_qs), u"Bob"_qs);
    }

    void recordButtonStates_data()
    {
        QTest::addColumn<int>("state"); // recording, transcribing, pending, forTranscription, approved
        QTest::addColumn<QString>("initiator");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("label");
        QTest::addColumn<bool>("enabled");
        // Packs five flags into one column to keep the rows short. Shift binds tighter than the
        // bitwise or, so no parentheses are needed: bits(0, 0, 1, 0, 1) is 4 | 16 = 20. The test
        // body unpacks the same positions, so both must change together.
        const auto bits = [](bool rec, bool tr, bool pend, bool forTr, bool appr) {
            return int(rec) | int(tr) << 1 | int(pend) << 2 | int(forTr) << 3 | int(appr) << 4;
        };
        const int R = int(RecordLabel::Record), S = int(RecordLabel::Stop), W = int(RecordLabel::Waiting);
        QTest::newRow("idle") << bits(0, 0, 0, 0, 0) << u""_qs << false << R << true;
        QTest::newRow("recording, mine") << bits(1, 0, 0, 0, 1) << u"me"_qs << true << S << true;
        QTest::newRow("recording, another's") << bits(1, 0, 0, 0, 1) << u"bob"_qs << true << S << false;
        QTest::newRow("transcribing, mine") << bits(0, 1, 0, 0, 0) << u"me"_qs << true << S << true;
        QTest::newRow("recording round") << bits(0, 0, 1, 0, 0) << u""_qs << true << W << true;
        QTest::newRow("recording round, approved elsewhere")
            << bits(0, 0, 1, 0, 1) << u"bob"_qs << true << W << false;
        // A transcription round does not turn the record button into a stop button; it only
        // disables it, even for the person who started the round.
        QTest::newRow("transcription round") << bits(0, 0, 1, 1, 0) << u"me"_qs << false << R << false;
    }
    void recordButtonStates()
    {
        QFETCH(int, state);
        QFETCH(QString, initiator);
        RecordingFlags f;
        f.isRecording = state & 1;
        f.transcriptionActive = state & 2;
        f.consentPending = state & 4;
        f.forTranscription = state & 8;
        f.recordingApproved = state & 16;
        // An empty column leaves the field at its default, so those rows test a call without an
        // initiator, not one whose initiator has an empty identity.
        if (!initiator.isEmpty())
            f.initiatorId = initiator;
        f.localIdentity = u"me"_qs;
        const RecordButtonState s = recordButton(f);
        QFETCH(bool, stop);
        QCOMPARE(s.stopState, stop);
        QFETCH(int, label);
        QCOMPARE(int(s.label), label);
        QFETCH(bool, enabled);
        QCOMPARE(s.enabled, enabled);
    }

    void flatOrFilled()
    {
        const QColor card(0x1E, 0x29, 0x3B);
        // An opaque fill still counts as flat when it equals the card behind it. Otherwise opacity
        // decides, with 0.89 flat and 0.9 already filled.
        QVERIFY(isFlatButton(card, card));
        QVERIFY(isFlatButton(QColor::fromRgbF(0.2, 0.4, 1.0, 0.2), card)); // tinted
        QVERIFY(isFlatButton(QColor::fromRgbF(1, 0, 0, 0.89), card));
        QVERIFY(!isFlatButton(QColor::fromRgbF(1, 0, 0, 0.9), card));
        QVERIFY(!isFlatButton(QColor(0xEF, 0x44, 0x44), card)); // the error colour
    }

    // Each step removes the source that won before, which pins the order of preference. In the
    // last step the flag is false, so "Ann" is ignored although it is still passed.
    void title()
    {
        const TitleTexts t;
        QCOMPARE(callTitle(u"Bob"_qs, u"Route"_qs, true, u"Ann"_qs, t), u"Bob"_qs);
        QCOMPARE(callTitle(std::nullopt, u"Route"_qs, true, u"Ann"_qs, t), u"Route"_qs);
        QCOMPARE(callTitle(std::nullopt, std::nullopt, true, u"Ann"_qs, t), u"Room Ann"_qs);
        QCOMPARE(callTitle(std::nullopt, std::nullopt, false, u"Ann"_qs, t), u"Voice call"_qs);
    }

    void tileModel()
    {
        auto room = connectedRoom();
        VideoTileModel model;
        // The tester listens to the model's signals and fails the test when row changes are
        // announced inconsistently. It has to exist before the first rebuild so that it sees every
        // update.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto rebuild = [&](bool camera) {
            model.setTiles(videoTiles(room.get(), {}, LocalSide{camera, false, camera}));
        };
        rebuild(false);
        room->addParticipant(u"alice"_qs, u"Alice"_qs, {cam(u"a-cam"_qs)});
        room->addParticipant(u"bob"_qs, u"Bob"_qs);
        rebuild(true);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(2).data(VideoTileModel::IsLocalRole).toBool(), true);
        QCOMPARE(model.index(2).data(VideoTileModel::TrackSidRole).toString(), u"local"_qs);
        mute(*room, u"alice"_qs, u"a-cam"_qs);
        rebuild(true);
        QCOMPARE(model.index(0).data(VideoTileModel::HasTrackRole).toBool(), false);
        room->removeParticipant(u"alice"_qs);
        // Two rows go in one update, Alice and the own tile, and Bob moves from row 1 to row 0.
        rebuild(false);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0).data(VideoTileModel::NameRole).toString(), u"Bob"_qs);
    }
};

// The controls hide themselves only while there is video.
class TstCallControlsHider : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        FakeClock clock;
        bool video = false;
        // The hider keeps a pointer to the clock and a lambda that reads video through this, so
        // both members are declared before it and outlive it. Tests change video directly and the
        // hider sees the new value the next time it asks.
        CallControlsHider hider{CallControlsHider::Ports{&clock, [this] { return video; }, [] { return true; }}};
    };

private slots:
    void audioOnlyNeverHides()
    {
        Fixture f;
        f.hider.scheduleHide();
        // No timer may even be started without video; checking only hidden() would also accept one
        // that fires and does nothing.
        QCOMPARE(f.clock.pendingTimers(), 0);
        f.hider.swipe(5000, false);
        f.hider.hideNow();
        f.clock.advance(10000);
        QVERIFY(!f.hider.hidden());
    }

    void hidesAfterTheLastPress()
    {
        Fixture f;
        f.video = true;
        f.hider.scheduleHide();
        f.clock.advance(3000);
        f.hider.scheduleHide(); // a press restarts the 3.5 s
        // By now 6499 ms have passed since the first press, so a first timer that was still
        // running would have hidden the controls already.
        f.clock.advance(3499);
        QVERIFY(!f.hider.hidden());
        f.clock.advance(1);
        QVERIFY(f.hider.hidden());
        QVERIFY(!f.hider.timerRunning());
    }

    // The limits are exclusive, 100 px/s on the grabber and 200 px/s elsewhere on the panel. The
    // sign counts as well: an upward swipe is negative and does not hide the controls however fast
    // it is.
    void swipeSpeeds_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("onGrabber");
        QTest::addColumn<bool>("hides");
        QTest::newRow("grabber at 100 px/s") << 100.0 << true << false;
        QTest::newRow("grabber at 101 px/s") << 101.0 << true << true;
        QTest::newRow("panel at 200 px/s") << 200.0 << false << false;
        QTest::newRow("panel at 201 px/s") << 201.0 << false << true;
        QTest::newRow("upwards") << -900.0 << true << false;
    }
    void swipeSpeeds()
    {
        Fixture f;
        f.video = true;
        QFETCH(double, speed);
        QFETCH(bool, onGrabber);
        f.hider.swipe(speed, onGrabber);
        QFETCH(bool, hides);
        QCOMPARE(f.hider.hidden(), hides);
    }

    void lastVideoEndingBringsThemBack()
    {
        Fixture f;
        f.video = true;
        f.hider.hideNow();
        QVERIFY(f.hider.hidden());
        // Flipping the flag notifies nobody; afterRedraw is the call that notices the video is
        // gone. It must not leave a new hide timer behind either.
        f.video = false;
        f.hider.afterRedraw();
        QVERIFY(!f.hider.hidden());
        QCOMPARE(f.clock.pendingTimers(), 0);
    }
};

// Both classes use Q_OBJECT inside a source file, so the generated moc code is included at the
// end, after their definitions.
ORVEL_TEST(TstCallViewRules)
ORVEL_TEST(TstCallControlsHider)
#include "tst_call_views.moc"
