/*
 * Keeps the newest frame of the sink as a QImage and repaints it centred, scaled to the item.
 */
#include "features/voice/presentation/views/video_frame_item.h"

#include <QPainter>
#include <QVideoFrame>

namespace orvel {

VideoFrameItem::VideoFrameItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        // An invalid frame clears the image, so the old picture goes and paint() draws nothing.
        m_image = frame.isValid() ? frame.toImage() : QImage();
        update();
    });
}

void VideoFrameItem::setCrop(bool crop)
{
    if (m_crop == crop)
        return;
    m_crop = crop;
    emit cropChanged();
    update();
}

void VideoFrameItem::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QSizeF box = size();
    // A 1600x900 image in a 400x400 item: fitted it is 400x225 at y 87.5, cropped about 711x400 at
    // x -155.6, which the clip below cuts.
    const QSizeF shown = QSizeF(m_image.size())
                             .scaled(box, m_crop ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target((box.width() - shown.width()) / 2, (box.height() - shown.height()) / 2,
                        shown.width(), shown.height());
    painter->setClipRect(QRectF(QPointF(0, 0), box));
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_image);
}

} // namespace orvel
