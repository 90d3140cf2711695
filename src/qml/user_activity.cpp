#include "user_activity.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QStyleHints>

namespace orvel {

UserActivity &UserActivity::instance()
{
    static UserActivity *activity = new UserActivity; // lives as long as the application
    return *activity;
}

UserActivity *UserActivity::create(QQmlEngine *, QJSEngine *)
{
    UserActivity *activity = &instance();
    QQmlEngine::setObjectOwnership(activity, QQmlEngine::CppOwnership);
    return activity;
}

UserActivity::UserActivity()
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kIdleMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { setIdle(true); });
    m_timer.start();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        // Goes with the application, not after it.
        connect(app, &QObject::destroyed, this, [this] { m_timer.stop(); });
    }
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                &UserActivity::applicationStateChanged);
        // Made while no window is up yet: only a window that has gone away counts.
        if (gui->applicationState() != Qt::ApplicationActive && !gui->allWindows().isEmpty())
            applicationStateChanged(gui->applicationState());
    }
}

void UserActivity::setIdleDelay(int ms)
{
    m_timer.setInterval(ms);
    m_timer.start();
}

void UserActivity::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        m_timer.start();
        setIdle(false);
    } else {
        m_timer.stop();
        setIdle(true);
    }
}

bool UserActivity::eventFilter(QObject *watched, QEvent *event)
{
    // Only what comes from the window system: Qt Quick sends hover events of its own while
    // items move under a resting pointer, which would keep an animation awake for ever.
    if (!event->spontaneous())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::HoverMove:
        // A pointer passing over a window in the background wakes nothing.
        if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
            gui && gui->applicationState() != Qt::ApplicationActive && !gui->allWindows().isEmpty())
            break;
        // Each input reaches several objects; one restart a turn is enough.
        if (m_idle || m_timer.remainingTime() < m_timer.interval() - 50)
            m_timer.start();
        setIdle(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void UserActivity::setIdle(bool idle)
{
    if (m_idle == idle)
        return;
    m_idle = idle;
    // A focused field's blinking cursor is an animation too: it rests, shown, while idle.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QStyleHints *hints = QGuiApplication::styleHints();
        if (idle) {
            m_cursorFlashTime = hints->cursorFlashTime();
            hints->setCursorFlashTime(0);
        } else if (m_cursorFlashTime >= 0) {
            hints->setCursorFlashTime(m_cursorFlashTime);
            m_cursorFlashTime = -1;
        }
    }
    emit idleChanged();
}

} // namespace orvel
