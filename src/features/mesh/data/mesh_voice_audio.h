#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QAudioSink;
class QAudioSource;
class QIODevice;

namespace orvel {
class Clock;
class ClockTimer;
}

namespace orvel::opus {
class OpusDecoder;
class OpusEncoder;
}

namespace orvel::mesh {

using Samples = QList<std::int16_t>;

inline constexpr int kVoiceSampleRate = 16000;
inline constexpr int kVoiceFrameSamples = 320;
inline constexpr int kVoiceFrameBytes = kVoiceFrameSamples * 2;

// A captured event's bytes as 16-bit samples in machine order; an odd last byte is ignored.
Samples samplesFromBytes(const QByteArray &bytes);
QByteArray bytesFromSamples(const Samples &samples);

enum class JitterFrameKind { payload, plc };

struct JitterFrame
{
    JitterFrameKind kind = JitterFrameKind::plc;
    QByteArray bytes;
};

// Received Opus frames by sequence number, played one number per tick from the first frame
// on. Bounded: duplicates and numbers already passed are dropped, at most kMaxFrames are held
// (the oldest go and the cursor moves past them), and a frame more than kMaxFrames ahead of
// the cursor moves the cursor to it (the peer's stream jumped, e.g. after a long loss).
class JitterBuffer
{
public:
    static constexpr int kMaxFrames = 50;

    void push(quint64 sequence, QByteArray payload);
    // Nothing before the first frame arrived; afterwards one frame per call (concealed when
    // the number is missing).
    std::optional<JitterFrame> pull();
    int size() const { return int(m_frames.size()); }
    std::optional<quint64> cursor() const { return m_cursor; }

private:
    void dropBelowCursor();

    std::map<quint64, QByteArray> m_frames;
    std::optional<quint64> m_cursor;
};

// The microphone: 16 kHz mono 16-bit samples, one event of bytes per captured piece.
class AudioCapture : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<> stop() = 0;
signals:
    void frames(const QByteArray &bytes);
};

// The speaker: 16 kHz mono 16-bit samples pushed as bytes.
class AudioPlayback : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> push(QByteArray bytes) = 0;
};

// The default microphone through QtMultimedia, handing out 640-byte (20 ms) events.
class QtAudioCapture final : public AudioCapture
{
    Q_OBJECT
public:
    explicit QtAudioCapture(QObject *parent = nullptr);
    ~QtAudioCapture() override;
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;

private:
    void readAvailable();

    QAudioSource *m_source = nullptr;
    QPointer<QIODevice> m_device;
    QByteArray m_pending;
};

// The default speaker through QtMultimedia.
class QtAudioPlayback final : public AudioPlayback
{
    Q_OBJECT
public:
    explicit QtAudioPlayback(QObject *parent = nullptr);
    ~QtAudioPlayback() override;
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> push(QByteArray bytes) override;

private:
    QAudioSink *m_sink = nullptr;
    QPointer<QIODevice> m_device;
};

// What the call service drives: one engine per active call, started once and stopped once.
class MeshVoiceEngine : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<> stop() = 0;
    // A received frame's sequence number and its decrypted Opus payload.
    virtual void receive(quint64 sequence, QByteArray payload) = 0;
    // While muted, captured audio is dropped and nothing is sent.
    virtual void setMuted(bool muted) = 0;
signals:
    // One encoded Opus frame to send.
    void outbound(const QByteArray &opusFrame);
    // `outbound` ends: the engine stopped.
    void outboundClosed();
};

// Microphone → Opus → `outbound`; received frames → jitter buffer → Opus → speaker, every
// 20 ms on the clock.
class MeshVoiceAudioEngine final : public MeshVoiceEngine
{
    Q_OBJECT
public:
    // Creates the codecs: throws when Opus cannot be loaded or refuses to start.
    MeshVoiceAudioEngine(std::unique_ptr<AudioCapture> capture,
                         std::unique_ptr<AudioPlayback> playback, Clock &clock,
                         QObject *parent = nullptr);
    ~MeshVoiceAudioEngine() override;

    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    void receive(quint64 sequence, QByteArray payload) override;
    void setMuted(bool muted) override { m_muted = muted; }

    bool isOutboundClosed() const { return m_outboundClosed; }
    const opus::OpusEncoder &encoder() const { return *m_encoder; }
    const opus::OpusDecoder &decoder() const { return *m_decoder; }
    const JitterBuffer &jitter() const { return m_jitter; }
    // One playback step (the timer's work), for tests and the bench.
    void tick();

private:
    void onCaptured(const QByteArray &bytes);

    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<AudioPlayback> m_playback;
    Clock &m_clock;
    std::unique_ptr<opus::OpusEncoder> m_encoder;
    std::unique_ptr<opus::OpusDecoder> m_decoder;
    JitterBuffer m_jitter;
    ClockTimer *m_timer = nullptr;
    QMetaObject::Connection m_captureConnection;
    bool m_muted = false;
    bool m_outboundClosed = false;
};

// The engine over the machine's default microphone and speaker.
std::unique_ptr<MeshVoiceEngine> defaultMeshVoiceAudioEngine(Clock &clock);

} // namespace orvel::mesh
