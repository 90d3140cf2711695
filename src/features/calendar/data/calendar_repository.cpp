/*
 * Keeps calendar events local first: a creation, edit or deletion changes the device's store and
 * the outbox queue in one transaction and does not wait for the service. refresh goes the other
 * way, fetching a window of events around the present and merging it into the store, with queued
 * deletions held against it. The methods ending in Now do their work without suspending, so the
 * queue they read cannot change before they write. The task calls at the end go straight to the
 * service and touch neither store nor queue.
 */
#include "calendar_repository.h"

#include "core/api/api_exception.h"
#include "core/api/dio_client.h"
#include "core/storage/box_store.h"
#include "core/storage/local_first_conflict.h"
#include "core/storage/local_first_refresh.h"
#include "core/storage/outbox_queue.h"
#include "core/utils/clock.h"
#include "core/utils/url_path.h"
#include "features/calendar/data/calendar_local_data_source.h"
#include "features/calendar/data/calendar_remote_data_source.h"

#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace orvel {

namespace {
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
    // The count is taken afresh from the full list each time the watcher asks; getAll reuses its
    // sorted list until the events change, which keeps this cheap. The lambda holds this, so the
    // watcher must not outlive the repository.
    return std::make_unique<SnapshotWatcher<int>>(m_local.store().box(CalendarLocalDataSource::kBoxName),
                                                  [this] {
                                                      int n = 0;
                                                      for (const auto &e : m_local.getAll())
                                                          n += e.conflictedWith ? 1 : 0;
                                                      return n;
                                                  });
}

QCoro::Task<> CalendarRepositoryImpl::refresh()
{
    const qint64 now = IsoDateTime::fromQDateTime(m_clock.nowUtc()).microsSinceEpoch();
    // The window's constants are in seconds and the clock value in microseconds: 60 seconds back
    // means now minus 60,000,000.
    const IsoDateTime from = IsoDateTime::fromMicrosSinceEpoch(now - kWindowBackSecs * kMicrosPerSec);
    const IsoDateTime to = IsoDateTime::fromMicrosSinceEpoch(now + kWindowAheadSecs * kMicrosPerSec);
    // Taken before the request, because the repository may be destroyed while it runs. After the
    // co_await no member may be touched until the guard has been checked.
    const AliveGuard alive = m_alive.guard();
    try {
        const QList<Json> fetched = co_await m_remote.getEvents(from.toIsoString(), to.toIsoString());
        if (!alive)
            co_return;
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
    // A deletion queued here, in any state, keeps the service's copy out, and the event does
    // not count as listed.
    QSet<QString> deleted;
    // The queue serves other features too, so the feature is compared along with the kind; another
    // feature's deletion with the same id must not hide an event.
    for (const OutboxOp &op : m_outbox.pending())
        if (op.feature == kFeature && op.op == OutboxOpKind::delete_)
            deleted.insert(op.entityId);

    ServiceListRules<CalendarEventEntity> rules;
    rules.withoutId = "calendar event without id";
    rules.copyOf = [&deleted](const QString &id) {
        return deleted.contains(id) ? ServiceCopy::dropLocal : ServiceCopy::take;
    };
    // The request covers the window only: events outside it stay.
    rules.removeUnlisted = [&from, &to](const CalendarEventEntity &e) {
        // Both ends belong to the window: with a window from 10:00 to 12:00, an unlisted event
        // starting at 12:00 may be removed, one starting at 12:01 stays.
        return !e.startAt.isBefore(from) && !to.isBefore(e.startAt);
    };
    applyServiceList(m_local, fetched, true, rules);
}

QCoro::Task<> CalendarRepositoryImpl::remove(QString id)
{
    // QCoro tasks start running at once, so the event is gone from the store when the call
    // returns, even if nobody awaits the task. create and update work the same way.
    removeNow(id);
    co_return;
}

void CalendarRepositoryImpl::removeNow(const QString &id)
{
    const QList<OutboxOp> kept = queuedFor(id);
    // A creation being sent right now may reach the service: that event is deleted there
    // like a known one, after its creation.
    const bool inflightCreate = std::any_of(kept.begin(), kept.end(), [](const OutboxOp &op) {
        return op.op == OutboxOpKind::create && op.status == OutboxOpStatus::inflight;
    });
    // Decides whether the service can know the event. A waiting create plus an update: both are
    // dropped and nothing is sent. A create in flight plus an update: the create stays, the update
    // is dropped and a deletion is queued behind it. An update alone: it is replaced by a
    // deletion.
    const bool unsent = !inflightCreate && std::any_of(kept.begin(), kept.end(), [](const OutboxOp &op) {
        return op.op == OutboxOpKind::create;
    });
    // One transaction can cover the event and its operations only when the queue and the events
    // live in the same store.
    Q_ASSERT(&m_outbox.store() == &m_local.store());
    m_local.store().transaction([&] {
        for (const OutboxOp &op : kept)
            if (unsent || op.op == OutboxOpKind::update)
                m_outbox.remove(op.opId);
        m_local.remove(id);
        if (unsent)
            return; // the service never received it: nothing to send
        m_outbox.enqueue(newOp(OutboxOpKind::delete_, id));
    });
}

// Builds the body of an edit, where a missing key means untouched and null means cleared.
// reminderAt and recurrence are optionals inside optionals for this: outer empty leaves the key
// out, inner empty sends null. displayTime has no untouched state and is always sent, as null when
// empty.
Json CalendarEventChanges::toPayload() const
{
    Json j = Json::object();
    j["title"] = toStd(title);
    if (description)
        j["description"] = toStd(*description);
    j["type"] = toStd(calendarEventTypeWireName(type));
    j["startAt"] = toStd(calendarUtcText(startAt));
    if (endAt)
        j["endAt"] = toStd(calendarUtcText(*endAt));
    // updateNow sets the same value on the stored event, so the local copy and the request agree.
    j["allDay"] = false;
    if (reminderAt)
        j["reminderAt"] = *reminderAt ? Json(toStd(calendarUtcText(**reminderAt))) : Json();
    j["displayTime"] = displayTime ? Json(toStd(*displayTime)) : Json();
    if (recurrence)
        j["recurrence"] = *recurrence ? **recurrence : Json();
    // An empty list is still sent, as an empty array, which differs from leaving the contacts
    // alone.
    if (contactIds) {
        Json ids = Json::array();
        for (const QString &id : *contactIds)
            ids.push_back(toStd(id));
        j["contactIds"] = ids;
    }
    return j;
}

OutboxOp CalendarRepositoryImpl::newOp(OutboxOpKind kind, const QString &id) const
{
    return OutboxOp::pending(m_newId(), kFeature, kind, id, m_clock.nowUtc());
}

QList<OutboxOp> CalendarRepositoryImpl::queuedFor(const QString &id) const
{
    return m_outbox.queuedFor(kFeature, id);
}

QCoro::Task<CalendarEventEntity> CalendarRepositoryImpl::create(CalendarEventEntity event)
{
    co_return createNow(std::move(event));
}

CalendarEventEntity CalendarRepositoryImpl::createNow(CalendarEventEntity event)
{
    // An id chosen by the caller is kept. The operation carries the same id to the service, so the
    // local event needs no new one after it is sent.
    if (event.id.isEmpty())
        event.id = m_newId();
    const IsoDateTime now = IsoDateTime::fromQDateTime(m_clock.nowUtc()).toUtc();
    event.createdAt = now;
    event.updatedAt = now;
    event.localPending = true;
    OutboxOp op = newOp(OutboxOpKind::create, event.id);
    op.payload = calendarEventServerJson(event);
    // newOp read the clock a second time; this gives the operation exactly the event's own time.
    op.createdAt = now;
    // The event and its operation land together: a stored event without one is never sent.
    m_local.store().transaction([&] {
        m_local.upsert(event);
        m_outbox.enqueue(op);
    });
    return event;
}

QCoro::Task<CalendarEventEntity> CalendarRepositoryImpl::update(QString id,
                                                                CalendarEventChanges changes)
{
    co_return updateNow(id, changes);
}

CalendarEventEntity CalendarRepositoryImpl::updateNow(const QString &id,
                                                      const CalendarEventChanges &changes)
{
    const std::optional<CalendarEventEntity> stored = m_local.getById(id);
    // Only a readable event on this device can be edited; otherwise this throws before anything is
    // written, and update's caller gets the exception on awaiting.
    if (!stored)
        throw std::runtime_error(("Event " + id + " not in local store").toStdString());

    CalendarEventEntity edited = *stored;
    edited.title = changes.title;
    edited.type = changes.type;
    edited.startAt = changes.startAt;
    // An empty text is stored as no description, while the payload keeps the empty string so that
    // the service is told about the clearing.
    if (changes.description)
        edited.description = changes.description->isEmpty() ? std::nullopt : changes.description;
    if (changes.endAt)
        edited.endAt = changes.endAt;
    if (changes.reminderAt)
        edited.reminderAt = *changes.reminderAt;
    edited.displayTime = changes.displayTime;
    if (changes.recurrence)
        edited.recurrence = *changes.recurrence;
    if (changes.contactIds)
        edited.contactIds = *changes.contactIds;
    edited.allDay = false;
    edited.localPending = true;

    const Json payload = changes.toPayload();
    OutboxOp update = newOp(OutboxOpKind::update, id);
    update.payload = payload;
    // The version this edit started from. The local copy keeps its updatedAt as well, since only
    // the service gives an event a new version.
    update.expectedUpdatedAt = stored->updatedAt;
    m_local.store().transaction([&] {
        m_local.upsert(edited);
        // The callback folds this edit into a body that already waits. Keys the edit does not
        // mention stay, and cleared ones are erased instead of set to null: title "A" with a
        // reminder, edited to title "B" and a null reminder, becomes title "B" alone.
        m_outbox.queueEdit(queuedFor(id), update, [&](Json &body) {
            for (auto it = payload.begin(); it != payload.end(); ++it) {
                const bool cleared = it.value().is_null()
                                     || (it.key() == "description" && it.value() == "");
                if (cleared)
                    body.erase(it.key());
                else
                    body[it.key()] = it.value();
            }
        });
    });
    return edited;
}

QCoro::Task<> CalendarRepositoryImpl::resolveConflict(QString id, ConflictResolution resolution)
{
    if (resolveConflictNow(id, resolution)) {
        // The service's copy was unreadable: fetch its current state instead.
        co_await refresh();
    }
}

bool CalendarRepositoryImpl::resolveConflictNow(const QString &id, ConflictResolution resolution)
{
    // The shared helper gets newOp as a callback, so any operation it makes carries this feature's
    // name, a fresh id and this clock's time. Its result tells resolveConflict whether a refresh
    // is needed.
    return resolveLocalFirstConflict<CalendarEventEntity>(
        id, resolution, m_local, m_outbox, queuedFor(id),
        [this](OutboxOpKind kind, const QString &opId) { return newOp(kind, opId); });
}

QCoro::Task<Json> TaskRemoteDataSource::create(Json body)
{
    co_return co_await m_dio.post(QStringLiteral("/tasks"), body);
}

QCoro::Task<> TaskRemoteDataSource::remove(QString id)
{
    try {
        co_await m_dio.del(QStringLiteral("/tasks/") + pathSegment(id));
    } catch (const ApiException &e) {
        // A task that no longer exists counts as deleted, as with events.
        if (e.statusCode() != 404)
            throw;
    }
}

QCoro::Task<Json> TaskRemoteDataSource::setStatus(QString id, std::optional<QString> occurrenceDate)
{
    // The status sent is fixed to done. Without an occurrence date the key is left out, not sent
    // as null.
    Json body{{"status", "done"}};
    if (occurrenceDate)
        body["occurrenceDate"] = toStd(*occurrenceDate);
    const QString path = QStringLiteral("/tasks/") + pathSegment(id) + QStringLiteral("/status");
    co_return co_await m_dio.post(path, body);
}

} // namespace orvel
