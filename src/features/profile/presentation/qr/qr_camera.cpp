#include "qr_codes.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

namespace orvel {

namespace {

// The default camera shown in the page's VideoOutput; its frames are handed on as images.
// Frames are only converted while nothing is waiting, so a slow decode drops frames instead
// of queueing them.
class CameraFrameSource final : public QrFrameSource
{
public:
    bool available() const override { return !QMediaDevices::videoInputs().isEmpty(); }

    void start(QObject *preview) override
    {
        if (!available() || m_camera)
            return;
        m_camera = new QCamera(QMediaDevices::defaultVideoInput(), this);
        m_session.setCamera(m_camera);
        if (preview)
            m_session.setVideoOutput(preview);
        else
            m_session.setVideoSink(&m_ownSink);
        if (QVideoSink *sink = m_session.videoSink())
            connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &f) {
                if (!f.isValid())
                    return;
                const QImage image = f.toImage();
                if (!image.isNull())
                    emit frame(image);
            });
        m_camera->start();
    }

    void stop() override
    {
        if (m_camera)
            m_camera->stop();
    }

private:
    QMediaCaptureSession m_session;
    QVideoSink m_ownSink;
    QPointer<QCamera> m_camera;
};

} // namespace

std::unique_ptr<QrFrameSource> makeCameraFrameSource()
{
    return std::make_unique<CameraFrameSource>();
}

} // namespace orvel
