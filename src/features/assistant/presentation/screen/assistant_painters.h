#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The connecting view's ring: a faint full circle with a three-quarter arc over it in the
// assistant's colours. The view turns the item; the drawing itself never changes.
class AssistantConnectingRing : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit AssistantConnectingRing(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
};

// The wave behind the orb: widening rings while the assistant speaks, a breathing glow while
// it listens. `time` is the screen's animation clock in seconds.
class AssistantWave : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal time READ time WRITE setTime NOTIFY timeChanged)
    Q_PROPERTY(bool speaking READ speaking WRITE setSpeaking NOTIFY speakingChanged)
public:
    explicit AssistantWave(QQuickItem *parent = nullptr);
    qreal time() const { return m_time; }
    void setTime(qreal t);
    bool speaking() const { return m_speaking; }
    void setSpeaking(bool speaking);
    void paint(QPainter *painter) override;

signals:
    void timeChanged();
    void speakingChanged();

private:
    qreal m_time = 0;
    bool m_speaking = false;
};

} // namespace orvel
