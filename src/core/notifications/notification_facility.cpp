/*
 * Talks to the desktop's notification server over D-Bus. initialize subscribes to the server's
 * signals, show sends a notification and records the server's id for it, and the signals lead back
 * from that id to the payload. Two maps hold this state: the caller's id to the server's id, and
 * the server's id to the caller's id and payload. forgetServerId removes a notification from both,
 * whether it was closed, cancelled or replaced under a new id.
 */
#include "core/notifications/notification_facility.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QPointer>
#include <qcoro/qcorodbuspendingcall.h>
#include <stdexcept>

namespace orvel {

namespace {

QString s(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

std::runtime_error dbusError(const char *what, const QDBusError &error)
{
    return std::runtime_error(
        (QString::fromLatin1(what) + QStringLiteral(": ") + error.name() + u' ' + error.message())
            .toStdString());
}

} // namespace

DBusNotificationFacility::DBusNotificationFacility(std::optional<QDBusConnection> bus,
                                                   QObject *parent)
    : NotificationFacility(parent), m_bus(std::move(bus))
{
}

DBusNotificationFacility::~DBusNotificationFacility()
{
    // After the application object is gone, so is the bus connection's machinery.
    if (m_connected && m_bus && QCoreApplication::instance()) {
        // Service, path, interface, signal and slot have to equal those given to connect in
        // initialize, or the subscription is not found.
        m_bus->disconnect(s(kService), s(kPath), s(kInterface), QStringLiteral("ActionInvoked"),
                          this, SLOT(onActionInvoked(uint, QString)));
        m_bus->disconnect(s(kService), s(kPath), s(kInterface),
                          QStringLiteral("NotificationClosed"), this,
                          SLOT(onNotificationClosed(uint, uint)));
    }
}

QString DBusNotificationFacility::escapeMarkup(const QString &text)
{
    // Each character is looked at once, so the ampersand of an entity just inserted is not escaped
    // again.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QLatin1String("&amp;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

QCoro::Task<> DBusNotificationFacility::initialize(QString defaultActionName)
{
    // A bus given to the constructor is kept; otherwise the session bus is first opened here, not
    // on construction.
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    if (!m_bus->isConnected())
        throw dbusError("no D-Bus session bus", m_bus->lastError());
    // Set on each call, so a repeated initialize renames the action for later notifications
    // without subscribing again.
    m_actionName = defaultActionName;
    if (!m_connected) {
        // Only signals of the name's owner: another client cannot fake a click.
        const bool actions = m_bus->connect(s(kService), s(kPath), s(kInterface),
                                            QStringLiteral("ActionInvoked"), this,
                                            SLOT(onActionInvoked(uint, QString)));
        const bool closed = m_bus->connect(s(kService), s(kPath), s(kInterface),
                                           QStringLiteral("NotificationClosed"), this,
                                           SLOT(onNotificationClosed(uint, uint)));
        if (!actions || !closed)
            throw dbusError("cannot listen to the notification server", m_bus->lastError());
        m_connected = true;
    }
    co_return;
}

QCoro::Task<> DBusNotificationFacility::show(int id, QString title, QString body,
                                             QString payload)
{
    if (!m_bus)
        throw std::logic_error("notifications shown before initialize");
    // A server id of 0 asks for a new notification; any other asks the server to replace that one.
    const auto known = m_serverIdFor.find(id);
    const uint replaces = known == m_serverIdFor.end() ? 0u : known->second;

    QDBusMessage call =
        QDBusMessage::createMethodCall(s(kService), s(kPath), s(kInterface), QStringLiteral("Notify"));
    // A flat list of key and label pairs. The key "default" is the one onActionInvoked accepts.
    const QStringList actions{QStringLiteral("default"), m_actionName};
    const QVariantMap hints{{QStringLiteral("desktop-entry"), s(kDesktopEntry)}};
    // Order and types form the signature of Notify, which is why the numbers are uint and qint32.
    // The empty string is the icon, and -1 leaves the display time to the server.
    call << s(kAppName) << replaces << QString() << escapeMarkup(title) << escapeMarkup(body)
         << actions << hints << qint32(-1);

    // The facility can be destroyed while the server answers; the maps below may then not be
    // touched.
    QPointer<DBusNotificationFacility> self(this);
    const QDBusPendingCall pending = m_bus->asyncCall(call);
    const QDBusMessage answer = co_await pending;
    if (!self)
        co_return;
    const QDBusReply<uint> reply(answer);
    if (!reply.isValid())
        throw dbusError("Notify failed", reply.error());
    const uint serverId = reply.value();
    // The server may answer with another id than the one to be replaced. If id 5 was shown as 12
    // and the answer is 15, the entry for 12 goes and 5 then maps to 15.
    if (replaces != 0 && replaces != serverId)
        forgetServerId(replaces);
    m_serverIdFor[id] = serverId;
    m_shown[serverId] = Shown{id, payload};
}

QCoro::Task<> DBusNotificationFacility::cancel(int id)
{
    const auto known = m_serverIdFor.find(id);
    if (!m_bus || known == m_serverIdFor.end())
        co_return;
    // Copied first, because forgetServerId erases the entry that known points to. Forgetting
    // before the call means a second cancel sends nothing, and a show during the wait asks for a
    // new notification.
    const uint serverId = known->second;
    forgetServerId(serverId);
    QDBusMessage call = QDBusMessage::createMethodCall(s(kService), s(kPath), s(kInterface),
                                                       QStringLiteral("CloseNotification"));
    call << serverId;
    const QDBusPendingCall pending = m_bus->asyncCall(call);
    // No guard is needed here, as no member is used after the wait.
    const QDBusMessage answer = co_await pending;
    if (answer.type() == QDBusMessage::ErrorMessage)
        throw dbusError("CloseNotification failed", QDBusError(answer));
}

void DBusNotificationFacility::onActionInvoked(uint serverId, const QString &actionKey)
{
    if (actionKey != u"default")
        return;
    const auto shown = m_shown.find(serverId);
    if (shown == m_shown.end())
        return; // another application's notification
    // A copy, since a receiver of clicked may cancel or show notifications and so change m_shown
    // while the signal is being delivered.
    const QString payload = shown->second.payload;
    emit clicked(payload);
}

void DBusNotificationFacility::onNotificationClosed(uint serverId, uint)
{
    // The reason for closing is ignored. Ids of other applications' notifications arrive here as
    // well and are passed over, not being in m_shown.
    forgetServerId(serverId);
}

void DBusNotificationFacility::forgetServerId(uint serverId)
{
    const auto shown = m_shown.find(serverId);
    if (shown == m_shown.end())
        return;
    const auto mapped = m_serverIdFor.find(shown->second.id);
    // The id may belong to a newer notification by now. Two shows of id 5 that overlap both send 0
    // and may get 12 and then 13; closing 12 must leave 5 mapped to 13.
    if (mapped != m_serverIdFor.end() && mapped->second == serverId)
        m_serverIdFor.erase(mapped);
    m_shown.erase(shown);
}

} // namespace orvel
