#include "calendar_local_data_source.h"

#include "core/storage/box_store.h"
#include "core/storage/json_text_record.h"

#include <algorithm>

namespace orvel {

Box &CalendarLocalDataSource::box() const
{
    return m_store.box(kBoxName);
}

void CalendarLocalDataSource::upsert(const CalendarEventEntity &event)
{
    box().put(event.id, toJsonTextValue(event));
}

void CalendarLocalDataSource::remove(const QString &id)
{
    box().remove(id);
}

std::optional<CalendarEventEntity> CalendarLocalDataSource::getById(const QString &id) const
{
    const Json *stored = box().find(id);
    return stored ? fromJsonTextValue<CalendarEventEntity>(*stored) : std::nullopt;
}

QList<CalendarEventEntity> CalendarLocalDataSource::getAll() const
{
    QList<CalendarEventEntity> out;
    const auto &entries = box().entries();
    out.reserve(qsizetype(entries.size()));
    for (const auto &[key, value] : entries)
        if (auto event = fromJsonTextValue<CalendarEventEntity>(value))
            out.append(std::move(*event));
    std::stable_sort(out.begin(), out.end(),
                     [](const CalendarEventEntity &a, const CalendarEventEntity &b) {
                         return a.startAt.isBefore(b.startAt);
                     });
    return out;
}

std::unique_ptr<ListWatcher<CalendarEventEntity>> CalendarLocalDataSource::watchAll() const
{
    return std::make_unique<ListWatcher<CalendarEventEntity>>(box(), [this] { return getAll(); });
}

} // namespace orvel
