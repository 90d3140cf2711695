#pragma once

#include "features/notes/domain/note_entity.h"

#include <QList>
#include <optional>

namespace orvel {

class BoxStore;

// The notes kept on this device, in the box "notes_local" (each value the note's local JSON
// form as one text).
class NotesLocalDataSource
{
public:
    static inline const QString kBoxName = QStringLiteral("notes_local");

    explicit NotesLocalDataSource(BoxStore &store);

    void upsert(const NoteEntity &note);
    void remove(const QString &id);
    // None when absent or unreadable (the stored value stays untouched).
    std::optional<NoteEntity> getById(const QString &id) const;
    // Every readable note, newest updatedAt first.
    QList<NoteEntity> getAll() const;

private:
    BoxStore &m_store;
};

} // namespace orvel
