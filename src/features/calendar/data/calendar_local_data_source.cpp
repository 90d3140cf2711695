#include "calendar_local_data_source.h"

#include "core/storage/box_store.h"
#include "core/storage/json_text_record.h"

#include <algorithm>
#include <vector>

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
    if (!m_decoded || &m_decoded->box() != &current) {
        m_decoded = std::make_unique<DecodedBox<CalendarEventEntity>>(m_store, current);
        m_sorted.reset();
    }
    return *m_decoded;
}

void CalendarLocalDataSource::upsert(const CalendarEventEntity &event)
{
    upsert(CalendarEventEntity(event));
}

void CalendarLocalDataSource::upsert(CalendarEventEntity &&event)
{
    Json stored(event.toJsonText());
    Box &events = box();
    DecodedBox<CalendarEventEntity> &records = decoded();
    const QString id = event.id;
    // Noted first so that the text moves into the box; a write that fails leaves the box
    // holding other text, which the note does not match.
    records.noteWritten(id, stored, std::move(event));
    events.put(id, std::move(stored));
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
    DecodedBox<CalendarEventEntity> &events = decoded();
    // Every watcher and every refresh asks for the whole list: it is made once per change of
    // the events (a shared copy until then).
    const std::optional<quint64> revision = events.revision();
    if (revision && m_sorted && m_sorted->revision == *revision)
        return m_sorted->events;

    // Sorted as (start, position) pairs, then each event copied once into its place.
    std::vector<CalendarEventEntity> inTransaction; // decoded for this read only
    std::vector<const CalendarEventEntity *> found;
    found.reserve(size_t(events.box().size()));
    if (revision) {
        events.forEach([&found](const CalendarEventEntity &event) { found.push_back(&event); });
    } else {
        events.forEach([&](const CalendarEventEntity &event) { inTransaction.push_back(event); });
        for (const CalendarEventEntity &event : inTransaction)
            found.push_back(&event);
    }
    std::vector<std::pair<qint64, size_t>> order;
    order.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i)
        order.emplace_back(found[i]->startAt.microsSinceEpoch(), i);
    std::sort(order.begin(), order.end());
    QList<CalendarEventEntity> sorted;
    sorted.reserve(qsizetype(found.size()));
    for (const auto &[start, i] : order)
        sorted.append(*found[i]);
    if (revision)
        m_sorted = Sorted{*revision, sorted};
    return sorted;
}

std::unique_ptr<ListWatcher<CalendarEventEntity>> CalendarLocalDataSource::watchAll() const
{
    return std::make_unique<ListWatcher<CalendarEventEntity>>(box(), [this] { return getAll(); });
}

} // namespace orvel
