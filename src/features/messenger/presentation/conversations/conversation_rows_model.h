#pragma once

#include "core/models/keyed_list_model.h"
#include "features/messenger/presentation/conversations/conversation_tile_info.h"

#include <QtQml/qqmlregistration.h>
#include <memory>

namespace orvel {

// One row of a conversation list: the conversation and what its tile shows. Immutable and
// shared by its copies, so a row kept across a change of the list costs a pointer, and two rows
// sharing their data surely show the same.
class ConversationRow
{
public:
    ConversationRow(ConversationEntity conversation, ConversationTileInfo tile)
        : d(std::make_shared<const Data>(Data{std::move(conversation), std::move(tile)}))
    {
    }

    const ConversationEntity &conversation() const { return d->conversation; }
    const ConversationTileInfo &tile() const { return d->tile; }
    bool sharesDataWith(const ConversationRow &other) const { return d == other.d; }

private:
    struct Data
    {
        ConversationEntity conversation;
        ConversationTileInfo tile;
    };
    std::shared_ptr<const Data> d; // never null
};

// The rows of the conversation list or of the archived page, fed through the shared keyed
// diff: a changed list arrives as moves, inserts, removes and `dataChanged` of the changed
// roles, never as a reset.
class ConversationRowsModel : public KeyedListModel<ConversationRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation view-models")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TypeRole,
        TitleRole,
        TimeRole,             // "HH:mm"; empty without a last message
        SubtitleKindRole,     // SubtitleKind
        SubtitleRole,
        DraftLabelRole,       // "Draft: "; empty unless a draft is shown
        MissedCallRole,
        PinnedRole,           // chat-pinned (always false on the archived page)
        ArchivedRole,
        MutedRole,
        UnreadCountRole,
        MentionCountRole,
        ShowsUnreadRole,      // the unread pill (hidden by a missed call)
        ShowsMentionRole,
        HasTrailingRole,      // anything in the trailing column
        AvatarKindRole,       // AvatarKind
        AvatarUrlRole,        // http(s) only
        AvatarLetterRole,
        RingColorRole,        // invalid: the accent colour
    };
    Q_ENUM(Role)
    enum SubtitleKind { NoSubtitle, DraftSubtitle, PreviewSubtitle, ParticipantsSubtitle };
    Q_ENUM(SubtitleKind)
    enum AvatarKind { AnalystAvatar, ImageAvatar, GroupAvatar, LetterAvatar };
    Q_ENUM(AvatarKind)

    using KeyedListModel::KeyedListModel;

    int count() const { return rowCount(); }
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows with `rows`, in that order.
    void apply(std::vector<ConversationRow> rows);
    // The row's record, or null.
    const ConversationRow *rowFor(const QString &conversationId) const;

signals:
    void countChanged();

protected:
    QString recordId(const ConversationRow &r) const override { return r.conversation().id; }
    QVariant roleData(const ConversationRow &r, int role) const override;
    // Every role reads the tile, the type or whether it is archived: rows equal in those show
    // the same, so an unchanged row costs one comparison instead of twenty role values.
    bool sameValues(const ConversationRow &a, const ConversationRow &b) const override
    {
        return a.sharesDataWith(b) ||
               (a.tile() == b.tile() && a.conversation().type == b.conversation().type &&
                a.conversation().archivedAt.has_value() == b.conversation().archivedAt.has_value());
    }
};

} // namespace orvel
