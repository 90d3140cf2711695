/*
 * Puts the client into the system tray and turns tray events into window actions. initialize fills
 * the facility with icon, tooltip and menu and connects its signals only after that, so a failed
 * set-up handles no clicks. m_listening tells setUnreadCount whether it may touch the icon; a
 * count set earlier is only stored and shows once the tray is up. Standard exceptions from the
 * tray are logged here and don't reach the caller.
 */
#include "core/desktop_tray/desktop_tray_service.h"

#include "core/desktop/window_manager.h"
#include "core/desktop_tray/tray_facility.h"
#include "core/utils/logging.h"

#include <QCoreApplication>
#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace orvel {

namespace {

const QString kProductName = u"Orvel ID"_s;

// Fixed Russian labels: the tray does not follow the language setting.
QList<TrayMenuItem> menuItems()
{
    // onMenuItem compares against these keys, so a key can change only together with it.
    return {
        {u"open"_s, TrayMenuItem::Type::Normal, u"Открыть Orvel ID"_s, true},
        {QString(), TrayMenuItem::Type::Separator, QString(), false},
        {u"quit"_s, TrayMenuItem::Type::Normal, u"Выйти"_s, true},
    };
}

} // namespace

DesktopTrayService::DesktopTrayService() : DesktopTrayService(std::make_unique<QtTrayFacility>())
{
}

DesktopTrayService::DesktopTrayService(std::unique_ptr<TrayFacility> facility)
    : m_facility(std::move(facility))
{
}

DesktopTrayService::~DesktopTrayService() = default;

QCoro::Task<> DesktopTrayService::initialize(WindowManager *window)
{
    if (m_started)
        co_return;
    // Set before the attempt, so a set-up that failed is not tried again by a later call.
    m_started = true;
    // Held in a QPointer: it turns null when the window manager is deleted, which is why the
    // handlers test it.
    m_window = window;
    try {
        m_facility->setIcon(QString::fromLatin1(kIdleIcon));
        m_facility->setToolTip(kProductName);
        m_facility->setContextMenu(menuItems());
        connect(m_facility.get(), &TrayFacility::iconMouseDown, this,
                &DesktopTrayService::onIconMouseDown);
        connect(m_facility.get(), &TrayFacility::menuItemClicked, this,
                &DesktopTrayService::onMenuItem);
        m_listening = true;
        m_available = true;
        // A count set before the tray came up still shows.
        if (m_unread >= 1)
            applyUnread();
    } catch (const std::exception &e) {
        qCWarning(lcDesktopTray).noquote()
            << u"[DesktopTray] tray unavailable — removing icon: "_s + QString::fromUtf8(e.what());
        // Whichever step threw, no signal of the facility may reach this object once the tray
        // counts as unavailable.
        disconnect(m_facility.get(), nullptr, this, nullptr);
        m_listening = false;
        m_available = false;
        // Removing a half-made icon can throw as well; the flags are already down, so nothing is
        // left to undo.
        try {
            m_facility->destroy();
        } catch (const std::exception &) {
        }
    }
}

void DesktopTrayService::setUnreadCount(int count)
{
    if (count == m_unread)
        return;
    m_unread = count;
    emit unreadCountChanged();
    if (m_listening)
        applyUnread();
}

void DesktopTrayService::applyUnread()
{
    // Zero and negative counts show the idle icon and the bare name; a count of 3 gives the
    // tooltip "Orvel ID — 3 непрочитанных".
    const bool unread = m_unread >= 1;
    try {
        m_facility->setIcon(QString::fromLatin1(unread ? kUnreadIcon : kIdleIcon));
        m_facility->setToolTip(unread ? kProductName + u" — "_s + QString::number(m_unread) +
                                            u" непрочитанных"_s
                                      : kProductName);
    } catch (const std::exception &e) {
        qCWarning(lcDesktopTray).noquote()
            << u"[DesktopTray] updating the icon failed: "_s + QString::fromUtf8(e.what());
    }
}

void DesktopTrayService::onIconMouseDown()
{
    if (m_window)
        m_window->showAndFocus();
}

// Quitting goes through the window while there is one and falls back to the application's quit
// when m_window is null. Other keys do nothing.
void DesktopTrayService::onMenuItem(const QString &key)
{
    if (key == u"open") {
        if (m_window)
            m_window->showAndFocus();
    } else if (key == u"quit") {
        // Ends the client, also when the window is hidden in the tray.
        if (m_window)
            m_window->destroy();
        else
            QCoreApplication::quit();
    }
}

DesktopTrayService &DesktopTrayService::instance()
{
    static DesktopTrayService service;
    return service;
}

} // namespace orvel
