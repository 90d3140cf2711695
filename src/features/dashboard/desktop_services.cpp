/*
 * Creates the main window from built-in QML and provides the tray, notification and call-event
 * singletons. A clicked notification's payload goes to the handler given to initialize, and
 * routeFor translates such payloads into locations. Initializing again changes nothing while the
 * window exists or once the notifications have their handler.
 */
#include "desktop_services.h"

#include "core/utils/url_path.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <stdexcept>

namespace orvel {

namespace {

const char *const kWindowQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    objectName: "mainWindow"
    title: "Orvel ID"
    width: 1280
    height: 800
    minimumWidth: 960
    minimumHeight: 600
    property bool darkTheme: true
    Material.theme: darkTheme ? Material.Dark : Material.Light
    visible: true
}
)";

} // namespace

WindowSetup::WindowSetup(QQmlEngine &engine, QObject *parent) : QObject(parent), m_engine(engine) {}

WindowSetup::~WindowSetup()
{
    // Deleting null does nothing, so this also holds when no window was ever made.
    delete m_window.data();
}

QCoro::Task<> WindowSetup::initialize()
{
    if (m_window)
        co_return;
    QQmlComponent component(&m_engine);
    component.setData(kWindowQml, QUrl(QStringLiteral("qrc:/orvel/MainWindow.qml")));
    QObject *made = component.create();
    // create() gives null on a QML error, and a root that is not a window fails the cast; both end
    // in the exception, after whatever was made is deleted.
    auto *window = qobject_cast<QQuickWindow *>(made);
    if (!window) {
        delete made;
        throw std::runtime_error(
            ("cannot create the main window: " + component.errorString()).toStdString());
    }
    m_window = window;
    co_return;
}

void WindowSetup::attachStateSaver()
{
    m_saverAttached = true;
}

QCoro::Task<> DesktopTrayService::initialize()
{
    co_return;
}

DesktopTrayService &DesktopTrayService::instance()
{
    static DesktopTrayService service;
    return service;
}

QCoro::Task<> DesktopNotificationsService::initialize(ClickHandler onClick)
{
    // The first handler stays: a second call returns before it could replace m_onClick.
    if (m_initialized)
        co_return;
    m_onClick = std::move(onClick);
    m_initialized = true;
}

void DesktopNotificationsService::click(const QString &payload) const
{
    if (m_onClick)
        m_onClick(payload);
}

DesktopNotificationsService &DesktopNotificationsService::instance()
{
    static DesktopNotificationsService service;
    return service;
}

std::optional<QString> NotificationRouting::routeFor(const QString &payload)
{
    // The first colon alone splits, so the id may contain more. chat:42 gives the kind chat and
    // the id 42, hence /dashboard/messenger/42; the id of a call payload is ignored.
    const qsizetype colon = payload.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const QString kind = payload.left(colon);
    const QString id = payload.mid(colon + 1);
    if (kind == u"chat")
        return QStringLiteral("/dashboard/messenger/") + pathSegment(id);
    if (kind == u"call")
        return QStringLiteral("/dashboard/call-history");
    if (kind == u"oauth-consent")
        return QStringLiteral("/oauth/consent/") + pathSegment(id);
    if (kind == u"profile")
        return QStringLiteral("/dashboard/user/") + pathSegment(id);
    return std::nullopt;
}

CallEventStream &NotificationService::callEvents()
{
    static CallEventStream stream;
    return stream;
}

} // namespace orvel
