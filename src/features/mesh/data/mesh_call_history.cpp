/*
 * Stores finished mesh calls in a box, one JSON text per call, and serves them newest first. The
 * conversion functions define the stored shape: writing emits every key, with null for absent
 * values, and reading throws on a wrong type so that the repository can skip that entry. init
 * opens the box and fills a cache; each successful add writes, rebuilds the cache from the box and
 * then emits the new list.
 */
#include "mesh_call_history.h"

#include "core/storage/box_store.h"
#include "core/utils/json_integer.h"

#include <QLoggingCategory>
#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcMeshHistory, "orvel.mesh.history")

namespace orvel {

namespace {

// An absent value is written as an explicit null, so every stored entry has the same set of keys.
Json textOrNull(const std::optional<QString> &value)
{
    return value ? Json(toStd(*value)) : Json(nullptr);
}

// Times are converted to UTC first, so the stored text does not depend on the zone the value was
// made in.
Json timeOrNull(const std::optional<IsoDateTime> &value)
{
    return value ? Json(toStd(value->toUtc().toIsoString())) : Json(nullptr);
}

// Being noreturn, this lets callers use a pointer or optional directly after the check that calls
// it.
[[noreturn]] void malformed(const char *key)
{
    throw std::invalid_argument(std::string("malformed \"") + key + "\"");
}

// The pointer refers into json itself and is valid only while that object lives unchanged.
const Json *field(const Json &json, const char *key)
{
    const auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

QString requiredText(const Json &json, const char *key)
{
    const Json *v = field(json, key);
    if (!v || !v->is_string())
        malformed(key);
    return toQString(v->get<std::string>());
}

// A missing key and a null both mean absent, but any other non-text value is an error: a peerName
// of 5 throws and does not read as empty.
std::optional<QString> optionalText(const Json &json, const char *key)
{
    const Json *v = field(json, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        malformed(key);
    return toQString(v->get<std::string>());
}

// The key serves only to name the field in the error message.
IsoDateTime parseTime(const QString &text, const char *key)
{
    const std::optional<IsoDateTime> t = IsoDateTime::parse(text);
    if (!t)
        malformed(key);
    return *t;
}

} // namespace

Json MeshCallHistoryEntry::toJson() const
{
    Json json = Json::object();
    json["callId"] = callId;
    json["peerDevicePkBase64"] = toStd(peerDevicePkBase64);
    json["peerUserId"] = textOrNull(peerUserId);
    json["peerName"] = textOrNull(peerName);
    json["isOutgoing"] = isOutgoing;
    json["startedAt"] = toStd(startedAt.toUtc().toIsoString());
    json["activatedAt"] = timeOrNull(activatedAt);
    json["endedAt"] = toStd(endedAt.toUtc().toIsoString());
    json["durationSec"] = durationSec ? Json(*durationSec) : Json(nullptr);
    json["endReason"] = toStd(endReason);
    json["transport"] = textOrNull(transport);
    return json;
}

MeshCallHistoryEntry MeshCallHistoryEntry::fromJson(const Json &json)
{
    if (!json.is_object())
        throw std::invalid_argument("not an object");
    MeshCallHistoryEntry e;
    const Json *id = field(json, "callId");
    // The pointer is tested first, so a missing callId and a non-integer one end in the same
    // error.
    const std::optional<qint64> callId = id ? integerFromJson(*id) : std::nullopt;
    if (!callId)
        malformed("callId");
    e.callId = *callId;
    e.peerDevicePkBase64 = requiredText(json, "peerDevicePkBase64");
    e.peerUserId = optionalText(json, "peerUserId");
    e.peerName = optionalText(json, "peerName");
    const Json *outgoing = field(json, "isOutgoing");
    if (!outgoing || !outgoing->is_boolean())
        malformed("isOutgoing");
    e.isOutgoing = outgoing->get<bool>();
    e.startedAt = parseTime(requiredText(json, "startedAt"), "startedAt");
    if (const std::optional<QString> at = optionalText(json, "activatedAt"))
        e.activatedAt = parseTime(*at, "activatedAt");
    e.endedAt = parseTime(requiredText(json, "endedAt"), "endedAt");
    // A missing or null duration stays empty and is not turned into 0; a value that is present but
    // not an integer rejects the entry.
    if (const Json *d = field(json, "durationSec"); d && !d->is_null()) {
        const std::optional<qint64> seconds = integerFromJson(*d);
        if (!seconds)
            malformed("durationSec");
        e.durationSec = *seconds;
    }
    e.endReason = requiredText(json, "endReason");
    e.transport = optionalText(json, "transport");
    return e;
}

size_t qHash(const MeshCallHistoryEntry &e, size_t seed)
{
    return qHashMulti(seed, e.callId, e.peerDevicePkBase64, e.peerUserId.value_or(QString()),
                      e.peerName.value_or(QString()), e.isOutgoing, e.startedAt,
                      e.activatedAt.value_or(IsoDateTime()), e.endedAt,
                      e.durationSec.value_or(-1), e.endReason, e.transport.value_or(QString()));
}

QList<Json> MeshCallHistoryRepository::entries() const
{
    QList<Json> out;
    for (const MeshCallHistoryEntry &e : cached())
        out << e.toJson();
    return out;
}

QCoro::Task<> HiveMeshCallHistoryRepository::init()
{
    // A box that cannot be opened is deleted and created again, which gives up the old history to
    // keep the feature working. The second opening is not guarded, so its failure reaches whoever
    // awaits init.
    try {
        m_box = &m_store.box(kBoxName);
    } catch (const std::exception &e) {
        qCWarning(lcMeshHistory).noquote()
            << "[mesh-call-history] open failed: " + QString::fromUtf8(e.what())
                   + " — recreating";
        m_store.deleteBox(kBoxName);
        m_box = &m_store.box(kBoxName);
    }
    m_cache = readAll();
    co_return;
}

QList<MeshCallHistoryEntry> HiveMeshCallHistoryRepository::readAll() const
{
    QList<MeshCallHistoryEntry> out;
    // Without an open box the history reads as empty and nothing throws.
    if (!m_box)
        return out;
    for (const auto &[key, value] : m_box->entries()) {
        // The try is inside the loop, so one unreadable entry costs only itself and the others are
        // still listed.
        try {
            // Stored as the entry's JSON text; an object written by an older build reads too.
            const Json json = value.is_string() ? Json::parse(value.get<std::string>()) : value;
            out << MeshCallHistoryEntry::fromJson(json);
        } catch (const std::exception &e) {
            qCWarning(lcMeshHistory).noquote()
                << "[mesh-call-history] skipping malformed entry: " + QString::fromUtf8(e.what());
        }
    }
    // The operands are swapped to put the latest start first: 10:00, 12:00, 11:00 becomes 12:00,
    // 11:00, 10:00. The stable sort keeps calls with the same start in box order.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        return b.startedAt.isBefore(a.startedAt);
    });
    return out;
}

QCoro::Task<QList<MeshCallHistoryEntry>> HiveMeshCallHistoryRepository::getAll()
{
    // Reads the box afresh and leaves the cache as it is.
    co_return readAll();
}

QCoro::Task<> HiveMeshCallHistoryRepository::add(MeshCallHistoryEntry entry)
{
    if (!m_box)
        co_return;
    // When run reports false, the cache stays as it was and no signal is sent.
    if (!m_writes.run([&] {
            // The call id is the key, so adding an entry with an id already stored replaces the
            // earlier one.
            m_box->put(QString::number(entry.callId), Json(entry.toJson().dump()));
        }))
        co_return;
    // Reading everything back, instead of inserting into the cache, handles a replaced entry and
    // the sort order in one step.
    m_cache = readAll();
    // A slot may call add again and so reassign m_cache during the emit. The local copy keeps the
    // list handed to the slots unchanged, and QList's implicit sharing makes it cheap.
    const QList<MeshCallHistoryEntry> published = m_cache;
    emit changed(published);
}

} // namespace orvel
