#pragma once

#include "core/media/media_devices.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QUrl>

namespace orvel::test {

class StandIn;

// A microphone that plays a sine tone in 20 ms frames.
class ToneSource final : public AudioCapture
{
public:
    explicit ToneSource(double hz);
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }

private:
    double m_hz;
    qint64 m_phase = 0;
    QTimer m_timer;
};

// A loudspeaker that keeps what it was given.
class PcmRecorder final : public AudioPlayback
{
public:
    explicit PcmRecorder(QByteArray *out) : m_out(out) {}
    void play(const QByteArray &pcm) override { m_out->append(pcm); }

private:
    QByteArray *m_out;
};

// A camera showing a moving colour ramp of the given size, about 10 frames a second; `blue`
// tells cameras apart.
class PatternCamera final : public VideoCapture
{
public:
    explicit PatternCamera(QSize size = QSize(1280, 720), int blue = 160);
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    // The frame `n` would show.
    QImage pattern(int n) const;

private:
    QSize m_size;
    int m_blue;
    int m_frame = 0;
    QTimer m_timer;
};

// A shared screen: a light desktop with a window of text lines and a bar sweeping across,
// 640 x 360, about 10 frames a second.
class PatternScreen final : public VideoCapture
{
public:
    PatternScreen();
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    QImage pattern(int n) const;

private:
    int m_frame = 0;
    QTimer m_timer;
};

// The power of `hz` in 16 kHz PCM16 relative to its total power (Goertzel): near 1 for a pure
// tone of that pitch, near 0 when it is absent.
double toneShare(const QByteArray &pcm, double hz);

// A hub token for `room` from the service at `base` for the bearer's user (waits for the
// answer); empty when it failed.
QString requestHubToken(const QUrl &base, const QString &bearer, const QString &room);
// The same for a user of the stand-in's first instance.
QString joinToken(StandIn &standIn, const QString &userId, const QString &room);

} // namespace orvel::test
