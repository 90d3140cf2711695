/*
 * Paints two splash items by hand: a ring with a coloured arc, and a title filled with a gradient.
 * The title's setters store a value, then either measure again through relayout() or only repaint,
 * and signal the change. Measuring and painting both build their font in font(), so the implicit
 * size fits what is drawn.
 */
#include "splash_ring_painter.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace orvel {

SplashRingPainter::SplashRingPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(128, 128);
}

void SplashRingPainter::paint(QPainter *painter)
{
    const qreal side = width();
    const QPointF c(width() / 2, height() / 2);
    // The inset leaves room for the pen, which reaches half its width past the radius. At 128 wide
    // r is 61, and the 3.5 arc ends at 62.75, inside the 64 available.
    const qreal r = side / 2 - 3;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);

    painter->setPen(QPen(QColor(255, 255, 255, qRound(0.06 * 255)), 2));
    painter->drawEllipse(c, r, r);

    // QConicalGradient and drawArc both run counter-clockwise; mirrored top to bottom about
    // the centre, both start at angle 0 and run clockwise on screen.
    painter->save();
    // Moved first and mirrored second, so the flip is about the ring's centre and not the item's
    // top edge.
    painter->translate(c);
    painter->scale(1, -1);
    QConicalGradient sweep(QPointF(0, 0), 0);
    const QColor cyan(0x22, 0xD3, 0xEE);
    sweep.setColorAt(0.0, cyan);
    sweep.setColorAt(0.25, QColor(0xA8, 0x55, 0xF7));
    sweep.setColorAt(0.5, QColor(0xFB, 0xBF, 0x24));
    sweep.setColorAt(0.75, QColor(0xFB, 0x71, 0x85));
    // The first colour returns at the end, so the sweep closes without a seam and the round cap
    // that reaches back past angle 0 matches the start.
    sweep.setColorAt(1.0, cyan);
    QPen arcPen(QBrush(sweep), 3.5);
    arcPen.setCapStyle(Qt::RoundCap);
    painter->setPen(arcPen);
    // drawArc counts in sixteenths of a degree: 0.7 * 360 * 16 = 4032, an arc of 252 degrees.
    painter->drawArc(QRectF(-r, -r, 2 * r, 2 * r), 0, qRound(0.7 * 360 * 16));
    painter->restore();
}

GradientTitle::GradientTitle(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    relayout();
}

QFont GradientTitle::font() const
{
    QFont f(QStringLiteral("Inter"));
    f.setPointSizeF(m_pointSize);
    f.setWeight(QFont::Weight(m_weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, m_letterSpacing);
    return f;
}

// Sizes are rounded up with 2 to spare, so glyph edges are not cut. The explicit update repaints
// even when the new size equals the old.
void GradientTitle::relayout()
{
    const QFontMetricsF metrics(font());
    setImplicitSize(std::ceil(metrics.horizontalAdvance(m_text)) + 2,
                    std::ceil(metrics.height()) + 2);
    update();
}

void GradientTitle::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QFont f = font();
    const QFontMetricsF metrics(f);
    QPainterPath path;
    const qreal x = (width() - metrics.horizontalAdvance(m_text)) / 2;
    // addText places the baseline, not the top, hence the ascent. With height 40, font height 30
    // and ascent 24, y is 5 + 24 = 29.
    const qreal y = (height() - metrics.height()) / 2 + metrics.ascent();
    path.addText(QPointF(x, y), f, m_text);
    // Runs corner to corner of the item, not of the text, so a wider item shows less of the colour
    // range in the letters.
    QLinearGradient fill(QPointF(0, 0), QPointF(width(), height()));
    fill.setColorAt(0, m_start);
    fill.setColorAt(1, m_end);
    painter->fillPath(path, fill);
}

void GradientTitle::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    relayout();
    emit changed();
}

void GradientTitle::setPointSize(qreal size)
{
    m_pointSize = size;
    relayout();
    emit changed();
}

void GradientTitle::setWeight(int weight)
{
    m_weight = weight;
    relayout();
    emit changed();
}

void GradientTitle::setLetterSpacing(qreal spacing)
{
    m_letterSpacing = spacing;
    relayout();
    emit changed();
}

// Colours do not affect the measured size, so a repaint is enough.
void GradientTitle::setStartColor(const QColor &color)
{
    m_start = color;
    update();
    emit changed();
}

void GradientTitle::setEndColor(const QColor &color)
{
    m_end = color;
    update();
    emit changed();
}

} // namespace orvel
