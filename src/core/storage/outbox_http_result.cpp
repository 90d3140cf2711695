#include "outbox_http_result.h"

#include "core/api/api_exception.h"
#include "outbox_queue.h"

namespace orvel {

OutboxReplayResult outboxResultForFailure(const ApiException &error)
{
    const int status = error.statusCode().value_or(0);
    const QString text = QStringLiteral("HTTP %1: %2").arg(status).arg(error.message());
    if (status >= 400 && status <= 499 && status != 408 && status != 429)
        return OutboxReplayDead{text};
    return OutboxReplayRetry{text};
}

bool outboxEntityUnknown(const ApiException &error)
{
    return error.statusCode() == 404;
}

Json conflictCopy(const std::optional<Json> &body, const char *key)
{
    if (body && body->is_object()) {
        const auto it = body->find(key);
        if (it != body->end() && it->is_object())
            return *it;
    }
    return Json::object();
}

// True when the queue holds another operation of the same entity, or the replayed one was
// rewritten while it was being sent: the local copy still differs from the service's.
bool outboxEntityStillQueued(const OutboxQueue &queue, const OutboxOp &replayed)
{
    for (const OutboxOp &other : queue.pending()) {
        if (other.feature != replayed.feature || other.entityId != replayed.entityId)
            continue;
        if (other.opId != replayed.opId || !(other == replayed))
            return true;
    }
    return false;
}

// The version an update names: a follow-up queued while an earlier send ran names the one
// that send produced, which the local copy holds by now.
std::optional<IsoDateTime> outboxExpectedVersion(const std::optional<IsoDateTime> &queued,
                                                 const std::optional<IsoDateTime> &local)
{
    if (!queued || !local)
        return queued;
    return queued->isBefore(*local) ? local : queued;
}

} // namespace orvel
