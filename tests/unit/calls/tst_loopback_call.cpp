#include "core/media/loopback_room_client.h"
#include "core/media/media_devices.h"
#include "core/media/room_settings.h"
#include "core/utils/log_capture.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/calls/calls_test_support.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>
#include <cmath>

using namespace orvel;
using namespace orvel::test;

namespace {

// A microphone that plays a sine tone in 20 ms frames.
class ToneSource final : public AudioCapture
{
public:
    explicit ToneSource(double hz) : m_hz(hz)
    {
        m_timer.setInterval(kCallFrameMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            QByteArray pcm(kCallFrameBytes, Qt::Uninitialized);
            auto *s = reinterpret_cast<qint16 *>(pcm.data());
            for (int i = 0; i < kCallFrameBytes / 2; ++i, ++m_phase)
                s[i] = qint16(8000 * std::sin(2 * M_PI * m_hz * m_phase / kCallSampleRate));
            emit frame(pcm);
        });
    }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }

private:
    double m_hz;
    qint64 m_phase = 0;
    QTimer m_timer;
};

// A loudspeaker that keeps what it was given.
class RecordingSink final : public AudioPlayback
{
public:
    QByteArray *out;
    explicit RecordingSink(QByteArray *o) : out(o) {}
    void play(const QByteArray &pcm) override { out->append(pcm); }
};

struct FakeDevices final : MediaDevices
{
    double toneHz = 0;
    QByteArray played;
    std::unique_ptr<AudioCapture> openMicrophone() override
    {
        return toneHz > 0 ? std::make_unique<ToneSource>(toneHz) : nullptr;
    }
    std::unique_ptr<AudioPlayback> openSpeaker() override
    {
        return std::make_unique<RecordingSink>(&played);
    }
};

// The power of `hz` in the PCM relative to its total power (Goertzel).
double toneShare(const QByteArray &pcm, double hz)
{
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const int n = int(pcm.size() / 2);
    if (n == 0)
        return 0;
    const double w = 2 * M_PI * hz / kCallSampleRate;
    double s1 = 0, s2 = 0, total = 0;
    for (int i = 0; i < n; ++i) {
        const double s0 = s[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(s[i]) * s[i];
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return total > 0 ? power / (total * n / 2) : 0;
}

QString joinToken(StandIn &standIn, const QString &userId, const QString &room)
{
    const QString bearer = standIn.issueToken(0, userId);
    QNetworkAccessManager nam;
    QUrl url = standIn.baseUrl(0);
    url.setPath(QStringLiteral("/voice/rooms/") + room + QStringLiteral("/join"));
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    req.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    QNetworkReply *reply = nam.post(req, QByteArray("{}"));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const auto body = parseJson(reply->readAll());
    reply->deleteLater();
    return body ? stringAt(*body, "token").value_or(QString()) : QString();
}

// One participant: a loopback room with fake devices, keeping the events it saw.
struct Peer
{
    FakeDevices devices;
    LoopbackRoomClient client{&devices};
    std::shared_ptr<MediaRoom> room;
    std::unique_ptr<RoomListener> listener;
    QStringList events;
    QList<QPair<QString, QByteArray>> data;
    QString token;

    explicit Peer(const std::optional<QString> &key = std::nullopt)
    {
        room = client.createRoom(callRoomOptions(key));
        listener = room->createListener();
        QObject::connect(listener.get(), &RoomListener::event, listener.get(),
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
    QString connect(StandIn &s, const QString &user, const QString &roomName)
    {
        token = joinToken(s, user, roomName);
        return launchAndWait(room->connectRoom(s.baseUrl(0).toString() + u"/livekit/"_qs,
                                               token, ConnectOptions{}));
    }
    static QString launchAndWait(QCoro::Task<> task)
    {
        auto r = launch(std::move(task));
        if (!QTest::qWaitFor([&] { return r->done; }, 10000))
            return u"did not finish"_qs;
        return r->error;
    }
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
    void init() { m_standIn.reset(0); }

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
        LogCapture logs;
        Peer a, b;
        b.devices.toneHz = 440;
        QCOMPARE(a.connect(m_standIn, u"u1"_qs, u"r1"_qs), QString());
        QCOMPARE(b.connect(m_standIn, u"u2"_qs, u"r1"_qs), QString());
        QTRY_VERIFY(a.events.contains(u"joined u2"_qs));
        QCOMPARE(b.room->remoteParticipants().size(), 1);
        QCOMPARE(b.room->localParticipant()->identity(), u"u2"_qs);

        QCOMPARE(Peer::launchAndWait(b.room->localParticipant()->setMicrophoneEnabled(true)),
                 QString());
        QTRY_VERIFY(a.events.contains(u"published u2"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(a.devices.played.size() >= kCallFrameBytes * 25, 10000);
        QVERIFY(toneShare(a.devices.played.right(kCallFrameBytes * 20), 440) > 0.5);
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
        QCOMPARE(a.data[0].first, QString());

        // Frozen: the byte count stands still.
        const QString sid = a.room->remoteParticipant(u"u2"_qs)->trackPublications()[0]->sid();
        m_standIn.call(0, "POST", u"/__control/media/freeze"_qs, Json{{"room", "r1"}, {"sid", toStd(sid)}});
        QTest::qWait(100);
        const qint64 frozen = a.trackOf(u"u2"_qs)->bytesReceived();
        QTest::qWait(150);
        QCOMPARE(a.trackOf(u"u2"_qs)->bytesReceived(), frozen);

        QCOMPARE(Peer::launchAndWait(b.room->localParticipant()->setMicrophoneEnabled(false)),
                 QString());
        QTRY_VERIFY(a.events.contains(u"muted u2"_qs));
        QCOMPARE(Peer::launchAndWait(b.room->disconnectRoom()), QString());
        QTRY_VERIFY(a.events.contains(u"left u2"_qs));
        // The room token travels in the first message only, never in a log line.
        QVERIFY(!a.token.isEmpty());
        QVERIFY(!logs.contains(a.token));
        QVERIFY(!logs.contains(b.token));
    }

    // Sealed rooms: the same key hears the tone; another key hears nothing.
    void sealedMedia()
    {
        Peer a(u"key-1"_qs), b(u"key-1"_qs), c(u"other"_qs);
        b.devices.toneHz = 440;
        QCOMPARE(a.connect(m_standIn, u"u1"_qs, u"r2"_qs), QString());
        QCOMPARE(c.connect(m_standIn, u"u3"_qs, u"r2"_qs), QString());
        QCOMPARE(b.connect(m_standIn, u"u2"_qs, u"r2"_qs), QString());
        QCOMPARE(Peer::launchAndWait(b.room->localParticipant()->setMicrophoneEnabled(true)),
                 QString());
        QTRY_VERIFY_WITH_TIMEOUT(a.devices.played.size() >= kCallFrameBytes * 25, 10000);
        QVERIFY(toneShare(a.devices.played.right(kCallFrameBytes * 20), 440) > 0.5);
        QTRY_VERIFY(c.trackOf(u"u2"_qs) && c.trackOf(u"u2"_qs)->bytesReceived() > 0);
        QVERIFY(c.devices.played.isEmpty());
    }

    // No microphone: switching it on fails and leaves it off; a refused join fails connect.
    void failures()
    {
        Peer a;
        QCOMPARE(a.connect(m_standIn, u"u1"_qs, u"r3"_qs), QString());
        QVERIFY(!Peer::launchAndWait(a.room->localParticipant()->setMicrophoneEnabled(true)).isEmpty());
        QVERIFY(!a.room->localParticipant()->isMicrophoneEnabled());
        QVERIFY(!Peer::launchAndWait(a.room->localParticipant()->setCameraEnabled(true)).isEmpty());

        m_standIn.call(0, "POST", u"/__control/media/fail-join"_qs, Json{{"count", 1}});
        Peer b;
        QVERIFY(b.connect(m_standIn, u"u2"_qs, u"r3"_qs).contains(u"could not join"_qs));
        QCOMPARE(b.room->connectionState(), ConnectionState::Disconnected);
    }
};

ORVEL_TEST(TstLoopbackCall)
#include "tst_loopback_call.moc"
