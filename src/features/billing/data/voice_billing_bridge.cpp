/*
 * Runs the billing of a voice session, one at a time. start() obtains an id from the service, then
 * connects to the bus and starts the timer; every tick sends a detached heartbeat for the id held
 * at that moment. stop() silences timer and bus before it reports the length, while dispose() only
 * drops what is held locally. m_sessionId ties these together: heartbeat() and stop() keep their
 * own copy and compare it after resuming, so a late answer does not disturb a newer session.
 */
#include "voice_billing_bridge.h"

#include "core/api/api_exception.h"
#include "core/api/dio_client.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"

#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>

namespace orvel {

namespace {

Q_LOGGING_CATEGORY(lcVoiceBilling, "orvel.billing.voice")

// A key of the open answer: a text, or none for null or absent; anything else fails start().
std::optional<QString> textOrNull(const Json &answer, const char *key)
{
    const auto it = answer.find(key);
    if (it == answer.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw JsonFormatError(std::string("/voice/session: ") + key + " is not a text");
    return toQString(it->get<std::string>());
}

} // namespace

VoiceBillingBridge::VoiceBillingBridge(DioClient &dio, BillingEventBus &bus,
                                       qint64 heartbeatIntervalMs, Clock *clock, QObject *parent)
    : QObject(parent), m_dio(&dio), m_bus(&bus), m_intervalMs(heartbeatIntervalMs),
      m_timer(new ClockTimer(clock ? *clock : Clock::instance(), this))
{
    m_timer->setInterval(m_intervalMs);
    connect(m_timer, &ClockTimer::timeout, this, &VoiceBillingBridge::tick);
}

// Leaves m_dio and m_bus null and the timer unconnected, so a subclass must replace start(): the
// one here would post through a null client.
VoiceBillingBridge::VoiceBillingBridge(QObject *parent)
    : QObject(parent), m_dio(nullptr), m_bus(nullptr), m_intervalMs(0),
      m_timer(new ClockTimer(Clock::instance(), this))
{
}

VoiceBillingBridge::~VoiceBillingBridge()
{
    unsubscribe();
}

bool VoiceBillingBridge::isHeartbeatRunning() const
{
    return m_timer->isActive();
}

QCoro::Task<VoiceSessionHandle> VoiceBillingBridge::start()
{
    // Taken before the first suspension: the bridge may be deleted while a request is pending, so
    // after a co_await no member may be touched until this was checked.
    QPointer<VoiceBillingBridge> self(this);
    if (m_sessionId)
        co_await stop(0);
    if (!self)
        co_return VoiceSessionHandle{};
    const Json answer = co_await m_dio->post(QStringLiteral("/voice/session"));
    if (!answer.is_object())
        throw JsonFormatError("/voice/session: the answer is not an object");
    const std::optional<QString> id = textOrNull(answer, "billingSessionId");
    textOrNull(answer, "clientSecret"); // checked for its type, never kept
    if (!self)
        co_return VoiceSessionHandle{};
    if (id && !id->isEmpty()) {
        // No suspension from here on, so id, subscription and heartbeat begin together. m_stopped
        // must go back to false, or the next stop() would return at once and never close this
        // session.
        m_sessionId = id;
        m_stopped = false;
        subscribe();
        startHeartbeat();
    } else {
        qCDebug(lcVoiceBilling).noquote()
            << "[VoiceBillingBridge] POST /voice/session returned no billingSessionId";
    }
    co_return VoiceSessionHandle{};
}

void VoiceBillingBridge::subscribe()
{
    if (m_termination)
        return;
    // Delivered after the push returned; matched against the id held at that moment.
    m_termination = connect(
        m_bus, &BillingEventBus::onSessionTerminated, this,
        [this](const AiSessionTerminatedEvent &e) {
            // Disconnecting does not recall an event that is already queued, so the state is
            // checked again on delivery.
            if (!m_disposed && m_sessionId && !e.sessionId.isEmpty() && e.sessionId == *m_sessionId)
                emit onTerminated(e);
        },
        Qt::QueuedConnection);
}

void VoiceBillingBridge::unsubscribe()
{
    disconnect(m_termination);
    m_termination = {};
}

void VoiceBillingBridge::startHeartbeat()
{
    m_timer->stop();
    m_timer->start();
}

void VoiceBillingBridge::tick()
{
    if (m_sessionId && !m_sessionId->isEmpty())
        runDetached(heartbeat(*m_sessionId), QStringLiteral("[VoiceBillingBridge] heartbeat"));
}

// Takes the id by value: the task runs detached, and m_sessionId may change or be reset before the
// answer comes.
QCoro::Task<> VoiceBillingBridge::heartbeat(QString sessionId)
{
    QPointer<VoiceBillingBridge> self(this);
    try {
        const Json body{{"sessionId", toStd(sessionId)}};
        co_await m_dio->post(QStringLiteral("/metering/heartbeat"), body);
    } catch (const ApiException &e) {
        const int status = e.statusCode().value_or(0);
        // These two end the heartbeat. A 500, or a failure without a status (read as 0), is only
        // logged, and the next tick tries again.
        if (status == 404 || status == 410) {
            qCDebug(lcVoiceBilling).noquote()
                << QStringLiteral("[VoiceBillingBridge] heartbeat ") + QString::number(status) +
                       QStringLiteral(" for ") + sessionId + QStringLiteral(" — stopping timer");
            // Only this session's heartbeat ends; a session opened since keeps its own.
            if (self && m_sessionId == sessionId)
                m_timer->stop();
        } else {
            qCDebug(lcVoiceBilling).noquote()
                << "[VoiceBillingBridge] heartbeat error: " + e.toString();
        }
    } catch (const std::exception &e) {
        qCDebug(lcVoiceBilling).noquote()
            << "[VoiceBillingBridge] heartbeat transient error: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> VoiceBillingBridge::stop(qint64 durationSec)
{
    if (m_stopped)
        co_return;
    // Set before the first co_await, so a second call made while the close request is pending
    // returns at once and the length is posted once.
    m_stopped = true;
    const std::optional<QString> id = m_sessionId;
    m_timer->stop();
    unsubscribe();
    if (!id || id->isEmpty()) {
        m_sessionId.reset();
        co_return;
    }
    QPointer<VoiceBillingBridge> self(this);
    try {
        const QString path =
            QStringLiteral("/voice/session/") + pathSegment(*id) + QStringLiteral("/close");
        const Json body{{"durationSec", std::max<qint64>(0, durationSec)}};
        co_await m_dio->post(path, body);
    } catch (const ApiException &e) {
        qCDebug(lcVoiceBilling).noquote()
            << "[VoiceBillingBridge] close failed for " + *id + ": " + e.toString();
    } catch (const std::exception &e) {
        qCDebug(lcVoiceBilling).noquote() << "[VoiceBillingBridge] close failed for " + *id +
                                                 ": " + QString::fromUtf8(e.what());
    }
    // The id stays held during the request and goes even if the request failed; an id that
    // replaced it meanwhile is left alone.
    if (self && m_sessionId == id)
        m_sessionId.reset();
}

QCoro::Task<> VoiceBillingBridge::dispose()
{
    m_timer->stop();
    unsubscribe();
    // Never cleared again, so a disposed bridge forwards no termination.
    m_disposed = true;
    m_sessionId.reset();
    co_return;
}

} // namespace orvel
