#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// Swipe to reply on one bubble: the offset follows the drag to the right within 0..72; once
// it has reached 56 in a gesture, releasing replies, even after moving back below it.
class SwipeReply : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal offset READ offset NOTIFY changed)
    Q_PROPERTY(bool triggered READ triggered NOTIFY changed)
    // The reply arrow's opacity.
    Q_PROPERTY(qreal arrowOpacity READ arrowOpacity NOTIFY changed)
public:
    static constexpr qreal kMaxOffset = 72;
    static constexpr qreal kThreshold = 56;
    static constexpr qreal kArrowFrom = 4;

    using QObject::QObject;

    qreal offset() const { return m_offset; }
    bool triggered() const { return m_triggered; }
    qreal arrowOpacity() const;

    Q_INVOKABLE void update(qreal dx);
    // Emits replied when the threshold was reached; then back at rest.
    Q_INVOKABLE void end();
    Q_INVOKABLE void cancel();

signals:
    void changed();
    // The threshold was reached in this gesture (a haptic impact where there is one).
    void armed();
    void replied();

private:
    void reset();

    qreal m_offset = 0;
    bool m_triggered = false;
};

} // namespace orvel
