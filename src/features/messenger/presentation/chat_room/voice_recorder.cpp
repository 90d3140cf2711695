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
#include <QUrl>
#include <cmath>
#include <qcoro/qcorosignal.h>

namespace orvel {

namespace {

class MediaVoiceRecorder final : public VoiceRecorder
{
public:
    explicit MediaVoiceRecorder(QObject *parent) : VoiceRecorder(parent)
    {
        m_session.setAudioInput(&m_input);
        m_session.setRecorder(&m_recorder);
        QMediaFormat format(QMediaFormat::MPEG4);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        m_recorder.setMediaFormat(format);
        m_recorder.setAudioBitRate(128000);
        m_recorder.setAudioSampleRate(44100);
        m_recorder.setAudioChannelCount(2);
        m_recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    }

    QCoro::Task<bool> hasPermission() override
    {
        co_return co_await DesktopAvPermission::checkMicrophone() == DesktopAvPermission::kAuthorized;
    }

    QCoro::Task<bool> start(QString path) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            co_return false;
        m_input.setDevice(device);
        m_path = path;
        m_recorder.setOutputLocation(QUrl::fromLocalFile(path));
        m_recorder.record();
        if (m_recorder.recorderState() != QMediaRecorder::RecordingState
            && m_recorder.error() == QMediaRecorder::NoError) {
            co_await qCoro(&m_recorder, &QMediaRecorder::recorderStateChanged, std::chrono::seconds(3));
        }
        if (m_recorder.recorderState() != QMediaRecorder::RecordingState)
            co_return false;
        startTap(device);
        co_return true;
    }

    QCoro::Task<std::optional<QString>> stop() override
    {
        stopTap();
        if (m_recorder.recorderState() == QMediaRecorder::StoppedState)
            co_return std::nullopt;
        m_recorder.stop();
        if (m_recorder.recorderState() != QMediaRecorder::StoppedState)
            co_await qCoro(&m_recorder, &QMediaRecorder::recorderStateChanged, std::chrono::seconds(3));
        const QString local = m_recorder.actualLocation().toLocalFile();
        const QString path = local.isEmpty() ? m_path : local;
        if (!QFileInfo::exists(path) || QFileInfo(path).size() == 0)
            co_return std::nullopt;
        co_return path;
    }

    std::optional<double> takeLevelDbfs() override
    {
        if (!m_heard)
            return std::nullopt;
        const double peak = std::exchange(m_peak, 0.0);
        return peak <= 0 ? -160.0 : 20.0 * std::log10(peak);
    }

private:
    // A second reader of the same input measures the level (the recorder reports none).
    void startTap(const QAudioDevice &device)
    {
        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format))
            format = device.preferredFormat();
        m_tap = std::make_unique<QAudioSource>(device, format);
        QIODevice *io = m_tap->start();
        if (!io)
            return;
        connect(io, &QIODevice::readyRead, this, [this, io, format] {
            const QByteArray data = io->readAll();
            const int bytes = format.bytesPerSample();
            if (bytes <= 0)
                return;
            for (qsizetype i = 0; i + bytes <= data.size(); i += bytes) {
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
        m_heard = false;
        m_peak = 0;
    }

    QMediaCaptureSession m_session;
    QAudioInput m_input;
    QMediaRecorder m_recorder;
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
    return makeMediaVoiceRecorder(parent).release();
}

void setVoiceRecorderFactory(VoiceRecorderFactory factory)
{
    recorderFactory() = std::move(factory);
}

} // namespace orvel
