#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <memory>

class QImage;
class QVideoFrame;

namespace orvel {

// Calls carry 16 kHz mono 16-bit PCM in 20 ms frames (640 bytes).
inline constexpr int kCallSampleRate = 16000;
inline constexpr int kCallFrameMs = 20;
inline constexpr int kCallFrameBytes = kCallSampleRate * kCallFrameMs / 1000 * 2;

// Camera frames travel as JPEG of at most 640 x 360, about 10 a second.
inline constexpr int kCameraMaxWidth = 640;
inline constexpr int kCameraMaxHeight = 360;
inline constexpr int kCameraFrameIntervalMs = 100;

// One camera picture as it travels: scaled down to fit 640 x 360 (never up), then JPEG.
QByteArray cameraJpeg(const QImage &image);
// A picture as a frame for a QVideoSink.
QVideoFrame videoFrameOf(const QImage &image);

// Turns a microphone's own format (any rate, channel count and sample format) into 16 kHz mono
// PCM16, chunk by chunk: partial sample frames and the resampling position carry over, so
// the output does not depend on how the input was cut.
class CallPcmConverter
{
public:
    explicit CallPcmConverter(const QAudioFormat &input);
    QByteArray convert(const QByteArray &bytes);

private:
    double sampleAt(const char *frame) const;

    QAudioFormat m_input;
    int m_frameBytes;
    double m_step;
    double m_position = 0; // in input frames, relative to the chunk being read; -1 is m_previous
    double m_previous = 0;
    QByteArray m_partial;
};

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

// A camera: emits JPEG pictures (see cameraJpeg) while started.
class VideoCapture : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Throws MediaError when the device cannot start.
    virtual void start() = 0;
    virtual void stop() = 0;
signals:
    void frame(const QByteArray &jpeg);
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
    // The camera facing the user when `front`, else any; none by default.
    virtual std::unique_ptr<VideoCapture> openCamera(bool /*front*/) { return nullptr; }
    // The screen to share, as pictures like a camera's; none by default.
    virtual std::unique_ptr<VideoCapture> openScreen() { return nullptr; }
};

// The output device call playback goes to; empty means the system default. Rooms reopen
// their playback when it changes.
class AudioOutputChoice : public QObject
{
    Q_OBJECT
public:
    static AudioOutputChoice &instance();
    QByteArray deviceId() const { return m_deviceId; }
    void setDeviceId(const QByteArray &id);

signals:
    void changed();

private:
    QByteArray m_deviceId;
};

// The machine's own devices through QtMultimedia.
class QtMediaDevices final : public MediaDevices
{
public:
    std::unique_ptr<AudioCapture> openMicrophone() override;
    std::unique_ptr<AudioPlayback> openSpeaker() override;
    std::unique_ptr<VideoCapture> openCamera(bool front) override;
};

} // namespace orvel
