#include "file_dialogs.h"

#include "core/utils/private_files.h"

#include <QCamera>
#include <QImageCapture>
#include <QImageWriter>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QStandardPaths>
#include <QUuid>
#include <QVideoSink>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

namespace orvel {

namespace {

CameraPhotoCaptureFactory &factoryOverride()
{
    static CameraPhotoCaptureFactory factory;
    return factory;
}

// The default camera through QtMultimedia.
class MediaCameraPhotoCapture final : public CameraPhotoCapture
{
public:
    explicit MediaCameraPhotoCapture(QObject *parent) : CameraPhotoCapture(parent)
    {
        m_session.setImageCapture(&m_capture);
        connect(&m_capture, &QImageCapture::errorOccurred, this,
                [this](int, QImageCapture::Error, const QString &text) { emit failed(text); });
    }
    ~MediaCameraPhotoCapture() override { close(); }

    QCoro::Task<bool> open() override
    {
        QPointer<MediaCameraPhotoCapture> self(this);
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull())
            co_return false;
        m_camera = std::make_unique<QCamera>(device);
        connect(m_camera.get(), &QCamera::errorOccurred, this,
                [this](QCamera::Error, const QString &text) { emit failed(text); });
        m_session.setCamera(m_camera.get());
        m_camera->start();
        while (!m_capture.isReadyForCapture()) {
            if (m_camera->error() != QCamera::NoError)
                throw std::runtime_error(m_camera->errorString().toStdString());
            co_await qCoro(&m_capture, &QImageCapture::readyForCaptureChanged);
            if (!self)
                co_return false;
        }
        co_return true;
    }

    void setPreview(QObject *videoOutput) override { m_session.setVideoOutput(videoOutput); }

    QCoro::Task<QImage> capture() override
    {
        QPointer<MediaCameraPhotoCapture> self(this);
        if (!m_camera || !m_camera->isActive() || !m_capture.isReadyForCapture())
            throw std::runtime_error("the camera is not ready");
        const int id = m_capture.capture();
        if (id < 0)
            throw std::runtime_error(m_capture.errorString().toStdString());
        for (;;) {
            const auto [taken, image] =
                co_await qCoro(&m_capture, &QImageCapture::imageCaptured);
            if (!self)
                co_return QImage();
            if (taken == id)
                co_return image;
        }
    }

    void close() override
    {
        if (m_camera)
            m_camera->stop();
        m_session.setCamera(nullptr);
        m_camera.reset();
    }

private:
    QMediaCaptureSession m_session;
    QImageCapture m_capture;
    std::unique_ptr<QCamera> m_camera;
};

} // namespace

CameraPhotoCapture *makeCameraPhotoCapture(QObject *parent)
{
    if (const CameraPhotoCaptureFactory &factory = factoryOverride())
        return factory(parent);
    return new MediaCameraPhotoCapture(parent);
}

void setCameraPhotoCaptureFactory(CameraPhotoCaptureFactory factory)
{
    factoryOverride() = std::move(factory);
}

std::optional<QString> writePrivateJpeg(const QImage &image, int quality)
{
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tmp");
    if (image.isNull() || !ensurePrivateDir(dir))
        return std::nullopt;
    const QString path =
        dir + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
    QImageWriter writer(path, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    makeFilePrivate(path);
    return path;
}

} // namespace orvel
