#pragma once

#include "core/utils/clock.h"

#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class CallKitPlatform;
class CallStateService;
class LifecycleSource;
struct CallKitEvent;

// The start-up side of the system call UI: publishes its events, and opens a call that was
// accepted there before the process started, once the application is in the foreground.
class CallKitStartup : public QObject
{
    Q_OBJECT
public:
    // A location to open and the values it carries in memory (an end-to-end key never goes
    // into a location, which may be logged).
    struct PendingRoute
    {
        QString location;
        QVariantMap extra;
        bool operator==(const PendingRoute &) const = default;
    };
    using Push = std::function<void(const QString &location, const QVariantMap &extra)>;

    static constexpr int kForceAfterAttempts = 30;
    static constexpr qint64 kPollMs = 300;
    static constexpr qint64 kOpenDelayMs = 200;

    // `callState` is looked up when a call is connected: the registered service exists only
    // once the registry is filled.
    CallKitStartup(CallKitPlatform &callKit, std::function<CallStateService &()> callState,
                   LifecycleSource &lifecycle, Clock &clock, std::function<bool()> httpClientReady,
                   Push push, QObject *parent = nullptr);
    ~CallKitStartup() override;

    // Subscribes to the call kit's events: each is logged by name and published to the
    // process-wide call-event stream.
    void setupListener();
    // Looks for a call accepted before start; never throws.
    QCoro::Task<> checkInitialCall();
    // Connects the call's room before any call screen exists; never throws.
    void connectInBackground(const QString &roomName, const QString &conversationId,
                             const std::optional<QString> &e2eeKey);
    // Opens the pending route 200 ms after the application is in the foreground, polling
    // every 300 ms, and at the latest after 30 polls.
    void navigateWhenResumed(int attempt);

    const std::optional<PendingRoute> &pendingCallRoute() const { return m_pending; }

private:
    void openPendingRoute();

    CallKitPlatform &m_callKit;
    std::function<CallStateService &()> m_callState;
    LifecycleSource &m_lifecycle;
    Clock &m_clock;
    std::function<bool()> m_httpClientReady;
    Push m_push;
    std::optional<PendingRoute> m_pending;
    std::vector<Clock::TimerId> m_timers;
};

} // namespace orvel
