/*
 * Defines the closed set of requests and notices the messenger state holder works on, one plain
 * struct for each, joined in the MessengerEvent variant. The first group comes from screens and
 * other state holders, the second is made by the holder from pushes, mesh messages and its
 * schedule. Handlers such as onSendMessage and onMessageReceived take the matching struct and turn
 * it into a new published state. A new event needs a struct, an entry in the variant and a higher
 * count in the assertion at the end. Some structs define equality, and two of those compare only
 * part of their fields.
 */
#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"
#include "features/messenger/domain/message_entity.h"
#include "features/messenger/domain/message_file.h"
#include "features/messenger/domain/messenger_repository.h"
#include "features/messenger/domain/sync_records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace orvel {

// What screens, other state holders and the holder itself ask of the messenger state holder.
// Plain values; none prints itself (ConnectMessenger carries the access token).

// Sent by screens and other state holders.
struct ConnectMessenger
{
    QString token;
    std::optional<QString> userId{};
};
struct DisconnectMessenger
{
};
// The holder adds this itself too: onMessageReceived does so after each message it does not skip,
// so the conversation list follows new messages.
struct LoadConversations
{
};
struct OpenConversation
{
    QString conversationId;
    std::optional<QString> topicId{};
};
struct SendMessage
{
    QString conversationId;
    QString content;
    // Brings in the file fields, among them the fileUrl and fileName compared below;
    // copyMessageFile carries them to the entry, the outbox record and the outgoing message.
    ORVEL_MESSAGE_FILE_MEMBERS
    std::optional<QString> topicId{};
    // onSendMessage also looks this id up among the loaded messages to show the quote at once.
    std::optional<QString> replyToId{};
    // onSendMessage turns an unset waveform into an empty list, while an unset duration is passed
    // on as unset.
    std::optional<QList<double>> waveform{};
    std::optional<qint64> durationMs{};
    bool silent = false;

    // Leaves out topicId, waveform, durationMs and silent, so "ok" sent silently equals "ok" sent
    // with sound to the same conversation. Equality therefore does not mean the same send:
    // onSendMessage asks for a new temporary id for each event.
    bool operator==(const SendMessage &o) const
    {
        return conversationId == o.conversationId && content == o.content &&
               fileUrl == o.fileUrl && fileName == o.fileName && replyToId == o.replyToId;
    }
};
struct LoadMoreMessages
{
    QString conversationId;
};
struct SearchUsers
{
    QString query;
};
struct StartConversationWith
{
    QString userId;
};
struct ClearNewConversation
{
};
struct DismissCallInvite
{
};
struct MarkConversationRead
{
    QString conversationId;
};
struct CreateGroup
{
    QString name;
    QStringList participantIds;
};
struct LoadGroupMembers
{
    QString conversationId;
};
struct AddGroupMembers
{
    QString conversationId;
    QStringList userIds;
};
struct RemoveGroupMember
{
    QString conversationId;
    QString userId;
};
struct ChangeGroupRole
{
    QString conversationId;
    QString userId;
    QString role;
};
struct UpdateGroupInfo
{
    QString conversationId;
    // An unset field differs from an empty text, so a change of name need not carry the other two.
    std::optional<QString> name{};
    std::optional<QString> avatarUrl{};
    std::optional<QString> description{};
};
struct LeaveGroup
{
    QString conversationId;
};
struct DeleteGroup
{
    QString conversationId;
};
struct UpdateGroupSettings
{
    QString conversationId;
    // Three states: unset, false and true. Testing the optional itself asks only whether a value
    // is present; a present false still counts as one, so read the value separately.
    std::optional<bool> slowMode{};
    std::optional<bool> topicsEnabled{};
    std::optional<qint64> autoDeleteDays{};
};
struct MuteConversation
{
    QString conversationId;
    std::optional<qint64> duration{}; // minutes; none: until unmuted
};
struct UnmuteConversation
{
    QString conversationId;
};
struct SaveDraft
{
    QString conversationId;
    QString text;
};
struct SetConversationArchived
{
    QString conversationId;
    // One event serves both directions and the flag tells which, unlike muting, which has an event
    // for each.
    bool archived = false;
};
struct SetConversationPinned
{
    QString conversationId;
    bool pinned = false;
};
struct ForwardMessages
{
    QStringList messageIds;
    QString targetConversationId;
};
struct EditMessage
{
    QString conversationId;
    QString messageId;
    QString content;
};
struct DeleteMessage
{
    QString conversationId;
    QString messageId;
    // Off unless set, so removing the message for others has to be asked for explicitly.
    bool forEveryone = false;
};
struct SendTyping
{
    QString conversationId;
    bool isTyping = false;
};
struct ReactToMessage
{
    QString conversationId;
    QString messageId;
    QString emoji;
};
struct PinMessage
{
    QString conversationId;
    QString messageId;
};
struct UnpinMessage
{
    QString conversationId;
    QString messageId;
};
struct UnpinAllMessages
{
    QString conversationId;
};
struct DismissPins
{
    QString conversationId;
    std::optional<IsoDateTime> upTo{};
};
struct SendContactRequest
{
    QString receiverId;
};
struct LoadContactRequests
{
};
struct LoadSentContactRequests
{
};
struct AcceptContactRequest
{
    QString requestId;
    // The sender, when the screen knows it; else it is read from the loaded requests.
    QString userId{};
};
struct RejectContactRequest
{
    QString requestId;
};
struct LoadBadgeCounts
{
};
struct ClearSocketError
{
};

// Made by the holder from pushes, mesh messages and its own schedule.
struct MessageReceived
{
    // The same message may come more than once: onMessageReceived skips an id already in the list,
    // and a service echo of an entry that the mesh delivered.
    MessageEntity message;
};
struct MessageUpdated
{
    // No conversation id comes with it, so the message has to be found by this id alone.
    QString messageId;
    // Unset is distinct from false here and in the fields below: an update about reading need not
    // say anything about delivery or text.
    std::optional<bool> isDelivered{};
    std::optional<bool> isRead{};
    std::optional<QString> content{};
    std::optional<bool> isEdited{};
    bool operator==(const MessageUpdated &) const = default;
};
struct MessagesRead
{
    QString conversationId;
    QStringList messageIds; // never empty
};
struct TypingReceived
{
    QString conversationId;
    QString userId;
    std::optional<QString> userName{};
    bool isTyping = false;
    std::optional<QString> typingText{};
    std::optional<QString> topicId{};
    // Ignores userName, typingText and topicId: two notices from one user that differ only in
    // typingText, "a" and then "ab", are equal. Code that drops equal events would lose the newer
    // text.
    bool operator==(const TypingReceived &o) const
    {
        return conversationId == o.conversationId && userId == o.userId &&
               isTyping == o.isTyping;
    }
};
struct MessageDeleted
{
    QString messageId;
    QString conversationId;
};
struct ReactionUpdated
{
    QString messageId;
    QString conversationId;
    QList<Json> reactions;
};
struct PinEventReceived
{
    // Tells apart the pin events that share this type; the payload stays raw JSON for the handler
    // to read.
    QString eventName;
    Json payload;
};
struct ConversationStateReceived
{
    Json payload;
};
struct GroupEventReceived
{
    QString eventName;
    Json payload;
};
struct ContactRequestReceived
{
    Json payload;
};
struct ContactRequestAccepted
{
    Json payload;
};
struct CallInviteReceived
{
    // Raw, and published whole as the pending invite. Missing names are read as empty; without a
    // conversationId the invite and its desktop notice still appear, but no card is added to a
    // chat.
    Json payload;
};
struct GroupCallStarted
{
    QString conversationId;
    QString roomName;
};
struct GroupCallEnded
{
    QString conversationId;
};
struct AnalystChunkReceived
{
    QString conversationId;
    QString text;
};
struct AnalystSeamReceived
{
    AnalystSeam seam;
};
struct SocketErrorReceived
{
    QString message;
};
struct MeshMessageReceived
{
    QString conversationId;
    QString senderUserId;
    QString content;
    // Part of the identity: the mesh message has no id of its own, so onMeshMessageReceived builds
    // one from the sender and this time. A repeat with the same two values in a conversation is
    // dropped, whatever its text.
    IsoDateTime sentAt;
    bool operator==(const MeshMessageReceived &) const = default;
};
// A text of ours that went out over the mesh, as the repository reported it.
struct MeshMessageSent : MeshOutboundMessage
{
    // The struct adds no fields, so this compares the inherited ones and relies on
    // MeshOutboundMessage being comparable. The separate type gives the variant an alternative of
    // its own.
    bool operator==(const MeshMessageSent &) const = default;
};
struct SyncMessagesRequested
{
};

// Registered, sent by nobody.
struct UpdateBadgeCounts
{
    qint64 missedCallsCount = 0;
    qint64 pendingCalendarInvites = 0;
};
struct AnalystPendingTextCleared
{
};

using MessengerEvent = std::variant<
    ConnectMessenger, DisconnectMessenger, LoadConversations, OpenConversation, SendMessage,
    LoadMoreMessages, SearchUsers, StartConversationWith, ClearNewConversation,
    DismissCallInvite, MarkConversationRead, CreateGroup, LoadGroupMembers, AddGroupMembers,
    RemoveGroupMember, ChangeGroupRole, UpdateGroupInfo, LeaveGroup, DeleteGroup,
    UpdateGroupSettings, MuteConversation, UnmuteConversation, SaveDraft,
    SetConversationArchived, SetConversationPinned, ForwardMessages, EditMessage, DeleteMessage,
    SendTyping, ReactToMessage, PinMessage, UnpinMessage, UnpinAllMessages, DismissPins,
    SendContactRequest, LoadContactRequests, LoadSentContactRequests, AcceptContactRequest,
    RejectContactRequest, LoadBadgeCounts, ClearSocketError, MessageReceived, MessageUpdated,
    MessagesRead, TypingReceived, MessageDeleted, ReactionUpdated, PinEventReceived,
    ConversationStateReceived, GroupEventReceived, ContactRequestReceived,
    ContactRequestAccepted, CallInviteReceived, GroupCallStarted, GroupCallEnded,
    AnalystChunkReceived, AnalystSeamReceived, SocketErrorReceived, MeshMessageReceived,
    MeshMessageSent, SyncMessagesRequested, UpdateBadgeCounts, AnalystPendingTextCleared>;

// Catches an entry added to or lost from the list without the count being changed. A struct
// declared above but never listed does not trip it.
static_assert(std::variant_size_v<MessengerEvent> == 63);

} // namespace orvel
