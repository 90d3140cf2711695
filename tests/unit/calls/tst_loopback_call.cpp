#include "core/media/loopback_room_client.h"
#include "core/media/media_devices.h"
#include "core/media/room_settings.h"
#include "core/utils/log_capture.h"
#include "support/media/call_media_helpers.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/calls/calls_test_support.h"

#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include <functional>

using namespace orvel;
using namespace orvel::test;

namespace {

// With the defaults there is no microphone, camera or screen: the open calls return null, which
// failures() relies on. A test sets the fields before it switches the matching track on.
struct FakeDevices final : MediaDevices
{
    double toneHz = 0;
    bool camera = false;
    bool screen = false;
    // The recorder writes here through a plain pointer, so this buffer has to outlive the speaker
    // that was opened on it.
    QByteArray played;
    std::unique_ptr<AudioCapture> openMicrophone() override
    {
        return toneHz > 0 ? std::make_unique<ToneSource>(toneHz) : nullptr;
    }
    std::unique_ptr<AudioPlayback> openSpeaker() override
    {
        return std::make_unique<PcmRecorder>(&played);
    }
    std::unique_ptr<VideoCapture> openCamera(bool) override
    {
        return camera ? std::make_unique<PatternCamera>() : nullptr;
    }
    std::unique_ptr<VideoCapture> openScreen() override
    {
        return screen ? std::make_unique<PatternScreen>() : nullptr;
    }
};

// One participant: a loopback room with fake devices, keeping the events it saw.
struct Peer
{
    // Declared first so that it is destroyed last: the client keeps its address, and the room made
    // by the client may use the devices until it is gone.
    FakeDevices devices;
    LoopbackRoomClient client;
    std::shared_ptr<MediaRoom> room;
    std::unique_ptr<RoomListener> listener;
    // Entries have the form "joined u2", "published u2", "muted u2" or "left u2", in order of
    // arrival.
    QStringList events;
    // Sender identity and payload of each packet. The identity is empty for a packet sent by the
    // service itself.
    QList<QPair<QString, QByteArray>> data;
    QString token;

    explicit Peer(const std::optional<QString> &key = std::nullopt,
                  LoopbackAudioCodec codec = LoopbackAudioCodec::Automatic)
        : client(&devices, codec)
    {
        room = client.createRoom(callRoomOptions(key));
        listener = room->createListener();
        // The listener is also the context object, so the connection ends with it. The lambda
        // captures `this`, so a Peer has to stay where it was built.
        QObject::connect(listener.get(), &RoomListener::roomEvent, listener.get(),
                         [this](const RoomEvent &e) {
                             switch (e.type) {
                             case RoomEventType::ParticipantConnected:
                                 events << u"joined "_qs + e.identity;
                                 break;
                             case RoomEventType::ParticipantDisconnected:
                                 events << u"left "_qs + e.identity;
                                 break;
                             case RoomEventType::TrackPublished:
                                 events << u"published "_qs + e.identity;
                                 break;
                             case RoomEventType::TrackMuted:
                                 events << u"muted "_qs + e.identity;
                                 break;
                             case RoomEventType::DataReceived:
                                 data << qMakePair(e.identity, e.data);
                                 break;
                             default:
                                 break;
                             }
                         });
    }
    // Returns an empty string on success and the error text otherwise. The token is kept so that a
    // test can search the logs for it.
    QString connect(StandIn &s, const QString &user, const QString &roomName)
    {
        token = joinToken(s, user, roomName);
        return launchAndWait(room->connectRoom(s.baseUrl(0).toString() + u"/livekit/"_qs,
                                               token, ConnectOptions{}));
    }
    // Keeps the event loop running while the task works, for up to 10 seconds. An empty result
    // means success, so a task that hangs gets a text of its own and cannot pass for one that
    // succeeded.
    static QString launchAndWait(QCoro::Task<> task)
    {
        auto r = launch(std::move(task));
        if (!QTest::qWaitFor([&] { return r->done; }, 10000))
            return u"did not finish"_qs;
        return r->error;
    }
    // Looks at the first publication only, which is enough where a participant publishes a single
    // track. It is null for an unknown participant or one without publications, so tests can poll
    // it until the track is there.
    RemoteTrack *trackOf(const QString &identity)
    {
        RemoteParticipant *p = room->remoteParticipant(identity);
        if (!p || p->trackPublications().isEmpty())
            return nullptr;
        return p->trackPublications().first()->track();
    }
};

} // namespace

class TstLoopbackCall : public QObject
{
    Q_OBJECT
    StandIn m_standIn;
private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    // Runs before each test and each data row. Room names such as r4 and r6 are used by more than
    // one test, so nothing may carry over.
    void init() { m_standIn.reset(0); }

    // Only the scheme is changed: http becomes ws while host, port and path stay, and an address
    // that is wss already comes back as it was.
    void hubUrl()
    {
        QCOMPARE(LoopbackRoomClient::hubUrl(u"http://127.0.0.1:5/livekit/"_qs).toString(),
                 u"ws://127.0.0.1:5/livekit/"_qs);
        QCOMPARE(LoopbackRoomClient::hubUrl(u"wss://h/livekit/"_qs).toString(),
                 u"wss://h/livekit/"_qs);
    }

    // Two participants: each sees the other, one's tone is heard by the other, packets reach
    // only their destinations with the hub's sender, and mute, freeze and leave arrive.
    void twoParticipants()
    {
        // Created before the peers, so that what is logged while they connect is captured too.
        LogCapture logs;
        Peer a, b;
        b.devices.toneHz = 440;
        // The order matters: `a` is in the room first and learns of u2 through an event, while `b`
        // finds u1 in its participant list as soon as it has joined.
        QCOMPARE(a.connect(m_standIn, u"u1"_qs, u"r1"_qs), QString());
        QCOMPARE(b.connect(m_standIn, u"u2"_qs, u"r1"_qs), QString());
        QTRY_VERIFY(a.events.contains(u"joined u2"_qs));
        QCOMPARE(b.room->remoteParticipants().size(), 1);
        QCOMPARE(b.room->localParticipant()->identity(), u"u2"_qs);

        QCOMPARE(Peer::launchAndWait(b.room->localParticipant()->setMicrophoneEnabled(true)),
                 QString());
        QTRY_VERIFY(a.events.contains(u"published u2"_qs));
        // At least 25 frames are awaited but only the last 20 are measured, which leaves the first
        // five or more, from the start of the stream, out of the result.
        QTRY_VERIFY_WITH_TIMEOUT(a.devices.played.size() >= kCallFrameBytes * 25, 10000);
        QVERIFY(toneShare(a.devices.played.right(kCallFrameBytes * 20), 440) > 0.5);
        // The counter-check: a measure that gave a high share for any sound would pass at 440 Hz
        // but fail here at 1000 Hz.
        QVERIFY(toneShare(a.devices.played.right(kCallFrameBytes * 20), 1000) < 0.05);
        QCOMPARE(a.trackOf(u"u2"_qs)->bytesReceived() > 0, true);

        // Data: to a destination with the hub's sender; from the service without one.
        QCOMPARE(Peer::launchAndWait(a.room->localParticipant()->publishData("hi", {u"u2"_qs})),
                 QString());
        QTRY_COMPARE(b.data.size(), 1);
        QCOMPARE(b.data[0].first, u"u1"_qs);
        m_standIn.call(0, "POST", u"/__control/media/data"_qs,
                       Json{{"room", "r1"}, {"payload", {{"type", "chat_message"}}}});
        QTRY_COMPARE(a.data.size(), 1);
        // This also shows that `a` did not get its own "hi" back: that packet would have come
        // first, with the sender u1.
        QCOMPARE(a.data[0].first, QString());

        // Frozen: the byte count stands still.
        const QString sid = a.room->remoteParticipant(u"u2"_qs)->trackPublications()[0]->sid();
        m_standIn.call(0, "POST", u"/__control/media/freeze"_qs, Json{{"room", "r1"}, {"sid", toStd(sid)}});
        // Frames already on their way when the freeze was ordered may still arrive, so the count
        // is taken only after a pause. The second pause then gives a running track time to raise
        // it.
        QTest::qWait(100);
        const qint64 frozen = a.trackOf(u"u2"_qs)->bytesReceived();
        QTest::qWait(150);
        QCOMPARE(a.trackOf(u"u2"_qs)->bytesReceived(), frozen);

        QCOMPARE(Peer::launchAndWait(b.room->localParticipant()->setMicrophoneEnabled(false)),
                 QString());
        // The mute arrives although the track's media is still frozen.
        QTRY_VERIFY(a.events.contains(u"muted u2"_qs));
        QCOMPARE(Peer::launchAndWait(b.room->disconnectRoom()), QString());
        QTRY_VERIFY(a.events.contains(u"left u2"_qs));
        // The room token travels in the first message only, never in a log line.
        QVERIFY(!a.token.isEmpty());
        // Checked last, so that the lines written while connecting, talking and leaving are all
        // covered.
        QVERIFY(!logs.contains(a.token));
        QVERIFY(!logs.contains(b.token));
    }

    // The microphone goes out as Opus while libopus loads (as here), else as raw PCM, and
    // either is heard as the tone it carried; Opus frames are a fraction of PCM's size.
    void audioCodecs_data()
    {
        QTest::addColumn<int>("codec");
        QTest::addColumn<QString>("wire");
        // This row needs libopus on the machine that runs the test; without it the automatic
        // choice is raw PCM and the expected codec name would not match.
        QTest::newRow("libopus loads") << int(LoopbackAudioCodec::Automatic) << u"opus"_qs;
        QTest::newRow("raw PCM") << int(LoopbackAudioCodec::Pcm) << u"pcm16"_qs;
    }
    void audioCodecs()
    {
        QFETCH(int, codec);
        QFETCH(QString, wire);
        // Only the sender's codec is forced. The receiver stays on the automatic choice in both
        // rows and has to play either format.
        Peer a(u"key-1"_qs), b(u"key-1"_qs, LoopbackAudioCodec(codec));
        b.devices.toneHz = 440;
        QCOMPARE(a.connect(m_standIn, u"u1"_qs, u"r6"_qs), QString());
        QCOMPARE(b.connect(m_standIn, u"u2"_qs, u"r6"_qs), QString());
        QCOMPARE(Peer::launchAndWait(b.room->localParticipant()->setMicrophoneEnabled(true)),
                 QString());
        QTRY_VERIFY(a.trackOf(u"u2"_qs));
        QCOMPARE(a.room->remoteParticipant(u"u2"_qs)->trackPublications()[0]->codec(), wire);
        QTRY_VERIFY_WITH_TIMEOUT(a.devices.played.size() >= kCallFrameBytes * 25, 10000);
        QVERIFY(toneShare(a.devices.played.right(kCallFrameBytes * 20), 440) > 0.5);
        QVERIFY(toneShare(a.devices.played.right(kCallFrameBytes * 20), 1000) < 0.05);
        // Sealed payloads: the frame plus the cipher's fixed overhead.
        const qint64 perFrame = a.trackOf(u"u2"_qs)->bytesReceived() * kCallFrameBytes
                                / std::max<qint64>(1, a.devices.played.size());
        // perFrame is the average number of bytes received for each frame played: 3000 bytes
        // against 30 played frames give 100. Opus has to stay under a quarter of a PCM frame,
        // while sealed PCM can't be smaller than the frame it carries. The max() above avoids a
        // division by zero.
        if (wire == u"opus")
            QVERIFY2(perFrame < kCallFrameBytes / 4, qPrintable(QString::number(perFrame)));
        else
            QVERIFY2(perFrame >= kCallFrameBytes, qPrintable(QString::number(perFrame)));
    }

    // Sealed rooms: the same key hears the tone; another key hears nothing.
    void sealedMedia()
    {
        Peer a(u"key-1"_qs), b(u"key-1"_qs), c(u"other"_qs);
        b.devices.toneHz = 440;
        // Both listeners join before `b` publishes, so the one with the other key is there for the
        // whole stream.
        QCOMPARE(a.connect(m_standIn, u"u1"_qs, u"r2"_qs), QString());
        QCOMPARE(c.connect(m_standIn, u"u3"_qs, u"r2"_qs), QString());
        QCOMPARE(b.connect(m_standIn, u"u2"_qs, u"r2"_qs), QString());
        QCOMPARE(Peer::launchAndWait(b.room->localParticipant()->setMicrophoneEnabled(true)),
                 QString());
        QTRY_VERIFY_WITH_TIMEOUT(a.devices.played.size() >= kCallFrameBytes * 25, 10000);
        QVERIFY(toneShare(a.devices.played.right(kCallFrameBytes * 20), 440) > 0.5);
        // The bytes have to have reached `c` before its silence means anything: they show that the
        // media was delivered and that the key alone kept it from being played.
        QTRY_VERIFY(c.trackOf(u"u2"_qs) && c.trackOf(u"u2"_qs)->bytesReceived() > 0);
        QVERIFY(c.devices.played.isEmpty());
    }

    // A camera's pictures arrive in the subscriber's video sink as at most 640 x 360, sealed
    // like the audio; switching it off mutes the track.
    void camera()
    {
        Peer a(u"key-1"_qs), b(u"key-1"_qs);
        b.devices.camera = true;
        QCOMPARE(a.connect(m_standIn, u"u1"_qs, u"r4"_qs), QString());
        QCOMPARE(b.connect(m_standIn, u"u2"_qs, u"r4"_qs), QString());
        QCOMPARE(Peer::launchAndWait(b.room->localParticipant()->setCameraEnabled(true)), QString());
        QVERIFY(b.room->localParticipant()->isCameraEnabled());
        QTRY_VERIFY(a.trackOf(u"u2"_qs));
        RemoteTrackPublication *pub = a.room->remoteParticipant(u"u2"_qs)->trackPublications()[0];
        QCOMPARE(pub->kind(), TrackKind::Video);
        QCOMPARE(pub->source(), TrackSource::Camera);
        QVideoSink sink;
        int frames = 0;
        QSize size;
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&](const QVideoFrame &f) {
            ++frames;
            size = f.size();
        });
        pub->track()->setVideoSink(&sink);
        // Two pictures, not one, show that the stream goes on after the first.
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 2, 10000);
        QCOMPARE(size, QSize(640, 360));
        QCOMPARE(Peer::launchAndWait(b.room->localParticipant()->setCameraEnabled(false)), QString());
        // A camera that is switched off is reported as muted, whereas a screen share that ends
        // loses its publication, as screenShare() checks.
        QTRY_VERIFY(a.events.contains(u"muted u2"_qs));
    }

    // A shared screen is a video track of its own beside the camera; others get its pictures,
    // and stopping the share takes the track away at once (no frozen last picture).
    void screenShare()
    {
        // No key is given here, so pictures are also covered in a room that is not sealed.
        Peer a, b;
        b.devices.camera = true;
        b.devices.screen = true;
        QCOMPARE(a.connect(m_standIn, u"u1"_qs, u"r5"_qs), QString());
        QCOMPARE(b.connect(m_standIn, u"u2"_qs, u"r5"_qs), QString());
        LocalParticipant *me = b.room->localParticipant();
        QCOMPARE(Peer::launchAndWait(me->setCameraEnabled(true)), QString());
        QCOMPARE(Peer::launchAndWait(me->setScreenShareEnabled(true)), QString());
        QVERIFY(me->isScreenShareEnabled());
        RemoteParticipant *seen = a.room->remoteParticipant(u"u2"_qs);
        // Searches afresh on each call, because the publication goes away when sharing stops and
        // another one comes when it starts again; a pointer kept from before would not do. A
        // publication without a track does not count yet.
        const auto share = [&]() -> RemoteTrackPublication * {
            for (RemoteTrackPublication *pub : seen->trackPublications())
                if (pub->source() == TrackSource::ScreenShare && pub->track())
                    return pub;
            return nullptr;
        };
        QTRY_VERIFY(share());
        // The camera and the share, side by side.
        QCOMPARE(seen->trackPublications().size(), 2);
        QCOMPARE(share()->kind(), TrackKind::Video);
        QVideoSink sink;
        int frames = 0;
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink,
                         [&](const QVideoFrame &) { ++frames; });
        share()->track()->setVideoSink(&sink);
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 2, 10000);
        QCOMPARE(sink.videoFrame().size(), QSize(640, 360));

        QCOMPARE(Peer::launchAndWait(me->setScreenShareEnabled(false)), QString());
        QVERIFY(!me->isScreenShareEnabled());
        QTRY_VERIFY(!share());
        // Only the share is gone; the camera's publication stays.
        QCOMPARE(seen->trackPublications().size(), 1);
        QVERIFY(me->isCameraEnabled());
        // Sharing again publishes a new track.
        QCOMPARE(Peer::launchAndWait(me->setScreenShareEnabled(true)), QString());
        QTRY_VERIFY(share());
    }

    // Off stays off: a track switched off while the hub still holds its publish answer is
    // taken away again when the answer comes, and the device never sends a frame; switching
    // it on later works as usual.
    void offDuringPublishStaysOff_data()
    {
        QTest::addColumn<QString>("track");
        QTest::newRow("microphone") << u"microphone"_qs;
        QTest::newRow("camera") << u"camera"_qs;
        QTest::newRow("screen") << u"screen"_qs;
    }
    void offDuringPublishStaysOff()
    {
        QFETCH(QString, track);
        Peer a, b;
        // Here `a` sends and `b` watches. Every device is available, so a track that stays off
        // can't be put down to a missing device.
        a.devices.toneHz = 440;
        a.devices.camera = a.devices.screen = true;
        QCOMPARE(a.connect(m_standIn, u"u1"_qs, u"r6"_qs), QString());
        QCOMPARE(b.connect(m_standIn, u"u2"_qs, u"r6"_qs), QString());
        LocalParticipant *me = a.room->localParticipant();
        const auto set = [&](bool on) {
            return track == u"microphone" ? me->setMicrophoneEnabled(on)
                   : track == u"camera"   ? me->setCameraEnabled(on)
                                          : me->setScreenShareEnabled(on);
        };
        const auto isOn = [&] {
            return track == u"microphone" ? me->isMicrophoneEnabled()
                   : track == u"camera"   ? me->isCameraEnabled()
                                          : me->isScreenShareEnabled();
        };
        // Asks the hub how many media frames it got from u1. An answer without a count gives -1,
        // which fails the comparison with 0 below instead of passing as "nothing sent".
        const auto framesSent = [&] {
            return m_standIn.call(0, "GET", u"/__control/media/frames?room=r6&identity=u1"_qs)
                .body.value("count", -1);
        };

        // Has to be in place before the track is switched on, or the answer could come before the
        // switch-off.
        m_standIn.call(0, "POST", u"/__control/media/hold-publish"_qs, Json{{"hold", true}});
        // Started without waiting: the task can't finish while its answer is held, so
        // launchAndWait() would only run into its timeout.
        auto switchingOn = launch(set(true));
        QTRY_VERIFY(b.events.contains(u"published u1"_qs)); // the hub has it, the answer waits
        // Switching off has to finish on its own while the publish answer is still held.
        QCOMPARE(Peer::launchAndWait(set(false)), QString());
        m_standIn.call(0, "POST", u"/__control/media/hold-publish"_qs, Json{{"hold", false}});
        QTRY_VERIFY(switchingOn->done);
        // The switch-on that was overtaken ends without an error, although the track is off.
        QCOMPARE(switchingOn->error, QString());
        QVERIFY(!isOn());
        QTRY_VERIFY(b.room->remoteParticipant(u"u1"_qs)->trackPublications().isEmpty());
        QTest::qWait(300); // several frames' time: a started device would have sent by now
        QCOMPARE(framesSent(), 0);

        // With the hold released, the same switch has to work in full, so the earlier cancellation
        // may leave nothing behind that blocks it.
        QCOMPARE(Peer::launchAndWait(set(true)), QString());
        QVERIFY(isOn());
        QTRY_VERIFY(framesSent() > 0);
    }

    // No microphone: switching it on fails and leaves it off; a refused join fails connect.
    void failures()
    {
        Peer a;
        QCOMPARE(a.connect(m_standIn, u"u1"_qs, u"r3"_qs), QString());
        // Any error text will do here. This peer kept the default devices, so each of the three
        // open calls returns null.
        QVERIFY(!Peer::launchAndWait(a.room->localParticipant()->setMicrophoneEnabled(true)).isEmpty());
        QVERIFY(!a.room->localParticipant()->isMicrophoneEnabled());
        QVERIFY(!Peer::launchAndWait(a.room->localParticipant()->setCameraEnabled(true)).isEmpty());
        QVERIFY(!Peer::launchAndWait(a.room->localParticipant()->setScreenShareEnabled(true)).isEmpty());
        QVERIFY(!a.room->localParticipant()->isScreenShareEnabled());

        // The room is left while a track's publishing is answered: the switch resumes after
        // the participants are gone and fails instead of touching them.
        struct Switch
        {
            const char *what;
            // Takes the participant as an argument because each round below has a new peer and
            // room.
            std::function<QCoro::Task<>(LocalParticipant *)> on;
        };
        const Switch switches[] = {
            {"microphone", [](LocalParticipant *me) { return me->setMicrophoneEnabled(true); }},
            {"camera", [](LocalParticipant *me) { return me->setCameraEnabled(true); }},
            {"screen", [](LocalParticipant *me) { return me->setScreenShareEnabled(true); }},
        };
        for (const Switch &sw : switches) {
            Peer c;
            c.devices.toneHz = 440;
            c.devices.camera = c.devices.screen = true;
            QCOMPARE(c.connect(m_standIn, u"u3"_qs, u"r4"_qs), QString());
            // The `published` signal is taken from the loopback class, so the room is cast to it
            // first.
            auto *room = qobject_cast<LoopbackMediaRoom *>(c.room.get());
            QVERIFY(room);
            // Leaving is started from inside the signal, while the switch that caused it is still
            // unfinished. That fixes the order of the two without any timing.
            QObject::connect(room, &LoopbackMediaRoom::published, room,
                             [room] { launch(room->disconnectRoom()); });
            QCOMPARE(Peer::launchAndWait(sw.on(room->localParticipant())), u"not connected"_qs);
            QCOMPARE(room->connectionState(), ConnectionState::Disconnected);
        }

        // Applies to one join, so it is ordered after all the joins that have to succeed and right
        // before the one that has to fail.
        m_standIn.call(0, "POST", u"/__control/media/fail-join"_qs, Json{{"count", 1}});
        Peer b;
        QVERIFY(b.connect(m_standIn, u"u2"_qs, u"r3"_qs).contains(u"could not join"_qs));
        // A refused join has to leave the room plainly disconnected, not stuck while connecting.
        QCOMPARE(b.room->connectionState(), ConnectionState::Disconnected);
    }
};

ORVEL_TEST(TstLoopbackCall)
#include "tst_loopback_call.moc"
