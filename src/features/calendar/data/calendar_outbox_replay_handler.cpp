#include "calendar_outbox_replay_handler.h"

#include "calendar_local_data_source.h"
#include "calendar_remote_data_source.h"
#include "core/api/api_exception.h"
#include "core/storage/outbox_http_result.h"

namespace orvel {

QCoro::Task<OutboxReplayResult> CalendarOutboxReplayHandler::replay(OutboxOp op)
{
    const Json payload = op.payload.value_or(Json::object());
    const AliveGuard alive = m_alive.guard();
    try {
        switch (op.op) {
        case OutboxOpKind::create: {
            const Json answer = co_await m_remote.create(payload, op.entityId);
            alive.throwIfGone("outbox handler");
            settleReplayedRecord(m_local, m_queue, op, answer);
            break;
        }
        case OutboxOpKind::update: {
            const auto send = [&](std::optional<IsoDateTime> expected) {
                return m_remote.update(op.entityId, payload, expected);
            };
            // An event the service lost is made again from the local copy.
            const auto recreate = [&](const CalendarEventEntity &local) {
                return m_remote.create(calendarEventServerJson(local), op.entityId);
            };
            co_await replayRecordUpdate(m_local, m_queue, op, alive,
                                        "[Outbox] event unknown to the service: created again",
                                        send, recreate);
            break;
        }
        case OutboxOpKind::delete_:
            co_await m_remote.remove(op.entityId);
            break;
        }
        co_return OutboxReplaySuccess{};
    } catch (const CalendarConflictException &e) {
        if (!alive)
            co_return OutboxReplayRetry{QStringLiteral("the handler ended")};
        markReplayConflict(m_local, op.entityId, e.currentEvent());
        co_return OutboxReplayConflict{e.currentEvent()};
    } catch (const ApiException &e) {
        co_return outboxResultForFailure(e);
    } catch (const std::exception &e) {
        co_return OutboxReplayRetry{QString::fromUtf8(e.what())};
    }
}

} // namespace orvel
