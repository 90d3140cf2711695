#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace orvel {

// Whether the user has left the application alone: no key, pointer, wheel or touch input for
// `kIdleMs`, or no window of the application active (in the background, hidden, minimised).
// Ambient animations (drifting backdrops, breathing and pulsing decorations, blinking text
// cursors) hold still while it is idle, so a window nobody looks at renders no frame; any
// input, or the application coming to the front, wakes them at once.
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
    // How long without input counts as idle (kIdleMs unless a test shortens it); restarts
    // the wait.
    void setIdleDelay(int ms);

signals:
    void idleChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UserActivity();
    void setIdle(bool idle);
    void applicationStateChanged(Qt::ApplicationState state);

    QTimer m_timer;
    bool m_idle = false;
    // The text cursor's blink interval while awake (0 = the cursor does not blink).
    int m_cursorFlashTime = -1;
};

} // namespace orvel
