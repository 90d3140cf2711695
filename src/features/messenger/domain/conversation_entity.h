#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace orvel {

namespace json_stream {
class Value;
}

// Values of ConversationEntity::type. The field holds whatever the service sends; a value
// not listed here is kept and written back unchanged.
namespace conversation_type {
inline constexpr QLatin1StringView kDirect{"DIRECT"};
inline constexpr QLatin1StringView kGroup{"GROUP"};
inline constexpr QLatin1StringView kSaved{"SAVED"};
inline constexpr QLatin1StringView kAiAnalyst{"AI_ANALYST"};
inline constexpr QLatin1StringView kChannel{"CHANNEL"};
inline constexpr QLatin1StringView kAiOutbound{"AI_OUTBOUND"};
inline constexpr QLatin1StringView kAiInformer{"AI_INFORMER"};
} // namespace conversation_type

// Roles in a group or channel (myRole, GroupMemberEntity::role, ChannelDetails::myRole).
namespace member_role {
inline constexpr QLatin1StringView kOwner{"OWNER"};
inline constexpr QLatin1StringView kAdmin{"ADMIN"};
inline constexpr QLatin1StringView kMember{"MEMBER"};
inline constexpr QLatin1StringView kSubscriber{"SUBSCRIBER"};
} // namespace member_role

// The pinned message shown on top of a conversation.
struct PinnedPreviewEntity
{
    QString id{};
    QString content{};
    std::optional<QString> senderName{};
    std::optional<IsoDateTime> sentAt{};
    std::optional<IsoDateTime> pinnedAt{};

    // Throws JsonFormatError naming the field (never its value).
    static PinnedPreviewEntity fromJson(const Json &json);
    // The same rule read straight from JSON text (record_text_readers.h).
    static PinnedPreviewEntity fromStream(json_stream::Value &value);
    Json toJson() const;
    QString toString() const;
    bool operator==(const PinnedPreviewEntity &) const = default;
};

// One conversation of the list. Build with designated initialisers (id and participantIds
// must be given); change a copy's fields for an update, std::nullopt clearing an optional
// (unarchive, unpin, unmute).
struct ConversationEntity
{
    QString id{};
    QStringList participantIds{};
    QString type = QString(conversation_type::kDirect);
    std::optional<QString> name{};
    std::optional<QString> avatarUrl{};
    std::optional<QString> description{};
    qint64 participantCount = 0;
    std::optional<QString> myRole{};
    std::optional<qint64> subscribersCount{};
    std::optional<bool> isSubscribed{};
    std::optional<QString> lastMessageContent{};
    std::optional<IsoDateTime> lastMessageAt{};
    std::optional<QString> lastMessageSenderId{};
    std::optional<QString> lastMessageSenderName{};
    bool lastMessageIsSystem = false;
    std::optional<QString> otherUserName{};
    std::optional<QString> otherUserId{};
    std::optional<QString> otherUserAvatar{};
    std::optional<QString> otherUserStatus{};
    std::optional<IsoDateTime> otherUserLastSeen{};
    qint64 unreadCount = 0;
    qint64 mentionCount = 0;
    bool isMuted = false;
    std::optional<IsoDateTime> mutedUntil{};
    std::optional<QString> activeCallRoomName{};
    bool slowMode = false;
    bool topicsEnabled = false;
    std::optional<qint64> autoDeleteDays{};
    qint64 pinnedCount = 0;
    std::optional<PinnedPreviewEntity> topPinned{};
    std::optional<IsoDateTime> pinsDismissedAt{};
    std::optional<QString> draft{};
    std::optional<IsoDateTime> draftAt{};
    std::optional<IsoDateTime> archivedAt{};
    std::optional<IsoDateTime> chatPinnedAt{};

    // Throws JsonFormatError "ConversationEntity.<field>: expected <type>, got <JSON type>".
    static ConversationEntity fromJson(const Json &json);
    // The same rule read straight from JSON text (record_text_readers.h).
    static ConversationEntity fromStream(json_stream::Value &value);
    // All 35 keys in declaration order, absent values as null.
    Json toJson() const;
    QString toString() const;
    bool operator==(const ConversationEntity &) const = default;
};

size_t qHash(const PinnedPreviewEntity &value, size_t seed = 0);
size_t qHash(const ConversationEntity &value, size_t seed = 0);

} // namespace orvel
