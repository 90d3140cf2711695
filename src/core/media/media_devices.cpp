/*
 * Connects the call's abstract microphone, speaker and camera to QtMultimedia and converts between
 * the devices' formats and the call's. QtMediaDevices picks a device and returns a wrapper for it,
 * or null when there is none to use; a capture then has to be started, while playback starts in
 * its constructor. Microphone bytes pass through a CallPcmConverter when one is needed, collect in
 * a pending buffer and leave as fixed-size frames. Camera pictures are thinned out by time, then
 * scaled and encoded by cameraJpeg() before they are emitted.
 */
#include "media_devices.h"

#include "core/media/media_room.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QBuffer>
#include <QCamera>
#include <QCameraDevice>
#include <QElapsedTimer>
#include <QIODevice>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace orvel {

namespace {

// Shared by capture and playback, so both ends agree on one format. Capture can convert to it;
// playback cannot, so openSpeaker() checks the device against it first.
QAudioFormat callFormat()
{
    QAudioFormat f;
    f.setSampleRate(kCallSampleRate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

// Reads the device's buffer into whole 20 ms frames, converting when the device does not offer
// the call's format itself.
class QtAudioCapture final : public AudioCapture
{
public:
    explicit QtAudioCapture(const QAudioDevice &device) : m_device(device) {}
    void start() override
    {
        // The call's own format is tried first. m_converter stays empty then, and the handler
        // below passes the bytes through unchanged.
        QAudioFormat format = callFormat();
        if (!m_device.isFormatSupported(format)) {
            format = m_device.preferredFormat();
            if (!format.isValid() || format.sampleFormat() == QAudioFormat::Unknown)
                throw MediaError(QStringLiteral("the microphone offers no usable format"),
                                 MediaError::Kind::DeviceFailed);
            // Built anew at each such start, so no resampling position or half frame from an
            // earlier run gets in.
            m_converter.emplace(format);
        }
        m_source = std::make_unique<QAudioSource>(m_device, format);
        // Without an argument, start() returns a device that the source owns: m_io must not be
        // deleted and is of no use once m_source is gone.
        m_io = m_source->start();
        if (!m_io)
            throw MediaError(QStringLiteral("the microphone did not start"), MediaError::Kind::DeviceFailed);
        QObject::connect(m_io, &QIODevice::readyRead, this, [this] {
            const QByteArray read = m_io->readAll();
            m_pending += m_converter ? m_converter->convert(read) : read;
            // One read can complete several frames or none. With 1500 bytes pending, two frames of
            // 640 go out and 220 bytes wait for the next read.
            while (m_pending.size() >= kCallFrameBytes) {
                emit frame(m_pending.left(kCallFrameBytes));
                m_pending.remove(0, kCallFrameBytes);
            }
        });
    }
    void stop() override
    {
        if (m_source)
            m_source->stop();
        m_source.reset();
        m_io = nullptr;
        // A leftover part of a frame is dropped, otherwise the next start would open with old
        // sound.
        m_pending.clear();
        m_converter.reset();
    }

private:
    QAudioDevice m_device;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_io = nullptr;
    QByteArray m_pending;
    std::optional<CallPcmConverter> m_converter;
};

// The camera's frames, at most one per 100 ms, as JPEG.
class QtCameraCapture final : public VideoCapture
{
public:
    explicit QtCameraCapture(const QCameraDevice &device) : m_camera(device)
    {
        m_session.setCamera(&m_camera);
        m_session.setVideoSink(&m_sink);
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, this,
                         [this](const QVideoFrame &f) {
                             if (!m_camera.isActive() || !f.isValid())
                                 return;
                             // Checked before toImage(), so a skipped frame costs no conversion.
                             // With frames 33 ms apart and one sent at 0, those at 33, 66 and 99
                             // are dropped and the one at 132 goes out.
                             if (m_sent.isValid() && m_sent.elapsed() < kCameraFrameIntervalMs)
                                 return;
                             const QImage image = f.toImage();
                             if (image.isNull())
                                 return;
                             // Restarted after the conversion succeeded: a frame that gives no
                             // image does not use up the interval.
                             m_sent.start();
                             emit frame(cameraJpeg(image));
                         });
    }
    void start() override
    {
        // An invalid timer lets the first picture after a start through without waiting.
        m_sent.invalidate();
        m_camera.start();
        if (m_camera.error() != QCamera::NoError)
            throw MediaError(QStringLiteral("the camera did not start: ") + m_camera.errorString(),
                             MediaError::Kind::DeviceFailed);
    }
    void stop() override { m_camera.stop(); }

private:
    QCamera m_camera;
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    QElapsedTimer m_sent;
};

// Opens its sink on construction, so there is no separate start. If the sink gives no device to
// write to, m_io is null and play() drops the sound without an error.
class QtAudioPlayback final : public AudioPlayback
{
public:
    explicit QtAudioPlayback(const QAudioDevice &device)
        : m_sink(std::make_unique<QAudioSink>(device, callFormat()))
    {
        m_io = m_sink->start();
    }
    void play(const QByteArray &pcm) override
    {
        if (m_io)
            m_io->write(pcm);
    }

private:
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_io = nullptr;
};

} // namespace

// Scales when either side is over its limit and keeps the proportions: 1280 x 720 becomes 640 x
// 360, and an upright 480 x 640 becomes 270 x 360.
QByteArray cameraJpeg(const QImage &image)
{
    QImage scaled = image;
    if (image.width() > kCameraMaxWidth || image.height() > kCameraMaxHeight)
        scaled = image.scaled(kCameraMaxWidth, kCameraMaxHeight, Qt::KeepAspectRatio,
                              Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    scaled.save(&buffer, "JPEG", 70);
    return out;
}

QVideoFrame videoFrameOf(const QImage &image)
{
    // On a little-endian machine ARGB32 lies in memory as B, G, R, A, which is the frame's pixel
    // format, so rows can be copied as they are.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QVideoFrame frame(QVideoFrameFormat(argb.size(), QVideoFrameFormat::Format_BGRA8888));
    // A frame that cannot be mapped is answered with an invalid QVideoFrame.
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // Copied row by row because the frame may pad its lines beyond width * 4 bytes; one copy of
    // the whole block would then slant the picture.
    for (int y = 0; y < argb.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), argb.constScanLine(y),
                    size_t(argb.width()) * 4);
    frame.unmap();
    return frame;
}

// m_step is how many input frames one output sample advances: 3 for 48000 Hz, 0.5 for 8000 Hz. The
// lower bounds of 1 prevent a division by zero in convert() and a step of zero, with which its
// loop would not end.
CallPcmConverter::CallPcmConverter(const QAudioFormat &input)
    : m_input(input), m_frameBytes(std::max(1, input.bytesPerFrame())),
      m_step(double(std::max(1, input.sampleRate())) / kCallSampleRate)
{
}

// Needs one whole input frame at the pointer. Each integer format is divided by its own half
// range, so its lowest value becomes -1; stereo Int16 samples 16384 and 0 give (0.5 + 0) / 2 =
// 0.25. An unknown format adds nothing and reads as silence.
double CallPcmConverter::sampleAt(const char *frame) const
{
    // Channels are averaged: the call is mono.
    const int channels = std::max(1, m_input.channelCount());
    const int bytes = m_input.bytesPerSample();
    double sum = 0;
    for (int c = 0; c < channels; ++c) {
        const char *p = frame + c * bytes;
        switch (m_input.sampleFormat()) {
        case QAudioFormat::UInt8:
            sum += (quint8(*p) - 128) / 128.0;
            break;
        case QAudioFormat::Int16: {
            qint16 v;
            // Copied instead of cast, since the position in the byte buffer need not be aligned
            // for the type.
            std::memcpy(&v, p, sizeof v);
            sum += v / 32768.0;
            break;
        }
        case QAudioFormat::Int32: {
            qint32 v;
            std::memcpy(&v, p, sizeof v);
            sum += v / 2147483648.0;
            break;
        }
        case QAudioFormat::Float: {
            float v;
            std::memcpy(&v, p, sizeof v);
            sum += v;
            break;
        }
        default:
            break;
        }
    }
    return sum / channels;
}

QByteArray CallPcmConverter::convert(const QByteArray &bytes)
{
    // Bytes short of a whole frame wait here for the next call: with 4-byte frames, 10 bytes give
    // two frames and leave 2 bytes.
    m_partial += bytes;
    const qsizetype frames = m_partial.size() / m_frameBytes;
    QByteArray out;
    if (frames == 0)
        return out;
    std::vector<double> in(static_cast<size_t>(frames));
    for (qsizetype i = 0; i < frames; ++i)
        in[size_t(i)] = sampleAt(m_partial.constData() + i * m_frameBytes);
    m_partial.remove(0, frames * m_frameBytes);
    out.reserve(qsizetype(double(frames) / m_step + 2) * 2);
    // Linear interpolation between neighbouring input frames; index -1 is the last frame of
    // the previous chunk.
    auto at = [&](qsizetype i) { return i < 0 ? m_previous : in[size_t(i)]; };
    // An output sample needs both neighbours, so the loop stops when the right one is not in this
    // chunk yet. With step 3 and four frames, position 0 gives a sample and position 3 has to
    // wait.
    while (std::floor(m_position) + 1 <= double(frames - 1)) {
        const qsizetype i = qsizetype(std::floor(m_position));
        const double frac = m_position - double(i);
        const double v = at(i) * (1 - frac) + at(i + 1) * frac;
        // Clamped before narrowing: a float input of 1.2 gives 39320, which would not fit 16 bits,
        // and becomes 32767.
        const qint16 s = qint16(std::clamp(std::lround(v * 32767.0), -32768L, 32767L));
        out.append(reinterpret_cast<const char *>(&s), sizeof s);
        m_position += m_step;
    }
    // Makes the position relative to the next chunk. In the case above 3 - 4 = -1, so the next
    // sample starts exactly on m_previous. The loop's end condition keeps it from falling below
    // -1.
    m_position -= double(frames);
    m_previous = in.back();
    return out;
}

// The first camera on the wanted side wins, then the system default, then the first in the list,
// so a machine with a camera whose side is unknown still gets one.
std::unique_ptr<VideoCapture> QtMediaDevices::openCamera(bool front)
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty())
        return nullptr;
    QCameraDevice chosen = QMediaDevices::defaultVideoInput();
    for (const QCameraDevice &c : cameras)
        if (c.position() == (front ? QCameraDevice::FrontFace : QCameraDevice::BackFace)) {
            chosen = c;
            break;
        }
    return std::make_unique<QtCameraCapture>(chosen.isNull() ? cameras.first() : chosen);
}

std::unique_ptr<AudioCapture> QtMediaDevices::openMicrophone()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return nullptr;
    return std::make_unique<QtAudioCapture>(device);
}

AudioOutputChoice &AudioOutputChoice::instance()
{
    static AudioOutputChoice choice;
    return choice;
}

void AudioOutputChoice::setDeviceId(const QByteArray &id)
{
    if (id == m_deviceId)
        return;
    // Stored before the signal, so a slot that reads deviceId() sees the new choice. Setting the
    // same id again emits nothing.
    m_deviceId = id;
    emit changed();
}

std::unique_ptr<AudioPlayback> QtMediaDevices::openSpeaker()
{
    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    // A chosen device that is no longer listed leaves the system default in place.
    const QByteArray chosen = AudioOutputChoice::instance().deviceId();
    if (!chosen.isEmpty())
        for (const QAudioDevice &d : QMediaDevices::audioOutputs())
            if (d.id() == chosen)
                device = d;
    // Playback has no converter, so a device that does not take the call's format counts as no
    // speaker.
    if (device.isNull() || !device.isFormatSupported(callFormat()))
        return nullptr;
    return std::make_unique<QtAudioPlayback>(device);
}

} // namespace orvel
