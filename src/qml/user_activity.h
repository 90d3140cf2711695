#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace orvel {

// Whether the user has left the application alone for a while: no key, pointer, wheel or
// touch input for `kIdleMs`. Ambient animations (drifting backdrops, breathing and pulsing
// decorations) slow down or hold still while it is idle, so a window nobody touches does not
// redraw at the screen's rate; any input wakes them at once.
class UserActivity : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool idle READ idle NOTIFY idleChanged)
public:
    static constexpr int kIdleMs = 10000;

    // The application's one instance (it watches the application's input once made).
    static UserActivity &instance();
    static UserActivity *create(QQmlEngine *, QJSEngine *);

    bool idle() const { return m_idle; }

signals:
    void idleChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UserActivity();
    void setIdle(bool idle);

    QTimer m_timer;
    bool m_idle = false;
};

} // namespace orvel
