#include "calendar_outbox_replay_handler.h"

#include "calendar_local_data_source.h"
#include "calendar_remote_data_source.h"
#include "core/api/api_exception.h"
#include "core/storage/outbox_http_result.h"

namespace orvel {

QCoro::Task<OutboxReplayResult> CalendarOutboxReplayHandler::replay(OutboxOp op)
{
    const Json payload = op.payload.value_or(Json::object());
    try {
        switch (op.op) {
        case OutboxOpKind::create: {
            const Json answer = co_await m_remote.create(payload, op.entityId);
            settle(op, answer);
            break;
        }
        case OutboxOpKind::update: {
            const auto stored = m_local.getById(op.entityId);
            const auto expected = outboxExpectedVersion(
                op.expectedUpdatedAt, stored ? std::optional(stored->updatedAt) : std::nullopt);
            const Json answer = co_await m_remote.update(op.entityId, payload, expected);
            settle(op, answer);
            break;
        }
        case OutboxOpKind::delete_:
            co_await m_remote.remove(op.entityId);
            break;
        }
        co_return OutboxReplaySuccess{};
    } catch (const CalendarConflictException &e) {
        markConflict(op.entityId, e.currentEvent());
        co_return OutboxReplayConflict{e.currentEvent()};
    } catch (const ApiException &e) {
        co_return outboxResultForFailure(e);
    } catch (const std::exception &e) {
        co_return OutboxReplayRetry{QString::fromUtf8(e.what())};
    }
}

void CalendarOutboxReplayHandler::settle(const OutboxOp &op, const Json &answer)
{
    auto event = m_local.getById(op.entityId);
    if (!event || !event->localPending)
        return;
    if (const auto stamp = stringAt(answer, "updatedAt"))
        if (const auto t = IsoDateTime::parse(*stamp))
            event->updatedAt = *t;
    // A newer edit still waits: the mark stays, or the refresh would overwrite that edit.
    if (!outboxEntityStillQueued(m_queue, op))
        event->localPending = false;
    m_local.upsert(*event);
}

void CalendarOutboxReplayHandler::markConflict(const QString &id, const Json &serverCopy)
{
    auto event = m_local.getById(id);
    if (!event)
        return;
    event->conflictedWith = serverCopy.is_object() ? serverCopy : Json::object();
    m_local.upsert(*event);
}

} // namespace orvel
