#include "notes_repository.h"

#include "core/storage/chunked_writes.h"
#include "core/storage/outbox_queue.h"
#include "features/notes/data/notes_local_data_source.h"
#include "features/notes/data/notes_remote_data_source.h"

#include <QSet>

namespace orvel {

QCoro::Task<> NotesRepositoryImpl::refresh()
{
    try {
        // Expired tombstones go even when the service cannot be reached.
        m_local.tombstonedIds();

        // Every page, not only the first: notes past the first page would otherwise be
        // removed from the store at each refresh.
        QList<Json> fetched;
        bool complete = false;
        for (int page = 0; page < kMaxPages; ++page) {
            const QList<Json> items = co_await m_remote.getPage(page * NotesRemoteDataSource::kPageSize);
            fetched.append(items);
            if (items.size() < NotesRemoteDataSource::kPageSize) {
                complete = true;
                break;
            }
        }

        // From here on nothing suspends. The queue and the tombstones are read after the
        // requests, so a note edited, created or deleted while they ran is seen.
        QSet<QString> queued;
        for (const OutboxOp &op : m_outbox.pending())
            if (op.feature == u"notes"
                && (op.status == OutboxOpStatus::pending || op.status == OutboxOpStatus::inflight))
                queued.insert(op.entityId);
        const QSet<QString> tombstoned = m_local.tombstonedIds();
        QSet<QString> serverIds;
        for (const Json &object : fetched) {
            const auto id = stringAt(object, "id");
            if (!id)
                throw JsonFormatError("note without id");
            serverIds.insert(*id);
        }
        const QList<NoteEntity> snapshot = m_local.getAll();

        std::vector<std::function<void()>> writes;
        for (const Json &object : fetched) {
            std::optional<NoteEntity> note;
            try {
                note = NoteEntity::fromServerJson(object);
            } catch (const std::exception &) {
                complete = false; // what came before is still written; no removals
                break;
            }
            if (queued.contains(note->id) || tombstoned.contains(note->id))
                continue;
            const auto stored = m_local.getById(note->id);
            if (stored && (stored->localPending || *stored == *note))
                continue;
            writes.push_back([this, n = std::move(*note)] { m_local.upsert(n); });
        }
        if (complete) {
            for (const NoteEntity &n : snapshot)
                if (!serverIds.contains(n.id) && !n.localPending && !queued.contains(n.id))
                    writes.push_back([this, id = n.id] { m_local.remove(id); });
        }
        writeInChunks(m_local.store(), writes);
    } catch (const std::exception &) {
        // A refresh ends silently; what it already wrote stays.
    }
}

} // namespace orvel
