/*
 * Turns a queued change into its stored JSON object and back, and compares, hashes and prints it.
 * Reading sends each field through a helper that returns a checked value or throws by way of fail,
 * so a half-valid record never leaves fromJson. Writing puts null where an optional is empty, and
 * reading takes null as absent, so the two sides match. The replay compares records to notice a
 * rewrite during sending, so a new field belongs in fromJson, toJson and operator== together.
 */
#include "outbox_op.h"

#include "core/utils/json_equivalence.h"
#include "core/utils/json_integer.h"

#include <cmath>
#include <limits>

namespace orvel {

namespace {

// Indexed by the enumerator's number in both directions, so the order here must follow the enums
// in the header: delete_ is 2 and so is "delete".
const char *const kKindNames[] = {"create", "update", "delete"};
const char *const kStatusNames[] = {"pending", "inflight", "failedConflict", "failedDead"};

// Never returns, which lets the value-returning helpers end with it. The message carries the JSON
// type and not the value: a numeric opId gives "OutboxOp.opId: unexpected number".
[[noreturn]] void fail(const char *field, const Json &value)
{
    throw JsonFormatError(std::string("OutboxOp.") + field + ": unexpected " + value.type_name());
}

// An empty string passes; null does not. A missing key is reported as null, because a default Json
// is null.
QString requiredText(const Json &j, const char *key)
{
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        fail(key, it == j.end() ? Json() : *it);
    return toQString(it->get<std::string>());
}

// An empty whenAbsent makes the field mandatory. The default covers only a missing or null value:
// an unknown name or another type still fails, so a misspelt status is not taken for pending.
template <typename Enum, size_t N>
Enum enumValue(const Json &j, const char *key, const char *const (&names)[N],
               std::optional<Enum> whenAbsent)
{
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        if (whenAbsent)
            return *whenAbsent;
        fail(key, Json());
    }
    if (it->is_string()) {
        const std::string &s = it->get_ref<const std::string &>();
        // The position found is the enumerator: "failedConflict" matches at i = 2 and gives
        // OutboxOpStatus(2).
        for (size_t i = 0; i < N; ++i)
            if (s == names[i])
                return Enum(i);
    }
    fail(key, *it);
}

// The pointer leads into j, so it must not outlive j or a change to it.
const Json *optionalValue(const Json &j, const char *key)
{
    const auto it = j.find(key);
    return (it == j.end() || it->is_null()) ? nullptr : &*it;
}

// Text that does not parse is an error, not an absent time.
std::optional<IsoDateTime> optionalTime(const Json &j, const char *key)
{
    const Json *v = optionalValue(j, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(key, *v);
    auto t = IsoDateTime::parse(toQString(v->get<std::string>()));
    if (!t)
        fail(key, *v);
    return t;
}

std::optional<Json> optionalObject(const Json &j, const char *key)
{
    const Json *v = optionalValue(j, key);
    if (!v)
        return std::nullopt;
    if (!v->is_object())
        fail(key, *v);
    return *v;
}

// A missing count is 0, which is a record not yet tried; 2.9 reads as 2.
qint64 attemptsOf(const Json &j)
{
    const Json *v = optionalValue(j, "attempts");
    if (!v)
        return 0;
    // Truncated toward zero, clamped into range.
    if (const std::optional<qint64> n = integerFromJson(*v, {.dropFraction = true, .clamp = true}))
        return *n;
    fail("attempts", *v);
}

Json timeOrNull(const std::optional<IsoDateTime> &t)
{
    return t ? Json(toStd(t->toIsoString())) : Json();
}

// An absent object and an empty one differ: nullopt against {} is false, two nullopts are equal.
bool optionalJsonEqual(const std::optional<Json> &a, const std::optional<Json> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || jsonDeepEqual(*a, *b);
}

} // namespace

QString outboxOpKindName(OutboxOpKind kind)
{
    return QString::fromLatin1(kKindNames[int(kind)]);
}

QString outboxOpStatusName(OutboxOpStatus status)
{
    return QString::fromLatin1(kStatusNames[int(status)]);
}

OutboxOp OutboxOp::fromJson(const Json &json)
{
    // Checked first, since the helpers look keys up with find and expect an object.
    if (!json.is_object())
        throw JsonFormatError(std::string("OutboxOp: expected an object, got ") + json.type_name());
    OutboxOp op;
    op.opId = requiredText(json, "opId");
    op.feature = requiredText(json, "feature");
    op.op = enumValue<OutboxOpKind>(json, "op", kKindNames, std::nullopt);
    op.entityId = requiredText(json, "entityId");
    op.payload = optionalObject(json, "payload");
    op.expectedUpdatedAt = optionalTime(json, "expectedUpdatedAt");
    op.attempts = attemptsOf(json);
    // A record without a status reads as pending and will be sent; op has no such default.
    op.status = enumValue<OutboxOpStatus>(json, "status", kStatusNames, OutboxOpStatus::pending);
    const QString created = requiredText(json, "createdAt");
    const auto createdAt = IsoDateTime::parse(created);
    // The lookup on a const object needs an existing key, which requiredText has established by
    // now.
    if (!createdAt)
        fail("createdAt", json["createdAt"]);
    op.createdAt = *createdAt;
    op.lastAttemptAt = optionalTime(json, "lastAttemptAt");
    if (const Json *e = optionalValue(json, "lastError")) {
        if (!e->is_string())
            fail("lastError", *e);
        op.lastError = toQString(e->get<std::string>());
    }
    op.serverData = optionalObject(json, "serverData");
    return op;
}

Json OutboxOp::toJson() const
{
    Json j = Json::object();
    j["opId"] = toStd(opId);
    j["feature"] = toStd(feature);
    j["op"] = kKindNames[int(op)];
    j["entityId"] = toStd(entityId);
    j["payload"] = payload ? *payload : Json();
    j["expectedUpdatedAt"] = timeOrNull(expectedUpdatedAt);
    j["attempts"] = attempts;
    j["status"] = kStatusNames[int(status)];
    j["createdAt"] = toStd(createdAt.toIsoString());
    j["lastAttemptAt"] = timeOrNull(lastAttemptAt);
    j["lastError"] = lastError ? Json(toStd(*lastError)) : Json();
    j["serverData"] = serverData ? *serverData : Json();
    return j;
}

// Leaves payload and expectedUpdatedAt empty; a caller that needs them sets them before queueing.
// The creation time is kept in UTC.
OutboxOp OutboxOp::pending(QString opId, QString feature, OutboxOpKind kind, QString entityId,
                           const QDateTime &nowUtc)
{
    OutboxOp op;
    op.opId = std::move(opId);
    op.feature = std::move(feature);
    op.op = kind;
    op.entityId = std::move(entityId);
    op.attempts = 0;
    op.status = OutboxOpStatus::pending;
    op.createdAt = IsoDateTime::fromQDateTime(nowUtc).toUtc();
    return op;
}

QString OutboxOp::toString() const
{
    const auto text = [](const std::optional<QString> &s) { return s ? *s : QStringLiteral("null"); };
    const auto time = [](const std::optional<IsoDateTime> &t) {
        return t ? t->toIsoString() : QStringLiteral("null");
    };
    const auto map = [](const std::optional<Json> &m) { return m ? dumpJson(*m) : QStringLiteral("null"); };
    return QStringLiteral("OutboxOp(opId: %1, feature: %2, op: OutboxOpKind.%3, entityId: %4, "
                          "payload: %5, expectedUpdatedAt: %6, attempts: %7, "
                          "status: OutboxOpStatus.%8, createdAt: %9, lastAttemptAt: %10, "
                          "lastError: %11, serverData: %12)")
        .arg(opId, feature, outboxOpKindName(op), entityId, map(payload), time(expectedUpdatedAt))
        .arg(attempts)
        .arg(outboxOpStatusName(status), createdAt.toIsoString(), time(lastAttemptAt),
             text(lastError), map(serverData));
}

// The replay compares a record decoded from the box with the one markInflight returned, so every
// field compared here must survive the trip through JSON text, times included. A field that came
// back altered would make an untouched record look rewritten.
bool OutboxOp::operator==(const OutboxOp &o) const
{
    return opId == o.opId && feature == o.feature && op == o.op && entityId == o.entityId
           && optionalJsonEqual(payload, o.payload) && expectedUpdatedAt == o.expectedUpdatedAt
           && attempts == o.attempts && status == o.status && createdAt == o.createdAt
           && lastAttemptAt == o.lastAttemptAt && lastError == o.lastError
           && optionalJsonEqual(serverData, o.serverData);
}

// Mixes only some of the fields. Records that differ elsewhere, say in feature, may share a hash
// and are told apart by operator==. A field may be added only if equal records give it equal
// hashes, hence jsonDeepHash for the objects.
std::size_t OutboxOp::hash() const
{
    std::size_t h = qHash(opId) ^ (qHash(entityId) << 1) ^ (std::size_t(attempts) << 3)
                    ^ (std::size_t(status) << 7) ^ std::size_t(createdAt.microsSinceEpoch());
    if (payload)
        h ^= jsonDeepHash(*payload) << 2;
    if (serverData)
        h ^= jsonDeepHash(*serverData) << 5;
    return h;
}

} // namespace orvel
