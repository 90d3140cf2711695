#pragma once

#include "outbox_replay.h"

namespace orvel {

class ApiException;
class OutboxQueue;

// How a replay handler sorts a failed request: a refusal (400-499 except 408 and 429) is
// dead, everything else (no answer, 408, 429, 5xx) is retried; the text is
// "HTTP <status or 0>: <message>".
OutboxReplayResult outboxResultForFailure(const ApiException &error);

// The service's copy in a 409 answer: the object under `key` of the body, or an empty object.
Json conflictCopy(const std::optional<Json> &body, const char *key);

// After a successful replay: true when the queue holds another operation of the same entity,
// or the replayed one was rewritten while it was sent (the local copy is still ahead).
bool outboxEntityStillQueued(const OutboxQueue &queue, const OutboxOp &replayed);

// The version an update names: the later of the queued one and the local copy's, so a
// follow-up queued while an earlier send ran names the version that send produced.
std::optional<IsoDateTime> outboxExpectedVersion(const std::optional<IsoDateTime> &queued,
                                                 const std::optional<IsoDateTime> &local);

} // namespace orvel
