#include "assistant_painters.h"

#include "assistant_screen_logic.h"

#include <QConicalGradient>
#include <QPainter>
#include <QRadialGradient>

namespace orvel {

AssistantConnectingRing::AssistantConnectingRing(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void AssistantConnectingRing::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2, height() / 2);
    const qreal r = connectingRingRadius(width());
    if (r <= 0)
        return;
    const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    QColor faint(Qt::white);
    faint.setAlphaF(0.06);
    painter->setPen(QPen(faint, 3));
    painter->drawEllipse(box);
    // The sweep runs clockwise from the right; QConicalGradient runs counter-clockwise.
    QConicalGradient sweep(centre, 0);
    sweep.setColorAt(0.0, QColor(0x22D3EE));
    sweep.setColorAt(1.0 / 3, QColor(0xFBBF24));
    sweep.setColorAt(2.0 / 3, QColor(0xA855F7));
    sweep.setColorAt(1.0, QColor(0x22D3EE));
    QPen arc(QBrush(sweep), 4);
    arc.setCapStyle(Qt::RoundCap);
    painter->setPen(arc);
    painter->drawArc(box, 0, -270 * 16);
}

AssistantWave::AssistantWave(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void AssistantWave::setTime(qreal t)
{
    if (qFuzzyCompare(m_time, t))
        return;
    m_time = t;
    emit timeChanged();
    update();
}

void AssistantWave::setSpeaking(bool speaking)
{
    if (m_speaking == speaking)
        return;
    m_speaking = speaking;
    emit speakingChanged();
    update();
}

void AssistantWave::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2, height() / 2);
    if (m_speaking) {
        for (const WaveRing &ring : speakingWave(m_time, width())) {
            QColor c = ring.color;
            c.setAlphaF(ring.opacity);
            painter->setPen(QPen(c, 2.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(centre, ring.radius, ring.radius);
        }
        return;
    }
    QRadialGradient glow(centre, kListeningRadius);
    QColor inner(0x22D3EE);
    inner.setAlphaF(listeningGlowOpacity(m_time));
    QColor outer(0x22D3EE);
    outer.setAlphaF(0);
    glow.setColorAt(0, inner);
    glow.setColorAt(1, outer);
    painter->setPen(Qt::NoPen);
    painter->setBrush(glow);
    painter->drawEllipse(centre, kListeningRadius, kListeningRadius);
}

} // namespace orvel
