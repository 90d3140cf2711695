#pragma once

#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;

namespace orvel {

// The QR code of `text` (byte mode, error correction M) dark on white, `module` pixels per
// module with a quiet zone of four modules; a null image when the text cannot be encoded.
QImage qrCodeImage(const QString &text, int module = 8);

// The texts of every QR code found in the picture, in the order found; empty texts left out.
// A picture larger than 640 px is decoded scaled down to that.
QStringList decodeQrCodes(const QImage &image);

// The route a scanned profile address opens: the first text whose scheme is "orvelid", host
// "user" and whose first path segment is not "", "." or ".."; that segment percent-encoded as
// one segment after "/dashboard/user/". None when no text qualifies.
std::optional<QString> scannedProfileRoute(const QStringList &texts);

// "image://orvelqr/<percent-encoded text>": the QR code of the text.
class QrCodeImageProvider final : public QQuickImageProvider
{
public:
    QrCodeImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

// Frames for the scanner: the camera's, or a test's.
class QrFrameSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts delivering frames; the preview item (a VideoOutput) may be null.
    virtual void start(QObject *preview) = 0;
    virtual void stop() = 0;
    // Whether a camera is there to deliver frames.
    virtual bool available() const = 0;

    // Makes the source the scanner page uses; the camera's unless a test set another.
    static std::unique_ptr<QrFrameSource> make();
    static void setFactory(std::function<std::unique_ptr<QrFrameSource>()> factory);

signals:
    void frame(const QImage &image);
};

// The scanner page: decodes frames at most once per interval, accepts the first profile
// address and then ignores every later frame.
class QrScannerViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the scanner page")
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable CONSTANT)
    Q_PROPERTY(bool done READ done NOTIFY doneChanged)
public:
    // One decode of a 1280x720 frame takes about 5 ms (bench/README.md), within the ~8 ms a
    // frame may cost the GUI thread; five a second leave the frames between them free.
    static constexpr qint64 kDecodeIntervalMs = 200;

    struct Deps
    {
        std::unique_ptr<QrFrameSource> source;
        std::function<void(const QString &route)> go;
        std::function<void()> close;
        // Milliseconds of a monotonic clock.
        std::function<qint64()> now;
    };
    explicit QrScannerViewModel(Deps deps, QObject *parent = nullptr);
    ~QrScannerViewModel() override;

    bool cameraAvailable() const;
    bool done() const { return m_done; }
    Q_INVOKABLE void start(QObject *preview);
    // One frame (the source's signal lands here).
    void onFrame(const QImage &image);

signals:
    void doneChanged();

private:
    Deps m_deps;
    bool m_done = false;
    qint64 m_lastDecode = -1;
};

// Drops the picture at `url` from the network image cache.
void evictNetworkImage(const QString &url);

// Adds the QR image provider to the engine.
void installProfileImaging(QQmlEngine &engine);

} // namespace orvel
