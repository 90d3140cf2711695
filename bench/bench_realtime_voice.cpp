// The answer path of a voice session: an audio delta arriving, and "response.audio.done" up to
// the PCM handed to the player (gain, WAV, the file), for 10 s and 60 s answers.

#include "core/audio/pcm_audio.h"
#include "core/realtime_voice/realtime_voice_client.h"
#include "features/assistant/presentation/assistant_screen_state.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace orvel;

namespace {

// Drives a real AssistantScreenState with fake devices and a fake connection, so neither the
// network nor the sound hardware enters the figures. Session wires the fakes in and connects; each
// benchmark then passes prebuilt JSON frames straight to the connection through receiveFrame and,
// after a done frame, makes the fake player report its end. No benchmark turns the event loop once
// its Session is built, so work left queued there would not be measured.
class NullConnection final : public RealtimeVoiceConnection
{
public:
    QCoro::Task<> open(QUrl) override
    {
        m_open = true;
        co_return;
    }
    QCoro::Task<> close() override
    {
        m_open = false;
        co_return;
    }
    bool isOpen() const override { return m_open; }

protected:
    // Outgoing text is dropped but reported as sent, so the session's sends succeed without a
    // socket.
    bool sendText(const QString &) override { return true; }

private:
    bool m_open = false;
};

class CountingPlayer final : public PcmPlayer
{
public:
    int plays = 0;
    // Only the start is signalled here; the benchmark has to call finish() after each answer.
    void play(const QString &) override
    {
        ++plays;
        emit started();
    }
    void stop() override {}
    bool isPlaying() const override { return false; }
    // The answer ends at once, so the next one plays straight away.
    void finish() { emit finished(); }
};

class SilentCapture final : public PcmCapture
{
public:
    void start(PcmFormat) override {}
    void stop() override {}
    bool isRunning() const override { return true; }
};

class Devices final : public VoiceAudioDevices
{
public:
    // Borrowed pointer to the player opened last, which the returned unique_ptr owns. It is null
    // until openPlayer has run and dangles once that owner lets the player go.
    CountingPlayer *player = nullptr;
    std::unique_ptr<PcmCapture> openCapture() override { return std::make_unique<SilentCapture>(); }
    std::unique_ptr<PcmPlayer> openPlayer() override
    {
        auto p = std::make_unique<CountingPlayer>();
        player = p.get();
        return p;
    }
};

// `seconds` of tone in `count` delta frames.
QList<QByteArray> deltaFrames(int seconds, int count)
{
    QByteArray pcm(seconds * kVoicePcmSampleRate * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    // The amplitude of 8000 stays well inside the 16-bit limit of 32767, and one period is 2π /
    // 0.115, about 55 samples.
    for (int i = 0; i < pcm.size() / 2; ++i)
        s[i] = qint16(8000 * std::sin(i * 0.115));
    QList<QByteArray> frames;
    // Integer division makes all frames equally long and drops any remainder. 10 s in 50 frames
    // and 60 s in 300 frames both give 200 ms of sound per frame. An odd result would split a
    // 16-bit sample between two frames.
    const qsizetype per = pcm.size() / count;
    for (int i = 0; i < count; ++i)
        frames << QByteArray(R"({"type":"response.audio.delta","delta":")")
                      + pcm.mid(i * per, per).toBase64() + QByteArray("\"}");
    return frames;
}

struct Session
{
    // The member order matters: state is destroyed first, while the devices it points to and the
    // directory it was given still exist.
    QTemporaryDir dir;
    Devices devices;
    std::unique_ptr<AssistantScreenState> state;
    Session()
    {
        AssistantScreenDeps d;
        d.accessToken = [] { return std::optional<QString>("t"); };
        d.proxyBase = QUrl("http://127.0.0.1:1");
        d.makeConnection = [] { return std::make_unique<NullConnection>(); };
        d.audioDevices = &devices;
        d.tempDir = dir.path();
        state = std::make_unique<AssistantScreenState>(std::move(d));
        // The fake connection opens without suspending; the pass over the event queue lets steps
        // already posted run before the first frame.
        auto task = state->connectSession();
        QCoreApplication::processEvents();
    }
    RealtimeVoiceConnection &connection() { return *state->connection(); }
};

long peakRssKb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

void BM_AnswerDoneToPlayer(benchmark::State &state)
{
    Session s;
    const auto frames = deltaFrames(10, 50);
    const QByteArray done(R"({"type":"response.audio.done"})");
    for (auto _ : state) {
        state.PauseTiming();
        // The 50 deltas are received with the clock stopped, so only the done frame is timed.
        for (const auto &f : frames)
            s.connection().receiveFrame(f);
        state.ResumeTiming();
        s.connection().receiveFrame(done);
        state.PauseTiming();
        s.devices.player->finish();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnswerDoneToPlayer)->Unit(benchmark::kMillisecond);

void BM_OneDelta(benchmark::State &state)
{
    Session s;
    const auto frames = deltaFrames(10, 50);
    int i = 0;
    for (auto _ : state) {
        s.connection().receiveFrame(frames[i]);
        if (++i == frames.size()) {
            i = 0;
            state.PauseTiming();
            // Emptied after every 50 deltas, so the answer never holds more than 10 s of sound
            // however many iterations run.
            s.connection().answer().clear();
            state.ResumeTiming();
        }
    }
    // Counts the whole JSON frame with its base64 text, which is a third larger than the PCM
    // inside.
    state.SetBytesProcessed(state.iterations() * frames[0].size());
}
BENCHMARK(BM_OneDelta)->Unit(benchmark::kMicrosecond);

// The growth of the peak resident size over one 60 s answer received and handed to the
// player (run it first in a fresh process: the peak only grows).
void BM_Answer60sPeak(benchmark::State &state)
{
    Session s;
    auto frames = deltaFrames(60, 300);
    const QByteArray done(R"({"type":"response.audio.done"})");
    // Read after the frames are built, so the growth counts only what rises above the peak that
    // building them left behind.
    const long before = peakRssKb();
    for (auto _ : state) {
        for (const auto &f : frames)
            s.connection().receiveFrame(f);
        s.connection().receiveFrame(done);
        s.devices.player->finish();
    }
    state.counters["peak_growth_kib"] = double(peakRssKb() - before);
}
BENCHMARK(BM_Answer60sPeak)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
