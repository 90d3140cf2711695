/*
 * Keeps the queued changes in one box, keyed by opId, with the record's JSON text as the value.
 * Reads decode afresh and hand out copies, so a changed copy counts only once it is written back.
 * Features write through enqueue, which signals; the marks, replace and onBoot write silently, so
 * the replay's own bookkeeping does not schedule another drain. A record usually goes from enqueue
 * to markInflight, and then is removed or gets one of the other marks.
 */
#include "outbox_queue.h"

#include "box_store.h"
#include "core/utils/clock.h"
#include "json_text_record.h"

#include <algorithm>

namespace orvel {

namespace {
// Records are stored as their JSON text, as the shared format has it.
std::optional<OutboxOp> decode(const Json &stored)
{
    return fromJsonTextValue<OutboxOp>(stored);
}
} // namespace

OutboxQueue::OutboxQueue(BoxStore &store, Clock &clock, QObject *parent)
    : QObject(parent), m_store(store), m_clock(clock)
{
}

Box &OutboxQueue::box() const
{
    return m_store.box(kBoxName);
}

void OutboxQueue::write(const OutboxOp &op)
{
    box().put(op.opId, toJsonTextValue(op));
}

// Stored before the signal, so a directly connected slot already finds the record.
void OutboxQueue::enqueue(const OutboxOp &op)
{
    write(op);
    emit enqueued(op.opId);
}

void OutboxQueue::remove(const QString &opId)
{
    box().remove(opId);
}

// Decodes and sorts the whole box through pending, which also gives the order.
QList<OutboxOp> OutboxQueue::queuedFor(const QString &feature, const QString &entityId) const
{
    QList<OutboxOp> out;
    for (const OutboxOp &op : pending())
        if (op.entityId == entityId && op.feature == feature)
            out.append(op);
    return out;
}

// Works on the records as passed in and does not read them again, so `queued` must be current: a
// stale creation would be written back over a newer one.
void OutboxQueue::queueEdit(const QList<OutboxOp> &queued, const OutboxOp &update,
                            const std::function<void(Json &body)> &mergeInto)
{
    const auto create = std::find_if(queued.begin(), queued.end(), [](const OutboxOp &op) {
        return op.op == OutboxOpKind::create;
    });
    if (create != queued.end()) {
        // Not yet on the service: the creation carries the edit. One being sent keeps its
        // status; the replay sends the rewritten record again afterwards.
        OutboxOp merged = *create;
        // A missing payload starts as an empty object, so mergeInto always gets an object to
        // change.
        Json body = merged.payload && merged.payload->is_object() ? *merged.payload
                                                                  : Json::object();
        mergeInto(body);
        merged.payload = body;
        if (merged.status == OutboxOpStatus::failedDead) {
            // Given up before: the edit is a new reason to send it.
            merged.status = OutboxOpStatus::pending;
            merged.attempts = 0;
        }
        // The opId and createdAt are unchanged, so this replaces the creation and keeps its place
        // in the order.
        enqueue(merged);
        return;
    }
    // Conflicted and dead updates go too, while queued deletions stay. With one update in flight
    // and one dead, only the dead one is removed. This runs before the enqueue so that it cannot
    // remove the new update.
    for (const OutboxOp &op : queued)
        if (op.op == OutboxOpKind::update && op.status != OutboxOpStatus::inflight)
            remove(op.opId);
    enqueue(update);
}

std::optional<OutboxOp> OutboxQueue::get(const QString &opId) const
{
    const Json *stored = box().find(opId);
    return stored ? decode(*stored) : std::nullopt;
}

QList<OutboxOp> OutboxQueue::pending() const
{
    QList<OutboxOp> out;
    for (const auto &[key, value] : box().entries())
        if (auto op = decode(value))
            out.append(std::move(*op));
    // The replay sends in this order, so a creation goes ahead of later updates. Records with
    // equal times keep the box's order.
    std::stable_sort(out.begin(), out.end(), [](const OutboxOp &a, const OutboxOp &b) {
        return a.createdAt.isBefore(b.createdAt);
    });
    return out;
}

// Reads, changes and writes one record. fn must leave opId alone: it is the key, and a new one
// would store a second record beside the first.
template <typename F>
std::optional<OutboxOp> OutboxQueue::change(const QString &opId, F &&fn)
{
    auto op = get(opId);
    if (!op)
        return std::nullopt;
    fn(*op);
    write(*op);
    return op;
}

// The attempt is not counted here but when its result is a retry. The time set here is what the
// backoff is measured from.
std::optional<OutboxOp> OutboxQueue::markInflight(const QString &opId)
{
    const auto now = IsoDateTime::fromQDateTime(m_clock.nowLocal());
    return change(opId, [&](OutboxOp &op) {
        op.status = OutboxOpStatus::inflight;
        op.lastAttemptAt = now;
    });
}

std::optional<OutboxOp> OutboxQueue::markPending(const QString &opId, qint64 attempts,
                                                 const std::optional<QString> &lastError)
{
    // lastError is replaced even by nullopt, which clears it.
    return change(opId, [&](OutboxOp &op) {
        op.status = OutboxOpStatus::pending;
        op.attempts = attempts;
        op.lastError = lastError;
    });
}

std::optional<OutboxOp> OutboxQueue::markConflict(const QString &opId, const Json &serverData)
{
    return change(opId, [&](OutboxOp &op) {
        op.status = OutboxOpStatus::failedConflict;
        op.serverData = serverData;
    });
}

std::optional<OutboxOp> OutboxQueue::markDead(const QString &opId, const QString &lastError)
{
    return change(opId, [&](OutboxOp &op) {
        op.status = OutboxOpStatus::failedDead;
        op.lastError = lastError;
    });
}

// A drain picks up pending records only, so one left in flight would never be sent again. Run this
// before the first drain: a record reset while its handler runs would no longer equal the
// in-flight copy and would be sent twice.
void OutboxQueue::onBoot()
{
    const QStringList keys = box().keys();
    m_store.transaction([&] {
        for (const QString &key : keys) {
            auto op = get(key);
            if (op && op->status == OutboxOpStatus::inflight) {
                op->status = OutboxOpStatus::pending;
                write(*op);
            }
        }
    });
}

} // namespace orvel
