#pragma once

#include "core/storage/box_watcher.h"
#include "core/storage/decoded_box.h"
#include "core/utils/clock.h"
#include "features/notes/domain/note_entity.h"

#include <QList>
#include <QSet>
#include <memory>
#include <optional>

namespace orvel {

class Box;
class BoxStore;

// The notes kept on this device, in the box "notes_local" (each value the note's local JSON
// form as one text), and the notes deleted here lately, in "notes_tombstones" (id -> the
// deletion's UTC time), so that a refresh does not bring them back while the deletion travels.
class NotesLocalDataSource
{
public:
    static inline const QString kBoxName = QStringLiteral("notes_local");
    static inline const QString kTombstonesBoxName = QStringLiteral("notes_tombstones");
    // A tombstone exactly this old still counts.
    static constexpr qint64 kTombstoneLifeMicros = 24LL * 3600 * 1'000'000;

    explicit NotesLocalDataSource(BoxStore &store, Clock &clock = Clock::instance());
    ~NotesLocalDataSource();

    void upsert(const NoteEntity &note);
    void remove(const QString &id);
    // None when absent or unreadable (the stored value stays untouched).
    std::optional<NoteEntity> getById(const QString &id) const;
    // Every readable note, newest updatedAt first.
    QList<NoteEntity> getAll() const;
    // The full list on the next event-loop turn, then after every turn that changed the box.
    std::unique_ptr<ListWatcher<NoteEntity>> watchAll() const;

    // Records the deletion of `id` now.
    void markTombstone(const QString &id);
    // The live tombstones; expired ones and ones that are not a time are deleted on the way.
    QSet<QString> tombstonedIds();

    BoxStore &store() const { return m_store; }

private:
    Box &box() const;
    // The decoded notes, kept in step with the box's writes.
    DecodedBox<NoteEntity> &decoded() const;

    BoxStore &m_store;
    mutable std::unique_ptr<DecodedBox<NoteEntity>> m_decoded;
    Clock &m_clock;
};

} // namespace orvel
