/*
 * Runs the D-Bus notification facility end to end against a private dbus-daemon, so the desktop's
 * real notification server is not involved. A fake server owns the notifications name on one
 * connection, while each test builds a DesktopNotificationsService on a second, fresh connection.
 * Calls travel from service through the bus into the fake's recorded lists, and clicks travel back
 * as signals sent from the server's connection. Tests rely on ids starting at 100, which the
 * per-test set-up restores.
 */
#include "core/desktop/window_manager.h"
#include "core/notifications/desktop_notifications_service.h"
#include "core/notifications/notification_click.h"
#include "core/notifications/notification_facility.h"
#include "app/app_routes.h"
#include "core/router/router.h"
#include "support/test_registry.h"
#include "unit/desktop/desktop_fakes.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// A notification server speaking the freedesktop notifications protocol, recording its calls.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Filled by aggregate initialisation in Notify, so the field order must match the order there;
    // swapping two strings would still compile. The icon argument is not kept.
    struct NotifyCall
    {
        QString app;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    QList<NotifyCall> notified;
    QList<uint> closed;
    // The first new notification gets 100, the next 101; a replacement does not use up a number.
    uint nextId = 100;

public slots:
    // QtDBus derives the method's wire signature from these parameter types, here susssasa{sv}i,
    // so changing a type or the order makes real protocol calls miss the slot. The method name is
    // exported as spelled.
    uint Notify(const QString &app, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints,
                int timeout)
    {
        Q_UNUSED(icon);
        notified.append({app, replacesId, summary, body, actions, hints, timeout});
        // Zero means a new notification. A non-zero id is handed back unchanged, so the caller
        // keeps the same id after an update.
        return replacesId != 0 ? replacesId : nextId++;
    }
    void CloseNotification(uint id) { closed.append(id); }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The message carries no sender: the bus stamps it with the connection that sends it. That lets
// the same helper build both genuine server signals and a stranger's. Ids must be passed as uint,
// since a plain int would change the signal's signature.
QDBusMessage signalOf(const QString &name, const QVariantList &args)
{
    QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, name);
    message.setArguments(args);
    return message;
}

} // namespace

// A private session bus (its own dbus-daemon) with a fake notification server on it.
class TstDBusNotifications : public QObject
{
    Q_OBJECT

    QProcess m_daemon;
    QString m_address;
    FakeNotificationServer m_server;
    // Optional because QDBusConnection has no default constructor and the address is known only
    // once the daemon runs.
    std::optional<QDBusConnection> m_serverBus;
    std::optional<QDBusConnection> m_clientBus;
    // Makes each client connection name unique; connectToBus returns the existing connection when
    // a name is already in use.
    int m_round = 0;

private slots:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed (scripts/install-deps.sh installs it)");
        // Without forking, the daemon stays the process that m_daemon can later terminate. Its
        // address is printed on standard output, where it is read below.
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        QVERIFY(m_daemon.waitForStarted());
        // A started process may not have printed yet, so this waits up to ten seconds for a whole
        // line.
        QVERIFY(QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, 10000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        m_serverBus = QDBusConnection::connectToBus(m_address, QStringLiteral("h12-server"));
        QVERIFY(m_serverBus->isConnected());
        // The object is exported before the name is claimed, so whoever sees the name finds the
        // object already answering.
        QVERIFY(m_serverBus->registerObject(kPath, &m_server, QDBusConnection::ExportAllSlots));
        QVERIFY(m_serverBus->registerService(kInterface));
    }

    void init()
    {
        // A fresh client connection per test, so no facility hears another test's signals.
        const QString name = QStringLiteral("h12-client-%1").arg(++m_round);
        m_clientBus = QDBusConnection::connectToBus(m_address, name);
        QVERIFY(m_clientBus->isConnected());
        m_server.notified.clear();
        m_server.closed.clear();
        m_server.nextId = 100;
    }

    void cleanup()
    {
        // Disconnecting by name only drops Qt's own reference. The connection closes when the last
        // QDBusConnection handle goes, hence the reset afterwards.
        if (m_clientBus)
            QDBusConnection::disconnectFromBus(m_clientBus->name());
        m_clientBus.reset();
    }

    void cleanupTestCase()
    {
        // Empty if set-up was skipped or stopped before connecting.
        if (m_serverBus)
            QDBusConnection::disconnectFromBus(m_serverBus->name());
        m_serverBus.reset();
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    // Markup from a message reaching the server unescaped, a missing "default" action or
    // desktop entry, or a second notification for an equal payload.
    void notifyCarriesEscapedTextsAndReusesTheId()
    {
        DesktopNotificationsService service(std::make_unique<DBusNotificationFacility>(*m_clientBus));
        QCOMPARE(runToEnd(service.initialize([](const QString &) {})), QString());
        QCOMPARE(runToEnd(service.showMessage("chat:c1", "Tom & Jerry", "<b>hi</b> &amp;")),
                 QString());
        QCOMPARE(m_server.notified.size(), 1);
        const FakeNotificationServer::NotifyCall &n = m_server.notified[0];
        QCOMPARE(n.app, QStringLiteral("Orvel ID"));
        QCOMPARE(n.replaces, 0u);
        QCOMPARE(n.summary, QStringLiteral("Tom &amp; Jerry"));
        // An entity already in the text is escaped again, so &amp; becomes &amp;amp; and is
        // displayed as the sender typed it.
        QCOMPARE(n.body, QStringLiteral("&lt;b&gt;hi&lt;/b&gt; &amp;amp;"));
        // The list alternates action key and label; "default" is the key a click sends back in
        // ActionInvoked.
        QCOMPARE(n.actions, (QStringList{"default", "Open Orvel ID"}));
        QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("orvelid"));
        QCOMPARE(n.timeout, -1);

        QCOMPARE(runToEnd(service.showMessage("chat:c1", "Tom", "again")), QString());
        QCOMPARE(runToEnd(service.showMessage("chat:c2", "Ann", "other")), QString());
        // The repeated payload carries the id the server returned first, 100, whereas chat:c2
        // starts anew with 0 and receives 101.
        QCOMPARE(m_server.notified[1].replaces, 100u);
        QCOMPARE(m_server.notified[2].replaces, 0u);

        // Withdrawing uses the server's id; an id never shown asks nothing.
        QCOMPARE(runToEnd(service.cancelPayload("chat:c2")), QString());
        QCOMPARE(runToEnd(service.cancelPayload("chat:never")), QString());
        QCOMPARE(m_server.closed, QList<uint>{101});
    }

    // A click that does not bring the window back or ends on the wrong route; clicks on
    // another application's notification, other actions or a payload without a route that
    // navigate anyway.
    void clickShowsTheWindowAndRoutes()
    {
        QObject messenger, balance;
        AppRouteDeps deps;
        deps.makeOAuthAuthorizeBloc = [] { return std::make_unique<QObject>(); };
        deps.messengerBloc = [&messenger] { return &messenger; };
        deps.globalBalanceBloc = [&balance] { return &balance; };
        Router router(appRouterConfig(deps, {}, [](const QString &) { return QUrl(); }));
        FakeWindowManager window;
        window.minimized = true;

        // Declared after the router and window, so it is destroyed first and its click handler
        // cannot outlive what it captures by reference.
        DesktopNotificationsService service(std::make_unique<DBusNotificationFacility>(*m_clientBus));
        QCOMPARE(runToEnd(service.initialize([&](const QString &payload) {
                     openNotificationTarget(&window, router, payload);
                 })),
                 QString());
        for (const char *payload : {"chat:c1", "call:room-1", "nocolon", "chat:c9"})
            QCOMPARE(runToEnd(service.showMessage(QString::fromLatin1(payload), "t", "b")),
                     QString());
        // Ids follow the order of the loop above: 100, 101, 102, and 103 for chat:c9. No
        // notification has 999.
        const uint chat = 100, call = 101, noColon = 102, other = 999;

        m_serverBus->send(signalOf("ActionInvoked", {chat, QStringLiteral("default")}));
        // Signals arrive asynchronously, so the route is polled instead of compared once.
        QTRY_COMPARE(router.location(), QStringLiteral("/dashboard/messenger/c1"));
        QCOMPARE(window.calls, (QStringList{"restore", "show", "focus"}));

        m_serverBus->send(signalOf("ActionInvoked", {call, QStringLiteral("default")}));
        QTRY_COMPARE(router.location(), QStringLiteral("/dashboard/call-history"));

        // Cleared so that the later comparison counts only the clicks sent from here on.
        window.calls.clear();
        m_serverBus->send(signalOf("ActionInvoked", {noColon, QStringLiteral("default")}));
        m_serverBus->send(signalOf("ActionInvoked", {chat, QStringLiteral("reply")}));
        m_serverBus->send(signalOf("ActionInvoked", {other, QStringLiteral("default")}));
        // Only the name's owner speaks for the server: the same signal from another client.
        QDBusConnection intruder =
            QDBusConnection::connectToBus(m_address, QStringLiteral("h12-intruder"));
        // 103 is a live id, so accepting this signal would move the router to conversation c9. The
        // blocking call that follows is answered by the daemon itself; one to the fake server
        // would stall, because its slots need this thread's event loop.
        intruder.send(signalOf("ActionInvoked", {uint(103), QStringLiteral("default")}));
        // Round trips make every signal above arrive first: the intruder's through the bus,
        // the server's through the server.
        intruder.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        QCOMPARE(runToEnd(service.showMessage("chat:sync", "t", "b")), QString());
        // One pair of calls in total: the payload without a colon still raises the window but
        // leaves the route alone, and the other three signals add nothing. No "restore" appears
        // because the first click already ended the minimised state.
        QCOMPARE(window.calls, (QStringList{"show", "focus"}));
        QCOMPARE(router.location(), QStringLiteral("/dashboard/call-history"));
        QDBusConnection::disconnectFromBus(QStringLiteral("h12-intruder"));

        // A closed notification is forgotten: a late click on it does nothing.
        m_serverBus->send(signalOf("NotificationClosed", {chat, uint(2)}));
        // Sent on the same connection as the closing signal, so it arrives second. Were id 100
        // still known, the route would change to /dashboard/messenger/c1.
        m_serverBus->send(signalOf("ActionInvoked", {chat, QStringLiteral("default")}));
        QCOMPARE(runToEnd(service.showMessage("chat:sync", "t", "b")), QString());
        QCOMPARE(router.location(), QStringLiteral("/dashboard/call-history"));
    }

    // Initialisation that claims success without a bus (start-up would not log it).
    void noBusFailsInitialisation()
    {
        // Connecting to a missing socket still yields a connection object, merely an unconnected
        // one, so the failure has to surface from initialize.
        QDBusConnection nowhere = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/h12-bus"), QStringLiteral("h12-nowhere"));
        DesktopNotificationsService service(std::make_unique<DBusNotificationFacility>(nowhere));
        const QString error = runToEnd(service.initialize([](const QString &) {}));
        QVERIFY2(error.startsWith(QStringLiteral("no D-Bus session bus")), qPrintable(error));
        QVERIFY(!service.isInitialized());
        QDBusConnection::disconnectFromBus(QStringLiteral("h12-nowhere"));
    }
};

// The .moc include below is needed because the Q_OBJECT classes are defined in this source file
// instead of a header.
ORVEL_TEST(TstDBusNotifications)
#include "tst_dbus_notifications.moc"
