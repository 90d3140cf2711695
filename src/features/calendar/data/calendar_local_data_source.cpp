#include "calendar_local_data_source.h"

#include "core/storage/box_store.h"
#include "core/storage/json_text_record.h"

#include <algorithm>

namespace orvel {

CalendarLocalDataSource::CalendarLocalDataSource(BoxStore &store) : m_store(store) {}

CalendarLocalDataSource::~CalendarLocalDataSource() = default;

Box &CalendarLocalDataSource::box() const
{
    // The store keeps one Box per name for its whole life; asking it again (a name check and
    // a look-up per write) is needed only once that box was closed or deleted.
    if (!m_box || !m_box->isOpen())
        m_box = &m_store.box(kBoxName);
    return *m_box;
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
    const Json stored(event.toJsonText());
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
    // Sorted as (start, position) pairs: moving whole events around costs more than the sort.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(out.size()));
    for (qsizetype i = 0; i < out.size(); ++i)
        order.emplace_back(out[i].startAt.microsSinceEpoch(), i);
    std::sort(order.begin(), order.end());
    QList<CalendarEventEntity> sorted;
    sorted.reserve(out.size());
    for (const auto &[start, i] : order)
        sorted.append(std::move(out[i]));
    return sorted;
}

std::unique_ptr<ListWatcher<CalendarEventEntity>> CalendarLocalDataSource::watchAll() const
{
    return std::make_unique<ListWatcher<CalendarEventEntity>>(box(), [this] { return getAll(); });
}

} // namespace orvel
