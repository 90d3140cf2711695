#pragma once

#include "features/billing/domain/billing_event_bus.h"

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class Clock;
class ClockTimer;
class DioClient;

// What start() hands back; the session id is read from the bridge.
struct VoiceSessionHandle
{
};

// Bills one assistant voice session by time: opens a billing session at the service, keeps it
// alive with a heartbeat, reports its length at the end, and forwards the service's
// termination of it. The owner awaits each of start(), stop() and dispose() before the next.
class VoiceBillingBridge : public QObject
{
    Q_OBJECT
public:
    VoiceBillingBridge(DioClient &dio, BillingEventBus &bus, qint64 heartbeatIntervalMs,
                       Clock *clock = nullptr, QObject *parent = nullptr);
    ~VoiceBillingBridge() override;

    // POST "/voice/session". A held session is closed first (0 s). A failure of the request,
    // or an answer whose "billingSessionId" or "clientSecret" is neither a text nor null,
    // reaches the caller and leaves nothing held. The client secret is not kept.
    virtual QCoro::Task<VoiceSessionHandle> start();
    // The held billing session id; none without a session.
    virtual const std::optional<QString> &sessionId() const { return m_sessionId; }
    qint64 heartbeatIntervalMs() const { return m_intervalMs; }
    bool isHeartbeatRunning() const;

    // Ends the held session once with its length (negative counts as 0); never fails.
    virtual QCoro::Task<> stop(qint64 durationSec);
    // Releases the bridge without telling the service anything.
    virtual QCoro::Task<> dispose();

protected:
    // For stand-ins that replace start(), stop() and dispose(): talks to no service.
    explicit VoiceBillingBridge(QObject *parent);

signals:
    // The service terminated the held session.
    void onTerminated(const orvel::AiSessionTerminatedEvent &event);

private:
    void startHeartbeat();
    void tick();
    QCoro::Task<> heartbeat(QString sessionId);
    void subscribe();
    void unsubscribe();

    DioClient *m_dio;
    BillingEventBus *m_bus;
    qint64 m_intervalMs;
    ClockTimer *m_timer;
    std::optional<QString> m_sessionId;
    QMetaObject::Connection m_termination;
    bool m_stopped = false;
    bool m_disposed = false;
};

} // namespace orvel
