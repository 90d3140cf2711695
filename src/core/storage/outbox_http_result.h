#pragma once

#include "outbox_replay.h"

namespace orvel {

class ApiException;

// How a replay handler sorts a failed request: a refusal (400-499 except 408 and 429) is
// dead, everything else (no answer, 408, 429, 5xx) is retried; the text is
// "HTTP <status or 0>: <message>".
OutboxReplayResult outboxResultForFailure(const ApiException &error);

// The service's copy in a 409 answer: the object under `key` of the body, or an empty object.
Json conflictCopy(const std::optional<Json> &body, const char *key);

} // namespace orvel
