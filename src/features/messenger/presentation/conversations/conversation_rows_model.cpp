/*
 * Exposes conversation rows to QML by role and replaces them as a whole list. The view-models pass
 * finished rows to apply(), the base class takes them over, and delegates then read single values
 * through roleData(). The tile texts are worked out beforehand, so reading a role only fetches or
 * tests stored values.
 */
#include "conversation_rows_model.h"

namespace orvel {

// QML delegates bind to these names. A new role needs an entry here and a case in roleData(), and
// if it reads more than the tile, the type or the archived state, sameValues() must compare that
// too, or its changes go unnoticed.
QHash<int, QByteArray> ConversationRowsModel::roleNames() const
{
    return {
        {IdRole, "conversationId"},
        {TypeRole, "type"},
        {TitleRole, "title"},
        {TimeRole, "time"},
        {SubtitleKindRole, "subtitleKind"},
        {SubtitleRole, "subtitle"},
        {DraftLabelRole, "draftLabel"},
        {MissedCallRole, "missedCall"},
        {PinnedRole, "pinned"},
        {ArchivedRole, "archived"},
        {MutedRole, "muted"},
        {UnreadCountRole, "unreadCount"},
        {MentionCountRole, "mentionCount"},
        {ShowsUnreadRole, "showsUnread"},
        {ShowsMentionRole, "showsMention"},
        {HasTrailingRole, "hasTrailing"},
        {AvatarKindRole, "avatarKind"},
        {AvatarUrlRole, "avatarUrl"},
        {AvatarLetterRole, "avatarLetter"},
        {RingColorRole, "ringColor"},
    };
}

QVariant ConversationRowsModel::roleData(const ConversationRow &r, int role) const
{
    const ConversationTileInfo &t = r.tile();
    switch (role) {
    case IdRole: return r.conversation().id;
    case TypeRole: return r.conversation().type;
    case TitleRole: return t.title;
    case TimeRole: return t.time;
    // Sent as a number that QML compares with SubtitleKind, so both enums must keep the same
    // order. The same holds for the avatar kind.
    case SubtitleKindRole: return int(t.subtitleKind);
    case SubtitleRole: return t.subtitle;
    case DraftLabelRole: return t.draftLabel;
    case MissedCallRole: return t.missedCall;
    case PinnedRole: return t.pinned;
    case ArchivedRole: return r.conversation().archivedAt.has_value();
    case MutedRole: return t.muted;
    case UnreadCountRole: return t.unreadCount;
    case MentionCountRole: return t.mentionCount;
    case ShowsUnreadRole: return t.showsUnreadPill();
    case ShowsMentionRole: return t.showsMention();
    case HasTrailingRole: return t.hasTrailing();
    case AvatarKindRole: return int(t.avatar);
    case AvatarUrlRole: return t.avatarUrl;
    case AvatarLetterRole: return t.avatarLetter;
    case RingColorRole: return t.ringColor;
    default: return {};
    }
}

void ConversationRowsModel::apply(std::vector<ConversationRow> rows)
{
    // Read before the rows are replaced. Swapping one row for another leaves the count equal, so
    // countChanged() is not emitted.
    const int before = rowCount();
    setRecords(std::move(rows));
    if (rowCount() != before)
        emit countChanged();
}

// A linear search. The pointer leads into the model's own records, so do not keep it across the
// next apply().
const ConversationRow *ConversationRowsModel::rowFor(const QString &conversationId) const
{
    for (const ConversationRow &r : records()) {
        if (r.conversation().id == conversationId)
            return &r;
    }
    return nullptr;
}

} // namespace orvel
