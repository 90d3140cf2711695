/*
 * Holds at most one request to keep the display on, however often acquire is called, and drops it
 * on release or destruction. On Windows both calls take effect at once. Over D-Bus the cookie
 * needed for the undo arrives later, so the reply handler decides whether to store it or give it
 * straight back.
 */
#include "screen_wake_lock.h"

#include <QLoggingCategory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

Q_LOGGING_CATEGORY(lcWakeLock, "orvel.wakelock")

namespace orvel {

#ifndef Q_OS_WIN
namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
} // namespace
#endif

// Being static, it needs no live object, so a late reply can still hand its cookie back after
// destruction.
void SystemScreenWakeLock::uninhibit(quint32 cookie)
{
#ifndef Q_OS_WIN
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                       QStringLiteral("UnInhibit"));
    call << cookie;
    QDBusConnection::sessionBus().asyncCall(call);
#else
    Q_UNUSED(cookie);
#endif
}

SystemScreenWakeLock::~SystemScreenWakeLock()
{
    release();
}

void SystemScreenWakeLock::acquire()
{
    if (m_held)
        return;
    // Set before the bus check, so without a session bus repeated calls return early until
    // release.
    m_held = true;
#ifdef Q_OS_WIN
    // The flags belong to the calling thread and last until changed, so release must run on the
    // same thread as acquire.
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(lcWakeLock) << "no session bus: the display may sleep";
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("orvel-id") << QStringLiteral("Call in progress");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000));
    // Tells overlapping requests apart. Acquire (1), release, acquire (2): when reply 1 comes,
    // m_held is true again, but 1 differs from 2, so its cookie is returned and only the second is
    // kept.
    const quint64 generation = ++m_generation;
    const AliveGuard alive = m_alive.guard();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [this, alive, generation](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         const QDBusPendingReply<quint32> reply = *w;
                         if (reply.isError()) {
                             qCDebug(lcWakeLock) << "Inhibit failed:" << reply.error().message();
                             return;
                         }
                         // The alive test must come first, since the other two read members of an
                         // object that may be gone.
                         if (!alive || !m_held || generation != m_generation) {
                             // Released meanwhile: undo at once.
                             uninhibit(reply.value());
                             return;
                         }
                         m_cookie = reply.value();
                     });
#endif
}

void SystemScreenWakeLock::release()
{
    if (!m_held)
        return;
    m_held = false;
#ifdef Q_OS_WIN
    SetThreadExecutionState(ES_CONTINUOUS);
#else
    // No cookie means no bus, a failed call or a reply still pending; in the last case the reply
    // handler sees m_held false and undoes the request.
    if (!m_cookie)
        return;
    uninhibit(*std::exchange(m_cookie, std::nullopt));
#endif
}

} // namespace orvel
