#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orvel {

class TrayFacility;
class WindowManager;

// The client in the system tray: an icon whose left click brings the window back, a menu to
// open the window or quit, and an unread counter that switches icon and tooltip. While the
// tray is up (`isAvailable`), closing the window hides it here instead of ending the client.
class DesktopTrayService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int unreadCount READ unreadCount WRITE setUnreadCount NOTIFY unreadCountChanged)
public:
    static constexpr const char *kIdleIcon = "assets/tray/tray_idle.png";
    static constexpr const char *kUnreadIcon = "assets/tray/tray_unread.png";

    // Over the system's tray (QSystemTrayIcon).
    DesktopTrayService();
    explicit DesktopTrayService(std::unique_ptr<TrayFacility> facility);
    ~DesktopTrayService() override;

    // Sets up icon, tooltip and menu, then listens to the tray and the counter. Catches and
    // logs its own failures: the icon is removed and the tray stays unavailable. A second
    // call does nothing.
    virtual QCoro::Task<> initialize(WindowManager *window);

    bool isAvailable() const { return m_available; }
    int unreadCount() const { return m_unread; }
    void setUnreadCount(int count);

    TrayFacility &facility() const { return *m_facility; }

    static DesktopTrayService &instance();

signals:
    void unreadCountChanged();

private:
    void applyUnread();
    void onIconMouseDown();
    void onMenuItem(const QString &key);

    std::unique_ptr<TrayFacility> m_facility;
    QPointer<WindowManager> m_window;
    int m_unread = 0;
    bool m_started = false;
    bool m_listening = false;
    bool m_available = false;
};

} // namespace orvel
