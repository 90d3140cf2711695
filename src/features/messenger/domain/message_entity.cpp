/*
 * Binds the JSON keys of three message records to their members through one constexpr field table
 * per record. Each table feeds both the Json tree macro and the text stream macro, so the two
 * readers work from the same field list. Two small helpers pick texts out of the raw reaction
 * objects.
 */
#include "message_entity.h"

#include "json_rules.h"
#include "json_stream.h"

namespace orvel {

namespace {

#define REQ(name) ORVEL_REQUIRED(ReplyPreviewEntity, name)
#define OPT(name) ORVEL_FIELD(ReplyPreviewEntity, name)
// Only id is required here; content is optional, unlike in MessageEntity.
constexpr auto kReplyPreviewFields =
    std::make_tuple(REQ(id), OPT(senderId), OPT(senderName), OPT(content), OPT(fileType),
                    OPT(fileName), OPT(isDeleted));
#undef REQ
#undef OPT

#define OPT(name) ORVEL_FIELD(ForwardedFromEntity, name)
constexpr auto kForwardedFromFields = std::make_tuple(OPT(userId), OPT(name), OPT(messageId));
#undef OPT

#define REQ(name) ORVEL_REQUIRED(MessageEntity, name)
#define OPT(name) ORVEL_FIELD(MessageEntity, name)
constexpr auto kMessageFields = std::make_tuple(
    REQ(id), REQ(conversationId), REQ(senderId), OPT(senderName), REQ(content), REQ(sentAt),
    OPT(fileUrl), OPT(fileName), OPT(fileSize), OPT(fileType), OPT(s3Key), OPT(thumbnailSmallUrl),
    OPT(thumbnailMediumUrl), OPT(thumbnailLargeUrl), OPT(fileRecordId), OPT(isDelivered),
    OPT(isRead), OPT(isSystem), OPT(isEdited), OPT(reactions), OPT(threadParentId),
    OPT(threadReplyCount), OPT(threadLastReplierAvatars), OPT(topicId), OPT(metadata),
    OPT(transport), OPT(pinnedAt), OPT(pinnedById), OPT(replyToId), OPT(replyTo),
    OPT(forwardedFrom), OPT(mentionedUserIds), OPT(viewCount));
#undef REQ
#undef OPT

// Counts the table's entries, not the struct's members: 24 listed for the message itself plus the
// 9 of ORVEL_MESSAGE_FILE_FIELDS. A field added to that list must also be added above by hand, and
// this number raised.
static_assert(std::tuple_size_v<decltype(kMessageFields)> == 33);

} // namespace

ORVEL_JSON_RECORD(ReplyPreviewEntity, kReplyPreviewFields)
ORVEL_JSON_STREAM_RECORD(ReplyPreviewEntity, kReplyPreviewFields)
ORVEL_JSON_RECORD(ForwardedFromEntity, kForwardedFromFields)
ORVEL_JSON_STREAM_RECORD(ForwardedFromEntity, kForwardedFromFields)
ORVEL_JSON_RECORD(MessageEntity, kMessageFields)
ORVEL_JSON_STREAM_RECORD_INTO(MessageEntity, kMessageFields)

QString reactionEmoji(const Json &reaction)
{
    // A missing emoji and an empty one look alike to the caller.
    return stringAt(reaction, "emoji").value_or(QString());
}

QString reactionUserId(const Json &reaction)
{
    return stringAt(reaction, "userId").value_or(QString());
}

} // namespace orvel
