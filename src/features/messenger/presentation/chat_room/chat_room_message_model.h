#pragma once

#include "features/messenger/domain/message_entity.h"
#include "features/messenger/domain/sync_records.h"

#include <QDate>
#include <QIdentityProxyModel>
#include <QSet>
#include <functional>
#include <optional>

namespace orvel {

// A room's messages (newest at row 0, as the messenger's message list gives them) with what
// each bubble draws worked out: its kind, run and day flags, marks, quote, reactions and
// system text. Rows depending on a neighbour are refreshed when the neighbour changes.
class ChatRoomMessageModel : public QIdentityProxyModel
{
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 200, // ContentKind as int
        IsMeRole,
        ShowSenderNameRole,
        IsLastInGroupRole,
        FirstOfDayRole,
        DayLabelRole,
        UnreadAnchorRole,
        SenderLabelRole,      // empty when none is shown
        SenderColorRole,      // QColor for the label
        DeliveryMarkRole,     // DeliveryMark as int
        ReactionGroupsRole,   // list of {emoji, count, own}
        TimeTextRole,         // "HH:mm"
        ContactCardRole,      // {name, userId, avatarUrl, tappable}; empty when none
        SystemTextRole,
        MissedCallRole,
        CallInviteRole,       // {callerName, roomName}; empty when not an invitation
        QuoteRole,            // {id, senderName, preview, deleted}; empty when none
        ForwardedFromNameRole,
        SearchMatchRole,
        CurrentSearchMatchRole,
        SelectedRole,
        FileLabelRole,        // the plain row of a file kind drawn later: its name
        CanReplyRole,
        CanReactRole,
        ChronIndexRole,
        CaptionRole,          // the text under a picture or video; empty when none
    };
    Q_ENUM(Role)

    struct Context
    {
        std::optional<QString> currentUserId;
        QString conversationType;
        std::optional<QString> otherUserName;
        QList<ParticipantCursor> cursors;
        QString unreadAnchorId;
        QString searchQuery;
        int currentMatchChron = -1;
        QSet<QString> selected;
    };

    explicit ChatRoomMessageModel(std::function<QDate()> today, QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source) override;
    QHash<int, QByteArray> roleNames() const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const Context &context() const { return m_context; }
    // Refreshes the rows whose drawing depends on what changed.
    void setContext(Context context);

    // The message of a row as far as the source tells it; none outside the rows.
    std::optional<MessageEntity> messageAt(int row) const;
    int rowForId(const QString &messageId) const;

private:
    void refreshRows(int first, int last);
    void refreshAll();
    bool isBotChat() const;
    QVariant derived(int row, int role) const;
    QVariant sourceValue(int row, const char *roleName) const;

    std::function<QDate()> m_today;
    Context m_context;
    QHash<QByteArray, int> m_sourceRoles;
    QList<QMetaObject::Connection> m_sourceConnections;
    // Rows read from the source since its last change (a row is read for each of its roles
    // and for both neighbours).
    mutable QHash<int, MessageEntity> m_rowCache;
};

} // namespace orvel
