#include "contacts_outbox_replay_handler.h"

#include "core/api/api_exception.h"
#include "core/storage/outbox_http_result.h"
#include "features/messenger/data/messenger_remote_data_source.h"

namespace orvel {

QCoro::Task<OutboxReplayResult> ContactsOutboxReplayHandler::replay(OutboxOp op)
{
    const QString action =
        op.payload ? stringAt(*op.payload, "action").value_or(QString()) : QString();
    if (action != u"accept" && action != u"reject")
        co_return OutboxReplayDead{QStringLiteral("unknown contacts action: ") + action};
    try {
        if (action == u"accept")
            co_await m_remote.acceptContactRequest(op.entityId);
        else
            co_await m_remote.rejectContactRequest(op.entityId);
        co_return OutboxReplaySuccess{};
    } catch (const ApiException &e) {
        const int status = e.statusCode().value_or(0);
        if (status == 404 || status == 409)
            co_return OutboxReplaySuccess{};
        co_return outboxResultForFailure(e);
    } catch (const std::exception &e) {
        co_return OutboxReplayRetry{QString::fromUtf8(e.what())};
    }
}

} // namespace orvel
