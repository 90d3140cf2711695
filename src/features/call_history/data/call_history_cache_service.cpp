/*
 * Keeps two JSON values as text in one box, dumping them on write and parsing them on read. A
 * closed box, a missing value or one of the wrong shape reads as nothing, and writes to a closed
 * box are skipped. init() has to run first, since no other method opens the box.
 */
#include "call_history_cache_service.h"

#include "core/storage/box_store.h"

namespace orvel {

namespace {
const QString kHistory = QStringLiteral("history");
const QString kPersonalRoom = QStringLiteral("personal_room");
} // namespace

QCoro::Task<> CallHistoryCacheService::init()
{
    m_store.openRecreating(kBoxName);
    co_return;
}

std::optional<Json> CallHistoryCacheService::stored(const QString &key) const
{
    if (!m_store.isOpen(kBoxName))
        return std::nullopt;
    const std::optional<Json> value = m_store.box(kBoxName).get(key);
    // store() writes dumped text, so a value of another type did not come from it and counts as
    // absent.
    if (!value || !value->is_string())
        return std::nullopt;
    return parseJson(toQString(value->get<std::string>()));
}

void CallHistoryCacheService::store(const QString &key, const Json &value)
{
    if (!m_store.isOpen(kBoxName))
        return;
    // A cache: a refused write leaves the previous copy.
    m_writes.run([&] { m_store.box(kBoxName).put(key, Json(value.dump())); });
}

std::optional<QList<Json>> CallHistoryCacheService::getHistory() const
{
    const std::optional<Json> value = stored(kHistory);
    if (!value || !value->is_array())
        return std::nullopt;
    QList<Json> out;
    for (const Json &element : *value) {
        // One bad element discards the whole page: [{}, 3] reads as nothing, not as a list of one.
        if (!element.is_object())
            return std::nullopt;
        out << element;
    }
    return out;
}

QCoro::Task<> CallHistoryCacheService::saveHistory(QList<Json> entries)
{
    // Starts as an array so that an empty history is stored as [] and reads back as an empty list;
    // a default Json would be null and read back as nothing.
    Json list = Json::array();
    for (const Json &entry : entries)
        list.push_back(entry);
    store(kHistory, list);
    co_return;
}

std::optional<Json> CallHistoryCacheService::getPersonalRoom() const
{
    std::optional<Json> value = stored(kPersonalRoom);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

QCoro::Task<> CallHistoryCacheService::savePersonalRoom(Json room)
{
    store(kPersonalRoom, room);
    co_return;
}

void CallHistoryCacheService::clear()
{
    if (!m_store.isOpen(kBoxName))
        return;
    m_store.box(kBoxName).clear();
}

} // namespace orvel
