// One 20 ms voice frame of a mesh call, both ways: the send path (320 samples → Opus → sealed
// voice datagram) and the receive path (datagram → opened → jitter buffer → Opus decode).
#include "core/opus/opus_codec.h"
#include "features/mesh/data/mesh_voice_audio.h"
#include "features/mesh/data/protocol/voice_datagram.h"

#include <benchmark/benchmark.h>
#include <cmath>

using namespace orvel;
using namespace orvel::mesh;

namespace {

// Times the two halves of a voice frame's trip separately, on one synthetic tone. The send loop
// encodes, seals and serialises the same PCM on every pass; the receive loop prepares a datagram
// with the clock stopped, then times parsing, opening, jitter buffering and Opus decoding. The
// sequence number goes both into the cipher call and into the frame, so the receiver opens the
// payload with the number it has just read.
Samples speechLike()
{
    Samples out(kVoiceFrameSamples);
    // The two sines add up to at most 6000 + 2000 = 8000, well inside the 16-bit range, so the
    // cast cannot overflow.
    for (int i = 0; i < out.size(); ++i)
        out[i] = std::int16_t(6000 * std::sin(2 * M_PI * 220.0 * i / kVoiceSampleRate)
                              + 2000 * std::sin(2 * M_PI * 1250.0 * i / kVoiceSampleRate));
    return out;
}

const QByteArray kSecret(32, 'h');

void BM_SendFrame(benchmark::State &state)
{
    opus::OpusEncoder encoder;
    const auto outbound = MeshDatagramCipher::derive(CipherDirection::aToB, kSecret);
    const Samples pcm = speechLike();
    quint64 sequence = 0;
    for (auto _ : state) {
        ++sequence;
        const QByteArray opusFrame = encoder.encode(pcm);
        const MeshVoiceFrame frame{MeshVoiceFrameType::audio, 0x2a, sequence,
                                   outbound.encrypt(opusFrame, sequence)};
        benchmark::DoNotOptimize(frame.encode());
    }
}
BENCHMARK(BM_SendFrame)->Unit(benchmark::kMicrosecond);

void BM_ReceiveFrame(benchmark::State &state)
{
    opus::OpusEncoder encoder;
    opus::OpusDecoder decoder;
    const auto outbound = MeshDatagramCipher::derive(CipherDirection::aToB, kSecret);
    // Same direction as the sender's, not the opposite one: this end opens what the aToB side
    // sealed.
    const auto inbound = MeshDatagramCipher::derive(CipherDirection::aToB, kSecret);
    const QByteArray opusFrame = encoder.encode(speechLike());
    JitterBuffer jitter;
    quint64 sequence = 0;
    for (auto _ : state) {
        // Sealing is the sender's cost and stays off the clock. It still happens on each pass,
        // because the jitter buffer is given a new sequence number every time.
        state.PauseTiming();
        ++sequence;
        const QByteArray datagram =
            MeshVoiceFrame{MeshVoiceFrameType::audio, 0x2a, sequence,
                           outbound.encrypt(opusFrame, sequence)}
                .encode();
        state.ResumeTiming();
        const MeshVoiceFrame frame = MeshVoiceFrame::decode(datagram);
        jitter.push(frame.sequence, inbound.decrypt(frame.payload, frame.sequence));
        const std::optional<JitterFrame> next = jitter.pull();
        benchmark::DoNotOptimize(decoder.decode(next->bytes, kVoiceFrameSamples));
    }
}
BENCHMARK(BM_ReceiveFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
