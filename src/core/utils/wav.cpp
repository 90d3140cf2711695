/*
 * Builds the header field by field, numbers low byte first, then appends the samples unchanged.
 */
#include "wav.h"

#include <QtEndian>

namespace orvel {

namespace {
void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
} // namespace

QByteArray makeWav(const QByteArray &pcm, int sampleRate)
{
    constexpr quint16 channels = 1;
    constexpr quint16 bitsPerSample = 16;
    constexpr quint16 blockAlign = channels * bitsPerSample / 8;
    QByteArray out;
    out.reserve(44 + pcm.size());
    out.append("RIFF", 4);
    // Counts what follows this field: 44 header bytes less the first 8 is 36, plus the samples.
    put32(out, quint32(pcm.size()) + 36);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    // Length of the fields up to "data": 2 + 2 + 4 + 4 + 2 + 2 = 16.
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, channels);
    put32(out, quint32(sampleRate));
    // Bytes per second: 16000 Hz gives 16000 * 2 = 32000.
    put32(out, quint32(sampleRate) * blockAlign);
    put16(out, blockAlign);
    put16(out, bitsPerSample);
    out.append("data", 4);
    put32(out, quint32(pcm.size()));
    out.append(pcm);
    return out;
}

} // namespace orvel
