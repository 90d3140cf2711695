#pragma once

// Read-only records of the messenger's sync, read-state and analyst answers and events, and
// the pure functions the screens use to read messages and conversations.

#include "conversation_entity.h"
#include "message_entity.h"
#include "shared_json.h"

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace orvel {

// One page of missed messages.
struct SyncResult
{
    QList<MessageEntity> messages{};
    std::optional<QString> nextCursor{};
    bool hasMore = false;

    // A "messages" element that is no object or no readable message is skipped with one log
    // line "[messenger-sync] skipped malformed message: <error>" (the error names no value),
    // so one bad message cannot hold back the cursor for good. A page of the wrong shape
    // ("messages" not an array, "nextCursor" not a text, "hasMore" not a boolean) throws
    // JsonFormatError.
    static SyncResult fromJson(const Json &json);
    bool operator==(const SyncResult &) const = default;
};

// Unread count of one conversation.
struct ConversationReadState
{
    QString conversationId{};
    qint64 unread = 0;

    // "myLastReadAt", when present, must be a readable time; it is then dropped.
    static ConversationReadState fromJson(const Json &json);
    bool operator==(const ConversationReadState &) const = default;
};

// How far one participant of a conversation has read.
struct ParticipantCursor
{
    QString userId{};
    std::optional<IsoDateTime> lastReadAt{};

    static ParticipantCursor fromJson(const Json &json);
    bool operator==(const ParticipantCursor &) const = default;
};

// One cursor per element of `list` (a JSON array of objects), in order; throws
// JsonFormatError when `list` or one element does not read.
QList<ParticipantCursor> parseParticipantCursors(const Json &list);

// A piece of an AI analyst's reply while it is being written.
struct AnalystChunk
{
    QString conversationId{};
    QString text{};

    static AnalystChunk fromJson(const Json &json);
    bool operator==(const AnalystChunk &) const = default;
};

// One kind of work behind an analyst reply ("search", "file", "cmd", "image" or another).
struct SeamStep
{
    QString kind{};
    qint64 count = 0;

    static SeamStep fromJson(const Json &json);
    bool operator==(const SeamStep &) const = default;
};

// The summary of the work behind one analyst reply.
struct AnalystSeam
{
    QString conversationId{};
    QString messageId{};
    QList<SeamStep> steps{};
    qint64 durationMs = 0;

    // The "analyst_seam" event: every key required.
    static AnalystSeam fromJson(const Json &json);
    // From an analyst message's metadata: none without metadata or without a non-empty "steps"
    // array; "durationMs" defaults to 0. Throws JsonFormatError when a step does not read.
    static std::optional<AnalystSeam> fromMetadata(const QString &conversationId,
                                                   const QString &messageId,
                                                   const std::optional<JsonObject> &metadata);
    bool operator==(const AnalystSeam &) const = default;
};

// The id of the first message, in the order given, that is someone else's, not a system
// message, and sent strictly after `lastReadAt` (any message when it is absent); instants are
// compared whatever their zones.
std::optional<QString> findFirstUnreadMessageId(const std::optional<IsoDateTime> &lastReadAt,
                                                const QList<MessageEntity> &messages,
                                                const QString &ownUserId);

// The conversations one may post into, in the order given: direct, group, saved and analyst
// conversations, and channels the user owns or administers.
QList<ConversationEntity> filterRecipients(const QList<ConversationEntity> &conversations);

// A voice note's amplitudes from metadata "waveform": finite numbers clamped to 0..1, anything
// else skipped.
QList<double> waveformOf(const MessageEntity &message);

// A voice note's transcript from metadata "transcript" when it is a text.
std::optional<QString> transcriptOf(const MessageEntity &message);

} // namespace orvel
