#pragma once

#include "core/audio/pcm_audio.h"
#include "core/utils/clock.h"

#include <QFile>
#include <QList>
#include <QPointer>
#include <functional>

namespace orvel::test {

// Plays nothing: "finishes" after the file's audio length on the given clock. Records each
// file's bytes as it was when play() was called.
class FakePcmPlayer final : public PcmPlayer
{
public:
    explicit FakePcmPlayer(Clock &clock) : m_clock(clock) {}

    QList<QByteArray> played; // WAV bytes, in play order
    QString failNext;         // non-empty: the next play() fails with this text
    int stops = 0;

    void play(const QString &wavPath) override
    {
        QFile file(wavPath);
        const QByteArray wav = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (!failNext.isEmpty()) {
            emit failed(std::exchange(failNext, QString()));
            return;
        }
        played.append(wav);
        m_playing = true;
        const int generation = ++m_generation;
        const qint64 bytes = std::max<qint64>(0, wav.size() - 44);
        const qint64 ms = bytes * 1000 / (kVoicePcmSampleRate * 2);
        QPointer<FakePcmPlayer> self(this);
        emit started();
        m_clock.schedule(std::max<qint64>(1, ms), [self, generation] {
            if (self && self->m_playing && self->m_generation == generation) {
                self->m_playing = false;
                emit self->finished();
            }
        });
    }
    void stop() override
    {
        ++stops;
        m_playing = false;
        ++m_generation;
    }
    bool isPlaying() const override { return m_playing; }

private:
    Clock &m_clock;
    bool m_playing = false;
    int m_generation = 0;
};

// A microphone that delivers what the test pushes while it runs.
class FakePcmCapture final : public PcmCapture
{
public:
    QString failStart; // non-empty: start() throws this text
    int starts = 0;
    int stopsCount = 0;
    PcmFormat format; // of the last start

    using PcmCapture::start;
    void start(PcmFormat wanted) override
    {
        format = wanted;
        if (!failStart.isEmpty())
            throw std::runtime_error(failStart.toStdString());
        ++starts;
        m_running = true;
    }
    void stop() override
    {
        ++stopsCount;
        m_running = false;
    }
    bool isRunning() const override { return m_running; }
    // A chunk from the device; dropped when the capture is not running.
    void push(const QByteArray &pcm)
    {
        if (m_running)
            emit chunk(pcm);
    }

private:
    bool m_running = false;
};

// Hands out one fake capture and one fake player, kept reachable for the test. With
// `noInput` no microphone exists.
class FakeVoiceAudioDevices final : public VoiceAudioDevices
{
public:
    explicit FakeVoiceAudioDevices(Clock &clock) : m_clock(clock) {}
    bool noInput = false;
    QPointer<FakePcmCapture> capture;
    QPointer<FakePcmPlayer> player;

    std::unique_ptr<PcmCapture> openCapture() override
    {
        if (noInput)
            return nullptr;
        auto c = std::make_unique<FakePcmCapture>();
        capture = c.get();
        return c;
    }
    bool hasInput() const override { return !noInput; }
    std::unique_ptr<PcmPlayer> openPlayer() override
    {
        auto p = std::make_unique<FakePcmPlayer>(m_clock);
        player = p.get();
        return p;
    }

private:
    Clock &m_clock;
};

} // namespace orvel::test
