/*
 * Draws QR codes for QML through an image provider and reads them back from camera frames. A frame
 * goes from QrFrameSource into QrScannerViewModel::onFrame, which limits the decoding rate, then
 * through decodeQrCodes to scannedProfileRoute. The first profile address found ends the scan: the
 * source is stopped, the page closed and the route opened. A replaceable factory decides which
 * source the page gets, so it has to be set before QrFrameSource::make runs.
 */
#include "qr_codes.h"

#include "core/media/picture_cache.h"
#include "core/url_scheme/link_values.h"
#include "core/utils/url_path.h"

#include <QPainter>
#include <QQmlEngine>
#include <QUrl>
// Results as UTF-8 text (the library's announced form).
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <qrencode.h>

namespace orvel {

namespace {

// Held in a function so that it exists by the first call, even one made during static
// initialization. It returns a reference because make reads and setFactory overwrites the same
// object.
std::function<std::unique_ptr<QrFrameSource>()> &frameSourceFactory()
{
    static std::function<std::unique_ptr<QrFrameSource>()> factory;
    return factory;
}

} // namespace

QImage qrCodeImage(const QString &text, int module)
{
    const QByteArray utf8 = text.toUtf8();
    // The length is passed explicitly, as the text is encoded as raw UTF-8 bytes. Version 0 lets
    // the library pick the smallest symbol that fits; text too long for the largest one gives
    // null.
    QRcode *code = QRcode_encodeData(int(utf8.size()),
                                     reinterpret_cast<const unsigned char *>(utf8.constData()),
                                     0, QR_ECLEVEL_M);
    if (!code)
        return {};
    const int quiet = 4;
    // The quiet zone counts on both sides: a 21-module code at 8 pixels per module gives (21 + 8)
    // * 8 = 232 pixels.
    const int side = (code->width + 2 * quiet) * module;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only the lowest bit says whether the module is dark; the higher bits describe its
            // role in the symbol, so testing the whole byte would paint light modules too.
            if (code->data[y * code->width + x] & 1)
                painter.drawRect((x + quiet) * module, (y + quiet) * module, module, module);
        }
    }
    // Painting must be finished before the image is handed out. The symbol belongs to this
    // function and is freed here.
    painter.end();
    QRcode_free(code);
    return image;
}

QStringList decodeQrCodes(const QImage &image)
{
    if (image.isNull())
        return {};
    // A camera frame is decoded at most 640 px wide: a quarter of the work of 1280x720, and a
    // code held up to the camera still has modules of several pixels.
    const QImage small = image.width() > 640 || image.height() > 640
                             ? image.scaled(640, 640, Qt::KeepAspectRatio, Qt::FastTransformation)
                             : image;
    const QImage grey = small.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows the pixels, so the grey image has to outlive the decode. The row stride is
    // passed because QImage pads rows to four bytes: a width of 638 takes 640 bytes.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(),
                                ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryRotate(false);
    hints.setTryHarder(false);
    QStringList out;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        const QString text = QString::fromStdString(result.text());
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

std::optional<QString> scannedProfileRoute(const QStringList &texts)
{
    for (const QString &text : texts) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != u"orvelid" || url.host() != u"user")
            continue;
        const QStringList segments = links::pathSegments(url);
        if (segments.isEmpty() || !isSafePathSegment(segments.first()))
            continue;
        return QStringLiteral("/dashboard/user/") + pathSegment(segments.first());
    }
    return std::nullopt;
}

QImage QrCodeImageProvider::requestImage(const QString &id, QSize *size,
                                         const QSize &requestedSize)
{
    const QString text = QUrl::fromPercentEncoding(id.toUtf8());
    QImage image = qrCodeImage(text);
    // Unsmoothed scaling keeps the module edges sharp; a square code asked for at 100x200 comes
    // out at 100x100.
    if (!image.isNull() && requestedSize.isValid())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::FastTransformation);
    if (size)
        *size = image.size();
    return image;
}

std::unique_ptr<QrFrameSource> makeCameraFrameSource(); // qr_camera.cpp

std::unique_ptr<QrFrameSource> QrFrameSource::make()
{
    if (frameSourceFactory())
        return frameSourceFactory()();
    return makeCameraFrameSource();
}

void QrFrameSource::setFactory(std::function<std::unique_ptr<QrFrameSource>()> factory)
{
    frameSourceFactory() = std::move(factory);
}

QrScannerViewModel::QrScannerViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    if (m_deps.source)
        connect(m_deps.source.get(), &QrFrameSource::frame, this, &QrScannerViewModel::onFrame);
}

// Stops the frames while the source still exists; it is destroyed with m_deps right after.
QrScannerViewModel::~QrScannerViewModel()
{
    if (m_deps.source)
        m_deps.source->stop();
}

bool QrScannerViewModel::cameraAvailable() const
{
    return m_deps.source && m_deps.source->available();
}

void QrScannerViewModel::start(QObject *preview)
{
    if (m_deps.source)
        m_deps.source->start(preview);
}

void QrScannerViewModel::onFrame(const QImage &image)
{
    if (m_done)
        return;
    const qint64 now = m_deps.now ? m_deps.now() : 0;
    // The initial -1 lets the first frame through whatever the clock reads. After a decode at 1000
    // ms, a frame at 1150 is dropped and one at 1200 is decoded.
    if (m_lastDecode >= 0 && now - m_lastDecode < kDecodeIntervalMs)
        return;
    m_lastDecode = now;
    const std::optional<QString> route = scannedProfileRoute(decodeQrCodes(image));
    if (!route)
        return;
    // Set before the signal and the callbacks, so a frame that arrives while they run is ignored
    // and the route opens once.
    m_done = true;
    emit doneChanged();
    if (m_deps.source)
        m_deps.source->stop();
    // The page goes first; the location replaces where the user was.
    if (m_deps.close)
        m_deps.close();
    if (m_deps.go)
        m_deps.go(*route);
}

void installProfileImaging(QQmlEngine &engine)
{
    engine.addImageProvider(QStringLiteral("orvelqr"), new QrCodeImageProvider);
}

void evictNetworkImage(const QString &url)
{
    PictureCache::evict(url);
}

} // namespace orvel
