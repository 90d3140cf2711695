#pragma once

#include "core/storage/conflict_resolution.h"
#include "core/storage/outbox_op.h"
#include "core/storage/outbox_queue.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace orvel {

// Settles the conflict a local-first entry holds with the service's copy (`conflictedWith`).
// acceptServer takes that copy; when it carries no version the entry is kept without the
// conflict and true is returned, so that the caller fetches the service's current state.
// keepMine sends the local change again, checked against the service's version. Each choice
// changes the store in one transaction; `queued` are the entry's queued operations and
// `newOp(kind, id)` makes an operation of the feature's kind. False when nothing is in conflict.
template <typename Entity, typename Local, typename NewOp>
bool resolveLocalFirstConflict(const QString &id, ConflictResolution resolution, Local &local,
                               OutboxQueue &outbox, const QList<OutboxOp> &queued, NewOp newOp)
{
    const std::optional<Entity> entry = local.getById(id);
    if (!entry || !entry->conflictedWith)
        return false;
    const Json server = *entry->conflictedWith;
    std::optional<OutboxOp> conflicted;
    for (const OutboxOp &op : queued) {
        if (op.status == OutboxOpStatus::failedConflict) {
            conflicted = op;
            break;
        }
    }
    const std::optional<QString> updatedText = stringAt(server, "updatedAt");
    const std::optional<IsoDateTime> serverVersion =
        updatedText ? IsoDateTime::parse(*updatedText) : std::nullopt;

    if (resolution == ConflictResolution::acceptServer) {
        // Everything is read before anything changes: a copy that cannot be read fails here
        // and leaves the entry and its operation as they were.
        std::optional<Entity> taken;
        if (serverVersion) {
            taken = Entity::fromServerJson(server);
            taken->id = id;
        } else {
            taken = *entry;
            taken->conflictedWith.reset();
            taken->localPending = false;
        }
        local.store().transaction([&] {
            if (conflicted)
                outbox.remove(conflicted->opId);
            local.upsert(*taken);
        });
        return !serverVersion;
    }

    Entity kept = *entry;
    kept.conflictedWith.reset();
    local.store().transaction([&] {
        if (conflicted) {
            outbox.remove(conflicted->opId);
            OutboxOp op = newOp(OutboxOpKind::update, id);
            op.payload = conflicted->payload;
            op.expectedUpdatedAt = serverVersion; // none: sent without a version check
            outbox.enqueue(op);
        }
        local.upsert(kept);
    });
    return false;
}

} // namespace orvel
