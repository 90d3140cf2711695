/*
 * Stores each outgoing message record as JSON text under its temporary id and reads the records
 * back sorted by send time. init has to run first, because it sets the flag that the other methods
 * check before they touch the box. Both readers, getAll and claimUnowned, pass stored values
 * through decodeRecord, so an entry that cannot be decoded is skipped instead of failing the whole
 * call.
 */
#include "pending_message_service.h"

#include "core/storage/box_store.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/json_bounded.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace orvel {

namespace {

// Reverses the dump done by save: the stored value must be a JSON string whose text parses to an
// object. For anything else the answer is empty, and the callers pass over the entry but leave it
// in the box.
std::optional<Json> decodeRecord(const Json &stored)
{
    if (!stored.is_string())
        return std::nullopt;
    auto parsed = parseBoundedJson(toQString(stored.get<std::string>()));
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

} // namespace

QCoro::Task<> PendingMessageService::init()
{
    m_store.preloadRecreating({kBoxName});
    // Set only after the preload returns, so if that throws the service stays closed.
    m_ready = true;
    co_return;
}

void PendingMessageService::save(const QString &tempId, const Json &record)
{
    if (!m_ready)
        return;
    m_store.box(kBoxName).put(tempId, Json(record.dump()));
}

void PendingMessageService::remove(const QString &tempId)
{
    if (!m_ready)
        return;
    m_store.box(kBoxName).remove(tempId);
}

QList<Json> PendingMessageService::getAll() const
{
    if (!m_ready)
        return {};
    struct Entry
    {
        QString key;
        std::optional<qint64> sentAtMicros;
        Json record;
    };
    std::vector<Entry> entries;
    // The box is read from where the store keeps it now, so a box emptied or dropped by
    // someone else is never answered from an old copy.
    for (const auto &[key, stored] : m_store.box(kBoxName).entries()) {
        auto record = decodeRecord(stored);
        if (!record)
            continue;
        (*record)["id"] = toStd(key);
        // Stays empty when "sentAt" is missing or does not parse; the record is still returned,
        // just sorted last.
        std::optional<qint64> micros;
        if (const auto text = stringAt(*record, "sentAt"))
            if (const auto parsed = IsoDateTime::parse(*text))
                micros = parsed->microsSinceEpoch();
        entries.push_back({key, micros, std::move(*record)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.sentAtMicros.has_value() != b.sentAtMicros.has_value())
            return a.sentAtMicros.has_value();
        if (a.sentAtMicros && *a.sentAtMicros != *b.sentAtMicros)
            return *a.sentAtMicros < *b.sentAtMicros;
        // std::sort is not stable, so the key settles ties: b at 5, a without a time and c at 5
        // come out as b, c, a.
        return a.key < b.key;
    });
    QList<Json> out;
    out.reserve(qsizetype(entries.size()));
    for (Entry &e : entries)
        out.append(std::move(e.record));
    return out;
}

QList<Json> PendingMessageService::getForConversation(const QString &conversationId) const
{
    QList<Json> out;
    // Filtering getAll keeps its send order, at the price of decoding the whole box on each call.
    // A record without a "conversationId" matches no conversation.
    for (const Json &record : getAll())
        if (stringAt(record, "conversationId") == conversationId)
            out.append(record);
    return out;
}

int PendingMessageService::claimUnowned(const QString &userId)
{
    if (!m_ready || userId.isEmpty() || userId == kUnknownSender)
        return 0;
    Box &box = m_store.box(kBoxName);
    // Changes are gathered first and written in one putAll, so the box is not modified while its
    // entries are being walked.
    std::vector<std::pair<QString, Json>> changed;
    for (const auto &[key, stored] : box.entries()) {
        auto record = decodeRecord(stored);
        if (!record || stringAt(*record, "senderId") != kUnknownSender)
            continue;
        (*record)["senderId"] = toStd(userId);
        changed.emplace_back(key, Json(record->dump()));
    }
    if (!changed.empty())
        box.putAll(changed);
    return int(changed.size());
}

void PendingMessageService::clearAll()
{
    if (!m_ready)
        return;
    m_store.box(kBoxName).clear();
}

} // namespace orvel
