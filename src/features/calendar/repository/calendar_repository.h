#pragma once

#include "core/storage/box_watcher.h"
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

// The task endpoints.
class TaskRemoteDataSource
{
public:
    explicit TaskRemoteDataSource(DioClient &dio) : m_dio(dio) {}

private:
    DioClient &m_dio;
};

enum class ConflictResolution { acceptServer, keepMine };

// The fields an edit of an event may change; unset ones stay as stored.
struct CalendarEventChanges
{
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<CalendarEventType> type;
    std::optional<IsoDateTime> startAt;
    std::optional<IsoDateTime> endAt;
    std::optional<IsoDateTime> reminderAt;
    std::optional<QString> displayTime;
    std::optional<Json> recurrence;
    std::optional<QStringList> contactIds;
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

    CalendarRemoteDataSource &remote() const { return m_remote; }

private:
    void applyRefresh(const QList<Json> &fetched, const IsoDateTime &from, const IsoDateTime &to);

    CalendarLocalDataSource &m_local;
    CalendarRemoteDataSource &m_remote;
    OutboxQueue &m_outbox;
    std::function<QString()> m_newId;
    Clock &m_clock;
};

} // namespace orvel
