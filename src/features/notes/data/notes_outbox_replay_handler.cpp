/*
 * Turns one queued note operation into the set of requests a replay may need, and leaves the
 * choice among them and the handling of their results to replayOfflineRecord.
 */
#include "notes_outbox_replay_handler.h"

#include "core/storage/outbox_http_result.h"
#include "notes_local_data_source.h"
#include "notes_remote_data_source.h"

namespace orvel {

QCoro::Task<OutboxReplayResult> NotesOutboxReplayHandler::replay(OutboxOp op)
{
    // A missing payload counts as an empty object: a create then sends its defaults, while an
    // update passes no title or content.
    const Json payload = op.payload.value_or(Json::object());
    OfflineRecordRequests<NoteEntity> requests;
    requests.create = [&] {
        return m_remote.create(op.entityId, stringAt(payload, "title").value_or(QString()),
                               stringAt(payload, "content").value_or(QString()),
                               stringAt(payload, "source").value_or(QStringLiteral("MANUAL")));
    };
    requests.update = [&](std::optional<IsoDateTime> expected) {
        return m_remote.update(op.entityId, stringAt(payload, "title"),
                               stringAt(payload, "content"), expected);
    };
    // A note the service lost is made again from the local copy.
    requests.recreate = [&](const NoteEntity &local) {
        // Built from the stored note, because an update's payload may hold only the fields that
        // were edited.
        return m_remote.create(op.entityId, local.title, local.content,
                               noteSourceWireName(local.source));
    };
    requests.remove = [&] { return m_remote.remove(op.entityId); };
    requests.lostLogLine = "[Outbox] note unknown to the service: created again";
    // The closures refer to op and payload in this coroutine's frame, which stays alive while the
    // replay is awaited.
    co_return co_await replayOfflineRecord(m_local, m_queue, op, m_alive.guard(),
                                           std::move(requests), &NoteConflictException::currentNote);
}

} // namespace orvel
