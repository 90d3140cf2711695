/*
 * Serves PNG files to QML by name. The provider checks the name and puts the root in front, then
 * `readBundledPng` decodes the file, scaled down if asked, and reports its full size. A failure at
 * either step gives a null image and leaves the reported size invalid.
 */
#include "core/theme/bundled_images.h"

#include <QFileInfo>
#include <QImageReader>
#include <QQmlEngine>

namespace orvel {

BundledImageProvider::BundledImageProvider(QString root)
    : QQuickImageProvider(QQuickImageProvider::Image), m_root(std::move(root))
{
    // The id is appended to the root as plain text, so the separator has to be there already.
    if (!m_root.endsWith(u'/'))
        m_root += u'/';
}

QImage readBundledPng(const QString &path, QSize *originalSize, const QSize &fit)
{
    if (originalSize)
        *originalSize = QSize();
    if (!QFileInfo(path).isFile())
        return {};
    QImageReader reader(path, "png");
    // Without this the reader asks every plugin about the format before its own PNG reader.
    reader.setAutoDetectImageFormat(false);
    const QSize full = reader.size();
    if (full.isValid() && (fit.width() > 0 || fit.height() > 0)) {
        // A side not given does not bound; only ever smaller, as Qt Quick does with a file.
        const QSize bound(fit.width() > 0 ? fit.width() : full.width(),
                          fit.height() > 0 ? fit.height() : full.height());
        // A 400x200 picture with a fit of 100x0 gets the bound 100x200 and the target 100x50.
        // `boundedTo` stops enlargement, and a side that rounds down to 0 on a very thin picture
        // is raised to 1 below.
        const QSize target = full.scaled(bound, Qt::KeepAspectRatio).boundedTo(full);
        if (target != full)
            reader.setScaledSize(target.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    // Reported only after a successful decode, and as the full size even when the image was
    // scaled.
    if (originalSize && !image.isNull())
        *originalSize = full;
    return image;
}

QImage BundledImageProvider::requestImage(const QString &id, QSize *size,
                                          const QSize &requestedSize)
{
    if (size)
        *size = QSize();
    // Whole segments are compared, so "../a.png" is refused while "a..b.png" passes.
    if (id.isEmpty() || id.startsWith(u'/') || id.split(u'/').contains(QStringLiteral("..")) ||
        !id.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        return {};
    return readBundledPng(m_root + id, size, requestedSize);
}

void installBundledImages(QQmlEngine &engine)
{
    // The engine takes ownership of the provider.
    engine.addImageProvider(QString::fromLatin1(BundledImageProvider::kId),
                            new BundledImageProvider);
}

} // namespace orvel
