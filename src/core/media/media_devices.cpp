#include "media_devices.h"

#include "core/media/media_room.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

namespace orvel {

namespace {

QAudioFormat callFormat()
{
    QAudioFormat f;
    f.setSampleRate(kCallSampleRate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

// Reads the device's buffer into whole 20 ms frames.
class QtAudioCapture final : public AudioCapture
{
public:
    explicit QtAudioCapture(const QAudioDevice &device) : m_device(device) {}
    void start() override
    {
        if (!m_device.isFormatSupported(callFormat()))
            throw MediaError(QStringLiteral("the microphone does not offer 16 kHz mono PCM"));
        m_source = std::make_unique<QAudioSource>(m_device, callFormat());
        m_io = m_source->start();
        if (!m_io)
            throw MediaError(QStringLiteral("the microphone did not start"));
        QObject::connect(m_io, &QIODevice::readyRead, this, [this] {
            m_pending += m_io->readAll();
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
        m_pending.clear();
    }

private:
    QAudioDevice m_device;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_io = nullptr;
    QByteArray m_pending;
};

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

std::unique_ptr<AudioCapture> QtMediaDevices::openMicrophone()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return nullptr;
    return std::make_unique<QtAudioCapture>(device);
}

std::unique_ptr<AudioPlayback> QtMediaDevices::openSpeaker()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(callFormat()))
        return nullptr;
    return std::make_unique<QtAudioPlayback>(device);
}

} // namespace orvel
