/*
 * Builds and orders the lists of conversations and messages shown in the messenger, joining server
 * messages, mesh messages and stored pending records without showing one message twice. Mesh
 * entries are built by meshEntry with a transport mark, which mergeSortedById later uses, through
 * isMeshTwin, to drop those the server has also delivered. Pending records travel through JSON and
 * are turned into list entries by appendPending, which leaves the list unsorted. The list
 * functions keep no state between calls; only AckedTempIds does, holding a bounded map from
 * message ids to temporary ids.
 */
#include "message_list_ops.h"
#include "core/utils/json_integer.h"

#include <QSet>
#include <algorithm>
#include <cstdlib>

namespace orvel {

namespace {

// Exclusive limit: sent times 9,999,999 microseconds apart can still be twins, 10,000,000 apart
// cannot.
constexpr qint64 kTwinWindowMicros = 10'000'000;

// A non-object and a missing key both give no value. A fractional number is cut to its whole part,
// so 12.7 reads as 12.
std::optional<qint64> truncatedIntegerAt(const Json &json, const char *key)
{
    if (!json.is_object())
        return std::nullopt;
    const auto it = json.find(key);
    if (it == json.end())
        return std::nullopt;
    return integerFromJson(*it, {.dropFraction = true});
}

// An absent value becomes an explicit JSON null, so the key is still present in the written
// object.
Json write(const std::optional<QString> &v)
{
    return v ? Json(toStd(*v)) : Json(nullptr);
}

} // namespace

// Newest activity first, conversations without a last message at the end. The sort is stable, so
// equal times and undated conversations keep their incoming order.
void sortConversations(QList<ConversationEntity> &conversations)
{
    std::stable_sort(conversations.begin(), conversations.end(),
                     [](const ConversationEntity &a, const ConversationEntity &b) {
                         // This test must come before the one on b: with both dates missing
                         // neither side sorts first, which std::stable_sort needs for a consistent
                         // ordering.
                         if (!a.lastMessageAt)
                             return false;
                         if (!b.lastMessageAt)
                             return true;
                         return b.lastMessageAt->isBefore(*a.lastMessageAt);
                     });
}

void sortBySentAt(QList<MessageEntity> &messages)
{
    std::stable_sort(messages.begin(), messages.end(),
                     [](const MessageEntity &a, const MessageEntity &b) {
                         return a.sentAt.isBefore(b.sentAt);
                     });
}

// The arguments are not interchangeable: the first must be the mesh copy, the second one that came
// by another transport. Sender and content must match exactly, and the time gap may run in either
// direction.
bool isMeshTwin(const MessageEntity &mesh, const MessageEntity &server)
{
    if (mesh.transport != kMeshTransport || server.transport == kMeshTransport)
        return false;
    // An entry that still has a temporary id does not count as the server's copy, so it cannot
    // displace the mesh entry.
    if (server.id.startsWith(kTempIdPrefix))
        return false;
    if (mesh.senderId != server.senderId || mesh.content != server.content)
        return false;
    return std::llabs(mesh.sentAt.microsSinceEpoch() - server.sentAt.microsSinceEpoch()) <
           kTwinWindowMicros;
}

// Works in two passes: the first removes repeated ids, the second removes mesh entries that have a
// twin. Each mesh entry is compared with the whole kept list, so the cost grows with their
// product.
QList<MessageEntity> mergeSortedById(const QList<MessageEntity> &primary,
                                     const QList<MessageEntity> &mesh)
{
    QList<MessageEntity> kept;
    kept.reserve(primary.size() + mesh.size());
    QSet<QString> ids;
    // Primary goes first, so its version wins when both lists hold the same id.
    for (const QList<MessageEntity> *source : {&primary, &mesh}) {
        for (const MessageEntity &m : *source) {
            if (ids.contains(m.id))
                continue;
            ids.insert(m.id);
            kept.append(m);
        }
    }
    // Twins are looked for only once both lists are collected, so a match is found wherever it
    // stands. An entry never matches itself, because isMeshTwin needs two different transports.
    QList<MessageEntity> out;
    out.reserve(kept.size());
    for (const MessageEntity &m : kept) {
        if (m.transport == kMeshTransport &&
            std::any_of(kept.cbegin(), kept.cend(),
                        [&m](const MessageEntity &other) { return isMeshTwin(m, other); }))
            continue;
        out.append(m);
    }
    sortBySentAt(out);
    return out;
}

// The id depends only on sender and millisecond, so the same message yields the same id again. Two
// messages from one sender within one millisecond also share it, and mergeSortedById then keeps
// just the first.
QString meshInId(const QString &senderUserId, const IsoDateTime &sentAt)
{
    // For example, 1500 gives 1, while -1500 gives -(2499 / 1000) = -2; plain division would give
    // -1.
    const qint64 micros = sentAt.microsSinceEpoch();
    // Whole milliseconds, the fraction dropped (towards the past for times before 1970).
    const qint64 ms = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    return kMeshInPrefix + senderUserId + u'-' + QString::number(ms);
}

MessageEntity meshEntry(QString id, QString conversationId, QString senderId, QString content,
                        IsoDateTime sentAt)
{
    return MessageEntity{.id = std::move(id),
                         .conversationId = std::move(conversationId),
                         .senderId = std::move(senderId),
                         .content = std::move(content),
                         .sentAt = sentAt,
                         .transport = QString(kMeshTransport)};
}

// The record's id is not written, although fromJson reads it from "id"; whoever stores the object
// has to supply it there.
Json PendingMessageRecord::toJson() const
{
    Json json = Json::object();
    json["conversationId"] = write(conversationId);
    json["content"] = write(content);
    json["fileUrl"] = write(fileUrl);
    json["fileName"] = write(fileName);
    json["fileSize"] = fileSize ? Json(*fileSize) : Json(nullptr);
    json["fileType"] = write(fileType);
    json["s3Key"] = write(s3Key);
    json["thumbnailSmallUrl"] = write(thumbnailSmallUrl);
    json["thumbnailMediumUrl"] = write(thumbnailMediumUrl);
    json["thumbnailLargeUrl"] = write(thumbnailLargeUrl);
    json["fileRecordId"] = write(fileRecordId);
    json["topicId"] = write(topicId);
    json["replyToId"] = write(replyToId);
    json["sentAt"] = write(sentAt);
    json["senderId"] = write(senderId);
    return json;
}

PendingMessageRecord PendingMessageRecord::fromJson(const Json &json)
{
    return PendingMessageRecord{.id = stringAt(json, "id").value_or(QString()),
                                .conversationId = stringAt(json, "conversationId"),
                                .content = stringAt(json, "content"),
                                .fileUrl = stringAt(json, "fileUrl"),
                                .fileName = stringAt(json, "fileName"),
                                .fileSize = truncatedIntegerAt(json, "fileSize"),
                                .fileType = stringAt(json, "fileType"),
                                .s3Key = stringAt(json, "s3Key"),
                                .thumbnailSmallUrl = stringAt(json, "thumbnailSmallUrl"),
                                .thumbnailMediumUrl = stringAt(json, "thumbnailMediumUrl"),
                                .thumbnailLargeUrl = stringAt(json, "thumbnailLargeUrl"),
                                .fileRecordId = stringAt(json, "fileRecordId"),
                                .topicId = stringAt(json, "topicId"),
                                .replyToId = stringAt(json, "replyToId"),
                                .sentAt = stringAt(json, "sentAt"),
                                .senderId = stringAt(json, "senderId")};
}

std::optional<IsoDateTime> PendingMessageRecord::sentAtTime() const
{
    if (!sentAt)
        return std::nullopt;
    return IsoDateTime::parse(*sentAt);
}

// Records of other conversations, without a conversation or without an id are skipped. New entries
// go at the end, so a caller that needs time order must sort afterwards.
void appendPending(const QString &conversationId, QList<MessageEntity> &list,
                   const QList<PendingMessageRecord> &records, const QString &fallbackSender,
                   const IsoDateTime &now)
{
    for (const PendingMessageRecord &r : records) {
        if (r.conversationId != conversationId || r.id.isEmpty())
            continue;
        const QString sender = r.senderId.value_or(QString());
        const QString content = r.content.value_or(QString());
        // A record counts as shown by id, or by equal sender and content, which catches a message
        // now listed under another id. Entries appended in this loop are checked too.
        const bool shown = std::any_of(list.cbegin(), list.cend(), [&](const MessageEntity &m) {
            return m.id == r.id || (m.senderId == sender && m.content == content);
        });
        if (shown)
            continue;
        // A missing sender becomes the fallback, and a record without a usable time is placed at
        // now.
        MessageEntity entry{.id = r.id,
                            .conversationId = conversationId,
                            .senderId = r.senderId.value_or(fallbackSender),
                            .content = content,
                            .sentAt = r.sentAtTime().value_or(now),
                            .topicId = r.topicId};
        copyMessageFile(r, entry);
        list.append(entry);
    }
}

// Searches only the messages held in state for this conversation. No value can therefore mean
// either that the message is not a reply or that its target is not loaded.
std::optional<ReplyPreviewEntity> localReplyPreview(const MessengerState &state,
                                                    const QString &conversationId,
                                                    const std::optional<QString> &replyToId)
{
    if (!replyToId)
        return std::nullopt;
    const auto it = state.messages.constFind(conversationId);
    if (it == state.messages.cend())
        return std::nullopt;
    for (const MessageEntity &m : *it) {
        if (m.id == *replyToId)
            return ReplyPreviewEntity{.id = m.id,
                                      .senderId = m.senderId,
                                      .senderName = m.senderName,
                                      .content = m.content,
                                      .fileType = m.fileType,
                                      .fileName = m.fileName,
                                      .isDeleted = false};
    }
    return std::nullopt;
}

// Entries leave from the front once the map exceeds kLimit, which bounds its size when ids are
// never taken.
void AckedTempIds::acknowledge(const QString &messageId, const QString &tempId)
{
    m_map.insert(messageId, tempId);
    while (m_map.size() > kLimit)
        m_map.removeFirst();
}

// Reading consumes the entry, so a temporary id is handed out once per acknowledgement.
std::optional<QString> AckedTempIds::take(const QString &messageId)
{
    std::optional<QString> tempId = m_map.value(messageId);
    if (tempId)
        m_map.remove(messageId);
    return tempId;
}

} // namespace orvel
