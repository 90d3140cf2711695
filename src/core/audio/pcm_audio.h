#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace orvel {

// Voice sessions carry 16-bit little-endian mono PCM at 24 kHz both ways.
inline constexpr int kVoicePcmSampleRate = 24000;

// What a capture delivers: 16-bit little-endian signed PCM at this rate and channel count.
struct PcmFormat
{
    int sampleRate = kVoicePcmSampleRate;
    int channels = 1;
    bool operator==(const PcmFormat &) const = default;
};

// Every 16-bit little-endian sample times 1.8, rounded half away from zero and clamped; a last
// odd byte is kept as it is. The input is not changed.
QByteArray amplifyPcm16(const QByteArray &pcm);
// A 44-byte WAV header (PCM, one channel, 16 bits, `sampleRate`) followed by `pcm`.
QByteArray makeWav(const QByteArray &pcm, int sampleRate = kVoicePcmSampleRate);

// Interleaved 16-bit samples of `from` turned into `to`: channels averaged or repeated, the
// rate changed by linear interpolation. `from` may also hold 32-bit float or unsigned 8-bit
// samples (`fromBytesPerSample` 4 or 1), as devices deliver in their preferred format.
QByteArray convertPcm(const QByteArray &data, int fromRate, int fromChannels,
                      int fromBytesPerSample, PcmFormat to);

// Plays one WAV file at a time. play() returns at once; started() or failed() follows, and
// finished() when the whole file has been heard. stop() ends playback silently.
class PcmPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void play(const QString &wavPath) = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
signals:
    void started();
    void finished();
    void failed(const QString &error);
};

// A microphone delivering 16-bit PCM in the asked format, in the chunks the device hands out
// (about 100 ms each).
class PcmCapture : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Throws std::runtime_error with a readable text when no device can record.
    virtual void start(PcmFormat format) = 0;
    // The voice sessions' format: 24 kHz mono.
    void start() { start(PcmFormat{}); }
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
signals:
    void chunk(const QByteArray &pcm);
};

// Where the voice sessions' microphone and player come from.
class VoiceAudioDevices
{
public:
    virtual ~VoiceAudioDevices() = default;
    virtual std::unique_ptr<PcmCapture> openCapture() = 0;
    virtual std::unique_ptr<PcmPlayer> openPlayer() = 0;
    // Whether the machine has a microphone now (a capture may still fail to start).
    virtual bool hasInput() const { return true; }
};

// The machine's own default input and output through QtMultimedia.
class QtVoiceAudioDevices final : public VoiceAudioDevices
{
public:
    std::unique_ptr<PcmCapture> openCapture() override;
    std::unique_ptr<PcmPlayer> openPlayer() override;
    bool hasInput() const override;
};

} // namespace orvel
