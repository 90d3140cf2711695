#include "messenger_cache_service.h"

#include "core/storage/box_store.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/json_bounded.h"
#include "core/utils/logging.h"
#include "core/utils/outside_text.h"
#include "features/messenger/domain/record_text_readers.h"

#include <QDateTime>
#include <algorithm>

namespace orvel {

namespace {

const QString kList = QStringLiteral("list");
const QString kTimestamp = QStringLiteral("timestamp");
const QString kMeshPrefix = QStringLiteral("mesh_history_");

// A text field of a cached record, cut to what the cache keeps (UTF-8 is never shorter than
// its UTF-16 units, so shorter bytes need no conversion). Only the start is converted: a
// UTF-16 unit takes at most three bytes, so that many bytes per kept unit (and one character
// more, which the cut drops) hold the whole kept part, however long the text.
void capText(Json &record, const char *key)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string())
        return;
    const std::string &bytes = it->get_ref<const std::string &>();
    if (qsizetype(bytes.size()) <= kCachedTextUnits)
        return;
    const qsizetype head = std::min<qsizetype>(qsizetype(bytes.size()), 3 * kCachedTextUnits + 4);
    const QString text = QString::fromUtf8(bytes.data(), head);
    if (head < qsizetype(bytes.size()) || text.size() > kCachedTextUnits)
        *it = toStd(cutText(text, kCachedTextUnits));
}

// Reading a cached list back is on the way to showing it: texts others wrote are cut so that
// no sender can make that slow. The service's copy, loaded next, is whole.
Json cappedForCache(const Json &record)
{
    if (!record.is_object())
        return record;
    Json out = record;
    capText(out, "content");
    capText(out, "lastMessageContent");
    if (const auto reply = out.find("replyTo"); reply != out.end() && reply->is_object())
        capText(*reply, "content");
    return out;
}

Json arrayText(const QList<Json> &items, qsizetype from = 0)
{
    Json array = Json::array();
    for (qsizetype i = from; i < items.size(); ++i)
        array.push_back(cappedForCache(items[i]));
    return Json(array.dump());
}

// Where a record without a readable time sorts: the epoch, read as local time.
qint64 epochLocalMicros()
{
    static const qint64 micros =
        QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
    return micros;
}

} // namespace

QCoro::Task<> MessengerCacheService::init(BoxStore &store)
{
    // Read in the background: the cache grows with history and start-up must not wait for it.
    store.preloadRecreating(kBoxes);
    co_return;
}

std::optional<QList<Json>> MessengerCacheService::readList(const QString &box,
                                                           const QString &key) const
{
    try {
        const Json *stored = m_store.box(box).find(key);
        if (!stored || !stored->is_string())
            return std::nullopt;
        const auto parsed = parseBoundedJson(toQString(stored->get<std::string>()));
        if (!parsed || !parsed->is_array())
            return std::nullopt;
        QList<Json> out;
        out.reserve(qsizetype(parsed->size()));
        for (const Json &item : *parsed) {
            if (!item.is_object())
                return std::nullopt;
            out.append(item);
        }
        return out;
    } catch (const std::exception &e) {
        qCWarning(lcStorage).noquote() << "[Storage] cache read of" << box << "failed:" << e.what();
        return std::nullopt;
    }
}

template <class R, class Read>
std::optional<QList<R>> MessengerCacheService::readRecords(const QString &box, const QString &key,
                                                           Read read) const
{
    try {
        const Json *stored = m_store.box(box).find(key);
        if (!stored || !stored->is_string())
            return std::nullopt;
        const std::string &text = stored->get_ref<const std::string &>();
        return read(QByteArrayView(text.data(), qsizetype(text.size())));
    } catch (const JsonFormatError &) {
        // An unreadable list is no list; what the service sends next replaces it.
        return std::nullopt;
    } catch (const std::exception &e) {
        qCWarning(lcStorage).noquote() << "[Storage] cache read of" << box << "failed:" << e.what();
        return std::nullopt;
    }
}

std::optional<QList<ConversationEntity>> MessengerCacheService::readConversations() const
{
    return readRecords<ConversationEntity>(kConversationsBox, kList, &readConversationList);
}

std::optional<QList<MessageEntity>>
MessengerCacheService::readMessages(const QString &conversationId) const
{
    return readRecords<MessageEntity>(kMessagesBox, conversationId, &readMessageList);
}

std::optional<QList<Json>> MessengerCacheService::getConversations() const
{
    return readList(kConversationsBox, kList);
}

void MessengerCacheService::saveConversations(const QList<Json> &conversations)
{
    m_writes.run([&] {
        m_store.box(kConversationsBox)
            .putAll({{kList, arrayText(conversations)}, {kTimestamp, Json(m_clock.nowMs())}});
    });
}

std::optional<ConversationEntity>
MessengerCacheService::getConversationById(const QString &conversationId) const
{
    const auto list = getConversations();
    if (!list)
        return std::nullopt;
    for (const Json &item : *list) {
        if (stringAt(item, "id") != conversationId)
            continue;
        try {
            return ConversationEntity::fromJson(item);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<QList<Json>> MessengerCacheService::getMessages(const QString &conversationId) const
{
    return readList(kMessagesBox, conversationId);
}

void MessengerCacheService::saveMessages(const QString &conversationId, const QList<Json> &messages)
{
    const qsizetype from = std::max<qsizetype>(0, messages.size() - kMessageCap);
    // A cache: a refused write leaves the previous copy.
    m_writes.run(
        [&] { m_store.box(kMessagesBox).put(conversationId, arrayText(messages, from)); });
}

void MessengerCacheService::appendMessage(const QString &conversationId, const Json &message)
{
    QList<Json> list = getMessages(conversationId).value_or(QList<Json>());
    const auto id = stringAt(message, "id");
    if (id)
        list.removeIf([&](const Json &m) { return stringAt(m, "id") == id; });
    list.append(message);
    saveMessages(conversationId, list);
}

void MessengerCacheService::removeMessage(const QString &conversationId, const QString &messageId)
{
    std::optional<QList<Json>> list = getMessages(conversationId);
    if (!list)
        return;
    const qsizetype removed =
        list->removeIf([&](const Json &m) { return stringAt(m, "id") == messageId; });
    if (removed > 0)
        saveMessages(conversationId, *list);
}

QList<Json> MessengerCacheService::getMeshMessagesFor(const QString &conversationId) const
{
    QList<Json> records = readList(kMeshBox, kMeshPrefix + conversationId).value_or(QList<Json>());
    auto instant = [](const Json &record) {
        if (const auto text = stringAt(record, "sentAt"))
            if (const auto parsed = IsoDateTime::parse(*text))
                return parsed->microsSinceEpoch();
        return epochLocalMicros();
    };
    std::stable_sort(records.begin(), records.end(),
                     [&](const Json &a, const Json &b) { return instant(a) < instant(b); });
    return records;
}

void MessengerCacheService::clearAll()
{
    // Every box is tried; a refusal is thrown afterwards, so sign-out knows data was left.
    std::exception_ptr refused;
    for (const QString &name : kBoxes) {
        try {
            m_store.box(name).clear();
        } catch (const std::exception &e) {
            qCWarning(lcStorage).noquote() << "[Storage] clearing" << name << "failed:" << e.what();
            if (!refused)
                refused = std::current_exception();
        }
    }
    if (refused)
        std::rethrow_exception(refused);
}

} // namespace orvel
