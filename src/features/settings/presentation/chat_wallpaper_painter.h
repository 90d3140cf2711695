#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// Draws a wallpaper pattern: the palette's three-colour diagonal gradient, its glyph repeated
// in staggered rows, each glyph turned a little, and a shade over all. Repaints only when the
// palette or the darkness changes (and on resize).
class ChatWallpaperPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString paletteId READ paletteId WRITE setPaletteId NOTIFY paletteIdChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    // Whether the id names a palette (else nothing is drawn and the caller shows the plain
    // background).
    Q_PROPERTY(bool valid READ valid NOTIFY paletteIdChanged)
public:
    explicit ChatWallpaperPainter(QQuickItem *parent = nullptr);

    QString paletteId() const { return m_paletteId; }
    void setPaletteId(const QString &id);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    bool valid() const;

    void paint(QPainter *painter) override;

signals:
    void paletteIdChanged();
    void darkChanged();

private:
    QString m_paletteId;
    bool m_dark = false;
};

} // namespace orvel
