#pragma once

#include "message_file.h"
#include "shared_json.h"

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvel {

namespace json_stream {
class Value;
}

// The message a reply points at, as shown above the reply.
struct ReplyPreviewEntity
{
    QString id{};
    std::optional<QString> senderId{};
    std::optional<QString> senderName{};
    QString content{};
    std::optional<QString> fileType{};
    std::optional<QString> fileName{};
    bool isDeleted = false;

    // Throws JsonFormatError naming the field (never its value).
    static ReplyPreviewEntity fromJson(const Json &json);
    // The same rule read straight from JSON text (record_text_readers.h).
    static ReplyPreviewEntity fromStream(json_stream::Value &value);
    Json toJson() const;
    QString toString() const;
    bool operator==(const ReplyPreviewEntity &) const = default;
};

// Where a forwarded message came from.
struct ForwardedFromEntity
{
    std::optional<QString> userId{};
    std::optional<QString> name{};
    std::optional<QString> messageId{};

    static ForwardedFromEntity fromJson(const Json &json);
    // The same rule read straight from JSON text (record_text_readers.h).
    static ForwardedFromEntity fromStream(json_stream::Value &value);
    Json toJson() const;
    QString toString() const;
    bool operator==(const ForwardedFromEntity &) const = default;
};

// `transport` of a message carried over the peer-to-peer mesh.
inline constexpr QLatin1StringView kMeshTransport{"mesh"};

// One chat message. Build with designated initialisers (id, conversationId, senderId, content
// and sentAt must be given); change a copy's fields to make an edited message. Copies share
// reactions, metadata and the lists, so copying is cheap. Every member has an initialiser so
// that leaving fields out of a designated initialiser is not a warning.
struct MessageEntity
{
    QString id{};
    QString conversationId{};
    QString senderId{};
    std::optional<QString> senderName{};
    QString content{};
    IsoDateTime sentAt{};
    ORVEL_MESSAGE_FILE_MEMBERS
    bool isDelivered = false;
    bool isRead = false;
    bool isSystem = false;
    bool isEdited = false;
    // Reaction objects exactly as received; see reactionEmoji / reactionUserId.
    JsonObjectList reactions{};
    std::optional<QString> threadParentId{};
    qint64 threadReplyCount = 0;
    std::optional<QStringList> threadLastReplierAvatars{};
    std::optional<QString> topicId{};
    std::optional<JsonObject> metadata{};
    std::optional<QString> transport{};
    std::optional<IsoDateTime> pinnedAt{};
    std::optional<QString> pinnedById{};
    std::optional<QString> replyToId{};
    std::optional<ReplyPreviewEntity> replyTo{};
    std::optional<ForwardedFromEntity> forwardedFrom{};
    QStringList mentionedUserIds{};
    std::optional<qint64> viewCount{};

    // Throws JsonFormatError "MessageEntity.<field>: expected <type>, got <JSON type>".
    static MessageEntity fromJson(const Json &json);
    // The same rule read straight from JSON text (record_text_readers.h).
    static MessageEntity fromStream(json_stream::Value &value);
    // The same into `out`, a default record (a list's new element); partly filled on error.
    static void fromStream(json_stream::Value &value, MessageEntity &out);
    // All 33 keys in declaration order, absent values as null.
    Json toJson() const;
    // "MessageEntity(id: ..., ...)": every field, content included; for tests and debugging,
    // not for log lines.
    QString toString() const;
    // Metadata and reactions compare deeply (key order ignored, 5 equal to 5.0).
    bool operator==(const MessageEntity &) const = default;
};

// The emoji and the user of one reaction object; an empty text when missing or not a text.
QString reactionEmoji(const Json &reaction);
QString reactionUserId(const Json &reaction);

size_t qHash(const ReplyPreviewEntity &value, size_t seed = 0);
size_t qHash(const ForwardedFromEntity &value, size_t seed = 0);
size_t qHash(const MessageEntity &value, size_t seed = 0);

} // namespace orvel

// Declared once beside the type, so every file that keeps a message in a QVariant agrees.
Q_DECLARE_METATYPE(orvel::MessageEntity)
