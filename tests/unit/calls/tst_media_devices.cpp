/*
 * Checks microphone audio conversion and camera picture sizing on generated input, without a real
 * device. Each converter row has toneIn build a tone in the row's format, then sends it through
 * CallPcmConverter twice, once in a single call and once in uneven chunks, with the first result
 * serving as the reference for the second. The picture rows go through cameraJpeg, and only the
 * format and size of the result are compared, not its pixels.
 */
#include "core/media/media_devices.h"
#include "support/media/call_media_helpers.h"
#include "support/test_registry.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTest>
#include <cmath>
#include <cstring>

using namespace orvel;
using namespace orvel::test;

namespace {

// Half a second of a 440 Hz tone at half scale in `format`, the same on every channel.
QByteArray toneIn(const QAudioFormat &format)
{
    const int frames = format.sampleRate() / 2;
    QByteArray out;
    for (int i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * 440 * i / format.sampleRate());
        // The same sample goes out once per channel, interleaved, so averaging the channels keeps
        // the level that the peak check expects.
        for (int c = 0; c < format.channelCount(); ++c) {
            switch (format.sampleFormat()) {
            case QAudioFormat::UInt8:
                // Unsigned 8-bit audio has its silence at 128, so the half-scale tone swings
                // between about 64 and 192.
                out.append(char(quint8(std::lround(128 + v * 127))));
                break;
            case QAudioFormat::Int16: {
                const qint16 s = qint16(std::lround(v * 32767));
                out.append(reinterpret_cast<const char *>(&s), sizeof s);
                break;
            }
            case QAudioFormat::Int32: {
                const qint32 s = qint32(std::lround(v * 2147483647.0));
                out.append(reinterpret_cast<const char *>(&s), sizeof s);
                break;
            }
            default: {
                const float s = float(v);
                out.append(reinterpret_cast<const char *>(&s), sizeof s);
                break;
            }
            }
        }
    }
    return out;
}

int peak(const QByteArray &pcm)
{
    int p = 0;
    // Reads 16-bit samples and stops before an odd last byte; an empty buffer gives 0.
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        qint16 s;
        std::memcpy(&s, pcm.constData() + i, sizeof s);
        p = std::max(p, std::abs(int(s)));
    }
    return p;
}

} // namespace

class TstMediaDevices : public QObject
{
    Q_OBJECT
private slots:
    void converter_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("sampleFormat");
        QTest::newRow("48 kHz stereo int16") << 48000 << 2 << int(QAudioFormat::Int16);
        QTest::newRow("44.1 kHz mono float") << 44100 << 1 << int(QAudioFormat::Float);
        QTest::newRow("8 kHz mono uint8") << 8000 << 1 << int(QAudioFormat::UInt8);
        QTest::newRow("16 kHz stereo int32") << 16000 << 2 << int(QAudioFormat::Int32);
        QTest::newRow("22.05 kHz 6 channels float") << 22050 << 6 << int(QAudioFormat::Float);
    }
    // Any format a microphone offers becomes 16 kHz mono PCM16 with the same tone and level,
    // whatever size the chunks it arrives in (cut inside sample frames too).
    void converter()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, sampleFormat);
        QAudioFormat format;
        format.setSampleRate(rate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::SampleFormat(sampleFormat));
        const QByteArray in = toneIn(format);

        CallPcmConverter whole(format);
        const QByteArray out = whole.convert(in);
        // Half a second at 16 kHz, less at most the one frame still waiting for its neighbour.
        QVERIFY2(std::abs(out.size() / 2 - 8000) <= 2, qPrintable(QString::number(out.size() / 2)));
        QVERIFY(toneShare(out, 440) > 0.95);
        // Half scale is 16384 of 32768 and the tolerance is 16384 / 20 = 819, so a peak from 15566
        // to 17202 passes.
        QVERIFY2(std::abs(peak(out) - 16384) < 16384 / 20, qPrintable(QString::number(peak(out))));

        // A second converter starts with no state from the first, so any part of a frame left at a
        // cut must be carried over between its own calls.
        CallPcmConverter pieces(format);
        QByteArray joined;
        // Chunk sizes run 1, 4, 13, 40 and so on, which puts the first cuts at bytes 1, 5 and 18,
        // all inside a 4-byte stereo int16 frame. The position moves by the old step before the
        // step grows; the other order would skip bytes.
        for (qsizetype at = 0, step = 1; at < in.size(); at += step, step = step * 3 + 1)
            joined += pieces.convert(in.mid(at, step));
        QCOMPARE(joined, out);
    }

    // Camera pictures travel as JPEG scaled down (never up) to fit 640 x 360.
    void cameraJpegSizes_data()
    {
        QTest::addColumn<QSize>("in");
        QTest::addColumn<QSize>("out");
        QTest::newRow("720p") << QSize(1280, 720) << QSize(640, 360);
        QTest::newRow("4:3") << QSize(1024, 768) << QSize(480, 360);
        // The height sets the scale here: 720 * 360 / 1280 = 202.5, and the expected width is 202.
        QTest::newRow("portrait") << QSize(720, 1280) << QSize(202, 360);
        QTest::newRow("small") << QSize(320, 240) << QSize(320, 240);
    }
    void cameraJpegSizes()
    {
        QFETCH(QSize, in);
        QFETCH(QSize, out);
        QByteArray jpeg = cameraJpeg(PatternCamera(in).pattern(0));
        // The buffer points at jpeg without copying it, so jpeg has to stay alive and unchanged
        // while the reader is in use.
        QBuffer buffer(&jpeg);
        QImageReader reader(&buffer);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), out);
    }
};

ORVEL_TEST(TstMediaDevices)
#include "tst_media_devices.moc"
