#pragma once

#include "outbox_op.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace orvel {

class BoxStore;
class Box;
class Clock;

// Stores, lists and changes the queued changes in the box "outbox_v1". It has no state of
// its own; every operation reads and writes the box (held in memory, so nothing here
// suspends between a read and its write).
class OutboxQueue : public QObject
{
    Q_OBJECT
public:
    static inline const QString kBoxName = QStringLiteral("outbox_v1");

    OutboxQueue(BoxStore &store, Clock &clock, QObject *parent = nullptr);

    // Adds the record, or replaces the one with the same opId.
    void enqueue(const OutboxOp &op);
    void remove(const QString &opId);
    // Every readable record, whatever its status, earliest createdAt first. Unreadable
    // entries are left out and left in the box.
    QList<OutboxOp> pending() const;
    // The readable records of one entity of a feature, earliest first.
    QList<OutboxOp> queuedFor(const QString &feature, const QString &entityId) const;
    // Queues an edit of one entity (call inside the transaction that stores the edit). An
    // unsent creation among `queued` carries it, its body changed by `mergeInto`; one given
    // up before is pending again. Otherwise `update` replaces the queued updates not being
    // sent: one in flight stays, or the new one would name a version the service has left.
    void queueEdit(const QList<OutboxOp> &queued, const OutboxOp &update,
                   const std::function<void(Json &body)> &mergeInto);
    // The stored record, or nullopt when absent or unreadable.
    std::optional<OutboxOp> get(const QString &opId) const;

    // Each mark changes only the fields it names, on the stored record; an absent or
    // unreadable record is left alone. Returns the record as written.
    std::optional<OutboxOp> markInflight(const QString &opId);
    std::optional<OutboxOp> markPending(const QString &opId, qint64 attempts,
                                        const std::optional<QString> &lastError);
    std::optional<OutboxOp> markConflict(const QString &opId, const Json &serverData);
    std::optional<OutboxOp> markDead(const QString &opId, const QString &lastError);
    // Writes the record back unchanged in meaning (used by the replay engine's own fixes).
    void replace(const OutboxOp &op) { write(op); }

    // At start: records left in flight by an earlier run go back to pending, attempts kept.
    void onBoot();

    BoxStore &store() const { return m_store; }

signals:
    // A feature wrote a record (enqueue); the replay engine schedules a drain.
    void enqueued(const QString &opId);

private:
    Box &box() const;
    void write(const OutboxOp &op);
    template <typename F>
    std::optional<OutboxOp> change(const QString &opId, F &&fn);

    BoxStore &m_store;
    Clock &m_clock;
};

} // namespace orvel
