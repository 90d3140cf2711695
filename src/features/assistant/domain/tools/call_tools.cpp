/*
 * Lets the assistant read call history, meetings and the room chat of the active call, and, after
 * asking the user, start a transcription or write a chat line. Listing meetings fills the shared
 * tool memory, from which the transcription question takes the meeting's name and time. The chat
 * tools first need a room name and then a token, and answer in plain words when either is missing.
 * A chat line is bound to the room the user was asked about, and that room is compared with the
 * current one again just before sending.
 */
#include "call_tools.h"

#include "core/api/dio_client.h"
#include "features/assistant/domain/tools/room_chat_access.h"
#include "features/assistant/domain/tools/tool_results.h"
#include "features/assistant/domain/tools/tool_targets.h"

#include <QUuid>

namespace orvel::call_tools {

namespace {

// Counted in UTF-16 units, as QString::size() does, not in bytes or visible characters.
constexpr qsizetype kTranscriptLimit = 8000;
constexpr qsizetype kRoomChatLines = 20;

const QString kNotReady = QStringLiteral("The room chat is not ready yet, try again in a moment.");

// Turns a missing or null field into [], so the model always finds a value under the key; a value
// of another type passes through unchanged.
Json listOrEmpty(const Json &meeting, const char *key)
{
    const Json value = fieldOrNull(meeting, key);
    return value.is_null() ? Json::array() : value;
}

// An empty string counts as missing, just like nullopt.
bool hasText(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

} // namespace

// Nothing is remembered from this answer; the meetings that transcribeMeeting looks up come from
// getMeetings.
QCoro::Task<QString> getCallHistory(const ToolContext &context, ToolArgs args)
{
    const QueryParams query{{QStringLiteral("limit"), QString::number(args.integer("limit", 20))}};
    const Json answer = co_await context.dio().get(QStringLiteral("/voice/call-history"), query);
    co_return encodeToolResult(answer);
}

QCoro::Task<QString> getMeetings(const ToolContext &context, ToolArgs args)
{
    // The page is fixed at the first one, so a larger limit is the model's way to see more
    // meetings.
    const QueryParams query{{QStringLiteral("page"), QStringLiteral("0")},
                            {QStringLiteral("limit"), QString::number(args.integer("limit", 20))}};
    const Json answer = co_await context.dio().get(QStringLiteral("/voice/meetings"), query);
    context.memory().rememberMeetings(answer);
    co_return encodeToolResult(answer);
}

QCoro::Task<QString> getMeetingSummary(const ToolContext &context, ToolArgs args)
{
    const QString path = QStringLiteral("/voice/meetings/") + args.pathSegmentOf("meetingId");
    const bool includeTranscript = args.flag("includeTranscript");
    const Json meeting = answerObject(co_await context.dio().get(path));

    const Json status = fieldOrNull(meeting, "status");
    // A meeting without a status string is treated as done, so neither recapPending nor
    // recordingFailed is set for it.
    const QString statusText =
        status.is_string() ? toQString(status.get<std::string>()) : QStringLiteral("done");
    const Json summary = fieldOrNull(meeting, "summary");
    const Json transcript = fieldOrNull(meeting, "transcript");
    const QString transcriptText =
        transcript.is_string() ? toQString(transcript.get<std::string>()) : QString();

    // Builds a reduced answer with a fixed set of keys instead of passing the meeting through,
    // which keeps a long transcript out unless it was asked for.
    Json out = Json::object();
    out["id"] = fieldOrNull(meeting, "id");
    out["status"] = toStd(statusText);
    out["summary"] = summary.is_null() ? Json("") : summary;
    for (const char *key : {"keyPoints", "actionItems", "decisions", "participants"})
        out[key] = listOrEmpty(meeting, key);
    out["durationSec"] = fieldOrNull(meeting, "durationSec");
    out["createdAt"] = fieldOrNull(meeting, "createdAt");
    // Set whether or not the transcript was requested, so the model can tell that a second call
    // with includeTranscript would bring one.
    out["hasTranscript"] = !transcriptText.isEmpty();
    if (statusText == u"processing")
        out["recapPending"] = true;
    // Matches by prefix, so any status that begins with "failed" counts, whatever follows. Like
    // recapPending, the key is present only when true.
    if (statusText.startsWith(u"failed"))
        out["recordingFailed"] = true;
    if (includeTranscript && !transcriptText.isEmpty()) {
        out["transcript"] = toStd(cutUtf16(transcriptText, kTranscriptLimit));
        // Measured on the full text, not on the cut one: 9000 units give a shortened transcript
        // and true, while exactly 8000 are kept whole and give false.
        out["transcriptTruncated"] = transcriptText.size() > kTranscriptLimit;
    }
    co_return encodeToolResult(out);
}

namespace {

// Transcription spends the user's balance (asked first).
QCoro::Task<QString> transcribeMeetingNow(ToolContext context, QString meetingId)
{
    const QString path = QStringLiteral("/voice/recordings/") +
                         ToolArgs::checkedSegment("meetingId", meetingId) +
                         QStringLiteral("/transcribe");
    DioClient &dio = context.dio();
    const Json answer = co_await dio.post(path);
    // An answer that isn't an object is replaced by an empty one, so the key below can be set. A
    // "started" from the service would be overwritten.
    Json out = answer.is_object() ? answer : Json::object();
    out["started"] = true;
    co_return encodeToolResult(out);
}

// Holds the room name as it was when the user was asked. The token is left out on purpose of this
// pair and read again when the line is sent.
struct RoomChatRequest
{
    QString room;
    QString text;
};

QCoro::Task<QString> sendRoomChatNow(ToolContext context, RoomChatRequest r)
{
    RoomChatAccess &chat = context.roomChat();
    // The line goes to the call the user was asked about, or nowhere.
    if (chat.roomName() != r.room)
        co_return QStringLiteral("The call has changed since the user was asked; nothing was "
                                 "sent.");
    // Read anew because time has passed while the user was deciding; the token seen by
    // sendRoomChat may be gone by now.
    const std::optional<QString> token = chat.roomToken();
    if (!hasText(token))
        co_return kNotReady;
    // The hook may be unset, in which case it is not called and the sender is "Assistant".
    const auto &language = context.hooks().currentLanguage;
    const QString sender = language && language() == u"ru" ? QStringLiteral("Ассистент")
                                                            : QStringLiteral("Assistant");
    // A new id for each send, so two lines with the same text still carry different ids.
    const QString clientMsgId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    co_await chat.send(r.room, *token, clientMsgId, sender, r.text);
    co_return encodeToolResult(Json{{"ok", true}});
}

} // namespace

// Passes on the plain id, which is the key for the memory lookup; transcribeMeetingNow checks it
// as a path segment when it builds the route.
QCoro::Task<PreparedCall> transcribeMeeting(const ToolContext &context, ToolArgs args)
{
    QString meetingId = args.pathText("meetingId");
    const ToolMemory::Entry meeting =
        requiredEntry(context, ToolMemory::Kind::Meeting, "meetingId", meetingId, "get_meetings");
    QList<QuestionLine> lines;
    if (!meeting.name.trimmed().isEmpty())
        lines << questionLine(QuestionField::Meeting, meeting.name);
    if (meeting.time)
        lines << timeLine(QuestionField::Start, *meeting.time);
    // Name and time are each optional, but with neither the user couldn't tell which meeting is
    // meant, so the call is refused before any question.
    if (lines.isEmpty())
        throw ToolError(QStringLiteral("meetingId names a meeting without anything to show"));
    ToolConfirmation question =
        toolQuestion(QStringLiteral("transcribe_meeting"), ToolAction::TranscribeMeeting, lines);
    co_return prepared(std::move(question), context, std::move(meetingId), &transcribeMeetingNow);
}

// Checks the call, then the token, then the text. A failure in one of these is answered to the
// model at once, without bothering the user with a question that couldn't be carried out.
QCoro::Task<PreparedCall> sendRoomChat(const ToolContext &context, ToolArgs args)
{
    RoomChatAccess &chat = context.roomChat();
    const std::optional<QString> room = chat.roomName();
    if (!hasText(room))
        co_return answeredAtOnce(
            QStringLiteral("There is no active call, so there is no room chat to write to."));
    if (!hasText(chat.roomToken()))
        co_return answeredAtOnce(kNotReady);
    // Gets the raw JSON value, so the chat's own check judges a missing or wrongly typed text too
    // and supplies the message for it.
    const RoomChatTextParse check = chat.checkText(fieldOrNull(args.raw(), "text"));
    if (!check.isValid())
        co_return answeredAtOnce(check.message.value_or(QString()));
    RoomChatRequest r{*room, ToolArgs::textBlock("text", *check.text)};
    // Tested on the text after textBlock(), since that is the form which is shown and sent.
    if (r.text.trimmed().isEmpty())
        throw ToolError(QStringLiteral("text is empty"));
    ToolConfirmation question =
        toolQuestion(QStringLiteral("send_room_chat"), ToolAction::SendRoomChat,
                     {questionLine(QuestionField::CallChat, QString())},
                     {questionQuote(QuoteLabel::Text, r.text)});
    co_return prepared(std::move(question), context, std::move(r), &sendRoomChatNow);
}

QCoro::Task<QString> readRoomChat(const ToolContext &context, ToolArgs)
{
    RoomChatAccess &chat = context.roomChat();
    const std::optional<QString> room = chat.roomName();
    if (!hasText(room))
        co_return QStringLiteral("There is no active call, so there is no room chat to read.");
    const std::optional<QString> token = chat.roomToken();
    if (!hasText(token))
        co_return kNotReady;
    const QList<RoomChatLine> lines = co_await chat.history(*room, *token);
    // An empty chat is answered with a sentence instead of an empty list, so the model doesn't
    // have to interpret one.
    if (lines.isEmpty())
        co_return encodeToolResult(
            Json{{"ok", true}, {"message", "Nothing has been written in the room chat yet."}});
    Json messages = Json::array();
    // Keeps the end of the list in its order: of 50 lines it starts at 30 and returns 30 to 49.
    // With 5 lines the difference is -15, which max() lifts to 0, so all five are returned.
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - kRoomChatLines); i < lines.size(); ++i) {
        Json line = Json::object();
        line["name"] = toStd(lines.at(i).name);
        line["text"] = toStd(lines.at(i).text);
        messages.push_back(std::move(line));
    }
    Json out = Json::object();
    out["ok"] = true;
    out["messages"] = std::move(messages);
    co_return encodeToolResult(out);
}

} // namespace orvel::call_tools
