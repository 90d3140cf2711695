#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// Draws the pictures its sink is given, for windows drawn without a graphics API (the software
// scene graph), where a VideoOutput shows nothing. Covers the item when `crop`, else fits in it.
class VideoFrameItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVideoSink *videoSink READ videoSink CONSTANT)
    Q_PROPERTY(bool crop READ crop WRITE setCrop NOTIFY cropChanged)

public:
    explicit VideoFrameItem(QQuickItem *parent = nullptr);

    QVideoSink *videoSink() { return &m_sink; }
    bool crop() const { return m_crop; }
    void setCrop(bool crop);
    QImage image() const { return m_image; }

    void paint(QPainter *painter) override;

signals:
    void cropChanged();

private:
    QVideoSink m_sink;
    QImage m_image;
    bool m_crop = false;
};

} // namespace orvel
