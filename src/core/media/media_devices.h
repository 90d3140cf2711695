#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

namespace orvel {

// Calls carry 16 kHz mono 16-bit PCM in 20 ms frames (640 bytes).
inline constexpr int kCallSampleRate = 16000;
inline constexpr int kCallFrameMs = 20;
inline constexpr int kCallFrameBytes = kCallSampleRate * kCallFrameMs / 1000 * 2;

// A microphone: emits one frame per 20 ms while started.
class AudioCapture : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Throws MediaError when the device cannot start.
    virtual void start() = 0;
    virtual void stop() = 0;
signals:
    void frame(const QByteArray &pcm);
};

// A loudspeaker: takes mixed PCM as it comes.
class AudioPlayback
{
public:
    virtual ~AudioPlayback() = default;
    virtual void play(const QByteArray &pcm) = 0;
};

// Where the call's devices come from; none when the machine has no such device.
class MediaDevices
{
public:
    virtual ~MediaDevices() = default;
    virtual std::unique_ptr<AudioCapture> openMicrophone() = 0;
    virtual std::unique_ptr<AudioPlayback> openSpeaker() = 0;
};

// The machine's own devices through QtMultimedia.
class QtMediaDevices final : public MediaDevices
{
public:
    std::unique_ptr<AudioCapture> openMicrophone() override;
    std::unique_ptr<AudioPlayback> openSpeaker() override;
};

} // namespace orvel
