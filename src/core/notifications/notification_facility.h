#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

// Desktop notifications as the client needs them: initialise once, show with an integer id
// and a text payload, cancel by id, and hand back the payload of a clicked notification.
class NotificationFacility : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Throws when there is nothing to show notifications with.
    virtual QCoro::Task<> initialize(QString defaultActionName) = 0;
    // Shows (or replaces the one shown under the same id); throws on failure. Title and body
    // are plain text.
    virtual QCoro::Task<> show(int id, QString title, QString body, QString payload) = 0;
    // Withdraws the notification shown under `id`, if any.
    virtual QCoro::Task<> cancel(int id) = 0;

signals:
    void clicked(const QString &payload);
};

// The freedesktop notification service (org.freedesktop.Notifications) over D-Bus. The server
// picks its own ids; ours map to the latest one it gave, so an equal payload replaces the
// notification on screen and a click maps back to the payload.
class DBusNotificationFacility final : public NotificationFacility
{
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kInterface = "org.freedesktop.Notifications";
    static constexpr const char *kAppName = "Orvel ID";
    static constexpr const char *kDesktopEntry = "orvelid";

    // Without a connection, the session bus is used.
    explicit DBusNotificationFacility(std::optional<QDBusConnection> bus = std::nullopt,
                                      QObject *parent = nullptr);
    ~DBusNotificationFacility() override;

    // Succeeds when the bus is connected; the notification server itself may come later.
    QCoro::Task<> initialize(QString defaultActionName) override;
    QCoro::Task<> show(int id, QString title, QString body, QString payload) override;
    QCoro::Task<> cancel(int id) override;

    // "&", "<" and ">" as entities: servers may read markup in these texts, and text from
    // outside must never become markup.
    static QString escapeMarkup(const QString &text);

private slots:
    void onActionInvoked(uint serverId, const QString &actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    void forgetServerId(uint serverId);

    std::optional<QDBusConnection> m_bus;
    QString m_actionName;
    bool m_connected = false;
    std::map<int, uint> m_serverIdFor;
    struct Shown
    {
        int id;
        QString payload;
    };
    std::map<uint, Shown> m_shown;
};

} // namespace orvel
