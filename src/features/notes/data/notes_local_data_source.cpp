#include "notes_local_data_source.h"

#include "core/storage/box_store.h"
#include "core/storage/json_text_record.h"

#include <algorithm>

namespace orvel {

namespace {
std::optional<NoteEntity> decode(const Json &stored)
{
    return fromJsonTextValue<NoteEntity>(stored);
}
} // namespace

NotesLocalDataSource::NotesLocalDataSource(BoxStore &store) : m_store(store) {}

void NotesLocalDataSource::upsert(const NoteEntity &note)
{
    m_store.box(kBoxName).put(note.id, toJsonTextValue(note));
}

void NotesLocalDataSource::remove(const QString &id)
{
    m_store.box(kBoxName).remove(id);
}

std::optional<NoteEntity> NotesLocalDataSource::getById(const QString &id) const
{
    const Json *stored = m_store.box(kBoxName).find(id);
    return stored ? decode(*stored) : std::nullopt;
}

QList<NoteEntity> NotesLocalDataSource::getAll() const
{
    QList<NoteEntity> out;
    for (const auto &[key, value] : m_store.box(kBoxName).entries())
        if (auto note = decode(value))
            out.append(std::move(*note));
    std::stable_sort(out.begin(), out.end(), [](const NoteEntity &a, const NoteEntity &b) {
        return b.updatedAt.isBefore(a.updatedAt);
    });
    return out;
}

} // namespace orvel
