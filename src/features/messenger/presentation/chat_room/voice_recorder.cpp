/*
 * Records voice notes with QtMultimedia and measures their loudness along the way. start() opens
 * the default microphone twice: the media recorder encodes the file, and once that runs, a raw
 * audio source feeds the level meter. takeLevelDbfs() reads and resets the peak gathered by the
 * meter, and stop() ends the meter before it closes the file. The capture objects are kept between
 * recordings, while the meter is made anew for each. makeVoiceRecorder() prefers a factory when
 * one is set.
 */
#include "voice_recorder.h"

#include "core/platform/adapters/desktop_av_permission.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioInput>
#include <QAudioSource>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPointer>
#include <QUrl>
#include <cmath>
#include <qcoro/qcorosignal.h>

namespace orvel {

namespace {

class MediaVoiceRecorder final : public VoiceRecorder
{
public:
    // The capture session and the encoder are made on the first recording: setting up the
    // audio back end costs a visible moment, and most rooms are opened to read.
    using VoiceRecorder::VoiceRecorder;

    QCoro::Task<bool> hasPermission() override
    {
        // Any state other than kAuthorized counts as no permission.
        co_return co_await DesktopAvPermission::checkMicrophone() == DesktopAvPermission::kAuthorized;
    }

    bool hasInput() const override { return !QMediaDevices::defaultAudioInput().isNull(); }

    QCoro::Task<bool> start(QString path) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            co_return false;
        Media &media = ensureMedia();
        // Set on each start, since the capture objects are reused and the default input may have
        // changed since the last recording.
        media.input.setDevice(device);
        m_path = path;
        media.recorder.setOutputLocation(QUrl::fromLocalFile(path));
        media.recorder.record();
        // Waits only while record() has neither taken effect nor failed; a state change that has
        // already happened would not be signalled again.
        if (media.recorder.recorderState() != QMediaRecorder::RecordingState
            && media.recorder.error() == QMediaRecorder::NoError) {
            const QPointer<QObject> self(this);
            co_await qCoro(&media.recorder, &QMediaRecorder::recorderStateChanged, std::chrono::seconds(3));
            // The recorder lives inside this object, so after the wait even the local reference is
            // valid only if the object still exists.
            if (!self)
                co_return false;
        }
        if (media.recorder.recorderState() != QMediaRecorder::RecordingState)
            co_return false;
        startTap(device);
        co_return true;
    }

    QCoro::Task<std::optional<QString>> stop() override
    {
        // The meter goes first and in every case, even when the recorder turns out to be stopped
        // already.
        stopTap();
        if (!m_media || m_media->recorder.recorderState() == QMediaRecorder::StoppedState)
            co_return std::nullopt;
        QMediaRecorder &recorder = m_media->recorder;
        recorder.stop();
        if (recorder.recorderState() != QMediaRecorder::StoppedState) {
            const QPointer<QObject> self(this);
            co_await qCoro(&recorder, &QMediaRecorder::recorderStateChanged, std::chrono::seconds(3));
            if (!self)
                co_return std::nullopt;
        }
        const QString local = recorder.actualLocation().toLocalFile();
        const QString path = local.isEmpty() ? m_path : local;
        if (!QFileInfo::exists(path) || QFileInfo(path).size() == 0)
            co_return std::nullopt;
        co_return path;
    }

    std::optional<double> takeLevelDbfs() override
    {
        // Turns true with the first samples and stays so until the meter stops. A later call with
        // no new samples therefore gives -160, not an empty value.
        if (!m_heard)
            return std::nullopt;
        const double peak = std::exchange(m_peak, 0.0);
        // A peak of 1.0 gives 0 dBFS, 0.5 about -6 and 0.1 gives -20. Zero has no logarithm, so
        // silence is reported as -160.
        return peak <= 0 ? -160.0 : 20.0 * std::log10(peak);
    }

private:
    struct Media
    {
        QMediaCaptureSession session;
        QAudioInput input;
        QMediaRecorder recorder;
    };

    Media &ensureMedia()
    {
        if (m_media)
            return *m_media;
        m_media = std::make_unique<Media>();
        m_media->session.setAudioInput(&m_media->input);
        m_media->session.setRecorder(&m_media->recorder);
        QMediaFormat format(QMediaFormat::MPEG4);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        QMediaRecorder &recorder = m_media->recorder;
        recorder.setMediaFormat(format);
        recorder.setAudioBitRate(128000);
        recorder.setAudioSampleRate(44100);
        recorder.setAudioChannelCount(2);
        recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
        return *m_media;
    }

    // A second reader of the same input measures the level (the recorder reports none).
    void startTap(const QAudioDevice &device)
    {
        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        // 16 kHz mono is enough for a level and cheap to scan; a device that refuses it is read in
        // its preferred format, whatever its sample type.
        if (!device.isFormatSupported(format))
            format = device.preferredFormat();
        m_tap = std::make_unique<QAudioSource>(device, format);
        QIODevice *io = m_tap->start();
        // Without a stream there is no level, but the recording goes on.
        if (!io)
            return;
        connect(io, &QIODevice::readyRead, this, [this, io, format] {
            const QByteArray data = io->readAll();
            const int bytes = format.bytesPerSample();
            if (bytes <= 0)
                return;
            // Steps sample by sample, so with several channels the loudest one counts. The bound
            // leaves out a sample cut off at the end of the data.
            for (qsizetype i = 0; i + bytes <= data.size(); i += bytes) {
                // Negative swings are as loud as positive ones, hence the absolute value.
                const float v = std::fabs(format.normalizedSampleValue(data.constData() + i));
                m_peak = std::max<double>(m_peak, v);
            }
            m_heard = true;
        });
    }
    void stopTap()
    {
        if (m_tap)
            m_tap->stop();
        m_tap.reset();
        // Cleared together with the peak, so the next recording does not begin with a level from
        // this one.
        m_heard = false;
        m_peak = 0;
    }

    std::unique_ptr<Media> m_media;
    std::unique_ptr<QAudioSource> m_tap;
    QString m_path;
    double m_peak = 0;
    bool m_heard = false;
};

} // namespace

std::unique_ptr<VoiceRecorder> makeMediaVoiceRecorder(QObject *parent)
{
    return std::make_unique<MediaVoiceRecorder>(parent);
}

namespace {
VoiceRecorderFactory &recorderFactory()
{
    static VoiceRecorderFactory factory;
    return factory;
}
} // namespace

VoiceRecorder *makeVoiceRecorder(QObject *parent)
{
    if (recorderFactory())
        return recorderFactory()(parent);
    // The parent takes over ownership from the unique_ptr; without a parent the caller must delete
    // the recorder.
    return makeMediaVoiceRecorder(parent).release();
}

void setVoiceRecorderFactory(VoiceRecorderFactory factory)
{
    recorderFactory() = std::move(factory);
}

} // namespace orvel
