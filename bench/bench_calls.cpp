// Call figures on the loopback media hub of the local stand-in: how long a 20 ms audio frame
// takes from one participant's microphone to the other's loudspeaker (through the hub and the
// receiver's 20 ms mixing tick), and the CPU the client process spends on a call of two
// participants with their microphones on and silent.
// Run by hand from a build with tests: build/bench/bench_calls
#include "core/media/loopback_room_client.h"
#include "core/media/media_devices.h"
#include "core/media/room_settings.h"
#include "support/media/call_media_helpers.h"
#include "support/stand_in.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

using namespace orvel;
using namespace orvel::test;

namespace {

QElapsedTimer g_clock;

// Frames of silence whose first 8 bytes carry the time they were captured.
class StampedSource final : public AudioCapture
{
public:
    StampedSource()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kCallFrameMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            QByteArray pcm(kCallFrameBytes, '\0');
            const qint64 now = g_clock.nsecsElapsed();
            std::memcpy(pcm.data(), &now, sizeof now);
            emit frame(pcm);
        });
    }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

class LatencySink final : public AudioPlayback
{
public:
    std::vector<double> *ms;
    explicit LatencySink(std::vector<double> *out) : ms(out) {}
    void play(const QByteArray &pcm) override
    {
        qint64 sent = 0;
        std::memcpy(&sent, pcm.constData(), sizeof sent);
        if (sent > 0)
            ms->push_back((g_clock.nsecsElapsed() - sent) / 1e6);
    }
};

struct Devices final : MediaDevices
{
    std::vector<double> latencies;
    std::unique_ptr<AudioCapture> openMicrophone() override
    {
        return std::make_unique<StampedSource>();
    }
    std::unique_ptr<AudioPlayback> openSpeaker() override
    {
        return std::make_unique<LatencySink>(&latencies);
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    g_clock.start();
    StandIn standIn(1);
    if (!standIn.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(standIn.error()));
        return 1;
    }
    Devices da, db;
    LoopbackRoomClient ca(&da), cb(&db);
    auto a = ca.createRoom(callRoomOptions(std::nullopt));
    auto b = cb.createRoom(callRoomOptions(std::nullopt));
    const QString url = standIn.baseUrl(0).toString() + QStringLiteral("/livekit/");
    bool done = false;
    auto connectBoth = [&]() -> QCoro::Task<> {
        co_await a->connectRoom(url, joinToken(standIn, QStringLiteral("u1"), QStringLiteral("r")),
                                ConnectOptions{});
        co_await b->connectRoom(url, joinToken(standIn, QStringLiteral("u2"), QStringLiteral("r")),
                                ConnectOptions{});
        co_await a->localParticipant()->setMicrophoneEnabled(true);
        co_await b->localParticipant()->setMicrophoneEnabled(true);
        done = true;
    };
    connectBoth();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    wait(500);
    db.latencies.clear();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    wait(10000);
    const double cpu = cpuSeconds() - cpu0;
    const double seconds = wall.elapsed() / 1000.0;
    std::vector<double> l = db.latencies;
    std::sort(l.begin(), l.end());
    if (l.empty()) {
        std::fprintf(stderr, "no frames arrived\n");
        return 1;
    }
    std::printf("frames %zu, latency median %.2f ms, p99 %.2f ms, max %.2f ms\n", l.size(),
                l[l.size() / 2], l[std::min(l.size() - 1, l.size() * 99 / 100)], l.back());
    std::printf("client CPU (both participants, one process): %.1f %% of one core over %.1f s\n",
                100.0 * cpu / seconds, seconds);
    return 0;
}
