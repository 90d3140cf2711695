#include "user_activity.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQmlEngine>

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
        // Each input reaches several objects; one restart a turn is enough.
        if (m_idle || m_timer.remainingTime() < kIdleMs - 50)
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
    emit idleChanged();
}

} // namespace orvel
