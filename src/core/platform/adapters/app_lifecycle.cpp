#include "app_lifecycle.h"

#include <QGuiApplication>

namespace orvel {

QString lifecycleStateName(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::Resumed:
        return QStringLiteral("resumed");
    case AppLifecycleState::Inactive:
        return QStringLiteral("inactive");
    case AppLifecycleState::Hidden:
        return QStringLiteral("hidden");
    case AppLifecycleState::Paused:
        return QStringLiteral("paused");
    case AppLifecycleState::Detached:
        break;
    }
    return QStringLiteral("detached");
}

AppLifecycleState lifecycleStateFor(bool hasWindow, bool windowVisible,
                                    Qt::WindowStates windowState,
                                    Qt::ApplicationState applicationState)
{
    if (!hasWindow)
        return AppLifecycleState::Detached;
    if (applicationState == Qt::ApplicationSuspended)
        return AppLifecycleState::Paused;
    if (!windowVisible || windowState.testFlag(Qt::WindowMinimized) ||
        applicationState == Qt::ApplicationHidden)
        return AppLifecycleState::Hidden;
    return AppLifecycleState::Resumed;
}

WindowLifecycleSource::WindowLifecycleSource(QObject *parent) : LifecycleSource(parent)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &WindowLifecycleSource::update);
}

void WindowLifecycleSource::attachWindow(QWindow *window)
{
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (window) {
        connect(window, &QWindow::visibleChanged, this, &WindowLifecycleSource::update);
        connect(window, &QWindow::windowStateChanged, this, &WindowLifecycleSource::update);
        connect(window, &QObject::destroyed, this, &WindowLifecycleSource::update,
                Qt::QueuedConnection);
    }
    update();
}

void WindowLifecycleSource::update()
{
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    const AppLifecycleState next =
        lifecycleStateFor(!m_window.isNull(), m_window && m_window->isVisible(),
                          m_window ? m_window->windowStates() : Qt::WindowNoState,
                          app ? app->applicationState() : Qt::ApplicationActive);
    if (next == m_state)
        return;
    m_state = next;
    emit stateChanged();
}

} // namespace orvel
