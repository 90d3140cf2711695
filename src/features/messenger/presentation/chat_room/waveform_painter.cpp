/*
 * Draws a voice note's waveform as a row of rounded bars. Each setter stores its value, signals
 * the change and asks for a repaint, and paint() then works everything out anew from the stored
 * values and the item's current size.
 */
#include "waveform_painter.h"

#include "media_rules.h"

#include <QPainter>
#include <algorithm>

namespace orvel {

WaveformPainter::WaveformPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void WaveformPainter::setBars(const QVariantList &bars)
{
    // Not compared with the old list, so every assignment signals and repaints.
    m_bars = bars;
    emit barsChanged();
    update();
}

void WaveformPainter::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit progressChanged();
    update();
}

void WaveformPainter::setActiveColor(const QColor &color)
{
    if (color == m_active)
        return;
    m_active = color;
    emit colorsChanged();
    update();
}

void WaveformPainter::setInactiveColor(const QColor &color)
{
    if (color == m_inactive)
        return;
    m_inactive = color;
    emit colorsChanged();
    update();
}

void WaveformPainter::paint(QPainter *painter)
{
    const int n = int(m_bars.size());
    if (n == 0)
        return;
    const double w = width(), h = height();
    const double step = w / n;
    painter->setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
        const double v = std::clamp(m_bars[i].toDouble(), 0.0, 1.0);
        const double barH = v * h;
        painter->setBrush(media::barPlayed(i, n, m_progress) ? m_active : m_inactive);
        // With 4 bars in a 100x40 item each step is 25 wide: the bar takes 13.75 and the rest is
        // gap. A value of 0.5 gives a bar 20 high, starting at y 10.
        painter->drawRoundedRect(QRectF(i * step, (h - barH) / 2, 0.55 * step, barH), 2, 2);
    }
}

} // namespace orvel
