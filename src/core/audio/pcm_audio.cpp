#include "core/audio/pcm_audio.h"

#include <QtEndian>
#include <cmath>

namespace orvel {

QByteArray amplifyPcm16(const QByteArray &pcm)
{
    QByteArray out = pcm;
    out.detach();
    char *data = out.data();
    const qsizetype pairs = out.size() / 2;
    for (qsizetype i = 0; i < pairs; ++i) {
        const qint16 s = qFromLittleEndian<qint16>(data + 2 * i);
        // std::round rounds halves away from zero.
        const double scaled = std::round(double(s) * 1.8);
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

} // namespace orvel
