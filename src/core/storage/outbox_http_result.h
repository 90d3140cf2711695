#pragma once

#include "core/api/api_exception.h"
#include "core/utils/alive_token.h"
#include "core/utils/logging.h"
#include "outbox_replay.h"

#include <functional>

namespace orvel {

class OutboxQueue;

// How a replay handler sorts a failed request: a refusal (400-499 except 408 and 429) is
// dead, everything else (no answer, 408, 429, 5xx) is retried; the text is
// "HTTP <status or 0>: <message>".
OutboxReplayResult outboxResultForFailure(const ApiException &error);

// The service does not know the entity (404): it lost it, or it was deleted there.
bool outboxEntityUnknown(const ApiException &error);

// The service's copy in a 409 answer: the object under `key` of the body, or an empty object.
Json conflictCopy(const std::optional<Json> &body, const char *key);

// After a successful replay: true when the queue holds another operation of the same entity,
// or the replayed one was rewritten while it was sent (the local copy is still ahead).
bool outboxEntityStillQueued(const OutboxQueue &queue, const OutboxOp &replayed);

// The version an update names: the later of the queued one and the local copy's, so a
// follow-up queued while an earlier send ran names the version that send produced.
std::optional<IsoDateTime> outboxExpectedVersion(const std::optional<IsoDateTime> &queued,
                                                 const std::optional<IsoDateTime> &local);

// After a successful create or update of an offline-first record (one with `localPending`,
// `updatedAt` and `conflictedWith`): the service's version stamp is taken, and the pending mark
// goes unless a newer edit still waits (a refresh would otherwise overwrite that edit). A record
// deleted or settled meanwhile is left alone.
template <typename LocalSource>
void settleReplayedRecord(LocalSource &local, const OutboxQueue &queue, const OutboxOp &op,
                          const Json &answer)
{
    auto record = local.getById(op.entityId);
    if (!record || !record->localPending)
        return;
    if (const auto stamp = stringAt(answer, "updatedAt"))
        if (const auto t = IsoDateTime::parse(*stamp))
            record->updatedAt = *t;
    if (!outboxEntityStillQueued(queue, op))
        record->localPending = false;
    local.upsert(*record);
}

// Replays a queued update of an offline-first record: `send(expected)` sends the change naming
// the version it builds on. When the service lost the record, it is made again with
// `recreate(localRecord)` from the local copy, which holds this change and every one before it;
// a record deleted here meanwhile stays gone. Both answer the service's copy, which settles the
// record. Throws what the service answered otherwise (a conflict, a failure) and
// ObjectGoneError when the handler ended during a wait.
template <typename LocalSource, typename Send, typename Recreate>
QCoro::Task<> replayRecordUpdate(LocalSource &local, const OutboxQueue &queue, OutboxOp op,
                                 AliveGuard alive, const char *lostLogLine, Send send,
                                 Recreate recreate)
{
    const auto stored = local.getById(op.entityId);
    const auto expected = outboxExpectedVersion(
        op.expectedUpdatedAt, stored ? std::optional(stored->updatedAt) : std::nullopt);
    Json answer;
    bool lost = false;
    try {
        answer = co_await send(expected);
    } catch (const ApiException &e) {
        if (!outboxEntityUnknown(e))
            throw;
        lost = true;
    }
    alive.throwIfGone("outbox handler");
    if (lost) {
        const auto copy = local.getById(op.entityId);
        if (!copy)
            co_return;
        qCInfo(lcStorage).noquote() << lostLogLine;
        answer = co_await recreate(*copy);
        alive.throwIfGone("outbox handler");
    }
    settleReplayedRecord(local, queue, op, answer);
}

// A refused edit: the record keeps the service's copy beside the local one for the user to
// choose.
template <typename LocalSource>
void markReplayConflict(LocalSource &local, const QString &id, const Json &serverCopy)
{
    auto record = local.getById(id);
    if (!record)
        return;
    record->conflictedWith = serverCopy.is_object() ? serverCopy : Json::object();
    local.upsert(*record);
}

// The requests that replay the queued changes of one kind of offline-first record; each but
// the removal answers the service's copy of the record.
template <typename Record>
struct OfflineRecordRequests
{
    std::function<QCoro::Task<Json>()> create;
    std::function<QCoro::Task<Json>(std::optional<IsoDateTime> expected)> update;
    // Makes the record again from the local copy when the service lost it.
    std::function<QCoro::Task<Json>(const Record &local)> recreate;
    std::function<QCoro::Task<>()> remove;
    // Logged when the service lost the record.
    const char *lostLogLine = "";
};

// Replays one queued change of an offline-first record and sorts the outcome: a create or
// update settles the record (settleReplayedRecord, replayRecordUpdate); a refused edit, the
// service's `Conflict` exception, leaves the service's copy (`serverCopy` of it) on the record
// for the user; any other failure is retried or dead (outboxResultForFailure).
template <typename Conflict, typename LocalSource, typename Record>
QCoro::Task<OutboxReplayResult> replayOfflineRecord(LocalSource &local, const OutboxQueue &queue,
                                                    OutboxOp op, AliveGuard alive,
                                                    OfflineRecordRequests<Record> requests,
                                                    const Json &(Conflict::*serverCopy)() const)
{
    try {
        switch (op.op) {
        case OutboxOpKind::create: {
            const Json answer = co_await requests.create();
            alive.throwIfGone("outbox handler");
            settleReplayedRecord(local, queue, op, answer);
            break;
        }
        case OutboxOpKind::update:
            co_await replayRecordUpdate(local, queue, op, alive, requests.lostLogLine,
                                        requests.update, requests.recreate);
            break;
        case OutboxOpKind::delete_:
            co_await requests.remove();
            break;
        }
        co_return OutboxReplaySuccess{};
    } catch (const Conflict &e) {
        if (!alive)
            co_return OutboxReplayRetry{QStringLiteral("the handler ended")};
        markReplayConflict(local, op.entityId, (e.*serverCopy)());
        co_return OutboxReplayConflict{(e.*serverCopy)()};
    } catch (const ApiException &e) {
        co_return outboxResultForFailure(e);
    } catch (const std::exception &e) {
        co_return OutboxReplayRetry{QString::fromUtf8(e.what())};
    }
}

} // namespace orvel
