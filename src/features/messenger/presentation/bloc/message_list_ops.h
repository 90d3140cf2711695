#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"
#include "features/messenger/domain/conversation_entity.h"
#include "features/messenger/domain/message_entity.h"
#include "features/messenger/domain/message_file.h"
#include "features/messenger/presentation/bloc/messenger_state.h"

#include <QList>
#include <QString>
#include <optional>

namespace orvel {

// The pure steps of the messenger's lists, kept apart from the state holder so each can be
// checked on its own.

inline constexpr QLatin1StringView kTempIdPrefix{"temp_"};
inline constexpr QLatin1StringView kCallInvitePrefix{"call_invite_"};
inline constexpr QLatin1StringView kMeshInPrefix{"mesh-in-"};

// Newest last message first, conversations without one last; ties keep their order.
void sortConversations(QList<ConversationEntity> &conversations);

// Oldest first by send time; equal times keep their order.
void sortBySentAt(QList<MessageEntity> &messages);

// Whether `mesh` (carried over the mesh) is the twin of the service's copy `server`: same
// sender and text, sent less than 10 s apart. An optimistic entry has no twin.
bool isMeshTwin(const MessageEntity &mesh, const MessageEntity &server);

// The first of each id from `primary` then `mesh`, without mesh twins, oldest first.
QList<MessageEntity> mergeSortedById(const QList<MessageEntity> &primary,
                                     const QList<MessageEntity> &mesh);

// "mesh-in-" + sender + "-" + whole milliseconds since the epoch.
QString meshInId(const QString &senderUserId, const IsoDateTime &sentAt);

// A message sent over the mesh as the list shows it.
MessageEntity meshEntry(QString id, QString conversationId, QString senderId, QString content,
                        IsoDateTime sentAt);

// A stored unsent message, as the outbox keeps it under its temporary id.
struct PendingMessageRecord
{
    QString id; // the key; not written
    std::optional<QString> conversationId{};
    std::optional<QString> content{};
    ORVEL_MESSAGE_FILE_MEMBERS
    std::optional<QString> topicId{};
    std::optional<QString> replyToId{};
    // ISO-8601 local time without offset.
    std::optional<QString> sentAt{};
    std::optional<QString> senderId{};

    // The 15 keys in their order, nulls written.
    Json toJson() const;
    // Lenient: a value of the wrong type reads as absent. "id" from the key the outbox added.
    static PendingMessageRecord fromJson(const Json &json);
    std::optional<IsoDateTime> sentAtTime() const;
};

// Appends the outbox records of `conversationId` that `list` does not show yet: not by id,
// nor by sender and text. `fallbackSender` names the sender of a record that has none; a
// record without a readable send time gets `now`.
void appendPending(const QString &conversationId, QList<MessageEntity> &list,
                   const QList<PendingMessageRecord> &records, const QString &fallbackSender,
                   const IsoDateTime &now);

// The preview of the message a reply answers, when the conversation has it loaded.
std::optional<ReplyPreviewEntity> localReplyPreview(const MessengerState &state,
                                                    const QString &conversationId,
                                                    const std::optional<QString> &replyToId);

// Acknowledged sends: the service's message id -> our temporary id, oldest first, at most 256.
class AckedTempIds
{
public:
    static constexpr qsizetype kLimit = 256;

    void acknowledge(const QString &messageId, const QString &tempId);
    // Forgets and answers the temporary id of a message id.
    std::optional<QString> take(const QString &messageId);
    std::optional<QString> tempIdFor(const QString &messageId) const
    {
        return m_map.value(messageId);
    }
    // The message id acknowledged for a temporary id.
    std::optional<QString> messageIdFor(const QString &tempId) const
    {
        for (const QString &messageId : m_map.keys()) {
            if (m_map.value(messageId) == tempId)
                return messageId;
        }
        return std::nullopt;
    }
    const QList<QString> &messageIds() const { return m_map.keys(); }
    qsizetype size() const { return m_map.size(); }
    void clear() { m_map.clear(); }

private:
    InsertionOrderedMap<QString, QString> m_map;
};

} // namespace orvel
