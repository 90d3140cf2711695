/*
 * Turns one queued answer into a call to the messenger service and maps the way it ends to an
 * outbox result. An acceptance also passes through settleAcceptance(), which brings the stored
 * contact up to date.
 */
#include "contacts_outbox_replay_handler.h"

#include "contacts_local_data_source.h"
#include "core/api/api_exception.h"
#include "core/storage/outbox_http_result.h"
#include "features/messenger/data/messenger_remote_data_source.h"

namespace orvel {

QCoro::Task<OutboxReplayResult> ContactsOutboxReplayHandler::replay(OutboxOp op)
{
    const QString action =
        op.payload ? stringAt(*op.payload, "action").value_or(QString()) : QString();
    // An op without a payload has an empty action and ends here too, before any request is made.
    if (action != u"accept" && action != u"reject")
        co_return OutboxReplayDead{QStringLiteral("unknown contacts action: ") + action};
    const bool accept = action == u"accept";
    // Taken before the first suspension, because the handler can be destroyed while the service is
    // answering; its members are used only after the guard has been asked.
    const AliveGuard alive = m_alive.guard();
    try {
        if (accept) {
            const Json answer = co_await m_remote.acceptContactRequest(op.entityId);
            alive.throwIfGone("outbox handler");
            settleAcceptance(op.entityId, answer);
        } else {
            co_await m_remote.rejectContactRequest(op.entityId);
        }
        co_return OutboxReplaySuccess{};
    } catch (const ApiException &e) {
        const int status = e.statusCode().value_or(0);
        if (status == 404 || status == 409) {
            // The empty object has no "conversationId", so only the pending mark is cleared and a
            // stored conversation id stays.
            if (accept && alive)
                settleAcceptance(op.entityId, Json::object());
            co_return OutboxReplaySuccess{};
        }
        co_return outboxResultForFailure(e);
    } catch (const std::exception &e) {
        co_return OutboxReplayRetry{QString::fromUtf8(e.what())};
    }
}

void ContactsOutboxReplayHandler::settleAcceptance(const QString &requestId, const Json &answer)
{
    // The op knows only the request id, while the box is keyed by user id, hence the walk through
    // all contacts. getAll() returns a separate list, so writing inside the loop does not disturb
    // it.
    for (ContactItemEntity contact : m_local.getAll()) {
        if (contact.requestId != requestId)
            continue;
        contact.localPending = false;
        if (const auto conversation = stringAt(answer, "conversationId");
            conversation && !conversation->isEmpty())
            contact.conversationId = conversation;
        m_local.upsert(contact);
    }
}

} // namespace orvel
