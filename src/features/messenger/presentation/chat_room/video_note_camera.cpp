/*
 * Records video notes through QtMultimedia and chooses which camera implementation a room gets.
 * open() binds a camera and, where there is one, a microphone to a single capture session, which
 * startRecording() and stopRecording() then drive through the recorder attached in the
 * constructor. So open() has to succeed first: startRecording() returns false while no camera is
 * active. The three coroutines may wait on Qt signals, and after each wait they check that the
 * object still exists. makeVideoNoteCamera() asks a replaceable factory before it falls back to
 * this implementation.
 */
#include "video_note_camera.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPointer>
#include <QUrl>
#include <cstdlib>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

namespace orvel {

namespace {

// The camera facing the user when there is one, else the first listed; none without cameras.
std::optional<QCameraDevice> pickCamera()
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty())
        return std::nullopt;
    for (const QCameraDevice &c : cameras)
        if (c.position() == QCameraDevice::FrontFace)
            return c;
    return cameras.first();
}

// The format nearest 640x480 (a medium preset: small enough to upload quickly).
QCameraFormat nearVga(const QCameraDevice &device)
{
    // Compares pixel counts, not shapes: 1280x720 is 614400 pixels away from 640x480 and 320x240
    // is 230400 away, so the smaller one wins. On a tie the first listed stays. A device that
    // lists no formats gives a null format, and open() then leaves the camera's default in place.
    QCameraFormat best;
    qint64 bestDistance = -1;
    for (const QCameraFormat &f : device.videoFormats()) {
        const QSize s = f.resolution();
        const qint64 d = std::llabs(qint64(s.width()) * s.height() - 640LL * 480);
        if (bestDistance < 0 || d < bestDistance) {
            best = f;
            bestDistance = d;
        }
    }
    return best;
}

class MediaVideoNoteCamera final : public VideoNoteCamera
{
public:
    explicit MediaVideoNoteCamera(QObject *parent) : VideoNoteCamera(parent)
    {
        QMediaFormat format(QMediaFormat::MPEG4);
        format.setVideoCodec(QMediaFormat::VideoCodec::H264);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        m_recorder.setMediaFormat(format);
        m_recorder.setQuality(QMediaRecorder::NormalQuality);
        m_session.setRecorder(&m_recorder);
    }
    // The members are still alive in the destructor body, so discard() can stop a running
    // recording and remove its file here.
    ~MediaVideoNoteCamera() override { discard(); }

    QCoro::Task<bool> open() override
    {
        QPointer<MediaVideoNoteCamera> self(this);
        const std::optional<QCameraDevice> device = pickCamera();
        if (!device)
            co_return false;
        m_camera = std::make_unique<QCamera>(*device);
        const QCameraFormat format = nearVga(*device);
        if (!format.isNull())
            m_camera->setCameraFormat(format);
        m_session.setCamera(m_camera.get());
        const QAudioDevice mic = QMediaDevices::defaultAudioInput();
        // A missing microphone is no failure: the session simply gets no audio input.
        if (!mic.isNull()) {
            m_audio = std::make_unique<QAudioInput>(mic);
            m_session.setAudioInput(m_audio.get());
        }
        m_camera->start();
        // Waits only while the start is undecided. If the camera is already active or has failed,
        // activeChanged may not come again and the wait would last its full five seconds.
        if (!m_camera->isActive() && m_camera->error() == QCamera::NoError)
            co_await qCoro(m_camera.get(), &QCamera::activeChanged, std::chrono::seconds(5));
        // The wait runs the event loop, where the owner may delete this object; no member may be
        // touched before this check.
        if (!self)
            co_return false;
        // The wait ends by signal or by timeout, so the state itself decides. A timeout without an
        // error text gets the fixed message.
        if (!m_camera->isActive())
            throw std::runtime_error(m_camera->errorString().isEmpty()
                                         ? std::string("the camera did not start")
                                         : m_camera->errorString().toStdString());
        emit previewSizeChanged();
        co_return true;
    }

    QCoro::Task<bool> startRecording(QString folder) override
    {
        QPointer<MediaVideoNoteCamera> self(this);
        if (!m_camera || !m_camera->isActive())
            co_return false;
        QDir().mkpath(folder);
        // The time in milliseconds keeps the names of successive clips apart.
        m_path = QDir(folder).filePath(QStringLiteral("camera_") +
                                       QString::number(QDateTime::currentMSecsSinceEpoch()) +
                                       QStringLiteral(".mp4"));
        m_recorder.setOutputLocation(QUrl::fromLocalFile(m_path));
        m_recorder.record();
        if (m_recorder.recorderState() != QMediaRecorder::RecordingState
            && m_recorder.error() == QMediaRecorder::NoError) {
            co_await qCoro(&m_recorder, &QMediaRecorder::recorderStateChanged, std::chrono::seconds(3));
        }
        if (!self)
            co_return false;
        // Still not recording after the wait: an error reported by the recorder is thrown, while a
        // plain timeout returns false.
        if (m_recorder.recorderState() != QMediaRecorder::RecordingState) {
            if (m_recorder.error() != QMediaRecorder::NoError)
                throw std::runtime_error(m_recorder.errorString().toStdString());
            co_return false;
        }
        co_return true;
    }

    QCoro::Task<std::optional<QString>> stopRecording() override
    {
        QPointer<MediaVideoNoteCamera> self(this);
        if (m_recorder.recorderState() == QMediaRecorder::StoppedState)
            co_return std::nullopt;
        m_recorder.stop();
        if (m_recorder.recorderState() != QMediaRecorder::StoppedState)
            co_await qCoro(&m_recorder, &QMediaRecorder::recorderStateChanged, std::chrono::seconds(5));
        if (!self)
            co_return std::nullopt;
        // The recorder may have written to another place than the one asked for, so its own answer
        // comes first and m_path is the fallback. It is copied before m_path is cleared.
        const QString local = m_recorder.actualLocation().toLocalFile();
        const QString path = local.isEmpty() ? m_path : local;
        m_path.clear();
        // A file that is absent or has no bytes counts as nothing recorded.
        if (!QFileInfo::exists(path) || QFileInfo(path).size() == 0)
            co_return std::nullopt;
        co_return path;
    }

    void discard() override
    {
        // With the recorder stopped no file is removed, so a clip already returned by
        // stopRecording() survives a later discard().
        if (m_recorder.recorderState() != QMediaRecorder::StoppedState) {
            m_recorder.stop();
            const QString local = m_recorder.actualLocation().toLocalFile();
            QFile::remove(local.isEmpty() ? m_path : local);
        }
        m_path.clear();
        if (m_camera)
            m_camera->stop();
    }

    void setPreview(QObject *videoOutput) override { m_session.setVideoOutput(videoOutput); }

    QSize previewSize() const override
    {
        return m_camera ? m_camera->cameraFormat().resolution() : QSize();
    }

private:
    QMediaRecorder m_recorder;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QAudioInput> m_audio;
    // The file asked for by the latest startRecording(); stopRecording() and discard() clear it
    // when they end a recording.
    QString m_path;
    // Last: it lets go of the camera, microphone and recorder before they go.
    QMediaCaptureSession m_session;
};

VideoNoteCameraFactory &cameraFactory()
{
    // Built on first use, so it does not depend on the order in which static objects are
    // initialised. It starts empty, which means the QtMultimedia camera.
    static VideoNoteCameraFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<VideoNoteCamera> makeMediaVideoNoteCamera(QObject *parent)
{
    return std::make_unique<MediaVideoNoteCamera>(parent);
}

VideoNoteCamera *makeVideoNoteCamera(QObject *parent)
{
    if (cameraFactory())
        return cameraFactory()(parent);
    // Released because the QObject parent is the owner; with a null parent the caller must delete
    // the camera.
    return makeMediaVideoNoteCamera(parent).release();
}

void setVideoNoteCameraFactory(VideoNoteCameraFactory factory)
{
    cameraFactory() = std::move(factory);
}

} // namespace orvel
