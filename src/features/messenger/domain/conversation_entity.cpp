/*
 * Ties the two conversation structs to JSON through one field table each. The macros at the end
 * generate the member functions and qHash from these tables, so reading, writing, printing and
 * hashing follow the same fields in the same order.
 */
#include "conversation_entity.h"

#include "json_rules.h"
#include "json_stream.h"

namespace orvel {

namespace {

#define REQ(name) ORVEL_REQUIRED(PinnedPreviewEntity, name)
#define OPT(name) ORVEL_FIELD(PinnedPreviewEntity, name)
constexpr auto kPinnedPreviewFields =
    std::make_tuple(REQ(id), OPT(content), OPT(senderName), OPT(sentAt), OPT(pinnedAt));
#undef REQ
#undef OPT

// The helper macros fix the struct name, so they are undefined and defined again for each table.
#define REQ(name) ORVEL_REQUIRED(ConversationEntity, name)
#define OPT(name) ORVEL_FIELD(ConversationEntity, name)
constexpr auto kConversationFields = std::make_tuple(
    REQ(id), REQ(participantIds), OPT(type), OPT(name), OPT(avatarUrl), OPT(description),
    OPT(participantCount), OPT(myRole), OPT(subscribersCount), OPT(isSubscribed),
    OPT(lastMessageContent), OPT(lastMessageAt), OPT(lastMessageSenderId),
    OPT(lastMessageSenderName), OPT(lastMessageIsSystem), OPT(otherUserName), OPT(otherUserId),
    OPT(otherUserAvatar), OPT(otherUserStatus), OPT(otherUserLastSeen), OPT(unreadCount),
    OPT(mentionCount), OPT(isMuted), OPT(mutedUntil), OPT(activeCallRoomName), OPT(slowMode),
    OPT(topicsEnabled), OPT(autoDeleteDays), OPT(pinnedCount), OPT(topPinned), OPT(pinsDismissedAt),
    OPT(draft), OPT(draftAt), OPT(archivedAt), OPT(chatPinnedAt));
#undef REQ
#undef OPT

// Counts table entries, not struct members: a member added only to the struct still compiles but
// is neither read, written nor hashed, although operator== compares it.
static_assert(std::tuple_size_v<decltype(kConversationFields)> == 35);

} // namespace

ORVEL_JSON_RECORD(PinnedPreviewEntity, kPinnedPreviewFields)
ORVEL_JSON_STREAM_RECORD(PinnedPreviewEntity, kPinnedPreviewFields)
ORVEL_JSON_RECORD(ConversationEntity, kConversationFields)
ORVEL_JSON_STREAM_RECORD(ConversationEntity, kConversationFields)

} // namespace orvel
