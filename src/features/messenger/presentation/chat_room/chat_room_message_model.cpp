/*
 * Lays a proxy over the list of messages that passes the source's roles through and adds roles
 * worked out for the chat bubbles. A read of an added role goes from data() to derived(), which
 * rebuilds the message from the source's named roles through messageAt() and combines it with its
 * neighbours and the context given by setContext(). Rebuilt messages are cached by row number, so
 * source changes must clear the cache before anything reads again. Row 0 is the newest message,
 * and the older neighbour is at row + 1. Since a bubble depends on the rows beside it, a change in
 * the source also refreshes those.
 */
#include "chat_room_message_model.h"

#include "features/messenger/presentation/chat_room/message_bubble_logic.h"
#include "core/theme/rainbow.h"
#include "core/utils/outside_text.h"
#include "l10n/localization.h"

#include <QColor>
#include <QJsonDocument>
#include <QJsonValue>

namespace orvel {

namespace {

// QJsonDocument holds only an array or an object at the top, so the value is wrapped in a
// one-element list and taken out again after parsing: the text a travels as ["a"]. Text that does
// not parse gives a null Json.
Json toJson(const QVariant &value)
{
    const QByteArray text = QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact);
    const std::optional<Json> parsed = parseJson(text);
    return parsed && parsed->is_array() && !parsed->empty() ? (*parsed)[0] : Json();
}

// The source hands over plain values, where a missing role and an empty text look the same. Both
// become nullopt, so optional fields of the message are never set to an empty string.
std::optional<QString> textOrNone(const QVariant &value)
{
    const QString text = value.toString();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QList<int> derivedRoles()
{
    QList<int> roles;
    // Relies on the added roles being numbered without gaps from KindRole to CaptionRole. A role
    // placed outside that range would be neither refreshed here nor answered by data().
    for (int r = ChatRoomMessageModel::KindRole; r <= ChatRoomMessageModel::CaptionRole; ++r)
        roles.append(r);
    return roles;
}

} // namespace

ChatRoomMessageModel::ChatRoomMessageModel(std::function<QDate()> today, QObject *parent)
    : QIdentityProxyModel(parent), m_today(std::move(today))
{
}

void ChatRoomMessageModel::setSourceModel(QAbstractItemModel *source)
{
    // The old source may live on after the switch. Without this its signals would go on clearing
    // the cache and refreshing rows that now belong to another model.
    for (const auto &c : std::as_const(m_sourceConnections))
        disconnect(c);
    m_sourceConnections.clear();
    m_sourceRoles.clear();
    m_rowCache.clear();
    // Connected before the proxy's own forwarding, so views never read a stale row.
    if (source) {
        // Cleared both before and after rows are inserted or removed: a read between the two
        // signals could fill the cache again under the old row numbers.
        const auto forget = [this] { m_rowCache.clear(); };
        m_sourceConnections << connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, forget);
        m_sourceConnections << connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget);
        m_sourceConnections << connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this, forget);
        m_sourceConnections << connect(source, &QAbstractItemModel::modelAboutToBeReset, this, forget);
        m_sourceConnections << connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, forget);
        m_sourceConnections << connect(source, &QAbstractItemModel::dataChanged, this, forget);
        m_sourceConnections << connect(source, &QAbstractItemModel::rowsInserted, this, forget);
        m_sourceConnections << connect(source, &QAbstractItemModel::rowsRemoved, this, forget);
    }
    // Qt calls slots in the order they were connected, so the place of this call matters. The
    // clearing above runs before the base class forwards a change, and the refreshes below run
    // after it, when views already know the new rows.
    QIdentityProxyModel::setSourceModel(source);
    if (!source)
        return;
    // Turned round from number to name into name to number, so that sourceValue() can ask by name
    // without knowing the source's enum. It is read once per source.
    const QHash<int, QByteArray> names = source->roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        m_sourceRoles.insert(it.value(), it.key());
    // A row's run flags and day separator depend on both neighbours.
    m_sourceConnections << connect(source, &QAbstractItemModel::rowsInserted, this,
                                   [this](const QModelIndex &, int first, int last) {
                                       // A message inserted at row 0 asks for rows -1 to 1, which
                                       // refreshRows() cuts to 0 to 1: the new message and the
                                       // older one beside it.
                                       refreshRows(first - 1, last + 1);
                                   });
    m_sourceConnections << connect(source, &QAbstractItemModel::rowsRemoved, this,
                                   [this](const QModelIndex &, int first, int) {
                                       // After rows 3 and 4 are removed, rows 2 and 3 are the ones
                                       // that have become neighbours.
                                       refreshRows(first - 1, first);
                                   });
    // A move changes neighbours at the place left and at the place reached, so every row is
    // refreshed instead of working out both ranges.
    m_sourceConnections << connect(source, &QAbstractItemModel::rowsMoved, this,
                                   [this] { refreshAll(); });
    m_sourceConnections << connect(source, &QAbstractItemModel::modelReset, this,
                                   [this] { refreshAll(); });
    m_sourceConnections << connect(source, &QAbstractItemModel::dataChanged, this,
                                   [this](const QModelIndex &tl, const QModelIndex &br) {
                                       // The base class forwards the change for the row itself
                                       // with the source's roles. This adds the derived roles, for
                                       // that row and for both neighbours.
                                       refreshRows(tl.row() - 1, br.row() + 1);
                                   });
}

QHash<int, QByteArray> ChatRoomMessageModel::roleNames() const
{
    // Starts from the source's names, so a delegate can use both the plain and the derived roles
    // of a row.
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert({
        {KindRole, "kind"},
        {IsMeRole, "isMe"},
        {ShowSenderNameRole, "showSenderName"},
        {IsLastInGroupRole, "isLastInGroup"},
        {FirstOfDayRole, "firstOfDay"},
        {DayLabelRole, "dayLabel"},
        {UnreadAnchorRole, "isUnreadAnchor"},
        {SenderLabelRole, "senderLabel"},
        {SenderColorRole, "senderColor"},
        {DeliveryMarkRole, "deliveryMark"},
        {ReactionGroupsRole, "reactionGroups"},
        {TimeTextRole, "timeText"},
        {ContactCardRole, "contactCard"},
        {SystemTextRole, "systemText"},
        {MissedCallRole, "isMissedCall"},
        {CallInviteRole, "callInvite"},
        {QuoteRole, "quote"},
        {ForwardedFromNameRole, "forwardedFromName"},
        {SearchMatchRole, "isSearchMatch"},
        {CurrentSearchMatchRole, "isCurrentSearchMatch"},
        {SelectedRole, "isSelected"},
        {FileLabelRole, "fileLabel"},
        {CanReplyRole, "canReply"},
        {CanReactRole, "canReact"},
        {ChronIndexRole, "chronIndex"},
        {CaptionRole, "caption"},
    });
    return names;
}

QVariant ChatRoomMessageModel::data(const QModelIndex &index, int role) const
{
    // The whole range of numbers is answered here, so a source role with a number in it would be
    // hidden. Everything outside it goes to the source.
    if (role >= KindRole && role <= CaptionRole) {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        return derived(index.row(), role);
    }
    return QIdentityProxyModel::data(index, role);
}

void ChatRoomMessageModel::setContext(Context context)
{
    m_context = std::move(context);
    // The cache can stay, as it holds only values from the source. What depends on the context is
    // worked out at each read, so telling the views to read again is enough.
    refreshAll();
}

QVariant ChatRoomMessageModel::sourceValue(int row, const char *roleName) const
{
    // A name the source does not have gives an invalid value, which the callers' conversions turn
    // into an empty text, false or an empty map.
    const int role = m_sourceRoles.value(QByteArray(roleName), -1);
    if (role < 0 || !sourceModel())
        return {};
    return sourceModel()->data(sourceModel()->index(row, 0), role);
}

std::optional<MessageEntity> ChatRoomMessageModel::messageAt(int row) const
{
    // Rows outside the list give nullopt and not an error, so derived() can ask for row - 1 and
    // row + 1 at both ends without checking first.
    if (!sourceModel() || row < 0 || row >= sourceModel()->rowCount())
        return std::nullopt;
    // The key is the row number and not the message id, so an entry is right only until rows shift
    // or change. Any new way of changing the source needs to clear the cache too.
    if (const auto it = m_rowCache.constFind(row); it != m_rowCache.cend())
        return *it;
    MessageEntity m;
    m.id = sourceValue(row, "messageId").toString();
    m.senderId = sourceValue(row, "senderId").toString();
    m.senderName = textOrNone(sourceValue(row, "senderName"));
    m.content = sourceValue(row, "content").toString();
    m.sentAt = IsoDateTime::fromQDateTime(sourceValue(row, "sentAt").toDateTime());
    m.fileUrl = textOrNone(sourceValue(row, "fileUrl"));
    m.fileName = textOrNone(sourceValue(row, "fileName"));
    m.fileType = textOrNone(sourceValue(row, "fileType"));
    m.isRead = sourceValue(row, "isRead").toBool();
    m.isSystem = sourceValue(row, "isSystem").toBool();
    m.isEdited = sourceValue(row, "isEdited").toBool();
    m.transport = textOrNone(sourceValue(row, "transport"));
    const Json reactions = toJson(sourceValue(row, "reactions"));
    if (reactions.is_array()) {
        // Reactions that cannot be read leave the message without them instead of losing the whole
        // row. The reply and the forward below are treated the same way.
        try {
            m.reactions = JsonObjectList(reactions);
        } catch (const std::exception &) {
        }
    }
    const QVariantMap reply = sourceValue(row, "replyTo").toMap();
    if (!reply.isEmpty()) {
        try {
            m.replyTo = ReplyPreviewEntity::fromJson(toJson(reply));
        } catch (const std::exception &) {
        }
    }
    const QVariantMap forwarded = sourceValue(row, "forwardedFrom").toMap();
    if (!forwarded.isEmpty()) {
        try {
            m.forwardedFrom = ForwardedFromEntity::fromJson(toJson(forwarded));
        } catch (const std::exception &) {
        }
    }
    // The message is kept even if one of its parts failed to parse, so that part is not tried
    // again until the cache is next cleared.
    m_rowCache.insert(row, m);
    return m;
}

int ChatRoomMessageModel::rowForId(const QString &messageId) const
{
    // Reads only the id from the source instead of calling messageAt(), which would build and
    // cache a full message for every row passed. The search is linear and gives -1 when the id is
    // not in the list.
    for (int row = 0; row < rowCount(); ++row) {
        if (sourceValue(row, "messageId").toString() == messageId)
            return row;
    }
    return -1;
}

bool ChatRoomMessageModel::isBotChat() const
{
    return m_context.conversationType == u"AI_ANALYST" ||
           m_context.conversationType == u"AI_INFORMER";
}

void ChatRoomMessageModel::refreshRows(int first, int last)
{
    // Callers pass ranges one row too wide on purpose, and they are cut to the list here. In an
    // empty list last becomes -1, so nothing is emitted.
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    if (first > last)
        return;
    emit dataChanged(index(first, 0), index(last, 0), derivedRoles());
}

void ChatRoomMessageModel::refreshAll()
{
    refreshRows(0, rowCount() - 1);
}

QVariant ChatRoomMessageModel::derived(int row, int role) const
{
    const std::optional<MessageEntity> found = messageAt(row);
    if (!found)
        return {};
    const MessageEntity &m = *found;
    const AppLocalizations &texts = Localization::instance().current();
    const Context &c = m_context;
    const bool analyst = c.conversationType == u"AI_ANALYST";
    const bool bot = isBotChat();
    const bool mine = bubble::isMine(m, c.currentUserId);
    // Counts from the oldest message, the other way round from rows: in a list of 10, row 0 has 9
    // and row 9 has 0. The controller's search matches use the same count.
    const int chron = rowCount() - 1 - row;

    switch (role) {
    case KindRole:
        return int(bubble::contentKind(m, bot));
    case IsMeRole:
        // System messages in a bot chat are the bot's own words, so they are not shown as the
        // reader's, whoever the sender id names.
        return m.isSystem && bot ? false : mine;
    case ShowSenderNameRole:
    case IsLastInGroupRole:
    case FirstOfDayRole: {
        // Row + 1 is the older neighbour, row - 1 the newer one.
        const std::optional<MessageEntity> older = messageAt(row + 1);
        const std::optional<MessageEntity> newer = messageAt(row - 1);
        // A null pointer stands for no neighbour, at the oldest or newest end of the list. The
        // pointers lead into the two optionals above, which outlive the call.
        const RunFlags f = bubble::runFlags(m, older ? &*older : nullptr,
                                            newer ? &*newer : nullptr, analyst);
        return role == ShowSenderNameRole  ? f.showSenderName
               : role == IsLastInGroupRole ? f.isLastInGroup
                                           : f.firstOfDay;
    }
    case DayLabelRole:
        // The day that counts as today comes from the function given to the constructor, or from
        // the system date when none was given.
        return bubble::dayLabel(bubble::localDay(m.sentAt), m_today ? m_today() : QDate::currentDate(),
                                QLocale(Localization::instance().localeName()), texts);
    case UnreadAnchorRole:
        // An empty anchor id means there is no anchor, so it must not match a message whose own id
        // is empty.
        return !c.unreadAnchorId.isEmpty() && m.id == c.unreadAnchorId;
    case SenderLabelRole:
    case SenderColorRole: {
        // Stays empty for the reader's own messages, and in a group for messages that do not start
        // a sender's run. The system messages of a bot carry the bot's title.
        QString label;
        if (m.isSystem && analyst) {
            label = texts.aiAnalystTitle();
        } else if (m.isSystem && c.conversationType == u"AI_INFORMER") {
            label = texts.informerBotTitle();
        } else if (!mine) {
            if (c.conversationType == u"GROUP") {
                const std::optional<MessageEntity> older = messageAt(row + 1);
                // Only showSenderName is used from the result, so no newer neighbour is looked up.
                // The last argument can be a plain false because a group is not the analyst chat.
                const bool starts =
                    bubble::runFlags(m, older ? &*older : nullptr, nullptr, false).showSenderName;
                if (starts)
                    label = shownName(m.senderName.value_or(c.otherUserName.value_or(QString())));
            } else {
                label = shownName(c.otherUserName.value_or(QString()));
            }
        }
        // The colour is taken from the label and not from the sender's id, so both roles have to
        // go through the same steps above.
        if (role == SenderColorRole)
            return rainbowColorFor(label);
        return label;
    }
    case DeliveryMarkRole:
        // Uses the same rule as IsMeRole, so a bot's system message is not treated as one the
        // reader sent.
        return int(bubble::deliveryMark(m, mine && !(m.isSystem && bot), c.cursors,
                                        c.currentUserId));
    case ReactionGroupsRole: {
        QVariantList chips;
        for (const ReactionGroup &g : bubble::reactionGroups(m.reactions, c.currentUserId))
            chips.append(QVariantMap{{QStringLiteral("emoji"), g.emoji},
                                     {QStringLiteral("count"), int(g.userIds.size())},
                                     {QStringLiteral("own"), g.own}});
        return chips;
    }
    case TimeTextRole:
        return m.sentAt.toQDateTime().toLocalTime().toString(QStringLiteral("HH:mm"));
    case ContactCardRole: {
        // The content is decoded only once the kind is known to be a contact card. Other messages,
        // and cards that do not decode, give an empty map.
        if (bubble::contentKind(m, bot) != ContentKind::ContactCard)
            return QVariantMap();
        const std::optional<ContactCard> card = ContactCard::decode(m.content);
        if (!card)
            return QVariantMap();
        return QVariantMap{
            {QStringLiteral("name"), card->shownName(texts)},
            {QStringLiteral("userId"), card->userId.value_or(QString())},
            {QStringLiteral("avatarUrl"), bubble::messageMediaUrl(card->avatar.value_or(QString()))},
            {QStringLiteral("tappable"),
             card->isTappable() && !bubble::profileLocation(*card->userId).isEmpty()},
            {QStringLiteral("color"), rainbowColorFor(card->shownName(texts))},
        };
    }
    case SystemTextRole:
        if (!m.isSystem)
            return QString();
        return SystemMessageContent::parse(m.content, texts).text;
    case MissedCallRole:
        // The content is first parsed with the current language's texts and then compared using
        // those same texts, so both steps must be given the same ones.
        return m.isSystem &&
               bubble::isMissedCall(SystemMessageContent::parse(m.content, texts).text, texts);
    case CallInviteRole: {
        if (!m.isSystem)
            return QVariantMap();
        const SystemMessageContent s = SystemMessageContent::parse(m.content, texts);
        // Other system messages give an empty map, so a filled map is itself the sign of a call
        // invite.
        if (s.kind != SystemMessageContent::Kind::CallInvite)
            return QVariantMap();
        return QVariantMap{{QStringLiteral("callerName"), s.callerName},
                           {QStringLiteral("roomName"), s.roomName}};
    }
    case QuoteRole:
        if (!m.replyTo)
            return QVariantMap();
        return QVariantMap{{QStringLiteral("id"), m.replyTo->id},
                           {QStringLiteral("senderName"), shownName(m.replyTo->senderName.value_or(QString()))},
                           {QStringLiteral("preview"), bubble::quotePreview(*m.replyTo, texts)},
                           {QStringLiteral("deleted"), m.replyTo->isDeleted}};
    case ForwardedFromNameRole:
        return m.forwardedFrom ? shownName(m.forwardedFrom->name.value_or(QString())) : QString();
    case SearchMatchRole:
        // Every text contains the empty string, so without the first test all messages would light
        // up when no search is running. Both sides are lowered to ignore case, and system messages
        // never match.
        return !c.searchQuery.isEmpty() && !m.isSystem &&
               m.content.toLower().contains(c.searchQuery.toLower());
    case CurrentSearchMatchRole:
        // A negative number means no current match. In a list of 10, a current match of 9 marks
        // row 0, the newest message.
        return c.currentMatchChron >= 0 && c.currentMatchChron == chron;
    case SelectedRole:
        return c.selected.contains(m.id);
    case FileLabelRole:
        // A file without a name, or with an empty one, is labelled with the message's content.
        return m.fileName && !m.fileName->isEmpty() ? *m.fileName : m.content;
    case CanReplyRole:
        // Messages with an id that starts with kTempPrefix offer neither a reply nor a reaction,
        // and system messages do not either.
        return !m.isSystem && !m.id.startsWith(bubble::kTempPrefix);
    case CanReactRole:
        return !m.isSystem && !m.id.startsWith(bubble::kTempPrefix);
    case ChronIndexRole:
        return chron;
    case CaptionRole:
        // The kind is worked out with the same bot flag as in KindRole, so the caption fits the
        // kind of bubble shown.
        return bubble::captionOf(m, bubble::contentKind(m, bot));
    default:
        return {};
    }
}

} // namespace orvel
