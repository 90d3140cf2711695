#pragma once

#include "core/platform/adapters/call_kit.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QQmlEngine;

namespace orvel {

// Creates the main window and, later, keeps its placement. Until the desktop frame brings
// its frameless window with saved bounds, this is a plain Material window of the default size.
class WindowSetup : public QObject
{
    Q_OBJECT
public:
    explicit WindowSetup(QQmlEngine &engine, QObject *parent = nullptr);
    ~WindowSetup() override;

    // Creates and shows the window. Throws when it cannot be created.
    QCoro::Task<> initialize();
    // The placement saver; nothing is saved yet.
    void attachStateSaver();

    QQuickWindow *window() const { return m_window; }

private:
    QQmlEngine &m_engine;
    QPointer<QQuickWindow> m_window;
    bool m_saverAttached = false;
};

// The tray icon. It catches and logs its own failures; without a tray facility it shows no
// icon.
class DesktopTrayService
{
public:
    virtual ~DesktopTrayService() = default;
    virtual QCoro::Task<> initialize();
    static DesktopTrayService &instance();
};

// Desktop notifications with a click handler that gets the clicked notification's payload.
class DesktopNotificationsService
{
public:
    using ClickHandler = std::function<void(const QString &payload)>;
    virtual ~DesktopNotificationsService() = default;

    // The first call sets the facility up and keeps the handler; later calls do nothing.
    virtual QCoro::Task<> initialize(ClickHandler onClick);
    bool isInitialized() const { return m_initialized; }
    // What a click on a notification with `payload` does.
    void click(const QString &payload) const;

    static DesktopNotificationsService &instance();

protected:
    bool m_initialized = false;
    ClickHandler m_onClick;
};

// Where a click on a notification leads: "chat:<id>", "call:<id>", "oauth-consent:<id>",
// "profile:<id>". Ids are encoded as one path segment each.
struct NotificationRouting
{
    static std::optional<QString> routeFor(const QString &payload);
};

// The process-wide stream of system call-UI events.
class CallEventStream : public QObject
{
    Q_OBJECT
signals:
    void event(const orvel::CallKitEvent &event);
};

// Notification bookkeeping; each caller makes its own, the call-event stream is shared.
class NotificationService
{
public:
    static CallEventStream &callEvents();
    void addCallEvent(const CallKitEvent &event) { emit callEvents().event(event); }
};

} // namespace orvel
