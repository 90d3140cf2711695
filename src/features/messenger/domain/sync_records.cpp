/*
 * Turns parsed JSON into the sync, read-state and analyst records, and derives small facts from
 * messages and conversations already read. The simple records hand a constexpr table of their
 * fields to readRecord; the sync page and the seam from metadata are read by hand through
 * ObjectReader, because they let some bad input pass as absent or skipped. Failures leave as
 * JsonFormatError, except those of single messages in a sync page, which are caught one by one.
 * The functions at the end only read their arguments and keep no state.
 */
#include "sync_records.h"

#include "json_rules.h"

#include "core/utils/logging.h"

#include <algorithm>
#include <cmath>

namespace orvel {

using json_rules::ObjectReader;
using json_rules::readRecord;

namespace {

// The record type is fixed inside the macros, so each table defines its own and undefines them
// before the next one takes the same names.
#define REQ(name) ORVEL_REQUIRED(ConversationReadState, name)
#define OPT(name) ORVEL_FIELD(ConversationReadState, name)
constexpr auto kReadStateFields = std::make_tuple(REQ(conversationId), OPT(unread));
#undef REQ
#undef OPT

#define REQ(name) ORVEL_REQUIRED(ParticipantCursor, name)
#define OPT(name) ORVEL_FIELD(ParticipantCursor, name)
constexpr auto kCursorFields = std::make_tuple(REQ(userId), OPT(lastReadAt));
#undef REQ
#undef OPT

#define REQ(name) ORVEL_REQUIRED(AnalystChunk, name)
constexpr auto kChunkFields = std::make_tuple(REQ(conversationId), REQ(text));
#undef REQ

#define REQ(name) ORVEL_REQUIRED(SeamStep, name)
constexpr auto kStepFields = std::make_tuple(REQ(kind), REQ(count));
#undef REQ

#define REQ(name) ORVEL_REQUIRED(AnalystSeam, name)
constexpr auto kSeamFields =
    std::make_tuple(REQ(conversationId), REQ(messageId), REQ(steps), REQ(durationMs));
#undef REQ

} // namespace

SyncResult SyncResult::fromJson(const Json &json)
{
    const ObjectReader in(json, "SyncResult");
    SyncResult result;
    // When nothing is found the list stays empty and the cursor is still read.
    if (const Json *messages = in.find("messages")) {
        if (!messages->is_array())
            json_rules::fail(in.place("messages"), "list of objects", messages);
        result.messages.reserve(qsizetype(messages->size()));
        for (size_t i = 0; i < messages->size(); ++i) {
            // The try is inside the loop, so a throw drops just this element. With a bad element 1
            // of three, messages 0 and 2 are kept, and the error still names place 1 of the page.
            try {
                result.messages.append(json_rules::readNested<MessageEntity>(
                    (*messages)[i], in.place("messages").element(qsizetype(i))));
            } catch (const JsonFormatError &e) {
                qCDebug(lcMessengerSync).noquote()
                    << "[messenger-sync] skipped malformed message: " + QString::fromUtf8(e.what());
            }
        }
    }
    // Outside the try: a bad cursor throws away the messages already read, and the caller never
    // gets half a page.
    result.nextCursor = in.optional<QString>("nextCursor");
    result.hasMore = in.valueOr<bool>("hasMore", false);
    return result;
}

ConversationReadState ConversationReadState::fromJson(const Json &json)
{
    // The field table leaves "myLastReadAt" out because the record has no member for it. A second
    // reader over the same object checks it, and only its throw matters.
    ConversationReadState state =
        readRecord<ConversationReadState>(json, "ConversationReadState", kReadStateFields);
    // Checked, not kept: a malformed time means a malformed answer.
    ObjectReader(json, "ConversationReadState").optional<IsoDateTime>("myLastReadAt");
    return state;
}

ParticipantCursor ParticipantCursor::fromJson(const Json &json)
{
    return readRecord<ParticipantCursor>(json, "ParticipantCursor", kCursorFields);
}

QList<ParticipantCursor> parseParticipantCursors(const Json &list)
{
    return json_rules::convert<QList<ParticipantCursor>>(list, {"readState", "participants"});
}

AnalystChunk AnalystChunk::fromJson(const Json &json)
{
    return readRecord<AnalystChunk>(json, "AnalystChunk", kChunkFields);
}

SeamStep SeamStep::fromJson(const Json &json)
{
    return readRecord<SeamStep>(json, "SeamStep", kStepFields);
}

AnalystSeam AnalystSeam::fromJson(const Json &json)
{
    return readRecord<AnalystSeam>(json, "AnalystSeam", kSeamFields);
}

std::optional<AnalystSeam> AnalystSeam::fromMetadata(const QString &conversationId,
                                                     const QString &messageId,
                                                     const std::optional<JsonObject> &metadata)
{
    if (!metadata)
        return std::nullopt;
    const ObjectReader in(metadata->json(), "AnalystSeam");
    const Json *steps = in.find("steps");
    // These cases mean a message without a seam and not a malformed one. Past this point one
    // unreadable step fails the whole seam, unlike an unreadable message in a sync page.
    if (!steps || !steps->is_array() || steps->empty())
        return std::nullopt;
    return AnalystSeam{
        .conversationId = conversationId,
        .messageId = messageId,
        .steps = json_rules::convert<QList<SeamStep>>(*steps, in.place("steps")),
        .durationMs = in.valueOr<qint64>("durationMs", 0),
    };
}

std::optional<QString> findFirstUnreadMessageId(const std::optional<IsoDateTime> &lastReadAt,
                                                const QList<MessageEntity> &messages,
                                                const QString &ownUserId)
{
    // The order given decides, not the time: the scan stops at its first match, so a list with the
    // newest first would yield the newest unread message.
    for (const MessageEntity &m : messages) {
        if (m.senderId == ownUserId || m.isSystem)
            continue;
        // A message sent exactly at the read mark counts as read.
        if (!lastReadAt || m.sentAt.microsSinceEpoch() > lastReadAt->microsSinceEpoch())
            return m.id;
    }
    return std::nullopt;
}

QList<ConversationEntity> filterRecipients(const QList<ConversationEntity> &conversations)
{
    using namespace conversation_type;
    QList<ConversationEntity> out;
    for (const ConversationEntity &c : conversations) {
        // A type not named here is left out, so a new conversation type cannot be posted into
        // until it is added. A channel needs the role as well.
        const bool postable =
            c.type == kDirect || c.type == kGroup || c.type == kSaved || c.type == kAiAnalyst ||
            (c.type == kChannel &&
             (c.myRole == member_role::kOwner || c.myRole == member_role::kAdmin));
        if (postable)
            out.append(c);
    }
    return out;
}

QList<double> waveformOf(const MessageEntity &message)
{
    QList<double> out;
    const Json *waveform = message.metadata ? message.metadata->find("waveform") : nullptr;
    if (!waveform || !waveform->is_array())
        return out;
    out.reserve(qsizetype(waveform->size()));
    for (const Json &v : *waveform) {
        if (!v.is_number())
            continue;
        // 1.7 becomes 1.0 and -0.2 becomes 0.0. The finite test comes first because clamp would
        // let a NaN through and turn an infinity into 0 or 1. Skipped elements leave no gap, so
        // the result can be shorter than the array.
        const double d = v.get<double>();
        if (std::isfinite(d))
            out.append(std::clamp(d, 0.0, 1.0));
    }
    return out;
}

std::optional<QString> transcriptOf(const MessageEntity &message)
{
    if (!message.metadata)
        return std::nullopt;
    return stringAt(message.metadata->json(), "transcript");
}

} // namespace orvel
