// Call figures on the loopback media hub of the local stand-in: how long a 20 ms audio frame
// takes from one participant's microphone to the other's loudspeaker (through the hub and the
// receiver's 20 ms mixing tick), how many bytes a second each direction carries, and the CPU
// the client process spends on a call of two participants with their microphones on.
// Run by hand from a build with tests:
//   build/bench/bench_calls [--pcm] [--seconds N]   (default 60 s, Opus while libopus loads)
#include "core/media/loopback_room_client.h"
#include "core/media/media_devices.h"
#include "core/media/media_room.h"
#include "core/media/room_settings.h"
#include "support/media/call_media_helpers.h"
#include "support/stand_in.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <sys/resource.h>

using namespace orvel;
using namespace orvel::test;

namespace {

QElapsedTimer g_clock;

// Capture times of one direction's frames, oldest first: the receiver's n-th played frame is
// the sender's n-th (the hub keeps the order; the count of drops is reported).
struct Direction
{
    std::deque<qint64> sentAt;
    std::vector<double> latencyMs;
    qint64 sent = 0;
    qint64 played = 0;
};

// Speech-like frames (three drifting tones and some noise at conversational level): a codec
// sees what a talking user gives it, not silence.
class TalkSource final : public AudioCapture
{
public:
    explicit TalkSource(Direction *out) : m_out(out)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kCallFrameMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            QByteArray pcm(kCallFrameBytes, Qt::Uninitialized);
            auto *s = reinterpret_cast<qint16 *>(pcm.data());
            for (int i = 0; i < kCallFrameBytes / 2; ++i, ++m_n) {
                const double t = double(m_n) / kCallSampleRate;
                const double level = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
                const double v = level * (2500 * std::sin(2 * M_PI * (180 + 40 * std::sin(t)) * t)
                                          + 1500 * std::sin(2 * M_PI * 720 * t)
                                          + 800 * std::sin(2 * M_PI * 2400 * t))
                                 + QRandomGenerator::global()->bounded(600) - 300;
                s[i] = qint16(std::clamp(v, -32768.0, 32767.0));
            }
            m_out->sentAt.push_back(g_clock.nsecsElapsed());
            ++m_out->sent;
            emit frame(pcm);
        });
    }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }

private:
    Direction *m_out;
    QTimer m_timer;
    qint64 m_n = 0;
};

class LatencySink final : public AudioPlayback
{
public:
    explicit LatencySink(Direction *in) : m_in(in) {}
    void play(const QByteArray &) override
    {
        ++m_in->played;
        if (m_in->sentAt.empty())
            return;
        m_in->latencyMs.push_back((g_clock.nsecsElapsed() - m_in->sentAt.front()) / 1e6);
        m_in->sentAt.pop_front();
    }

private:
    Direction *m_in;
};

struct Devices final : MediaDevices
{
    Direction *outgoing = nullptr;
    Direction *incoming = nullptr;
    std::unique_ptr<AudioCapture> openMicrophone() override
    {
        return std::make_unique<TalkSource>(outgoing);
    }
    std::unique_ptr<AudioPlayback> openSpeaker() override
    {
        return std::make_unique<LatencySink>(incoming);
    }
};

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

qint64 receivedBytes(MediaRoom &room)
{
    qint64 bytes = 0;
    for (RemoteParticipant *p : room.remoteParticipants())
        for (RemoteTrackPublication *pub : p->trackPublications())
            if (pub->track())
                bytes += pub->track()->bytesReceived();
    return bytes;
}

QString codecOf(MediaRoom &room)
{
    for (RemoteParticipant *p : room.remoteParticipants())
        for (RemoteTrackPublication *pub : p->trackPublications())
            return pub->codec();
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const LoopbackAudioCodec codec =
        args.contains(QStringLiteral("--pcm")) ? LoopbackAudioCodec::Pcm : LoopbackAudioCodec::Automatic;
    int seconds = 60;
    if (const qsizetype i = args.indexOf(QStringLiteral("--seconds")); i > 0 && i + 1 < args.size())
        seconds = std::max(1, args[i + 1].toInt());
    g_clock.start();
    StandIn standIn(1);
    if (!standIn.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(standIn.error()));
        return 1;
    }
    Direction aToB, bToA;
    Devices da, db;
    da.outgoing = &aToB;
    da.incoming = &bToA;
    db.outgoing = &bToA;
    db.incoming = &aToB;
    LoopbackRoomClient ca(&da, codec), cb(&db, codec);
    auto a = ca.createRoom(callRoomOptions(std::nullopt));
    auto b = cb.createRoom(callRoomOptions(std::nullopt));
    const QString url = standIn.baseUrl(0).toString() + QStringLiteral("/livekit/");
    bool done = false;
    auto connectBoth = [&]() -> QCoro::Task<> {
        co_await a->connectRoom(url, joinToken(standIn, QStringLiteral("u1"), QStringLiteral("r")),
                                ConnectOptions());
        co_await b->connectRoom(url, joinToken(standIn, QStringLiteral("u2"), QStringLiteral("r")),
                                ConnectOptions());
        co_await a->localParticipant()->setMicrophoneEnabled(true);
        co_await b->localParticipant()->setMicrophoneEnabled(true);
        done = true;
    };
    connectBoth();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    wait(1000);
    // Count from here: frames still queued from the start-up are matched, then dropped.
    for (Direction *d : {&aToB, &bToA}) {
        d->latencyMs.clear();
        d->sent = 0;
        d->played = 0;
    }
    const qint64 bytes0 = receivedBytes(*a) + receivedBytes(*b);
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    wait(seconds * 1000);
    const double cpu = cpuSeconds() - cpu0;
    const double elapsed = wall.elapsed() / 1000.0;
    const qint64 bytes = receivedBytes(*a) + receivedBytes(*b) - bytes0;
    std::vector<double> l = aToB.latencyMs;
    l.insert(l.end(), bToA.latencyMs.begin(), bToA.latencyMs.end());
    std::sort(l.begin(), l.end());
    if (l.empty()) {
        std::fprintf(stderr, "no frames arrived\n");
        return 1;
    }
    std::printf("codec %s, %.0f s call\n", qPrintable(codecOf(*a)), elapsed);
    std::printf("audio payload per direction: %.0f bytes/s (%.0f kbit/s)\n", bytes / 2.0 / elapsed,
                bytes / 2.0 / elapsed * 8 / 1000);
    std::printf("frames sent %lld, played %lld; latency median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                aToB.sent + bToA.sent, aToB.played + bToA.played, l[l.size() / 2],
                l[std::min(l.size() - 1, l.size() * 99 / 100)], l.back());
    std::printf("client CPU (both participants, one process): %.1f %% of one core\n",
                100.0 * cpu / elapsed);
    return 0;
}
