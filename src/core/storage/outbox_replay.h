#pragma once

#include "outbox_op.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>
#include <variant>

namespace orvel {

class Clock;
class ClockTimer;
class OutboxQueue;

// The change is applied on the service, or no longer needed.
struct OutboxReplaySuccess
{
};
// A passing failure; the record waits for a later drain.
struct OutboxReplayRetry
{
    QString error;
};
// The service holds a newer version; its copy waits for the user's decision.
struct OutboxReplayConflict
{
    Json serverData;
};
// A refusal that trying again cannot cure.
struct OutboxReplayDead
{
    QString error;
};
using OutboxReplayResult =
    std::variant<OutboxReplaySuccess, OutboxReplayRetry, OutboxReplayConflict, OutboxReplayDead>;

// What a feature implements to send its queued changes.
class OutboxReplayHandler
{
public:
    virtual ~OutboxReplayHandler() = default;
    virtual QString feature() const = 0;
    // May throw instead of answering; that counts as a retry.
    virtual QCoro::Task<OutboxReplayResult> replay(OutboxOp op) = 0;
};

// Drains the outbox: gives each waiting change to its feature's handler, oldest first, one
// at a time, and moves the record on by the answer. One drain at a time.
class OutboxReplayService : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxAttempts = 9;
    static constexpr qint64 kEnqueueDebounceMs = 2000;
    static constexpr qint64 kBackoffBaseMs = 30000;
    static constexpr qint64 kBackoffMaxMs = 15 * 60 * 1000;

    OutboxReplayService(OutboxQueue &queue, Clock &clock, QObject *parent = nullptr);
    ~OutboxReplayService() override;

    // A later handler for the same feature replaces the earlier one. Not owned.
    void registerHandler(OutboxReplayHandler &handler);

    // Replays every pending record. When a drain is running, this one completes at once and
    // one more drain runs after the current one.
    QCoro::Task<> drain();
    // Stores the record, then starts a drain without waiting for it.
    QCoro::Task<> enqueue(OutboxOp op);

    // The connectivity watcher's view: no timer drain starts while offline.
    void setOnline(bool online) { m_online = online; }
    bool isOnline() const { return m_online; }
    bool isDraining() const { return m_draining; }

    // When a record that got a retry may be replayed again by a timer drain.
    static qint64 backoffMs(qint64 attempts);

signals:
    void drainFinished();

private:
    enum class Mode { All, SkipBackoff };
    QCoro::Task<> run(Mode mode);
    QCoro::Task<> drainOnce(Mode mode);
    void onTimer();
    void armBackoffTimer();
    bool inBackoff(const OutboxOp &op) const;

    OutboxQueue &m_queue;
    Clock &m_clock;
    QMap<QString, OutboxReplayHandler *> m_handlers;
    bool m_draining = false;
    bool m_followUp = false;
    bool m_online = true;
    ClockTimer *m_debounce;
    ClockTimer *m_backoff;
};

} // namespace orvel
