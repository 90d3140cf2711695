#pragma once

#include "core/utils/alive_token.h"
#include "core/storage/box_watcher.h"
#include "core/storage/conflict_resolution.h"
#include "core/storage/outbox_op.h"
#include "features/calendar/domain/calendar_event_entity.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class BoxStore;
class CalendarLocalDataSource;
class CalendarRemoteDataSource;
class Clock;
class DioClient;
class OutboxQueue;

// The task endpoints; tasks go straight to the service.
class TaskRemoteDataSource
{
public:
    explicit TaskRemoteDataSource(DioClient &dio) : m_dio(dio) {}
    virtual ~TaskRemoteDataSource() = default;

    // POST "/tasks" with the body as given.
    virtual QCoro::Task<Json> create(Json body);
    // DELETE "/tasks/<id>"; a task the service no longer has counts as deleted.
    virtual QCoro::Task<> remove(QString id);
    // POST "/tasks/<id>/status" marking it (or one occurrence of it) done.
    virtual QCoro::Task<Json> setStatus(QString id, std::optional<QString> occurrenceDate);

private:
    DioClient &m_dio;
};

// An edit of an event. Title, type and start are always given; an optional left unset keeps
// the stored value. An explicit empty value clears: "" description, an empty inner optional
// for the reminder and the repeat rule, an empty participant list.
struct CalendarEventChanges
{
    QString title;
    CalendarEventType type = CalendarEventType::event;
    IsoDateTime startAt;
    std::optional<QString> description;
    std::optional<IsoDateTime> endAt;
    std::optional<std::optional<IsoDateTime>> reminderAt;
    std::optional<QString> displayTime; // unset clears it (the shown start is recomputed)
    std::optional<std::optional<Json>> recurrence;
    std::optional<QStringList> contactIds;

    // The PATCH body: only what was given, clears as "" / null / [].
    Json toPayload() const;
};


// The calendar as screens see it: they read and watch the local store only; changes are
// stored at once and queued for the outbox.
class ICalendarRepository
{
public:
    virtual ~ICalendarRepository() = default;

    // The stored events, earliest first: on the next event-loop turn, then after changes.
    virtual std::unique_ptr<ListWatcher<CalendarEventEntity>> watchAll() = 0;
    // How many stored events carry the service's conflicting copy, on the same schedule.
    virtual std::unique_ptr<SnapshotWatcher<int>> watchConflictCount() = 0;
    // Pulls the service's copy of the window around now; never fails.
    virtual QCoro::Task<> refresh() = 0;
    // Removes the event and queues its deletion (or drops its unsent creation).
    virtual QCoro::Task<> remove(QString id) = 0;
    virtual QCoro::Task<CalendarEventEntity> create(CalendarEventEntity event) = 0;
    virtual QCoro::Task<CalendarEventEntity> update(QString id, CalendarEventChanges changes) = 0;
    virtual QCoro::Task<> resolveConflict(QString id, ConflictResolution resolution) = 0;
};

class CalendarRepositoryImpl final : public ICalendarRepository
{
public:
    // The refresh window: from 30 days before now to 90 days after, both inclusive.
    static constexpr qint64 kWindowBackSecs = 2'592'000;
    static constexpr qint64 kWindowAheadSecs = 7'776'000;

    CalendarRepositoryImpl(CalendarLocalDataSource &local, CalendarRemoteDataSource &remote,
                           OutboxQueue &outbox, std::function<QString()> newId, Clock &clock);

    std::unique_ptr<ListWatcher<CalendarEventEntity>> watchAll() override;
    std::unique_ptr<SnapshotWatcher<int>> watchConflictCount() override;
    QCoro::Task<> refresh() override;
    QCoro::Task<> remove(QString id) override;
    QCoro::Task<CalendarEventEntity> create(CalendarEventEntity event) override;
    QCoro::Task<CalendarEventEntity> update(QString id, CalendarEventChanges changes) override;
    QCoro::Task<> resolveConflict(QString id, ConflictResolution resolution) override;

    // The synchronous part of remove(): the queue changes, the local removal and the new
    // operation commit together.
    void removeNow(const QString &id);
    // The synchronous parts of the writes; each commits as one transaction.
    CalendarEventEntity createNow(CalendarEventEntity event);
    CalendarEventEntity updateNow(const QString &id, const CalendarEventChanges &changes);
    // True when the service's copy had no readable version and a refresh should follow.
    bool resolveConflictNow(const QString &id, ConflictResolution resolution);

    CalendarRemoteDataSource &remote() const { return m_remote; }

private:
    OutboxOp newOp(OutboxOpKind kind, const QString &id) const;
    QList<OutboxOp> queuedFor(const QString &id) const;
    void applyRefresh(const QList<Json> &fetched, const IsoDateTime &from, const IsoDateTime &to);

    CalendarLocalDataSource &m_local;
    CalendarRemoteDataSource &m_remote;
    OutboxQueue &m_outbox;
    std::function<QString()> m_newId;
    Clock &m_clock;
    AliveToken m_alive;
};

} // namespace orvel
