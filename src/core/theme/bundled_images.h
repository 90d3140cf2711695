#pragma once

#include <QQuickImageProvider>

namespace orvel {

// The pictures bundled with the client under ":/assets/" (PNG only), for QML as
// "image://assets/<name>.png". Qt reads PNG itself, but a plain "qrc:" source first loads and
// asks every image format plugin of the system; this provider reads with Qt's own reader
// only, so the sign-in screens draw their first frame without loading any plugin.
class BundledImageProvider : public QQuickImageProvider
{
public:
    static constexpr const char *kId = "assets";

    // `root` is the folder the names are read under (a test gives its own).
    explicit BundledImageProvider(QString root = QStringLiteral(":/assets/"));

    // `id` is a PNG file name under the root, sub-folders allowed, never "..". A name outside
    // it, not PNG or unreadable gives a null image (the Image shows nothing and reports it).
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    QString m_root;
};

// Reads the PNG at `path` with Qt's own reader (no image format plugin is loaded), scaled down
// to fit `fit` keeping its aspect (a side of 0 follows the other) when `fit` has a side set.
// `originalSize`, when given, gets the picture's own size. A null image when unreadable.
QImage readBundledPng(const QString &path, QSize *originalSize = nullptr,
                      const QSize &fit = QSize());

void installBundledImages(QQmlEngine &engine);

} // namespace orvel
