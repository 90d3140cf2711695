/*
 * Works out what the room offers and shows from plain entities: search matches, selection, menu
 * entries, pins, forward rows, the transport badge, the callee, message actions and message
 * information. The free functions keep no state between calls; ChatSearch and MessageSelection
 * hold what the user has found or picked. Message lists are expected oldest first, because match
 * positions, selection order and the names of senders follow list order. Absent conversations are
 * accepted, and every rule picks its own answer for them. A location comes back empty when the id
 * cannot form a path, which callers take as a refusal to navigate.
 */
#include "chat_room_rules.h"

#include "core/theme/rainbow.h"
#include "core/utils/file_names.h"
#include "core/utils/outside_text.h"
#include "core/utils/url_path.h"
#include "features/messenger/presentation/chat_room/message_bubble_logic.h"

#include <algorithm>

namespace orvel {

namespace {

// Absent and empty count alike, so a caller may dereference the value once this has answered true.
bool filledText(const std::optional<QString> &v)
{
    return v && !v->isEmpty();
}

// The prefix of the id marks a message still waiting for the service; messageActionsFor then holds
// back whatever would have to name it there.
bool isTemp(const MessageEntity &m)
{
    return m.id.startsWith(bubble::kTempPrefix);
}

QString firstLetter(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

} // namespace

// ---- Search ----------------------------------------------------------------------------------

bool ChatSearch::perform(const QList<MessageEntity> &messages, const QString &text)
{
    // Matching uses the trimmed, lower-cased text, so blank input drops the previous search
    // instead of matching every message.
    const QString q = text.trimmed().toLower();
    if (q.isEmpty()) {
        reset();
        return false;
    }
    QList<int> found;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const MessageEntity &m = messages.at(i);
        if (!m.isSystem && m.content.toLower().contains(q))
            found.append(int(i));
    }
    // The text is kept as typed; the normalised form served the comparison alone.
    query = text;
    matches = found;
    // Starts at the newest match. Three matches give 2, the last position; none gives -1, the
    // value that stands for no current match.
    current = int(found.size()) - 1;
    return !found.isEmpty();
}

// Matches ascend in time, so a step back lowers the position. It stops at the oldest without
// wrapping, and false tells the caller that nothing moved.
bool ChatSearch::older()
{
    if (matches.isEmpty() || current <= 0)
        return false;
    --current;
    return true;
}

bool ChatSearch::newer()
{
    if (matches.isEmpty() || current >= matches.size() - 1)
        return false;
    ++current;
    return true;
}

QString ChatSearch::counter() const
{
    if (matches.isEmpty())
        return {};
    const int n = int(matches.size());
    // Counts from the newest end: with three matches, position 2 reads "1/3" and position 0 reads
    // "3/3".
    return QString::number(n - current) + u'/' + QString::number(n);
}

std::optional<int> ChatSearch::currentChron() const
{
    // Also covers the -1 of a search without matches.
    if (current < 0 || current >= matches.size())
        return std::nullopt;
    return matches.at(current);
}

// ---- Selection -------------------------------------------------------------------------------

MessageSelection::Toggle MessageSelection::toggle(const QString &id)
{
    // Removal is tried before the limit is looked at, so a full selection can still be reduced.
    // The set answers lookups and the list keeps the order; both must change together.
    if (m_ids.contains(id)) {
        m_ids.remove(id);
        m_order.removeOne(id);
        return Toggle::Removed;
    }
    if (m_order.size() >= kLimit)
        return Toggle::Full;
    m_ids.insert(id);
    m_order.append(id);
    return Toggle::Added;
}

void MessageSelection::clear()
{
    m_ids.clear();
    m_order.clear();
}

// Walks the given messages and not the selection, so the result takes their order. A selected id
// missing from the list is left out, and the result can be shorter than size().
QList<MessageEntity> MessageSelection::inOrder(const QList<MessageEntity> &messages) const
{
    QList<MessageEntity> out;
    for (const MessageEntity &m : messages) {
        if (m_ids.contains(m.id))
            out.append(m);
    }
    return out;
}

QString MessageSelection::copyText(const QList<MessageEntity> &ordered)
{
    QStringList parts;
    for (const MessageEntity &m : ordered) {
        // Trimming decides only whether there is text; the message goes in with its own spacing.
        if (!m.content.trimmed().isEmpty())
            parts.append(m.content);
    }
    return parts.join(u'\n');
}

// ---- Menu, pins ------------------------------------------------------------------------------

QStringList conversationMenuValues(const std::optional<ConversationEntity> &c)
{
    // Muting is offered even for an unknown conversation; the channel entries depend on the role.
    // An ADMIN gets mute and channel_settings, an OWNER also channel_delete, a SUBSCRIBER mute and
    // channel_unsubscribe.
    QStringList values{QStringLiteral("mute")};
    if (!c || c->type != u"CHANNEL")
        return values;
    const QString role = c->myRole.value_or(QString());
    if (role == u"OWNER" || role == u"ADMIN")
        values << QStringLiteral("channel_settings");
    if (role == u"SUBSCRIBER")
        values << QStringLiteral("channel_unsubscribe");
    if (role == u"OWNER")
        values << QStringLiteral("channel_delete");
    return values;
}

bool canPinIn(const std::optional<ConversationEntity> &c)
{
    if (!c)
        return false;
    // Channels and groups leave pinning to their OWNER and ADMIN; in other known conversations the
    // user may pin.
    if (c->type == u"CHANNEL" || c->type == u"GROUP")
        return c->myRole == u"OWNER" || c->myRole == u"ADMIN";
    return true;
}

bool pinsDismissed(const std::optional<ConversationEntity> &c, const QList<MessageEntity> &pins)
{
    if (!c || !c->pinsDismissedAt || pins.isEmpty())
        return false;
    const std::optional<IsoDateTime> &newest = pins.first().pinnedAt;
    // The first pin is taken as the newest. A dismissal at its very time still hides the banner:
    // dismissed at 12:00, a pin of 12:00 stays hidden and one of 12:01 brings the banner back. A
    // first pin without a time counts as dismissed.
    return !newest || !c->pinsDismissedAt->isBefore(*newest);
}

std::optional<IsoDateTime> dismissUpTo(const QList<MessageEntity> &pins)
{
    // Takes the first pin that has a time, which keeps the value in step with the comparison in
    // pinsDismissed.
    for (const MessageEntity &p : pins) {
        if (p.pinnedAt)
            return p.pinnedAt;
    }
    return std::nullopt;
}

// ---- Forward picker --------------------------------------------------------------------------

QList<ForwardRow> forwardRows(const QList<ConversationEntity> &recipients, const QString &query,
                              const QString &untitled)
{
    // An empty query is contained in every label, so it lists all recipients.
    const QString q = query.toLower();
    QList<ForwardRow> rows;
    for (const ConversationEntity &c : recipients) {
        const QString label = c.name ? *c.name : c.otherUserName.value_or(QString());
        if (!label.toLower().contains(q))
            continue;
        ForwardRow row;
        row.conversationId = c.id;
        row.title = filledText(c.name)            ? shownName(*c.name)
                    : filledText(c.otherUserName) ? shownName(*c.otherUserName)
                                                  : untitled;
        // A row showing the placeholder title gets "?" and takes its ring from the id, since the
        // shared title would give such rows one colour.
        const bool named = filledText(c.name) || filledText(c.otherUserName);
        row.letter = named ? firstLetter(row.title) : QStringLiteral("?");
        row.ring = rainbowColorFor(named ? row.title : c.id);
        row.avatar = bubble::loadableImageUrl(
            (c.type == u"DIRECT" ? c.otherUserAvatar : c.avatarUrl).value_or(QString()));
        rows.append(row);
    }
    return rows;
}

QString conversationLocation(const QString &conversationId)
{
    // An id unfit to be a path segment yields no location at all.
    if (!isSafePathSegment(conversationId))
        return {};
    return QStringLiteral("/dashboard/messenger/") + pathSegment(conversationId);
}

QString channelSettingsLocation(const QString &conversationId)
{
    const QString base = conversationLocation(conversationId);
    // The empty answer is passed on, otherwise the suffix alone would look like a location.
    return base.isEmpty() ? base : base + QStringLiteral("/channel-settings");
}

// ---- Calls -----------------------------------------------------------------------------------

TransportBadge selectBadgeState(const std::optional<ConversationEntity> &c,
                                const std::optional<QString> &currentUserId, bool socketConnected,
                                const std::function<bool(const QString &)> &meshVisible)
{
    // The lookup may be an empty function; nobody is then visible.
    const auto visible = [&](const QString &id) { return meshVisible && meshVisible(id); };
    if (!c || c->type != u"GROUP") {
        const std::optional<QString> contact =
            c && c->type == u"DIRECT" ? c->otherUserId : std::nullopt;
        if (socketConnected)
            return {};
        if (contact && visible(*contact))
            return {TransportBadgeState::Mesh, std::nullopt, std::nullopt};
        return {TransportBadgeState::Queued, std::nullopt, std::nullopt};
    }
    int total = 0;
    int seen = 0;
    for (const QString &id : c->participantIds) {
        // The user is left out of both counts: of four participants including the user, two
        // visible ones give 2 of 3.
        if (currentUserId && id == *currentUserId)
            continue;
        ++total;
        if (visible(id))
            ++seen;
    }
    if (socketConnected)
        return {};
    if (seen == 0)
        return {TransportBadgeState::Queued, std::nullopt, std::nullopt};
    return {TransportBadgeState::MeshGroup, seen, total};
}

bool showsCallButton(const std::optional<ConversationEntity> &c)
{
    return !c || (c->type != u"AI_ANALYST" && c->type != u"AI_INFORMER" && c->type != u"CHANNEL");
}

bool calleeNeedsUserId(const std::optional<ConversationEntity> &c)
{
    // With exactly two participants, the one who is not the signed-in user must be the other side;
    // with more, the choice would be arbitrary.
    return c && c->type == u"DIRECT" && !c->otherUserId && c->participantIds.size() == 2;
}

Callee calleeFor(const std::optional<ConversationEntity> &c,
                 const std::optional<QString> &signedInUserId)
{
    Callee callee;
    if (!c)
        return callee;
    const bool group = c->type == u"GROUP";
    callee.name = group ? c->name : c->otherUserName;
    callee.avatar = group ? c->avatarUrl : c->otherUserAvatar;
    // Outside direct chats no single person is rung, so the id stays absent.
    if (c->type != u"DIRECT")
        return callee;
    callee.id = c->otherUserId;
    if (!callee.id && calleeNeedsUserId(c) && signedInUserId) {
        for (const QString &id : c->participantIds) {
            if (id != *signedInUserId) {
                callee.id = id;
                break;
            }
        }
    }
    // An empty id becomes an absent one, so a caller need only test for presence.
    if (callee.id && callee.id->isEmpty())
        callee.id.reset();
    return callee;
}

// ---- Message actions -------------------------------------------------------------------------

const QStringList &quickReactions()
{
    static const QStringList list{QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"),
                                  QStringLiteral("😮"), QStringLiteral("😢"), QStringLiteral("🙏")};
    return list;
}

MessageActionSet messageActionsFor(const MessageEntity &m, bool isMe, bool canPin)
{
    MessageActionSet a;
    const bool file = filledText(m.fileUrl);
    const bool text = !m.content.isEmpty();
    a.copy = !file && text;
    a.save = file;
    a.deleteForEveryone = isMe;
    // The service never gave a pending message's id: nothing may name it yet.
    if (isTemp(m)) {
        // Copy, save and delete for everyone were settled above and stay as they are; of the
        // remaining entries a pending message gets selection alone, and not if it is a system
        // message.
        a.select = !m.isSystem;
        return a;
    }
    a.forward = true;
    // Forwarding is the last entry a system message can gain; what follows is for ordinary
    // messages.
    if (m.isSystem)
        return a;
    a.reactions = true;
    a.reply = true;
    a.select = true;
    a.pin = canPin;
    a.pinned = m.pinnedAt.has_value();
    a.info = isMe;
    // Editing changes text, so it needs the user's own message with text and no file.
    a.edit = isMe && !file && text;
    return a;
}

QString suggestedSaveName(const MessageEntity &m, qint64 nowMs)
{
    const QString type = bubble::effectiveFileType(m);
    // An image at nowMs 5 becomes "orvel_5.jpg"; kinds other than image and video get no
    // extension.
    const QString generated = QStringLiteral("orvel_") + QString::number(nowMs)
                              + (type == u"image"   ? QStringLiteral(".jpg")
                                 : type == u"video" ? QStringLiteral(".mp4")
                                                    : QString());
    // The sender's name in the user's own script; a name with nothing writable left (dots
    // only, say, which would address the folder itself) is replaced by the generated one.
    return fileSystemName(m.fileName.value_or(QString()), generated);
}

// ---- Message information ---------------------------------------------------------------------

MessageInfo messageInfoFor(const MessageEntity &m, const QList<ParticipantCursor> &cursors,
                           const std::optional<QString> &currentUserId,
                           const QList<MessageEntity> &allMessages)
{
    // Later messages overwrite earlier ones, so a sender who changed names appears under the
    // latest one. Someone without a named message is shown by id.
    QHash<QString, QString> names;
    for (const MessageEntity &x : allMessages) {
        if (filledText(x.senderName))
            names.insert(x.senderId, shownName(*x.senderName));
    }
    const auto nameOf = [&](const QString &id) { return names.value(id, id); };

    MessageInfo info;
    QList<ParticipantCursor> readers;
    for (const ParticipantCursor &c : cursors) {
        if (currentUserId && c.userId == *currentUserId)
            continue;
        // A cursor at the very moment of sending counts as read.
        if (c.lastReadAt && !c.lastReadAt->isBefore(m.sentAt))
            readers.append(c);
    }
    // Swapping the operands puts the latest reader first, and equal times keep the order of the
    // cursors. The filter above guarantees that the dereferenced times exist.
    std::stable_sort(readers.begin(), readers.end(), [](const auto &a, const auto &b) {
        return b.lastReadAt->isBefore(*a.lastReadAt);
    });
    for (const ParticipantCursor &c : readers) {
        const QString name = nameOf(c.userId);
        info.readers.append({name, firstLetter(name),
                             c.lastReadAt->toQDateTime().toLocalTime().toString(QStringLiteral("HH:mm"))});
    }
    for (const Json &r : m.reactions) {
        // A reaction without a user is still listed, with an empty name and the letter "?".
        const std::optional<QString> user = stringAt(r, "userId");
        const QString name = user ? nameOf(*user) : QString();
        info.reactions.append({name, firstLetter(name), stringAt(r, "emoji").value_or(QString())});
    }
    return info;
}

} // namespace orvel
