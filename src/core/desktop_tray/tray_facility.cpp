/*
 * Implements the tray with QSystemTrayIcon and QMenu. The icon is made on first use by icon(),
 * which the setters go through and which throws when the application or the system cannot show
 * one. Clicks on the icon and on menu entries come out as the facility's own signals. Both objects
 * sit in QPointers that turn null on deletion, so destroy can run twice.
 */
#include "core/desktop_tray/tray_facility.h"

#include "core/theme/bundled_images.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QMenu>
#include <QSystemTrayIcon>
#include <stdexcept>

namespace orvel {

QtTrayFacility::~QtTrayFacility()
{
    // After the application object is gone its widgets are too.
    if (QCoreApplication::instance())
        destroy();
}

QSystemTrayIcon &QtTrayFacility::icon()
{
    if (m_icon)
        return *m_icon;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("the tray needs a widget application");
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw std::runtime_error("no system tray available");
    // Owned by the application, so it goes before the application object does.
    m_icon = new QSystemTrayIcon(QCoreApplication::instance());
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A double click can be reported as Trigger and then DoubleClick, so receivers may
                // get iconMouseDown twice. Other reasons, such as a middle click, emit nothing.
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                case QSystemTrayIcon::DoubleClick:
                    emit iconMouseDown();
                    break;
                case QSystemTrayIcon::Context:
                    emit iconRightMouseDown();
                    break;
                default:
                    break;
                }
            });
    return *m_icon;
}

void QtTrayFacility::setIcon(const QString &assetPath)
{
    // Read as the PNG it is: a plain QIcon would load every image format plugin first.
    const QImage image = readBundledPng(QStringLiteral(":/") + assetPath);
    // Checked before icon() is called, so a missing asset throws without leaving an empty tray
    // icon behind.
    if (image.isNull())
        throw std::runtime_error(("missing tray icon " + assetPath).toStdString());
    QSystemTrayIcon &tray = icon();
    tray.setIcon(QIcon(QPixmap::fromImage(image)));
    tray.show();
}

void QtTrayFacility::setToolTip(const QString &text)
{
    icon().setToolTip(text);
}

void QtTrayFacility::setContextMenu(const QList<TrayMenuItem> &items)
{
    QSystemTrayIcon &tray = icon();
    // QSystemTrayIcon does not take ownership of its menu, so this class keeps track of it in
    // m_menu and deletes it.
    auto *menu = new QMenu;
    for (const TrayMenuItem &item : items) {
        if (item.type == TrayMenuItem::Type::Separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(item.label);
        action->setEnabled(item.enabled);
        // The lambda keeps its own copy of the key, as the list may be gone when the entry is
        // clicked.
        const QString key = item.key;
        connect(action, &QAction::triggered, this, [this, key] { emit menuItemClicked(key); });
    }
    // The new menu is installed before the old one is deleted, so the tray does not refer to a
    // deleted menu.
    tray.setContextMenu(menu);
    delete m_menu.data();
    m_menu = menu;
}

void QtTrayFacility::destroy()
{
    if (m_icon)
        m_icon->hide();
    delete m_icon.data();
    delete m_menu.data();
}

} // namespace orvel
