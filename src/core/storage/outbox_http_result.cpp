#include "outbox_http_result.h"

#include "core/api/api_exception.h"

namespace orvel {

OutboxReplayResult outboxResultForFailure(const ApiException &error)
{
    const int status = error.statusCode().value_or(0);
    const QString text = QStringLiteral("HTTP %1: %2").arg(status).arg(error.message());
    if (status >= 400 && status <= 499 && status != 408 && status != 429)
        return OutboxReplayDead{text};
    return OutboxReplayRetry{text};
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

} // namespace orvel
