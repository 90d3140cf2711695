/*
 * Replays one queued calendar change: it describes the change as four possible requests and leaves
 * it to replayOfflineRecord to pick one and to bring the outcome into the local events and the
 * queue.
 */
#include "calendar_outbox_replay_handler.h"

#include "calendar_local_data_source.h"
#include "calendar_remote_data_source.h"
#include "core/storage/outbox_http_result.h"

namespace orvel {

QCoro::Task<OutboxReplayResult> CalendarOutboxReplayHandler::replay(OutboxOp op)
{
    const Json payload = op.payload.value_or(Json::object());
    OfflineRecordRequests<CalendarEventEntity> requests;
    // These lambdas capture by reference; op and payload live in this coroutine's frame, which
    // lasts until the co_await at the end is done.
    requests.create = [&] { return m_remote.create(payload, op.entityId); };
    requests.update = [&](std::optional<IsoDateTime> expected) {
        return m_remote.update(op.entityId, payload, expected);
    };
    // An event the service lost is made again from the local copy.
    requests.recreate = [&](const CalendarEventEntity &local) {
        return m_remote.create(calendarEventServerJson(local), op.entityId);
    };
    requests.remove = [&] { return m_remote.remove(op.entityId); };
    requests.lostLogLine = "[Outbox] event unknown to the service: created again";
    co_return co_await replayOfflineRecord(m_local, m_queue, op, m_alive.guard(),
                                           std::move(requests),
                                           &CalendarConflictException::currentEvent);
}

} // namespace orvel
