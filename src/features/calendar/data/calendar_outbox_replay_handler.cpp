#include "calendar_outbox_replay_handler.h"

#include "calendar_remote_data_source.h"
#include "core/api/api_exception.h"
#include "core/storage/outbox_http_result.h"

namespace orvel {

QCoro::Task<OutboxReplayResult> CalendarOutboxReplayHandler::replay(OutboxOp op)
{
    const Json payload = op.payload.value_or(Json::object());
    try {
        switch (op.op) {
        case OutboxOpKind::create:
            co_await m_remote.create(payload, op.entityId);
            break;
        case OutboxOpKind::update:
            co_await m_remote.update(op.entityId, payload, op.expectedUpdatedAt);
            break;
        case OutboxOpKind::delete_:
            co_await m_remote.remove(op.entityId);
            break;
        }
        co_return OutboxReplaySuccess{};
    } catch (const CalendarConflictException &e) {
        co_return OutboxReplayConflict{e.currentEvent()};
    } catch (const ApiException &e) {
        co_return outboxResultForFailure(e);
    } catch (const std::exception &e) {
        co_return OutboxReplayRetry{QString::fromUtf8(e.what())};
    }
}

} // namespace orvel
