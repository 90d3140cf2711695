/*
 * Keeps the locally stored calendar events in step with the remote service and hands out watchers
 * over them. A refresh fetches a time window, then compares the answer with the outbox queue and
 * the local store, so local changes still waiting to be sent win over what the service returned. A
 * removal takes effect locally at once and, unless the service cannot know the event, leaves a
 * delete operation in the queue. Both paths meet in the queue: a queued delete keeps a later
 * refresh from bringing the event back.
 */
#include "calendar_repository.h"

#include "core/storage/box_store.h"
#include "core/storage/chunked_writes.h"
#include "core/storage/outbox_queue.h"
#include "core/utils/clock.h"
#include "features/calendar/data/calendar_local_data_source.h"
#include "features/calendar/data/calendar_remote_data_source.h"

#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace orvel {

namespace {
// Tags this feature's operations in the queue; the filters below compare it so that another
// feature's operation with the same entity id is left alone.
const QString kFeature = QStringLiteral("calendar");
constexpr qint64 kMicrosPerSec = 1'000'000;
} // namespace

CalendarRepositoryImpl::CalendarRepositoryImpl(CalendarLocalDataSource &local,
                                               CalendarRemoteDataSource &remote,
                                               OutboxQueue &outbox, std::function<QString()> newId,
                                               Clock &clock)
    : m_local(local), m_remote(remote), m_outbox(outbox), m_newId(std::move(newId)),
      m_clock(clock)
{
}

std::unique_ptr<ListWatcher<CalendarEventEntity>> CalendarRepositoryImpl::watchAll()
{
    return m_local.watchAll();
}

std::unique_ptr<SnapshotWatcher<int>> CalendarRepositoryImpl::watchConflictCount()
{
    return std::make_unique<SnapshotWatcher<int>>(m_local.store().box(CalendarLocalDataSource::kBoxName),
                                                  [this] {
                                                      // Counts afresh from the stored events: three events
                                                      // of which one has `conflictedWith` set give 1. The
                                                      // lambda holds `this`, so the watcher must not
                                                      // outlive the repository.
                                                      int n = 0;
                                                      for (const auto &e : m_local.getAll())
                                                          n += e.conflictedWith ? 1 : 0;
                                                      return n;
                                                  });
}

QCoro::Task<> CalendarRepositoryImpl::refresh()
{
    const qint64 now = IsoDateTime::fromQDateTime(m_clock.nowUtc()).microsSinceEpoch();
    const IsoDateTime from = IsoDateTime::fromMicrosSinceEpoch(now - kWindowBackSecs * kMicrosPerSec);
    const IsoDateTime to = IsoDateTime::fromMicrosSinceEpoch(now + kWindowAheadSecs * kMicrosPerSec);
    try {
        const QList<Json> fetched = co_await m_remote.getEvents(from.toIsoString(), to.toIsoString());
        // From here on nothing suspends: the queue and the store are read right before the
        // writes, so an edit or a deletion made during the request is seen.
        applyRefresh(fetched, from, to);
    } catch (const std::exception &) {
        // A refresh ends silently; what it already wrote stays.
    }
}

void CalendarRepositoryImpl::applyRefresh(const QList<Json> &fetched, const IsoDateTime &from,
                                          const IsoDateTime &to)
{
    // Events the user deleted whose delete operation is still queued; the service may still list
    // them.
    QSet<QString> deleted;
    for (const OutboxOp &op : m_outbox.pending())
        if (op.feature == kFeature && op.op == OutboxOpKind::delete_)
            deleted.insert(op.entityId);

    // Every id is checked before any write is prepared, so one object without an id makes the
    // whole refresh leave the store as it was.
    QSet<QString> serverIds;
    for (const Json &object : fetched) {
        const auto id = stringAt(object, "id");
        if (!id)
            throw JsonFormatError("calendar event without id");
        if (!deleted.contains(*id))
            serverIds.insert(*id);
    }
    const QList<CalendarEventEntity> snapshot = m_local.getAll();

    std::vector<std::function<void()>> writes;
    bool complete = true;
    for (const Json &object : fetched) {
        std::optional<CalendarEventEntity> event;
        try {
            event = CalendarEventEntity::fromServerJson(object);
        } catch (const std::exception &) {
            complete = false; // what came before is still written; no removals
            break;
        }
        if (deleted.contains(event->id))
            continue;
        const auto stored = m_local.getById(event->id);
        // A local edit not yet sent would be lost if the fetched copy replaced it.
        if (stored && stored->localPending)
            continue;
        if (stored && *stored == *event)
            continue;
        writes.push_back([this, e = std::move(*event)] { m_local.upsert(e); });
    }
    if (complete) {
        for (const CalendarEventEntity &e : snapshot) {
            // Only events starting inside the requested window, both ends included, can be judged
            // gone; absence from the answer says nothing about an event outside it.
            if (e.localPending || e.startAt.isBefore(from) || to.isBefore(e.startAt))
                continue;
            if (!serverIds.contains(e.id))
                writes.push_back([this, id = e.id] { m_local.remove(id); });
        }
    }
    writeInChunks(m_local.store(), writes);
}

QCoro::Task<> CalendarRepositoryImpl::remove(QString id)
{
    // The work is done before the first suspension point, and a QCoro task starts when called, so
    // the event is gone locally even before the caller awaits.
    removeNow(id);
    co_return;
}

void CalendarRepositoryImpl::removeNow(const QString &id)
{
    QList<OutboxOp> kept;
    for (const OutboxOp &op : m_outbox.pending())
        if (op.entityId == id && op.feature == kFeature)
            kept.append(op);
    // A creation being sent right now may reach the service: that event is deleted there
    // like a known one, after its creation.
    const bool inflightCreate = std::any_of(kept.begin(), kept.end(), [](const OutboxOp &op) {
        return op.op == OutboxOpKind::create && op.status == OutboxOpStatus::inflight;
    });
    // With a waiting create and an update, both are dropped and no delete is queued. With an
    // inflight create and an update, only the update is dropped, and the delete is queued.
    const bool unsent = !inflightCreate && std::any_of(kept.begin(), kept.end(), [](const OutboxOp &op) {
        return op.op == OutboxOpKind::create;
    });
    // One transaction can cover the queue and the events only if both live in the same store;
    // otherwise an event could vanish without its delete being queued.
    Q_ASSERT(&m_outbox.store() == &m_local.store());
    m_local.store().transaction([&] {
        for (const OutboxOp &op : kept)
            if (unsent || op.op == OutboxOpKind::update)
                m_outbox.remove(op.opId);
        m_local.remove(id);
        // Leaves only the lambda; the removals above still belong to the transaction.
        if (unsent)
            return; // the service never received it: nothing to send
        OutboxOp op;
        op.opId = m_newId();
        op.feature = kFeature;
        op.op = OutboxOpKind::delete_;
        op.entityId = id;
        op.attempts = 0;
        op.status = OutboxOpStatus::pending;
        op.createdAt = IsoDateTime::fromQDateTime(m_clock.nowUtc()).toUtc();
        m_outbox.enqueue(op);
    });
}

QCoro::Task<CalendarEventEntity> CalendarRepositoryImpl::create(CalendarEventEntity)
{
    throw std::logic_error("CalendarRepositoryImpl::create is not available yet");
    co_return CalendarEventEntity{};
}

QCoro::Task<CalendarEventEntity> CalendarRepositoryImpl::update(QString, CalendarEventChanges)
{
    throw std::logic_error("CalendarRepositoryImpl::update is not available yet");
    co_return CalendarEventEntity{};
}

QCoro::Task<> CalendarRepositoryImpl::resolveConflict(QString, ConflictResolution)
{
    throw std::logic_error("CalendarRepositoryImpl::resolveConflict is not available yet");
    co_return;
}

} // namespace orvel
