#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace orvel {

// Where the application stands: in the foreground (resumed) or not.
enum class AppLifecycleState { Resumed, Inactive, Hidden, Paused, Detached };

QString lifecycleStateName(AppLifecycleState state);

// The desktop's answer: resumed while the main window is shown, focused or not; hidden while
// it is minimised or hidden (to the tray); paused while the system suspends the application;
// detached while there is no window.
AppLifecycleState lifecycleStateFor(bool hasWindow, bool windowVisible,
                                    Qt::WindowStates windowState,
                                    Qt::ApplicationState applicationState);

// The application's lifecycle as presence and the call navigation follow it.
class LifecycleSource : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
public:
    using QObject::QObject;
    virtual AppLifecycleState state() const = 0;
    QString stateName() const { return lifecycleStateName(state()); }

signals:
    void stateChanged();
};

// Follows the main window (once it is attached) and the application's state.
class WindowLifecycleSource final : public LifecycleSource
{
    Q_OBJECT
public:
    explicit WindowLifecycleSource(QObject *parent = nullptr);

    void attachWindow(QWindow *window);
    AppLifecycleState state() const override { return m_state; }

private:
    void update();

    QPointer<QWindow> m_window;
    AppLifecycleState m_state = AppLifecycleState::Detached;
};

// A lifecycle that changes only when told (tests, headless runs).
class ManualLifecycleSource final : public LifecycleSource
{
    Q_OBJECT
public:
    explicit ManualLifecycleSource(AppLifecycleState state = AppLifecycleState::Resumed,
                                   QObject *parent = nullptr)
        : LifecycleSource(parent), m_state(state)
    {
    }
    AppLifecycleState state() const override { return m_state; }
    void setState(AppLifecycleState state)
    {
        if (state == m_state)
            return;
        m_state = state;
        emit stateChanged();
    }

private:
    AppLifecycleState m_state;
};

} // namespace orvel
