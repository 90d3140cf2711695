/*
 * Keeps notes and deletion marks in two separate boxes of one store. Note writes go to the box and
 * then to a decoded view, which lookups and lists read. Removing a note does not mark it as
 * deleted, so a caller that wants both must make both calls. Reading the marks also purges those
 * that have expired.
 */
#include "notes_local_data_source.h"

#include "core/storage/box_store.h"
#include "core/storage/json_text_record.h"
#include "core/utils/clock.h"

#include <algorithm>

namespace orvel {

NotesLocalDataSource::NotesLocalDataSource(BoxStore &store, Clock &clock)
    : m_store(store), m_clock(clock)
{
}

NotesLocalDataSource::~NotesLocalDataSource() = default;

Box &NotesLocalDataSource::box() const
{
    return m_store.box(kBoxName);
}

// The view is bound to one Box object, so it is rebuilt when the store hands out a different one;
// the old view would refer to the wrong box.
DecodedBox<NoteEntity> &NotesLocalDataSource::decoded() const
{
    Box &current = box();
    if (!m_decoded || &m_decoded->box() != &current)
        m_decoded = std::make_unique<DecodedBox<NoteEntity>>(m_store, current);
    return *m_decoded;
}

// The box is written first, and the view is then told of the very same JSON value, so the two
// agree.
void NotesLocalDataSource::upsert(const NoteEntity &note)
{
    const Json stored = toJsonTextValue(note);
    box().put(note.id, stored);
    decoded().noteWritten(note.id, stored, note);
}

void NotesLocalDataSource::remove(const QString &id)
{
    box().remove(id);
}

std::optional<NoteEntity> NotesLocalDataSource::getById(const QString &id) const
{
    return decoded().find(id);
}

QList<NoteEntity> NotesLocalDataSource::getAll() const
{
    QList<NoteEntity> out;
    DecodedBox<NoteEntity> &notes = decoded();
    out.reserve(notes.box().size());
    notes.forEach([&out](const NoteEntity &note) { out.append(note); });
    // The swapped comparison puts later times first: 10:00 and 12:00 come out as 12:00, 10:00.
    // Equal times keep the order in which they were visited.
    std::stable_sort(out.begin(), out.end(), [](const NoteEntity &a, const NoteEntity &b) {
        return b.updatedAt.isBefore(a.updatedAt);
    });
    return out;
}

// The callback captures this object, so the data source must outlive the watcher.
std::unique_ptr<ListWatcher<NoteEntity>> NotesLocalDataSource::watchAll() const
{
    return std::make_unique<ListWatcher<NoteEntity>>(box(), [this] { return getAll(); });
}

void NotesLocalDataSource::markTombstone(const QString &id)
{
    const IsoDateTime now = IsoDateTime::fromQDateTime(m_clock.nowUtc()).toUtc();
    m_store.box(kTombstonesBoxName).put(id, Json(toStd(now.toIsoString())));
}

QSet<QString> NotesLocalDataSource::tombstonedIds()
{
    Box &tombstones = m_store.box(kTombstonesBoxName);
    const qint64 now = IsoDateTime::fromQDateTime(m_clock.nowUtc()).microsSinceEpoch();
    QSet<QString> live;
    for (const QString &id : tombstones.keys()) {
        const Json *value = tombstones.find(id);
        const QString text = value && value->is_string() ? toQString(value->get<std::string>())
                                                         : QString();
        const auto at = IsoDateTime::parse(text);
        // An age equal to the limit is not greater than it, so that mark stays; one microsecond
        // more removes it. A time in the future gives a negative age and also stays.
        if (!at || now - at->microsSinceEpoch() > kTombstoneLifeMicros)
            tombstones.remove(id);
        else
            live.insert(id);
    }
    return live;
}

} // namespace orvel
