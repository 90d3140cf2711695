#include "notes_outbox_replay_handler.h"

#include "core/api/api_exception.h"
#include "core/storage/box_store.h"
#include "core/storage/outbox_http_result.h"
#include "core/storage/outbox_queue.h"
#include "notes_local_data_source.h"
#include "notes_remote_data_source.h"

namespace orvel {

namespace {
std::optional<QString> textAt(const Json &payload, const char *key)
{
    return stringAt(payload, key);
}
} // namespace

QCoro::Task<OutboxReplayResult> NotesOutboxReplayHandler::replay(OutboxOp op)
{
    const Json payload = op.payload.value_or(Json::object());
    const AliveGuard alive = m_alive.guard();
    try {
        switch (op.op) {
        case OutboxOpKind::create: {
            const Json answer = co_await m_remote.create(
                op.entityId, textAt(payload, "title").value_or(QString()),
                textAt(payload, "content").value_or(QString()),
                textAt(payload, "source").value_or(QStringLiteral("MANUAL")));
            alive.throwIfGone("outbox handler");
            settleReplayedRecord(m_local, m_queue, op, answer);
            break;
        }
        case OutboxOpKind::update: {
            const auto send = [&](std::optional<IsoDateTime> expected) {
                return m_remote.update(op.entityId, textAt(payload, "title"),
                                       textAt(payload, "content"), expected);
            };
            // A note the service lost is made again from the local copy.
            const auto recreate = [&](const NoteEntity &local) {
                return m_remote.create(op.entityId, local.title, local.content,
                                       noteSourceWireName(local.source));
            };
            co_await replayRecordUpdate(m_local, m_queue, op, alive,
                                        "[Outbox] note unknown to the service: created again",
                                        send, recreate);
            break;
        }
        case OutboxOpKind::delete_:
            co_await m_remote.remove(op.entityId);
            break;
        }
        co_return OutboxReplaySuccess{};
    } catch (const NoteConflictException &e) {
        if (!alive)
            co_return OutboxReplayRetry{QStringLiteral("the handler ended")};
        markReplayConflict(m_local, op.entityId, e.currentNote());
        co_return OutboxReplayConflict{e.currentNote()};
    } catch (const ApiException &e) {
        co_return outboxResultForFailure(e);
    } catch (const std::exception &e) {
        co_return OutboxReplayRetry{QString::fromUtf8(e.what())};
    }
}

} // namespace orvel
