/*
 * Plays and records PCM through Qt's default audio devices. The player loads a WAV file into
 * memory, lets a QAudioSink pull from a QBuffer, and turns the sink's state changes into started,
 * finished and failed. The capture emits each delivery of a QAudioSource as a chunk, converted
 * first when the device records in another format. In both, the sink or source pointer doubles as
 * the running flag, and starting again first drops the previous session.
 */
#include "core/audio/pcm_audio.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>
#include <QtEndian>
#include <stdexcept>

namespace orvel {

namespace {

QAudioFormat voiceFormat(int sampleRate)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Plays one file after another through the default output.
class QtPcmPlayer final : public PcmPlayer
{
public:
    using PcmPlayer::PcmPlayer;
    // The sink must stop while m_buffer still exists: members are destroyed before QObject deletes
    // its children.
    ~QtPcmPlayer() override { release(); }

    void play(const QString &wavPath) override
    {
        release();
        QFile file(wavPath);
        if (!file.open(QIODevice::ReadOnly)) {
            emit failed(QStringLiteral("cannot read ") + wavPath);
            return;
        }
        const QByteArray wav = file.readAll();
        if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") {
            emit failed(QStringLiteral("not a WAV file"));
            return;
        }
        // The rate is read at byte 24 and the samples start at byte 44, the layout makeWav writes.
        const int rate = int(qFromLittleEndian<quint32>(wav.constData() + 24));
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            emit failed(QStringLiteral("No audio output device"));
            return;
        }
        m_data = wav.mid(44);
        // QBuffer takes new data only while closed, which release() above has seen to.
        m_buffer.setData(m_data);
        m_buffer.open(QIODevice::ReadOnly);
        m_sink = new QAudioSink(device, voiceFormat(rate), this);
        m_startedEmitted = false;
        connect(m_sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            if (!m_sink)
                return;
            if (m_sink->error() != QAudio::NoError && state == QAudio::StoppedState) {
                // Read before release(), which clears m_sink. Releasing before the signal means a
                // slot sees isPlaying() false and may call play() at once.
                const auto error = m_sink->error();
                release();
                emit failed(QStringLiteral("audio output error %1").arg(int(error)));
                return;
            }
            // The sink can become active again after running dry, so the flag limits started() to
            // one per play().
            if (state == QAudio::ActiveState && !m_startedEmitted) {
                m_startedEmitted = true;
                // A sink is also idle when it merely lacks data; only an exhausted buffer means
                // the file has been played.
                emit started();
            } else if (state == QAudio::IdleState && m_buffer.atEnd()) {
                release();
                emit finished();
            }
        });
        // Started after connecting, so that the first state change is not missed.
        m_sink->start(&m_buffer);
    }

    void stop() override { release(); }
    bool isPlaying() const override { return m_sink != nullptr; }

private:
    void release()
    {
        if (m_sink) {
            QAudioSink *sink = m_sink;
            m_sink = nullptr;
            // Disconnected before stop(), whose state change would otherwise reach the handler;
            // this keeps stop() silent.
            sink->disconnect(this);
            sink->stop();
            // Deleted later because release() can run inside this sink's own stateChanged signal.
            sink->deleteLater();
        }
        m_buffer.close();
    }

    QPointer<QAudioSink> m_sink;
    QByteArray m_data;
    QBuffer m_buffer;
    bool m_startedEmitted = false;
};

// Records from the default input. Between deliveries m_rest holds the bytes of a frame that
// arrived split.
class QtPcmCapture final : public PcmCapture
{
public:
    using PcmCapture::PcmCapture;
    ~QtPcmCapture() override { stop(); }

    void start(PcmFormat wanted) override
    {
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            throw std::runtime_error("No microphone found");
        QAudioFormat format = voiceFormat(wanted.sampleRate);
        format.setChannelCount(wanted.channels);
        // A device without the wanted format records in its own, converted here.
        if (!device.isFormatSupported(format))
            format = device.preferredFormat();
        const int bytesPerSample = format.bytesPerSample();
        if (bytesPerSample != 1 && bytesPerSample != 2 && bytesPerSample != 4)
            throw std::runtime_error("The microphone's sample format is not supported");
        // One difference in rate, channels or sample type is enough to convert; otherwise the
        // device's bytes are passed on as they are.
        const bool convert = format.sampleRate() != wanted.sampleRate
            || format.channelCount() != wanted.channels
            || format.sampleFormat() != QAudioFormat::Int16;
        m_source = new QAudioSource(device, format, this);
        // About 100 ms per chunk.
        m_source->setBufferSize(format.bytesForDuration(100000));
        QIODevice *io = m_source->start();
        if (!io) {
            stop();
            throw std::runtime_error("The microphone could not be started");
        }
        const int rate = format.sampleRate();
        const int channels = format.channelCount();
        const int frameBytes = format.bytesPerFrame();
        connect(io, &QIODevice::readyRead, this,
                [this, io, convert, rate, channels, bytesPerSample, frameBytes, wanted] {
                    // The kept bytes go first, as they begin the frame that the new bytes
                    // complete.
                    QByteArray bytes = m_rest + io->readAll();
                    m_rest.clear();
                    if (convert) {
                        // Whole frames only; a split frame waits for the next delivery.
                        const qsizetype whole = bytes.size() - bytes.size() % frameBytes;
                        // With 8-byte frames, a delivery of 20 bytes has 16 converted now and 4
                        // kept.
                        m_rest = bytes.mid(whole);
                        bytes = convertPcm(bytes.left(whole), rate, channels, bytesPerSample,
                                           wanted);
                    }
                    if (!bytes.isEmpty())
                        emit chunk(bytes);
                });
    }

    void stop() override
    {
        if (!m_source)
            return;
        QAudioSource *source = m_source;
        m_source = nullptr;
        // Leftover bytes belong to the old recording and would shift every sample of the next one.
        m_rest.clear();
        source->stop();
        // Deleted later because a slot on chunk() may call stop() while the source's device is
        // still emitting readyRead.
        source->deleteLater();
    }

    bool isRunning() const override { return m_source != nullptr; }

private:
    QPointer<QAudioSource> m_source;
    QByteArray m_rest;
};

} // namespace

std::unique_ptr<PcmCapture> QtVoiceAudioDevices::openCapture()
{
    return std::make_unique<QtPcmCapture>();
}

bool QtVoiceAudioDevices::hasInput() const
{
    // Asked anew on each call, so a microphone plugged in or removed meanwhile is noticed.
    return !QMediaDevices::audioInputs().isEmpty();
}

std::unique_ptr<PcmPlayer> QtVoiceAudioDevices::openPlayer()
{
    return std::make_unique<QtPcmPlayer>();
}

} // namespace orvel
