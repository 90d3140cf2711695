/*
 * Carries a call accepted in the system call UI into the application. The initial check takes the
 * first active call it can route, keeps its route in m_pending and, unless the room is a group's,
 * starts connecting that room in the background. Timers on the clock then poll the lifecycle, and
 * the last of them takes the route out of m_pending and hands it to m_push. The coroutine and the
 * timers hold a QPointer, because this object may be gone when they run.
 */
#include "call_kit_startup.h"

#include "core/platform/adapters/app_lifecycle.h"
#include "core/platform/adapters/call_kit.h"
#include "core/router/location.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "core/notifications/notification_service.h"
#include "core/services/call_state_service.h"
#include "core/utils/variant_map.h"

namespace orvel {

CallKitStartup::CallKitStartup(CallKitPlatform &callKit,
                               std::function<CallStateService &()> callState,
                               LifecycleSource &lifecycle, Clock &clock,
                               std::function<bool()> httpClientReady, Push push, QObject *parent)
    : QObject(parent), m_callKit(callKit), m_callState(std::move(callState)), m_lifecycle(lifecycle),
      m_clock(clock), m_httpClientReady(std::move(httpClientReady)), m_push(std::move(push))
{
}

CallKitStartup::~CallKitStartup()
{
    // Ids are not taken out of m_timers when their timers fire, so cancel also receives ids of
    // timers that have already run.
    for (Clock::TimerId id : m_timers)
        m_clock.cancel(id);
}

void CallKitStartup::setupListener()
{
    // To be called once: a second call adds a second connection, and each event would then be
    // published twice. The connection ends with this object, its context.
    connect(&m_callKit, &CallKitPlatform::callKitEvent, this, [](const CallKitEvent &event) {
        qCInfo(lcCallKit).noquote() << "[CallKit] event: " + event.name;
        NotificationService().addCallEvent(event);
    });
}

QCoro::Task<> CallKitStartup::checkInitialCall()
{
    // The object may be deleted while the active calls are awaited, so the guard is tested before
    // any member is used again.
    QPointer<CallKitStartup> self(this);
    try {
        const QList<QVariantMap> calls = co_await m_callKit.activeCalls();
        if (!self)
            co_return;
        for (const QVariantMap &call : calls) {
            const QVariantMap extra = call.value(QStringLiteral("extra")).toMap();
            const QString room = stringIn(extra, "roomName").value_or(QString());
            if (room.isEmpty())
                continue;
            // A route still waiting to be opened wins: the check ends here instead of replacing it
            // and starting a second chain of polls.
            if (m_pending)
                co_return;
            const std::optional<QString> conversation = stringIn(extra, "conversationId");
            std::optional<QString> key = stringIn(extra, "e2eeKey");
            // An empty key counts as no key, so neither the route nor the connection is given an
            // empty one.
            if (key && key->isEmpty())
                key.reset();
            if (room.startsWith(QStringLiteral("group-"))) {
                // Drops the six characters of "group-": room "group-42" leaves the id "42". An id
                // that is not a safe path segment makes the loop try the next call.
                const QString groupId = room.mid(6);
                if (!isSafePathSegment(groupId))
                    continue;
                m_pending = PendingRoute{QStringLiteral("/group-call/") + pathSegment(groupId), {}};
                qCInfo(lcCallKit).noquote()
                    << "[CallKit] _checkInitialCallKitCall: found active group call, route=" +
                           m_pending->location;
                navigateWhenResumed(0);
                co_return;
            }
            PendingRoute route;
            route.location =
                buildLocation(QStringLiteral("/dashboard/voice"),
                              {{QStringLiteral("room"), room},
                               {QStringLiteral("convId"), conversation.value_or(QString())},
                               {QStringLiteral("incoming"), QStringLiteral("1")}});
            if (key)
                route.extra.insert(QStringLiteral("e2ee"), *key);
            m_pending = route;
            qCInfo(lcCallKit).noquote()
                << "[CallKit] _checkInitialCallKitCall: found active call, route=" + route.location;
            // Started but not awaited, so polling for the foreground begins while the room is
            // still connecting. If the connection is skipped or fails, the route opens all the
            // same.
            connectInBackground(room, conversation.value_or(QString()), key);
            navigateWhenResumed(0);
            co_return;
        }
    } catch (const std::exception &e) {
        qCWarning(lcCallKit).noquote()
            << "[CallKit] _checkInitialCallKitCall error: " + QString::fromUtf8(e.what());
    }
}

void CallKitStartup::connectInBackground(const QString &roomName, const QString &conversationId,
                                         const std::optional<QString> &e2eeKey)
{
    try {
        // The service is looked up inside the try, so a lookup that throws ends in the log and the
        // caller still goes on to navigate.
        if (m_callState().isAnsweredElsewhere(roomName)) {
            qCInfo(lcCallKit).noquote()
                << "[CallKit] background connect SKIPPED: " + roomName + " answered elsewhere";
            return;
        }
        // An unset callback counts as not ready.
        if (!m_httpClientReady || !m_httpClientReady()) {
            qCInfo(lcCallKit).noquote() << "[CallKit] DI not ready, skipping background connect";
            return;
        }
        // The coroutine outlives this call, so it takes the strings by value instead of referring
        // to the caller's. The lambda captures nothing, because its closure is destroyed before
        // the coroutine resumes. The service is held by reference and has to outlive the
        // connection attempt.
        auto connect = [](CallStateService &state, QString room, QString conversation,
                          std::optional<QString> key) -> QCoro::Task<> {
            // An exception thrown after the first suspension can no longer reach the outer try, so
            // it is caught here.
            try {
                co_await state.connectInBackground(std::move(room), std::move(conversation),
                                                   std::move(key));
            } catch (const std::exception &e) {
                qCWarning(lcCallKit).noquote()
                    << "[CallKit] _connectCallInBackground error: " + QString::fromUtf8(e.what());
            }
        };
        runDetached(connect(m_callState(), roomName, conversationId, e2eeKey),
                    QStringLiteral("[CallKit] background connect"));
    } catch (const std::exception &e) {
        qCWarning(lcCallKit).noquote()
            << "[CallKit] _connectCallInBackground error: " + QString::fromUtf8(e.what());
    }
}

void CallKitStartup::navigateWhenResumed(int attempt)
{
    const AppLifecycleState state = m_lifecycle.state();
    // Logs at attempts 10, 20 and 30, about every three seconds at 300 ms a poll.
    if (attempt > 0 && attempt % 10 == 0)
        qCInfo(lcCallKit).noquote()
            << QStringLiteral("[CallKit] _navigateWhenResumed: still polling (attempt=%1, "
                              "lifecycle=%2)")
                   .arg(attempt)
                   .arg(lifecycleStateName(state));
    QPointer<CallKitStartup> self(this);
    if (state == AppLifecycleState::Resumed) {
        m_timers.push_back(m_clock.schedule(kOpenDelayMs, [self] {
            if (self)
                self->openPendingRoute();
        }));
        return;
    }
    // Attempts count from 0, so the limit is met after 30 waits of 300 ms. With the opening delay,
    // the route opens about 9.2 seconds after the first look, even if the application never
    // resumed.
    if (attempt >= kForceAfterAttempts) {
        qCInfo(lcCallKit).noquote()
            << QStringLiteral("[CallKit] _navigateWhenResumed: forcing push after %1 attempts "
                              "(lifecycle=%2, never reached resumed)")
                   .arg(attempt)
                   .arg(lifecycleStateName(state));
        m_timers.push_back(m_clock.schedule(kOpenDelayMs, [self] {
            if (self)
                self->openPendingRoute();
        }));
        return;
    }
    m_timers.push_back(m_clock.schedule(kPollMs, [self, attempt] {
        if (self)
            self->navigateWhenResumed(attempt + 1);
    }));
}

void CallKitStartup::openPendingRoute()
{
    // The route is taken out before the push, so a second timer finds nothing to open. A push that
    // throws is therefore not tried again.
    const std::optional<PendingRoute> route = std::exchange(m_pending, std::nullopt);
    if (!route) {
        qCInfo(lcCallKit).noquote() << "[CallKit] _navigateWhenResumed: route already consumed";
        return;
    }
    qCInfo(lcCallKit).noquote() << "[CallKit] _navigateWhenResumed: pushing " + route->location;
    try {
        m_push(route->location, route->extra);
    } catch (const std::exception &e) {
        qCWarning(lcCallKit).noquote()
            << "[CallKit] _navigateWhenResumed: push failed: " + QString::fromUtf8(e.what());
    }
}

} // namespace orvel
