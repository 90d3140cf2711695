#include "calendar_local_data_source.h"

#include "core/storage/box_store.h"
#include "core/storage/json_text_record.h"

#include <algorithm>

namespace orvel {

CalendarLocalDataSource::CalendarLocalDataSource(BoxStore &store) : m_store(store) {}

CalendarLocalDataSource::~CalendarLocalDataSource() = default;

Box &CalendarLocalDataSource::box() const
{
    return m_store.box(kBoxName);
}

DecodedBox<CalendarEventEntity> &CalendarLocalDataSource::decoded() const
{
    Box &current = box();
    if (!m_decoded || &m_decoded->box() != &current)
        m_decoded = std::make_unique<DecodedBox<CalendarEventEntity>>(m_store, current);
    return *m_decoded;
}

void CalendarLocalDataSource::upsert(const CalendarEventEntity &event)
{
    const Json stored = toJsonTextValue(event);
    box().put(event.id, stored);
    decoded().noteWritten(event.id, stored, event);
}

void CalendarLocalDataSource::remove(const QString &id)
{
    box().remove(id);
}

std::optional<CalendarEventEntity> CalendarLocalDataSource::getById(const QString &id) const
{
    return decoded().find(id);
}

QList<CalendarEventEntity> CalendarLocalDataSource::getAll() const
{
    QList<CalendarEventEntity> out;
    DecodedBox<CalendarEventEntity> &events = decoded();
    out.reserve(events.box().size());
    events.forEach([&out](const CalendarEventEntity &event) { out.append(event); });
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
