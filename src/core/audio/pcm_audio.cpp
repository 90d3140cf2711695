/*
 * Works on raw PCM buffers in memory: gain, WAV framing and change of format. The functions share
 * no state and return new buffers. In convertPcm one helper brings each input sample type to the
 * 16-bit scale and another picks or mixes channels, so the interpolation loop works on doubles and
 * rounds once, at the end.
 */
#include "core/audio/pcm_audio.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel {

QByteArray amplifyPcm16(const QByteArray &pcm)
{
    QByteArray out = pcm;
    // The copy shares its bytes with the input until here; writing through the pointer below must
    // not reach the caller's buffer.
    out.detach();
    char *data = out.data();
    const qsizetype pairs = out.size() / 2;
    for (qsizetype i = 0; i < pairs; ++i) {
        const qint16 s = qFromLittleEndian<qint16>(data + 2 * i);
        // std::round rounds halves away from zero.
        const double scaled = std::round(double(s) * 1.8);
        // Clamped before narrowing: 20000 × 1.8 = 36000 becomes 32767 rather than wrapping to a
        // negative sample.
        const qint16 v = qint16(std::clamp(scaled, -32768.0, 32767.0));
        qToLittleEndian<qint16>(v, data + 2 * i);
    }
    return out;
}

QByteArray makeWav(const QByteArray &pcm, int sampleRate)
{
    QByteArray wav(44, '\0');
    char *h = wav.data();
    const auto u32 = [](char *at, quint32 v) { qToLittleEndian<quint32>(v, at); };
    const auto u16 = [](char *at, quint16 v) { qToLittleEndian<quint16>(v, at); };
    memcpy(h, "RIFF", 4);
    // This size counts what follows its own field: 44 - 8 = 36 header bytes, then the samples.
    u32(h + 4, quint32(36 + pcm.size()));
    memcpy(h + 8, "WAVE", 4);
    memcpy(h + 12, "fmt ", 4);
    u32(h + 16, 16);
    u16(h + 20, 1);
    u16(h + 22, 1);
    u32(h + 24, quint32(sampleRate));
    u32(h + 28, quint32(sampleRate * 2));
    u16(h + 32, 2);
    u16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    u32(h + 40, quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

QByteArray convertPcm(const QByteArray &data, int fromRate, int fromChannels,
                      int fromBytesPerSample, PcmFormat to)
{
    if (fromRate <= 0 || fromChannels <= 0 || to.sampleRate <= 0 || to.channels <= 0)
        return {};
    const int frameBytes = fromChannels * fromBytesPerSample;
    const qsizetype frames = data.size() / frameBytes;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const auto sampleAt = [&](qsizetype frame, int channel) -> double {
        const uchar *at = bytes + frame * frameBytes + channel * fromBytesPerSample;
        switch (fromBytesPerSample) {
        case 1:
            // Silence is 128 in unsigned 8-bit: 128 gives 0, 0 gives -32768 and 255 gives 32512.
            return (double(*at) - 128.0) * 256.0;
        case 4: {
            float f;
            // Copied bytewise because a sample's address need not be aligned for a float.
            memcpy(&f, at, 4);
            return double(f) * 32767.0;
        }
        default:
            return double(qFromLittleEndian<qint16>(at));
        }
    };
    // One value per frame and wanted channel: the mix of all input channels, or the input
    // channel itself when the counts match.
    const auto frameValue = [&](qsizetype frame, int channel) -> double {
        if (fromChannels == to.channels)
            return sampleAt(frame, channel);
        double sum = 0;
        for (int c = 0; c < fromChannels; ++c)
            sum += sampleAt(frame, c);
        return sum / fromChannels;
    };
    // 480 frames from 48000 to 24000 Hz give 240. No input frames give none, so the loop never
    // reads.
    const qsizetype outFrames = frames * to.sampleRate / fromRate;
    QByteArray out(outFrames * to.channels * 2, Qt::Uninitialized);
    char *dst = out.data();
    for (qsizetype i = 0; i < outFrames; ++i) {
        const double pos = double(i) * fromRate / to.sampleRate;
        const qsizetype a = qsizetype(pos);
        // The last frame has no successor and is blended with itself. Doubling the rate of 2
        // frames reads positions 0, 0.5, 1 and 1.5; the last uses frame 1 twice.
        const qsizetype b = std::min(a + 1, frames - 1);
        const double t = pos - double(a);
        for (int c = 0; c < to.channels; ++c) {
            const double v = frameValue(a, c) * (1.0 - t) + frameValue(b, c) * t;
            const auto s = qint16(std::clamp(std::lround(v), -32768L, 32767L));
            qToLittleEndian<qint16>(s, dst);
            dst += 2;
        }
    }
    return out;
}

} // namespace orvel
