/*
 * Sends the queued changes one after another through the handler of their feature and turns each
 * result into a removal or a mark. Direct drains, the debounce after an enqueue and the backoff
 * timer all end in run, which allows one pass at a time and notes requests made meanwhile for a
 * follow-up. drainOnce alternates between a short transaction and a handler call. The service can
 * be destroyed during any wait, so members are used after one only once the QPointer has been
 * checked.
 */
#include "outbox_replay.h"

#include "box_store.h"
#include "core/utils/clock.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"
#include "outbox_queue.h"

namespace orvel {

OutboxReplayService::OutboxReplayService(OutboxQueue &queue, Clock &clock, QObject *parent)
    : QObject(parent), m_queue(queue), m_clock(clock), m_debounce(new ClockTimer(clock, this)),
      m_backoff(new ClockTimer(clock, this))
{
    m_debounce->setSingleShot(true);
    m_backoff->setSingleShot(true);
    // Both timers start a pass that respects backoff, so a fresh edit does not hurry records still
    // waiting out their delay.
    connect(m_debounce, &ClockTimer::timeout, this, &OutboxReplayService::onTimer);
    connect(m_backoff, &ClockTimer::timeout, this, &OutboxReplayService::onTimer);
    // A change a feature queues directly would otherwise wait for an unrelated trigger.
    connect(&m_queue, &OutboxQueue::enqueued, this,
            [this] { m_debounce->start(kEnqueueDebounceMs); });
}

OutboxReplayService::~OutboxReplayService() = default;

// Keeps a bare pointer: the handler must outlive its use here. A second handler for a feature
// replaces the first. Register before draining, since a record without a handler is marked dead.
void OutboxReplayService::registerHandler(OutboxReplayHandler &handler)
{
    m_handlers.insert(handler.feature(), &handler);
}

// Doubles with each failure up to the maximum: attempts 1, 2 and 4 give 1, 2 and 8 times the base.
// The cut at 20 comes before the shift and keeps it from overflowing.
qint64 OutboxReplayService::backoffMs(qint64 attempts)
{
    if (attempts <= 0)
        return 0;
    if (attempts > 20)
        return kBackoffMaxMs;
    return std::min(kBackoffMaxMs, kBackoffBaseMs << (attempts - 1));
}

// A record is due at the exact end of its delay, as the comparison is strict.
bool OutboxReplayService::inBackoff(const OutboxOp &op) const
{
    if (op.attempts <= 0 || !op.lastAttemptAt)
        return false;
    return m_clock.nowMs() < op.lastAttemptAt->msSinceEpoch() + backoffMs(op.attempts);
}

// Ignores backoff, but the attempt limit still applies.
QCoro::Task<> OutboxReplayService::drain()
{
    return run(Mode::All);
}

// The task ends once the record is stored, not once it is sent. If a pass is already running, this
// drain becomes its follow-up.
QCoro::Task<> OutboxReplayService::enqueue(OutboxOp op)
{
    m_queue.enqueue(op);
    runDetached(drain(), QStringLiteral("[outbox] drain"));
    co_return;
}

void OutboxReplayService::onTimer()
{
    if (!m_online)
        return; // the online edge drains everything anyway
    runDetached(run(Mode::SkipBackoff), QStringLiteral("[outbox] timer drain"));
}

QCoro::Task<> OutboxReplayService::run(Mode mode)
{
    // The caller returns at once, before the follow-up has run. Follow-ups respect backoff
    // whatever mode was asked for, so a record that has just failed is not sent again straight
    // away.
    if (m_draining) {
        m_followUp = true;
        co_return;
    }
    m_draining = true;
    QPointer<OutboxReplayService> self(this);
    try {
        co_await drainOnce(mode);
        // self is tested first because m_followUp belongs to the service. The flag is cleared
        // before the pass, so a request arriving during it leads to one more.
        while (self && m_followUp) {
            m_followUp = false;
            co_await drainOnce(Mode::SkipBackoff);
        }
    } catch (...) {
        // Without this reset later calls would see a running drain forever and only set the
        // follow-up flag.
        if (self) {
            m_draining = false;
            m_followUp = false;
            armBackoffTimer();
        }
        throw;
    }
    if (!self)
        co_return;
    // Cleared before the signal, so a slot may start a new drain.
    m_draining = false;
    armBackoffTimer();
    emit drainFinished();
}

QCoro::Task<> OutboxReplayService::drainOnce(Mode mode)
{
    QPointer<OutboxReplayService> self(this);
    // A snapshot fixes the order of this pass; records queued later are left to another one.
    const QList<OutboxOp> list = m_queue.pending();
    BoxStore &store = m_queue.store();

    struct Finished
    {
        // The record exactly as markInflight wrote it, later compared with the stored one.
        OutboxOp inflight;
        OutboxReplayResult result;
    };
    std::optional<Finished> finished;
    qsizetype i = 0;

    // The result of one record and the marks up to the next in-flight one commit together;
    // no transaction spans a handler call, so a feature's write meanwhile commits on its own.
    const auto applyResult = [&](const Finished &f) {
        const QString &id = f.inflight.opId;
        if (std::holds_alternative<OutboxReplaySuccess>(f.result)) {
            // Removed while it was being sent: nothing is left to update.
            const auto stored = m_queue.get(id);
            if (!stored)
                return;
            if (*stored == f.inflight) {
                m_queue.remove(id);
                return;
            }
            // Rewritten during the replay: the service has the older payload, so the newer
            // one must still be sent; after a create, the entity now exists there.
            OutboxOp kept = *stored;
            kept.status = OutboxOpStatus::pending;
            // If a creation with title A was sent and an edit made it B meanwhile, B goes out as
            // an update. The version is cleared because the result does not tell which one the
            // service assigned; outboxExpectedVersion passes an empty version through.
            if (f.inflight.op == OutboxOpKind::create && kept.op == OutboxOpKind::create) {
                kept.op = OutboxOpKind::update;
                kept.expectedUpdatedAt.reset();
            }
            m_queue.replace(kept);
        } else if (const auto *retry = std::get_if<OutboxReplayRetry>(&f.result)) {
            // The stored record keeps any newer payload, as only the status, count and error
            // change. The first failure takes attempts from 0 to 1.
            m_queue.markPending(id, f.inflight.attempts + 1, retry->error);
        } else if (const auto *conflict = std::get_if<OutboxReplayConflict>(&f.result)) {
            m_queue.markConflict(id, conflict->serverData);
        } else if (const auto *dead = std::get_if<OutboxReplayDead>(&f.result)) {
            m_queue.markDead(id, dead->error);
        }
    };

    // Each turn commits the previous result, marks the next record and sends it. The last turn
    // finds no record and only commits.
    for (;;) {
        std::optional<OutboxOp> inflight;
        OutboxReplayHandler *handler = nullptr;
        store.transaction([&] {
            if (finished)
                applyResult(*finished);
            // Reset so that the next turn cannot apply the same result again.
            finished.reset();
            // i lives across turns and still advances after a record is marked, so the next turn
            // starts behind it.
            for (; i < list.size() && !inflight; ++i) {
                if (list[i].status != OutboxOpStatus::pending)
                    continue;
                // Re-read: a feature may have removed or changed it since the list was read.
                const auto stored = m_queue.get(list[i].opId);
                if (!stored || stored->status != OutboxOpStatus::pending)
                    continue;
                if (mode == Mode::SkipBackoff && inBackoff(*stored))
                    continue;
                // Checked before sending, so a record that used its last attempt is marked dead
                // when a later pass reaches it, not when it fails.
                if (stored->attempts >= kMaxAttempts) {
                    m_queue.markDead(stored->opId, QStringLiteral("max attempts reached"));
                    continue;
                }
                handler = m_handlers.value(stored->feature);
                if (!handler) {
                    m_queue.markDead(stored->opId, QStringLiteral("no handler for ") + stored->feature);
                    continue;
                }
                inflight = m_queue.markInflight(stored->opId);
            }
        });
        if (!inflight)
            co_return;

        OutboxReplayResult result;
        try {
            result = co_await handler->replay(*inflight);
        } catch (const std::exception &e) {
            const QString error = QString::fromUtf8(e.what());
            if (self)
                qCDebug(lcOutbox).noquote()
                    << "[outbox] handler threw for " + inflight->opId + ": " + error;
            // A throwing handler costs an attempt like any other retry.
            result = OutboxReplayRetry{error};
        } catch (...) {
            result = OutboxReplayRetry{QStringLiteral("unknown error")};
        }
        // The result is dropped and the record stays in flight in the box; onBoot makes it pending
        // again.
        if (!self)
            co_return;
        finished = Finished{*inflight, std::move(result)};
    }
}

// Aims at the earliest due time, with -1 for none. The conditions mirror inBackoff and must change
// with it. If that time has passed, say due 3000 at now 3400, the delay is 0 rather than negative.
void OutboxReplayService::armBackoffTimer()
{
    m_backoff->stop();
    qint64 earliest = -1;
    for (const OutboxOp &op : m_queue.pending()) {
        if (op.status != OutboxOpStatus::pending || op.attempts <= 0 || !op.lastAttemptAt)
            continue;
        const qint64 due = op.lastAttemptAt->msSinceEpoch() + backoffMs(op.attempts);
        if (earliest < 0 || due < earliest)
            earliest = due;
    }
    if (earliest >= 0)
        m_backoff->start(std::max<qint64>(0, earliest - m_clock.nowMs()));
}

} // namespace orvel
