#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QString>
#include <optional>

namespace orvel {

enum class OutboxOpKind { create, update, delete_ };
enum class OutboxOpStatus { pending, inflight, failedConflict, failedDead };

QString outboxOpKindName(OutboxOpKind kind);     // "create", "update", "delete"
QString outboxOpStatusName(OutboxOpStatus status); // "pending", "inflight", ...

// One queued change that has not yet reached the service. Stored as JSON text in the box
// "outbox_v1" under its opId; the format is shared with the features that queue changes.
struct OutboxOp
{
    QString opId;
    QString feature;
    OutboxOpKind op = OutboxOpKind::create;
    QString entityId;
    std::optional<Json> payload; // an object
    std::optional<IsoDateTime> expectedUpdatedAt;
    qint64 attempts = 0;
    OutboxOpStatus status = OutboxOpStatus::pending;
    IsoDateTime createdAt;
    std::optional<IsoDateTime> lastAttemptAt;
    std::optional<QString> lastError;
    std::optional<Json> serverData; // an object

    // A new operation waiting for its first attempt, created at `nowUtc`.
    static OutboxOp pending(QString opId, QString feature, OutboxOpKind kind, QString entityId,
                            const QDateTime &nowUtc);
    // Throws JsonFormatError naming the field when a rule is broken.
    static OutboxOp fromJson(const Json &json);
    Json toJson() const;
    // "OutboxOp(opId: ..., feature: ..., ...)" for logs and test output.
    QString toString() const;

    // Maps compare deeply (key order ignored, 5 == 5.0); times by instant and UTC/local flag.
    bool operator==(const OutboxOp &other) const;
    std::size_t hash() const;
};

} // namespace orvel
