/*
 * Exposes the messenger state's conversations, and the messages of one conversation, to QML as
 * list models. Rows are pointers into an implicitly shared list that the model keeps in m_source,
 * so entities are not copied for display. On a new state the model swaps in the new list, keeps
 * the previous one alive during setRecords(), and lets that call compare old and new rows. A list
 * that still shares its data with m_source is skipped.
 */
#include "messenger_list_models.h"

#include "core/utils/json.h"
#include "core/utils/json_bounded.h"
#include "core/utils/outside_text.h"
#include "features/messenger/presentation/bloc/message_list_ops.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <utility>

namespace orvel {

namespace {

// A missing text becomes an empty string, so QML string properties get a string and not undefined.
QVariant textOr(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

QVariant timeOr(const std::optional<IsoDateTime> &value)
{
    // A missing time becomes an invalid QDateTime, which views have to test for.
    return value ? value->toQDateTime() : QDateTime();
}

// A JSON value as QML reads it.
QVariant toVariant(const Json &json)
{
    // QJsonDocument holds an array or an object at its top level, so the value is wrapped in an
    // array and taken out again. The number 5 travels as [5] and comes back as 5.
    return QJsonDocument::fromJson(dumpJsonBytes(Json::array({json}))).array().at(0).toVariant();
}

// A call card's content keeps the room key for the C++ side only.
QString shownContent(const MessageEntity &m)
{
    // Views lay out a cut text; the whole one is read in pieces from the state.
    if (!m.id.startsWith(kCallInvitePrefix) || m.content.size() > kBubbleTextUnits)
        return cutText(m.content, kBubbleTextUnits);
    // Content that does not parse, is not an object or has no "e2eeKey" goes out as it is. Only a
    // card with the key is written anew without it.
    std::optional<Json> content = parseBoundedJson(m.content);
    if (!content || !content->is_object() || !content->contains("e2eeKey"))
        return m.content;
    content->erase("e2eeKey");
    return dumpJson(*content);
}

} // namespace

// ---- Conversations --------------------------------------------------------------------------

ConversationListModel::ConversationListModel(MessengerBloc &bloc, QObject *parent)
    : KeyedListModel(parent), m_bloc(&bloc)
{
    // The signal reports later changes only; the call after it fills the rows from the state as it
    // is now.
    connect(&bloc, &MessengerBloc::stateChanged, this, &ConversationListModel::follow);
    follow();
}

void ConversationListModel::follow()
{
    if (!m_bloc)
        return;
    const QList<ConversationEntity> &list = m_bloc->state().conversations;
    // The same shared list as last time: nothing can have changed.
    if (list.isSharedWith(m_source) && rowCount() == list.size())
        return;
    // The rows still point into the previous list while the diff compares them.
    const QList<ConversationEntity> previous = std::exchange(m_source, list);
    // The pointers go into m_source, which this model holds, and not into the state, which may
    // replace its list at any time. std::as_const keeps the loop from detaching the shared list; a
    // detach would copy the entities and make the isSharedWith() test above fail on the next
    // state.
    std::vector<const ConversationEntity *> rows;
    rows.reserve(size_t(m_source.size()));
    for (const ConversationEntity &c : std::as_const(m_source))
        rows.push_back(&c);
    // The count is compared around the update, so a reorder or a changed field does not emit
    // countChanged().
    const int before = rowCount();
    setRecords(std::move(rows));
    if (rowCount() != before)
        emit countChanged();
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    // QML delegates bind to these names. A new role needs an entry here and a case in roleData(),
    // else it reads as an invalid QVariant.
    return {
        {IdRole, "conversationId"},
        {TypeRole, "type"},
        {NameRole, "name"},
        {AvatarUrlRole, "avatarUrl"},
        {OtherUserIdRole, "otherUserId"},
        {OtherUserNameRole, "otherUserName"},
        {OtherUserAvatarRole, "otherUserAvatar"},
        {OtherUserStatusRole, "otherUserStatus"},
        {LastMessageContentRole, "lastMessageContent"},
        {LastMessageAtRole, "lastMessageAt"},
        {LastMessageSenderNameRole, "lastMessageSenderName"},
        {LastMessageIsSystemRole, "lastMessageIsSystem"},
        {UnreadCountRole, "unreadCount"},
        {MentionCountRole, "mentionCount"},
        {IsMutedRole, "isMuted"},
        {IsArchivedRole, "isArchived"},
        {IsChatPinnedRole, "isChatPinned"},
        {DraftRole, "draft"},
        {PinnedCountRole, "pinnedCount"},
        {ActiveCallRoomNameRole, "activeCallRoomName"},
        {ParticipantCountRole, "participantCount"},
        {TopicsEnabledRole, "topicsEnabled"},
        {MyRoleRole, "myRole"},
    };
}

QVariant ConversationListModel::roleData(const ConversationEntity *const &record, int role) const
{
    const ConversationEntity &c = *record;
    switch (role) {
    case IdRole: return c.id;
    case TypeRole: return c.type;
    case NameRole: return textOr(c.name);
    case AvatarUrlRole: return textOr(c.avatarUrl);
    case OtherUserIdRole: return textOr(c.otherUserId);
    case OtherUserNameRole: return textOr(c.otherUserName);
    case OtherUserAvatarRole: return textOr(c.otherUserAvatar);
    case OtherUserStatusRole: return textOr(c.otherUserStatus);
    case LastMessageContentRole:
        // Only a preview is shown in the list, so a long message is cut before it reaches the
        // view.
        return cutText(c.lastMessageContent.value_or(QString()), kPreviewTextUnits);
    case LastMessageAtRole: return timeOr(c.lastMessageAt);
    case LastMessageSenderNameRole: return textOr(c.lastMessageSenderName);
    case LastMessageIsSystemRole: return c.lastMessageIsSystem;
    case UnreadCountRole: return c.unreadCount;
    case MentionCountRole: return c.mentionCount;
    case IsMutedRole: return c.isMuted;
    // Archiving and pinning are kept as times; the row only tells whether one is set.
    case IsArchivedRole: return c.archivedAt.has_value();
    case IsChatPinnedRole: return c.chatPinnedAt.has_value();
    case DraftRole: return textOr(c.draft);
    case PinnedCountRole: return c.pinnedCount;
    case ActiveCallRoomNameRole: return textOr(c.activeCallRoomName);
    case ParticipantCountRole: return c.participantCount;
    case TopicsEnabledRole: return c.topicsEnabled;
    case MyRoleRole: return textOr(c.myRole);
    default: return {};
    }
}

// ---- Messages -------------------------------------------------------------------------------

MessageListModel::MessageListModel(MessengerBloc &bloc, QString conversationId,
                                   std::optional<QString> topicId, QObject *parent)
    : KeyedListModel(parent), m_bloc(&bloc), m_conversationId(std::move(conversationId)),
      m_topicId(std::move(topicId))
{
    connect(&bloc, &MessengerBloc::stateChanged, this, &MessageListModel::follow);
    // The signal covers replacements in any conversation, so those of others are filtered out
    // here.
    connect(&bloc, &MessengerBloc::echoReplaces, this,
            [this](const QString &conversationId, const QString &tempId, const QString &messageId) {
                if (conversationId == m_conversationId)
                    takeRowOf(tempId, messageId);
            });
    follow();
}

// Lets a message that gets its final id keep the row of its temporary one. If "t1" has no entry,
// replacing it by "m1" stores m1 -> t1; if "m1" is replaced by "m2" later, the lookup finds t1 and
// stores m2 -> t1.
void MessageListModel::takeRowOf(const QString &tempId, const QString &messageId)
{
    // The temporary id may itself have been a key already; the row keeps its first key.
    m_rowKeys.insert(messageId, m_rowKeys.value(tempId, tempId));
}

// Connects to no messenger: rows appear only when the owner passes a state to apply().
MessageListModel::MessageListModel(QString conversationId, std::optional<QString> topicId,
                                   QObject *parent)
    : KeyedListModel(parent), m_conversationId(std::move(conversationId)),
      m_topicId(std::move(topicId))
{
}

void MessageListModel::follow()
{
    if (m_bloc)
        apply(m_bloc->state());
}

void MessageListModel::apply(const MessengerState &state)
{
    // A conversation without an entry yields an empty cursor, hence false, and the lookup below
    // yields an empty list for it.
    const bool hasMore = state.nextCursors.value(m_conversationId).has_value();
    const QList<MessageEntity> list = state.messages.value(m_conversationId);
    // The conversation's list was not replaced: its rows stand.
    if (!m_sourceKnown || !list.isSharedWith(m_source)) {
        // The rows still point into the previous list while the diff compares them.
        const QList<MessageEntity> previous = std::exchange(m_source, list);
        // Until one list has been taken, even a list that shares its data with the initial empty
        // m_source is applied.
        m_sourceKnown = true;
        std::vector<const MessageEntity *> rows;
        rows.reserve(size_t(m_source.size()));
        // Walks backwards so that the last message of the list becomes row 0: a, b, c gives rows
        // c, b, a. With a topic set, only messages of that topic get a row. The const iterators
        // also avoid detaching the shared list.
        for (auto it = m_source.crbegin(); it != m_source.crend(); ++it) {
            if (!m_topicId || it->topicId == m_topicId)
                rows.push_back(&*it);
        }
        const int before = rowCount();
        setRecords(std::move(rows));
        if (rowCount() != before)
            emit countChanged();
    }
    // Kept outside the block above because the cursor can change while the message list stays the
    // same. Coming last, the signal finds the rows already updated.
    if (hasMore != m_hasMore) {
        m_hasMore = hasMore;
        emit hasMoreChanged();
    }
}

int MessageListModel::rowForId(const QString &messageId) const
{
    // A linear search over the shown rows, so a message filtered out by the topic gives -1 just
    // like an unknown id.
    const std::vector<const MessageEntity *> &rows = records();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->id == messageId)
            return int(i);
    }
    return -1;
}

int MessageListModel::chronologicalIndex(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    // Turns a row counted from the newest into an index counted from the oldest shown message.
    // With 5 rows, row 0 gives 4 and row 4 gives 0.
    return rowCount() - 1 - row;
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {
        {IdRole, "messageId"},
        {SenderIdRole, "senderId"},
        {SenderNameRole, "senderName"},
        {ContentRole, "content"},
        {SentAtRole, "sentAt"},
        {FileUrlRole, "fileUrl"},
        {FileNameRole, "fileName"},
        {FileSizeRole, "fileSize"},
        {FileTypeRole, "fileType"},
        {ThumbnailSmallUrlRole, "thumbnailSmallUrl"},
        {ThumbnailMediumUrlRole, "thumbnailMediumUrl"},
        {IsDeliveredRole, "isDelivered"},
        {IsReadRole, "isRead"},
        {IsSystemRole, "isSystem"},
        {IsEditedRole, "isEdited"},
        {IsPendingRole, "isPending"},
        {ReactionsRole, "reactions"},
        {ReplyToRole, "replyTo"},
        {ForwardedFromRole, "forwardedFrom"},
        {PinnedAtRole, "pinnedAt"},
        {ThreadReplyCountRole, "threadReplyCount"},
        {TopicIdRole, "topicId"},
        {TransportRole, "transport"},
        {ContentCutRole, "contentCut"},
    };
}

QVariant MessageListModel::roleData(const MessageEntity *const &record, int role) const
{
    const MessageEntity &m = *record;
    switch (role) {
    case IdRole: return m.id;
    case SenderIdRole: return m.senderId;
    case SenderNameRole: return textOr(m.senderName);
    case ContentRole: return shownContent(m);
    case SentAtRole: return m.sentAt.toQDateTime();
    case FileUrlRole: return textOr(m.fileUrl);
    case FileNameRole: return textOr(m.fileName);
    // -1 stands for an unknown size, so that a file of 0 bytes stays distinguishable.
    case FileSizeRole: return m.fileSize.value_or(-1);
    case FileTypeRole: return textOr(m.fileType);
    case ThumbnailSmallUrlRole: return textOr(m.thumbnailSmallUrl);
    case ThumbnailMediumUrlRole: return textOr(m.thumbnailMediumUrl);
    case IsDeliveredRole: return m.isDelivered;
    case IsReadRole: return m.isRead;
    case IsSystemRole: return m.isSystem;
    case IsEditedRole: return m.isEdited;
    // Nothing stores the pending state; it follows from the temporary id and ends when the message
    // gets its final one.
    case IsPendingRole: return m.id.startsWith(kTempIdPrefix);
    case ReactionsRole: return toVariant(m.reactions.json());
    // Without a reply QML gets an empty map, so reading a field of it gives undefined and no
    // error.
    case ReplyToRole: return m.replyTo ? toVariant(m.replyTo->toJson()) : QVariantMap();
    case ForwardedFromRole:
        return m.forwardedFrom ? toVariant(m.forwardedFrom->toJson()) : QVariantMap();
    case PinnedAtRole: return timeOr(m.pinnedAt);
    case ThreadReplyCountRole: return m.threadReplyCount;
    case TopicIdRole: return textOr(m.topicId);
    case TransportRole: return textOr(m.transport);
    // Uses the same limit as shownContent(), so the flag and the cut agree; a text of exactly
    // kBubbleTextUnits is not marked as cut.
    case ContentCutRole: return m.content.size() > kBubbleTextUnits;
    default: return {};
    }
}

} // namespace orvel
