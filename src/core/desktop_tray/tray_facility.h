#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace orvel {

// One entry of the tray's context menu.
struct TrayMenuItem
{
    enum class Type { Normal, Separator };
    QString key;
    Type type = Type::Normal;
    QString label;
    bool enabled = true;

    bool operator==(const TrayMenuItem &) const = default;
};

// The system tray as the client uses it: an icon from an application asset, a tooltip, a
// context menu of keyed entries, and its events. Each operation throws when the tray cannot
// do it.
class TrayFacility : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // `assetPath` is an application asset such as "assets/tray/tray_idle.png".
    virtual void setIcon(const QString &assetPath) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setContextMenu(const QList<TrayMenuItem> &items) = 0;
    // Takes the icon out of the tray.
    virtual void destroy() = 0;

signals:
    void iconMouseDown();
    void iconRightMouseDown();
    void menuItemClicked(const QString &key);
};

// QSystemTrayIcon with a QMenu. Needs a QApplication and a running tray host (a
// StatusNotifier watcher or an XEmbed system tray); without either it throws.
class QtTrayFacility final : public TrayFacility
{
    Q_OBJECT
public:
    using TrayFacility::TrayFacility;
    ~QtTrayFacility() override;

    void setIcon(const QString &assetPath) override;
    void setToolTip(const QString &text) override;
    void setContextMenu(const QList<TrayMenuItem> &items) override;
    void destroy() override;

private:
    QSystemTrayIcon &icon();

    QPointer<QSystemTrayIcon> m_icon;
    QPointer<QMenu> m_menu;
};

} // namespace orvel
