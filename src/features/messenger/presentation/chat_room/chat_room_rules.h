#pragma once

#include "features/messenger/domain/conversation_entity.h"
#include "features/messenger/domain/message_entity.h"
#include "features/messenger/domain/sync_records.h"

#include <QColor>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

// The room's rules behind its header, selection, forwarding, calls, pins and message actions:
// plain values, no views and no requests.
namespace orvel {

// The in-chat search over the messages the room shows (chronological indexes, oldest first).
struct ChatSearch
{
    QString query;     // as typed
    QList<int> matches; // ascending
    int current = -1;   // position in matches; -1 none

    // Recomputes from the text; answers whether there is a match to show.
    bool perform(const QList<MessageEntity> &messages, const QString &text);
    bool older();
    bool newer();
    void reset() { *this = ChatSearch{}; }
    // "k/n", the newest match counting as 1; empty without matches.
    QString counter() const;
    std::optional<int> currentChron() const;
};

// The selected messages: an insertion-ordered set of ids, at most kLimit.
class MessageSelection
{
public:
    static constexpr int kLimit = 50;
    enum class Toggle { Added, Removed, Full };

    Toggle toggle(const QString &id);
    void clear();
    bool isEmpty() const { return m_order.isEmpty(); }
    int size() const { return int(m_order.size()); }
    bool contains(const QString &id) const { return m_ids.contains(id); }
    const QSet<QString> &ids() const { return m_ids; }
    const QStringList &insertionOrder() const { return m_order; }
    // The loaded selected messages, oldest first whatever the order of selection.
    QList<MessageEntity> inOrder(const QList<MessageEntity> &messages) const;
    // The non-blank texts of `ordered`, joined by line breaks; empty when none has text.
    static QString copyText(const QList<MessageEntity> &ordered);

private:
    QStringList m_order;
    QSet<QString> m_ids;
};

// The conversation menu's entries, as the values handed back when one is chosen.
QStringList conversationMenuValues(const std::optional<ConversationEntity> &c);

// Whether the user may pin and unpin messages in the conversation.
bool canPinIn(const std::optional<ConversationEntity> &c);

// The forward picker's rows for a search text (label key contains it, case-insensitive).
struct ForwardRow
{
    QString conversationId;
    QString title;
    QString letter;
    QColor ring;
    QUrl avatar;
};
QList<ForwardRow> forwardRows(const QList<ConversationEntity> &recipients, const QString &query,
                              const QString &untitled);

// Over which way the room's messages travel now.
enum class TransportBadgeState { Server, Mesh, MeshGroup, Queued };
struct TransportBadge
{
    TransportBadgeState state = TransportBadgeState::Server;
    std::optional<int> visibleCount;
    std::optional<int> totalCount;
    bool operator==(const TransportBadge &) const = default;
};
TransportBadge selectBadgeState(const std::optional<ConversationEntity> &c,
                                const std::optional<QString> &currentUserId, bool socketConnected,
                                const std::function<bool(const QString &userId)> &meshVisible);

// Whether the header has a call button for the conversation (also when it is unknown).
bool showsCallButton(const std::optional<ConversationEntity> &c);

// Who a call from the room rings, as the call screen shows it.
struct Callee
{
    std::optional<QString> name;
    std::optional<QString> avatar;
    std::optional<QString> id;
};
// `signedInUserId` is read only for a direct chat without its other user's id.
Callee calleeFor(const std::optional<ConversationEntity> &c,
                 const std::optional<QString> &signedInUserId);
bool calleeNeedsUserId(const std::optional<ConversationEntity> &c);

// Which entries a message's actions sheet has.
struct MessageActionSet
{
    bool reactions = false;
    bool reply = false;
    bool select = false;
    bool pin = false;
    bool pinned = false; // the pin entry reads "Unpin"
    bool info = false;
    bool edit = false;
    bool copy = false;
    bool save = false;
    bool forward = false;
    bool remove = true;
    bool deleteForEveryone = false;
    bool operator==(const MessageActionSet &) const = default;
};
MessageActionSet messageActionsFor(const MessageEntity &m, bool isMe, bool canPin);

// The quick reactions of the actions sheet, in order.
const QStringList &quickReactions();

// The name offered when saving a message's file; `nowMs` makes the generated one.
QString suggestedSaveName(const MessageEntity &m, qint64 nowMs);

// What the message information sheet lists.
struct MessageInfoRow
{
    QString name;
    QString letter;
    QString detail; // read time "HH:mm" or the emoji
};
struct MessageInfo
{
    QList<MessageInfoRow> readers; // latest first
    QList<MessageInfoRow> reactions; // stored order
};
MessageInfo messageInfoFor(const MessageEntity &m, const QList<ParticipantCursor> &cursors,
                           const std::optional<QString> &currentUserId,
                           const QList<MessageEntity> &allMessages);

// Pins: whether the banner's pins count as dismissed, and the time a dismissal sends.
bool pinsDismissed(const std::optional<ConversationEntity> &c, const QList<MessageEntity> &pins);
std::optional<IsoDateTime> dismissUpTo(const QList<MessageEntity> &pins);

// Locations built from ids: one path segment each.
QString conversationLocation(const QString &conversationId);
QString channelSettingsLocation(const QString &conversationId);

} // namespace orvel
