#include "file_dialogs.h"

#include "core/utils/private_files.h"

#include <QCamera>
#include <QDir>
#include <QImageCapture>
#include <QImageWriter>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QStandardPaths>
#include <QUuid>
#include <qcoro/qcorosignal.h>

namespace orvel {

namespace {

CameraPhotoCapture *g_capture = nullptr;

// The default camera, one still, written as JPEG at quality 85 into the private temp folder.
class DefaultCameraCapture final : public CameraPhotoCapture
{
public:
    QCoro::Task<std::optional<QString>> capturePhoto() override
    {
        if (QMediaDevices::defaultVideoInput().isNull())
            co_return std::nullopt;
        QCamera camera(QMediaDevices::defaultVideoInput());
        QImageCapture capture;
        QMediaCaptureSession session;
        session.setCamera(&camera);
        session.setImageCapture(&capture);
        camera.start();
        if (!capture.isReadyForCapture()) {
            auto ready = qCoro(&capture, &QImageCapture::readyForCaptureChanged);
            co_await std::move(ready);
        }
        if (!camera.isActive() || !capture.isReadyForCapture())
            co_return std::nullopt;
        capture.capture();
        const auto [id, image] = co_await qCoro(&capture, &QImageCapture::imageCaptured);
        Q_UNUSED(id);
        camera.stop();
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                            QStringLiteral("/tmp");
        if (image.isNull() || !ensurePrivateDir(dir))
            co_return std::nullopt;
        const QString path = dir + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                             QStringLiteral(".jpg");
        QImageWriter writer(path, "jpeg");
        writer.setQuality(85);
        if (!writer.write(image))
            co_return std::nullopt;
        makeFilePrivate(path);
        co_return path;
    }
};

} // namespace

CameraPhotoCapture &CameraPhotoCapture::instance()
{
    static DefaultCameraCapture camera;
    return g_capture ? *g_capture : camera;
}

void CameraPhotoCapture::setInstance(CameraPhotoCapture *capture)
{
    g_capture = capture;
}

} // namespace orvel
