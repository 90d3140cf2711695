#pragma once

#include "core/storage/box_watcher.h"
#include "core/storage/decoded_box.h"
#include "features/calendar/domain/calendar_event_entity.h"

#include <QList>
#include <memory>
#include <optional>

namespace orvel {

class Box;
class BoxStore;

// The events kept on this device, in the box "calendar_events_local" (each value the event's
// local JSON form as one text).
class CalendarLocalDataSource
{
public:
    static inline const QString kBoxName = QStringLiteral("calendar_events_local");

    explicit CalendarLocalDataSource(BoxStore &store);
    ~CalendarLocalDataSource();

    void upsert(const CalendarEventEntity &event);
    void upsert(CalendarEventEntity &&event);
    void remove(const QString &id);
    // None when absent or unreadable (the stored value stays untouched).
    std::optional<CalendarEventEntity> getById(const QString &id) const;
    // `fn(const CalendarEventEntity *)` with the event under `id` (nullptr when absent or
    // unreadable), without copying it when it can; the pointer is valid during the call only.
    template <typename F> decltype(auto) visitById(const QString &id, F &&fn) const
    {
        return decoded().visit(id, std::forward<F>(fn));
    }
    // Every readable event, earliest startAt first.
    QList<CalendarEventEntity> getAll() const;
    // The full list on the next event-loop turn, then after every turn that changed the box.
    std::unique_ptr<ListWatcher<CalendarEventEntity>> watchAll() const;

    BoxStore &store() const { return m_store; }

private:
    Box &box() const;
    // The decoded events, kept in step with the box's writes.
    DecodedBox<CalendarEventEntity> &decoded() const;

    BoxStore &m_store;
    mutable Box *m_box = nullptr;
    mutable std::unique_ptr<DecodedBox<CalendarEventEntity>> m_decoded;
    // getAll()'s last list, while the decoded events are at that revision.
    struct Sorted
    {
        quint64 revision;
        QList<CalendarEventEntity> events;
    };
    mutable std::optional<Sorted> m_sorted;
};

} // namespace orvel
