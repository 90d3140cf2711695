#pragma once

#include "core/models/keyed_list_model.h"
#include "features/messenger/domain/conversation_entity.h"
#include "features/messenger/domain/message_entity.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace orvel {

class MessengerBloc;
struct MessengerState;

// The conversations of the messenger state, in the state's order, following each publish.
// Rows point into the list the state published (kept alive here), so no entity is copied.
class ConversationListModel : public KeyedListModel<const ConversationEntity *>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made in C++ over the messenger state holder")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TypeRole,                // "DIRECT", "GROUP", ...
        NameRole,                // the group's or channel's name; empty for a direct one
        AvatarUrlRole,
        OtherUserIdRole,
        OtherUserNameRole,
        OtherUserAvatarRole,
        OtherUserStatusRole,
        LastMessageContentRole,
        LastMessageAtRole,       // QDateTime; invalid when none
        LastMessageSenderNameRole,
        LastMessageIsSystemRole,
        UnreadCountRole,
        MentionCountRole,
        IsMutedRole,
        IsArchivedRole,
        IsChatPinnedRole,
        DraftRole,               // empty when none
        PinnedCountRole,
        ActiveCallRoomNameRole,  // empty when none
        ParticipantCountRole,
        TopicsEnabledRole,
        MyRoleRole,
    };
    Q_ENUM(Role)

    explicit ConversationListModel(MessengerBloc &bloc, QObject *parent = nullptr);

    int count() const { return rowCount(); }
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

protected:
    QString recordId(const ConversationEntity *const &c) const override { return c->id; }
    QVariant roleData(const ConversationEntity *const &c, int role) const override;
    bool sameValues(const ConversationEntity *const &a,
                    const ConversationEntity *const &b) const override
    {
        return a == b || *a == *b;
    }

private:
    void follow();

    QPointer<MessengerBloc> m_bloc;
    QList<ConversationEntity> m_source; // the list last applied; the rows point into it
};

// One conversation's messages (optionally one topic of it), newest first: row 0 is the
// newest, so a list laid out bottom to top shows it at the bottom. Rows point into the list
// the state published (kept alive here), so no message is copied.
class MessageListModel : public KeyedListModel<const MessageEntity *>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made in C++ over the messenger state holder")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SenderIdRole,
        SenderNameRole,
        ContentRole,        // a call card's without its room key
        SentAtRole,         // QDateTime
        FileUrlRole,
        FileNameRole,
        FileSizeRole,       // -1 when unknown
        FileTypeRole,
        ThumbnailSmallUrlRole,
        ThumbnailMediumUrlRole,
        IsDeliveredRole,
        IsReadRole,
        IsSystemRole,
        IsEditedRole,
        IsPendingRole,      // not yet confirmed by the service
        ReactionsRole,      // list of maps
        ReplyToRole,        // map; empty when none
        ForwardedFromRole,  // map; empty when none
        PinnedAtRole,       // QDateTime; invalid when not pinned
        ThreadReplyCountRole,
        TopicIdRole,
        TransportRole,
        ContentCutRole,     // the content role holds only the start of a longer text
    };
    Q_ENUM(Role)

    // Follows every publish of `bloc`.
    MessageListModel(MessengerBloc &bloc, QString conversationId,
                     std::optional<QString> topicId = std::nullopt, QObject *parent = nullptr);
    // Bound to no holder: fed by apply().
    explicit MessageListModel(QString conversationId,
                              std::optional<QString> topicId = std::nullopt,
                              QObject *parent = nullptr);

    // Takes the conversation's list of `state`: nothing to do when it is the list last taken.
    void apply(const MessengerState &state);
    // The message `messageId` takes the place of `tempId` (an echo of an optimistic entry): from
    // the next apply on its row is that entry's row, changed in place, so its delegate (and
    // what the user had selected in it) stays.
    void takeRowOf(const QString &tempId, const QString &messageId);

    int count() const { return rowCount(); }
    bool hasMore() const { return m_hasMore; }
    QHash<int, QByteArray> roleNames() const override;

    // The row showing `messageId`, or -1.
    Q_INVOKABLE int rowForId(const QString &messageId) const;
    // The position of `row` counted from the oldest shown message.
    Q_INVOKABLE int chronologicalIndex(int row) const;

signals:
    void countChanged();
    void hasMoreChanged();

protected:
    QString recordId(const MessageEntity *const &m) const override
    {
        return m_rowKeys.isEmpty() ? m->id : m_rowKeys.value(m->id, m->id);
    }
    QVariant roleData(const MessageEntity *const &m, int role) const override;
    bool sameValues(const MessageEntity *const &a, const MessageEntity *const &b) const override
    {
        return a == b || *a == *b;
    }

private:
    void follow();

    QPointer<MessengerBloc> m_bloc;
    QString m_conversationId;
    std::optional<QString> m_topicId;
    QList<MessageEntity> m_source; // the list last applied; the rows point into it
    QHash<QString, QString> m_rowKeys; // an echo's id -> the key of the row it took over
    bool m_sourceKnown = false;
    bool m_hasMore = false;
};

} // namespace orvel
