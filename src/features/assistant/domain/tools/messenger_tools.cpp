/*
 * Carries out the assistant's messenger tools by several routes: REST requests, events through
 * MessengerRemoteDataSource, changes handed to MessengerStateAccess, and the store of captured
 * notifications. Reading tools note the records they saw in context.memory(), from which later
 * questions can name people and messages. Changing tools check their arguments, build a question
 * that shows the target, and give prepared() the request with a "Now" function. That second half
 * runs later, so it fetches its services afresh and, where it matters, checks again that the
 * connection or the message is still there.
 */
#include "messenger_tools.h"

#include "core/api/dio_client.h"
#include "core/notifications/captured/notification_store.h"
#include "core/utils/clock.h"
#include "features/assistant/domain/tools/messenger_state_access.h"
#include "features/assistant/domain/tools/tool_results.h"
#include "features/assistant/domain/tools/tool_targets.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/domain/messenger_repository.h"

#include <algorithm>

namespace orvel::messenger_tools {

namespace {

// Both prefixes end in a slash; ids are appended after pathSegmentOf or checkedSegment, not as raw
// text.
const QString kConversations = QStringLiteral("/messenger/conversations/");
const QString kContacts = QStringLiteral("/messenger/contacts/");
// Caption of a reported contact when the service's answer does not name the person.
const QString kContactTitle = QStringLiteral("Контакт");

// The limits the catalogue promises the model for notification reads.
constexpr qint64 kMaxSinceMinutes = 1440;
// Upper bounds for messengerReadRecent, and the full window that messengerReply searches for the
// notification it answers.
constexpr qint64 kMaxNotifications = 50;

// Takes and returns the answer by value, so a call can be wrapped around a request or a moved
// value. Throwing ends the tool instead of handing the model an answer of the wrong shape.
Json expectList(Json answer)
{
    if (!answer.is_array())
        throw ToolError(QStringLiteral("unexpected answer: expected a list"));
    return answer;
}

Json expectObject(Json answer)
{
    if (!answer.is_object())
        throw ToolError(QStringLiteral("unexpected answer: expected an object"));
    return answer;
}

// For a JSON value that is not an object, find gives end, so the result is null there too. This
// lets nested lookups such as "receiver" and then "name" run without a test at each level.
Json valueOrNull(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? Json(nullptr) : *it;
}

// A text field of a service answer; absent or null is none, another type fails.
std::optional<QString> answerText(const Json &object, const char *key)
{
    const Json value = valueOrNull(object, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        throw ToolError(QStringLiteral("unexpected answer: ") + QString::fromLatin1(key) +
                        QStringLiteral(" is not a text"));
    return toQString(value.get<std::string>());
}

// Has the same form as refusal: "ok" false and a short reason, so the model reads both alike.
QString notConnected()
{
    return encodeToolResult(Json{{"ok", false}, {"error", "not_connected"}});
}

QStringList ids(const QList<MessageEntity> &messages)
{
    QStringList out;
    for (const MessageEntity &m : messages)
        out << m.id;
    return out;
}

// Pinning failures stay inside the state holder, so the service's pinned list is read back,
// up to three times, to tell the model what really happened.
QCoro::Task<QString> checkPinned(const ToolContext &context, QString conversationId,
                                 QString messageId, bool wantPinned)
{
    IMessengerRepository &repository = context.messengerRepository();
    Clock &clock = context.clock();
    // Turns true with the first list that could be read. It speaks of the read-back, not of the
    // pin; the pin's outcome is in "pinned".
    bool ok = false;
    QStringList last;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Waits 250, 500 and 750 ms, each before its read, because the state holder takes the
        // change without waiting for it to be done. The three waits come to 1.5 seconds at most.
        const qint64 waitMs = qint64(attempt + 1) * 250;
        co_await clock.sleep(waitMs);
        std::optional<QList<MessageEntity>> fetched;
        try {
            fetched = co_await repository.getPinnedMessages(conversationId);
        } catch (const std::exception &) {
            fetched.reset();
        }
        // A failed read ends the attempts. If it is the first, the answer is ok false with a count
        // of 0; if it comes later, the last list that was read is reported.
        if (!fetched)
            break;
        ok = true;
        last = ids(*fetched);
        // Stops as soon as the list shows the wished state, for pinning and unpinning alike. After
        // three lists that do not, the last one is reported as it is.
        if (last.contains(messageId) == wantPinned)
            break;
    }
    Json out = Json::object();
    out["ok"] = ok;
    out["pinned"] = last.contains(messageId);
    out["pinnedCount"] = last.size();
    co_return encodeToolResult(out);
}

QString refusal(const char *error)
{
    return encodeToolResult(Json{{"ok", false}, {"error", error}});
}

// A reaction is one emoji (a sequence with modifiers and joiners included): no letters,
// digits or blanks, so that it cannot carry words.
bool isEmojiShaped(const QString &text)
{
    // The length is counted in UTF-16 units, where one emoji with modifiers and joiners can take
    // many, so the bound is well above one.
    if (text.isEmpty() || text.size() > 32)
        return false;
    // Goes over whole code points. Most emoji lie outside the 16-bit range, and as QChar units
    // they would be seen as surrogate halves.
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        // Control characters are refused, but the zero-width joiner is in the format category and
        // the variation selector is a mark, so both pass and joined emoji stay whole.
        if (QChar::isLetterOrNumber(c) || QChar::isSpace(c) || category == QChar::Other_Control)
            return false;
    }
    return true;
}

// The contacts list follows what a tool changed (without a messenger there is none to tell).
void tellContacts(const ToolContext &context, const QString &userId, bool added)
{
    // The service has already made the change when this runs, so an exception here is dropped; it
    // must not make a completed tool look failed.
    try {
        MessengerRemoteDataSource &remote = context.messengerRemote();
        if (added)
            remote.announceContactAdded(userId);
        else
            remote.announceContactRemoved(userId);
    } catch (const std::exception &) {
    }
}

} // namespace

QCoro::Task<QString> searchContacts(const ToolContext &context, ToolArgs args)
{
    const QueryParams query{{QStringLiteral("q"), args.optionalText("query")}};
    const QString path = QStringLiteral("/messenger/users/search");
    Json answer = co_await context.dio().get(path, query);
    // Comes before the answer is moved into the result, as nothing is left to remember afterwards.
    context.memory().rememberUserRecords(answer);
    co_return encodeToolResult(expectList(std::move(answer)));
}

QCoro::Task<QString> getConversations(const ToolContext &context, ToolArgs)
{
    const QString path = QStringLiteral("/messenger/conversations");
    const Json answer = expectList(co_await context.dio().get(path));
    context.memory().rememberConversationRecords(answer);
    Json out = Json::array();
    for (const Json &c : answer) {
        const Json item = expectObject(c);
        Json summary = Json::object();
        // Picks the fields the model needs to tell conversations apart; a missing one is null.
        for (const char *key : {"id", "otherUserName", "otherUserId", "type", "unreadCount",
                                "lastMessageContent", "lastMessageSenderName"})
            summary[key] = valueOrNull(item, key);
        // A missing or null counter is given as 0, so the model reads a number and not an unknown.
        if (summary["unreadCount"].is_null())
            summary["unreadCount"] = 0;
        out.push_back(std::move(summary));
    }
    co_return encodeToolResult(out);
}

// Derived from the conversation list and not from a contacts request: the other person of each
// "DIRECT" conversation. Groups and channels are skipped, as is a record without a type, since
// null differs from "DIRECT".
QCoro::Task<QString> getContacts(const ToolContext &context, ToolArgs)
{
    const QString path = QStringLiteral("/messenger/conversations");
    const Json answer = expectList(co_await context.dio().get(path));
    context.memory().rememberConversationRecords(answer);
    Json out = Json::array();
    for (const Json &c : answer) {
        const Json item = expectObject(c);
        if (valueOrNull(item, "type") != "DIRECT")
            continue;
        Json contact = Json::object();
        contact["userId"] = valueOrNull(item, "otherUserId");
        contact["name"] = valueOrNull(item, "otherUserName");
        contact["conversationId"] = valueOrNull(item, "id");
        out.push_back(std::move(contact));
    }
    co_return encodeToolResult(out);
}

QCoro::Task<QString> getMessages(const ToolContext &context, ToolArgs args)
{
    // The id is taken in two forms: as a path segment for the address here, and as plain text
    // below for matching against remembered records.
    const QString path =
        kConversations + args.pathSegmentOf("conversationId") + QStringLiteral("/messages");
    const QString conversationId = args.pathText("conversationId");
    const QueryParams query{{QStringLiteral("limit"), QString::number(args.integer("limit", 50))}};
    Json answer = co_await context.dio().get(path, query);
    // A record that does not say its conversation belongs to the one it was read from.
    context.memory().rememberMessageRecords(answer, conversationId);
    co_return encodeToolResult(expectObject(std::move(answer)));
}

namespace {

// What the user agreed to send; replyToId is empty for a message that answers nothing.
struct SendMessageRequest
{
    QString conversationId;
    QString content;
    std::optional<QString> replyToId;
};

QCoro::Task<QString> sendMessageNow(ToolContext context, SendMessageRequest r)
{
    SendMessageOptions options;
    options.replyToId = r.replyToId;
    // Fetched when the message goes out and not while the question is prepared, so the connection
    // test below applies to this moment.
    MessengerRemoteDataSource &remote = context.messengerRemote();
    // Without a connection the event would wait unseen in a buffer: say so instead of "sent".
    if (!remote.isConnected())
        co_return notConnected();
    // The call is not awaited, so "sent" in the answer means handed to a live connection, not
    // delivered.
    remote.sendMessage(r.conversationId, r.content, options);
    // The full content has gone out; the cut to 40 units applies to the caption of the reported
    // action.
    context.report({AssistantActionType::messageSent, r.conversationId,
                    QStringLiteral("Сообщение: ") + cutUtf16(r.content, 40), r.conversationId});
    co_return encodeToolResult(Json{{"ok", true}, {"message", "sent"}});
}

} // namespace

QCoro::Task<PreparedCall> sendMessage(const ToolContext &context, ToolArgs args)
{
    SendMessageRequest r;
    r.conversationId = args.requiredText("conversationId");
    r.content = ToolArgs::textBlock("content", args.requiredText("content"));
    r.replyToId = args.optionalTextOrNone("replyToId");
    // A message of blanks alone is refused, but the content itself is not trimmed, so it goes out
    // as shown.
    if (r.content.trimmed().isEmpty())
        throw ToolError(QStringLiteral("content is empty"));
    QList<QuestionQuote> quotes{questionQuote(QuoteLabel::Text, r.content)};
    // The answered message is shown beside the new text. It is looked up together with the
    // conversation, and its label is changed to ReplyTo so that the two quotes cannot be mistaken
    // for each other.
    if (r.replyToId) {
        QuestionQuote answered = messageQuote(
            context, messageOf(context, "replyToId", *r.replyToId, r.conversationId));
        answered.label = QuoteLabel::ReplyTo;
        quotes << answered;
    }
    ToolConfirmation question =
        toolQuestion(QStringLiteral("send_message"), ToolAction::SendMessage,
                     {conversationLine(context, "conversationId", r.conversationId)}, quotes);
    co_return prepared(std::move(question), context, std::move(r), &sendMessageNow);
}

namespace {

// The content travels with the id so that the answer can say what was deleted without reading the
// message again.
struct DeleteOwnRequest
{
    QString conversationId;
    QString messageId;
    QString content;
};

QCoro::Task<QString> deleteOwnNow(ToolContext context, DeleteOwnRequest r)
{
    MessengerStateAccess &state = context.messengerState();
    // Exactly the message the user was shown goes, or nothing does.
    const QList<MessageEntity> messages = state.messages(r.conversationId);
    // Time passes between question and agreement, so the id is looked for again in the loaded
    // messages. No other message is chosen in its place.
    const bool stillThere =
        std::any_of(messages.cbegin(), messages.cend(),
                    [&](const MessageEntity &m) { return m.id == r.messageId; });
    if (!stillThere)
        co_return refusal("the message is no longer there; nothing was deleted");
    // The last argument asks for deletion for everyone. The call hands the request on without
    // waiting for its outcome.
    state.deleteMessage(r.conversationId, r.messageId, true);
    QString content = r.content;
    // 60 units go whole; a text of 61 is cut to at most 60 and gets an ellipsis.
    if (content.size() > 60)
        content = cutUtf16(content, 60) + QStringLiteral("…");
    Json out = Json::object();
    out["ok"] = true;
    out["deletedMessageId"] = toStd(r.messageId);
    out["deletedContent"] = toStd(content);
    co_return encodeToolResult(out);
}

} // namespace

QCoro::Task<PreparedCall> deleteLastOwnMessage(const ToolContext &context, ToolArgs args)
{
    DeleteOwnRequest r;
    r.conversationId = args.pathText("conversationId");
    MessengerStateAccess &state = context.messengerState();
    // Without a signed-in user no message can count as the user's own, so the search is skipped
    // and the refusal below answers.
    const std::optional<QString> me = state.currentUserId();
    // The newest of the user's own messages, pending ones included: that is the one the user
    // means, and one not delivered yet cannot be deleted for everyone.
    std::optional<MessageEntity> newest;
    if (me) {
        // The list runs from oldest to newest, so each match replaces the one before and the last
        // one stays.
        for (const MessageEntity &m : state.messages(r.conversationId)) {
            // System messages and call invitations can carry the user's id as sender, yet neither
            // is something the user wrote.
            if (m.senderId == *me && !m.isSystem && !m.id.startsWith(u"call_invite_"))
                newest = m;
        }
    }
    if (!newest)
        co_return answeredAtOnce(refusal("no own messages found in this conversation"));
    // Refuses instead of going back to an older message, which would delete something the user did
    // not mean. If the last two are "hello" and a pending "bye", "hello" stays.
    if (newest->id.startsWith(u"temp_"))
        co_return answeredAtOnce(
            refusal("the last own message is not delivered yet and cannot be deleted; nothing was "
                    "deleted"));
    r.messageId = newest->id;
    r.content = newest->content;
    // Must come before the question: requiredMessage below gets the id alone, and the message may
    // not have been seen by an earlier tool.
    context.memory().rememberMessageEntity(*newest);
    ToolConfirmation question = toolQuestion(
        QStringLiteral("delete_last_own_message"), ToolAction::DeleteMessage,
        {conversationLine(context, "conversationId", r.conversationId)},
        {messageQuote(context, requiredMessage(context, "conversationId", r.messageId))});
    co_return prepared(std::move(question), context, std::move(r), &deleteOwnNow);
}

namespace {

// Ids and emoji as shown in the question, passed on to the remote without further change.
struct ReactRequest
{
    QString conversationId;
    QString messageId;
    QString emoji;
};

QCoro::Task<QString> reactNow(ToolContext context, ReactRequest r)
{
    MessengerRemoteDataSource &remote = context.messengerRemote();
    // The same test as in sendMessageNow: the reaction is an event with no answer to wait for, so
    // a missing connection has to be noticed beforehand.
    if (!remote.isConnected())
        co_return notConnected();
    remote.reactToMessage(r.conversationId, r.messageId, r.emoji);
    co_return encodeToolResult(Json{{"ok", true}});
}

} // namespace

QCoro::Task<PreparedCall> reactToMessage(const ToolContext &context, ToolArgs args)
{
    ReactRequest r;
    r.conversationId = args.requiredText("conversationId");
    r.messageId = args.requiredText("messageId");
    r.emoji = ToolArgs::oneLine("emoji", args.requiredText("emoji"));
    // Checked before the question is built, so a text posing as a reaction is turned down without
    // asking the user.
    if (!isEmojiShaped(r.emoji))
        throw ToolError(QStringLiteral("emoji must be one emoji"));
    // Shows the conversation, the emoji and the message itself, because the two ids would tell the
    // user nothing.
    ToolConfirmation question =
        toolQuestion(QStringLiteral("react_to_message"), ToolAction::React,
                     {conversationLine(context, "conversationId", r.conversationId),
                      questionLine(QuestionField::Reaction, r.emoji)},
                     {messageQuote(context, messageOf(context, "messageId", r.messageId,
                                                      r.conversationId))});
    co_return prepared(std::move(question), context, std::move(r), &reactNow);
}

namespace {

struct ForwardRequest
{
    QString target;
    QStringList messageIds;
};

QCoro::Task<QString> forwardNow(ToolContext context, ForwardRequest r)
{
    MessengerRemoteDataSource &remote = context.messengerRemote();
    // Unlike a plain send this is awaited, and it returns the forwarded messages. The reported
    // number is taken from them, not from the count of ids asked for.
    const QList<MessageEntity> forwarded = co_await remote.forwardMessages(r.target, r.messageIds);
    const qsizetype n = forwarded.size();
    context.report({AssistantActionType::messageSent, r.target,
                    QStringLiteral("Переслано: ") + QString::number(n), r.target});
    Json out = Json::object();
    out["ok"] = true;
    out["forwarded"] = n;
    co_return encodeToolResult(out);
}

} // namespace

QCoro::Task<PreparedCall> forwardMessage(const ToolContext &context, ToolArgs args)
{
    ForwardRequest r;
    r.target = args.pathText("targetConversationId");
    r.messageIds = args.textList("messageIds");
    // Without this test the user would be asked to agree to forwarding nothing.
    if (r.messageIds.isEmpty())
        co_return answeredAtOnce(refusal("messageIds is empty"));
    // Every message that leaves is shown: who wrote it and what it says.
    QList<QuestionQuote> quotes;
    // Quotes follow the order of the ids, and a repeated id is quoted again. An exception from one
    // lookup ends the whole call, so no partial question is asked.
    for (const QString &id : r.messageIds)
        quotes << messageQuote(context, requiredMessage(context, "messageIds", id));
    ToolConfirmation question =
        toolQuestion(QStringLiteral("forward_message"), ToolAction::ForwardMessages,
                     {conversationLine(context, "targetConversationId", r.target)}, quotes);
    co_return prepared(std::move(question), context, std::move(r), &forwardNow);
}

namespace {

// Waits for the transcript and returns it in full, without cutting it.
QCoro::Task<QString> transcribeNow(ToolContext context, QString messageId)
{
    MessengerRemoteDataSource &remote = context.messengerRemote();
    const QString transcript = co_await remote.transcribeVoice(messageId);
    Json out = Json::object();
    out["ok"] = true;
    out["transcript"] = toStd(transcript);
    // Marks a transcript of blanks alone, so the model can say that nothing was heard instead of
    // quoting an empty text.
    out["empty"] = transcript.trimmed().isEmpty();
    co_return encodeToolResult(out);
}

} // namespace

QCoro::Task<PreparedCall> transcribeVoiceMessage(const ToolContext &context, ToolArgs args)
{
    QString messageId = args.pathText("messageId");
    // There is no line for the conversation, as the tool gets just a message id; the quoted
    // message is what the user recognises.
    ToolConfirmation question =
        toolQuestion(QStringLiteral("transcribe_voice_message"), ToolAction::TranscribeVoiceMessage,
                     {}, {messageQuote(context, requiredMessage(context, "messageId", messageId))});
    co_return prepared(std::move(question), context, std::move(messageId), &transcribeNow);
}

namespace {

// Shared by archiving and pinning a chat. The flag holds the wished state and does not toggle, so
// repeating a request asks for the same state again.
struct ChatFlagRequest
{
    QString conversationId;
    bool on = false;
};

QCoro::Task<QString> archiveNow(ToolContext context, ChatFlagRequest r)
{
    // Handed to the state holder, which returns nothing; "archived" in the answer repeats the
    // request and is not read back.
    context.messengerState().setConversationArchived(r.conversationId, r.on);
    co_return encodeToolResult(Json{{"ok", true}, {"archived", r.on}});
}

QCoro::Task<QString> pinChatNow(ToolContext context, ChatFlagRequest r)
{
    // Not read back either, unlike the pinning of a message, which goes through checkPinned.
    context.messengerState().setConversationPinned(r.conversationId, r.on);
    co_return encodeToolResult(Json{{"ok", true}, {"pinned", r.on}});
}

} // namespace

QCoro::Task<PreparedCall> archiveConversation(const ToolContext &context, ToolArgs args)
{
    ChatFlagRequest r{args.pathText("conversationId"), args.boolean("archived")};
    // Fetched for its effect alone: if the messenger state cannot be had, the call fails here and
    // the user is not asked in vain.
    context.messengerState();
    ToolConfirmation question =
        toolQuestion(QStringLiteral("archive_conversation"),
                     r.on ? ToolAction::ArchiveChat : ToolAction::UnarchiveChat,
                     {conversationLine(context, "conversationId", r.conversationId)});
    co_return prepared(std::move(question), context, std::move(r), &archiveNow);
}

QCoro::Task<PreparedCall> pinConversation(const ToolContext &context, ToolArgs args)
{
    ChatFlagRequest r{args.pathText("conversationId"), args.boolean("pinned")};
    context.messengerState();
    // The flag selects the action shown, so the question already says whether the chat is to be
    // pinned or unpinned.
    ToolConfirmation question = toolQuestion(
        QStringLiteral("pin_conversation"), r.on ? ToolAction::PinChat : ToolAction::UnpinChat,
        {conversationLine(context, "conversationId", r.conversationId)});
    co_return prepared(std::move(question), context, std::move(r), &pinChatNow);
}

namespace {

// Both ids are needed again after the change, when checkPinned looks for the message in the
// conversation's pinned list.
struct MessagePinRequest
{
    QString conversationId;
    QString messageId;
};

QCoro::Task<QString> pinNow(ToolContext context, MessagePinRequest r)
{
    context.messengerRepository(); // fail before pinning when the read-back is impossible
    context.messengerState().pinMessage(r.conversationId, r.messageId);
    co_return co_await checkPinned(context, r.conversationId, r.messageId, true);
}

QCoro::Task<QString> unpinNow(ToolContext context, MessagePinRequest r)
{
    // As in pinNow, tried first so that nothing changes when the outcome could not be checked.
    context.messengerRepository();
    context.messengerState().unpinMessage(r.conversationId, r.messageId);
    co_return co_await checkPinned(context, r.conversationId, r.messageId, false);
}

// Pinning and unpinning differ in the tool's name, the action shown and the function that runs;
// sharing the rest keeps both questions alike.
QCoro::Task<PreparedCall> prepareMessagePin(const ToolContext &context, ToolArgs args, bool pin)
{
    MessagePinRequest r{args.pathText("conversationId"), args.pathText("messageId")};
    ToolConfirmation question =
        toolQuestion(pin ? QStringLiteral("pin_message") : QStringLiteral("unpin_message"),
                     pin ? ToolAction::PinMessage : ToolAction::UnpinMessage,
                     {conversationLine(context, "conversationId", r.conversationId)},
                     {messageQuote(context, messageOf(context, "messageId", r.messageId,
                                                      r.conversationId))});
    // Both functions have the same signature, so the choice is a plain function pointer.
    co_return prepared(std::move(question), context, std::move(r), pin ? &pinNow : &unpinNow);
}

} // namespace

QCoro::Task<PreparedCall> pinMessage(const ToolContext &context, ToolArgs args)
{
    // Not a coroutine itself: it returns the inner task, which refers to the caller's context. The
    // arguments are moved into that task, so they do not depend on this call's frame.
    return prepareMessagePin(context, std::move(args), true);
}

QCoro::Task<PreparedCall> unpinMessage(const ToolContext &context, ToolArgs args)
{
    return prepareMessagePin(context, std::move(args), false);
}

QCoro::Task<QString> listPinned(const ToolContext &context, ToolArgs args)
{
    const QString conversationId = args.pathText("conversationId");
    IMessengerRepository &repository = context.messengerRepository();
    const QList<MessageEntity> pinned = co_await repository.getPinnedMessages(conversationId);
    Json out = Json::array();
    // Loops over copies, because a missing conversation id is filled in before the message is
    // remembered.
    for (MessageEntity m : pinned) {
        if (m.conversationId.isEmpty())
            m.conversationId = conversationId;
        context.memory().rememberMessageEntity(m);
        Json item = Json::object();
        item["messageId"] = toStd(m.id);
        item["text"] = toStd(m.content);
        // A sender without a name is given as null, which the model can tell from an empty name.
        item["senderName"] = m.senderName ? Json(toStd(*m.senderName)) : Json(nullptr);
        out.push_back(std::move(item));
    }
    co_return encodeToolResult(out);
}

namespace {

QCoro::Task<QString> contactRequestNow(ToolContext context, QString userId)
{
    // With double braces the JSON library reads a name and value pair and builds an object with
    // one field, not an array.
    const Json body{{"receiverId", toStd(userId)}};
    const QString path = QStringLiteral("/messenger/contacts/request");
    const Json answer = co_await context.dio().post(path, body);
    // The name is tried as "receiverName", then as "name" inside "receiver"; if both are missing,
    // the general caption is reported.
    std::optional<QString> name;
    if (answer.is_object()) {
        name = stringAt(answer, "receiverName");
        if (!name)
            name = stringAt(valueOrNull(answer, "receiver"), "name");
    }
    // Reached after the request has succeeded, since a failed one throws above; the contacts list
    // is not told of a request that was never made.
    if (!userId.isEmpty())
        tellContacts(context, userId, true);
    context.report(
        {AssistantActionType::contactAdded, userId, name.value_or(kContactTitle), std::nullopt});
    co_return encodeToolResult(Json{{"ok", true}, {"data", answer}});
}

} // namespace

QCoro::Task<PreparedCall> sendContactRequest(const ToolContext &context, ToolArgs args)
{
    QString userId = args.requiredText("userId");
    // The user is shown a name worked out from the id, not the bare id the model passed.
    ToolConfirmation question =
        toolQuestion(QStringLiteral("send_contact_request"), ToolAction::SendContactRequest,
                     {questionLine(QuestionField::Person, personName(context, "userId", userId))});
    co_return prepared(std::move(question), context, std::move(userId), &contactRequestNow);
}

QCoro::Task<QString> getContactRequests(const ToolContext &context, ToolArgs)
{
    const QString path = QStringLiteral("/messenger/contacts/requests");
    Json answer = co_await context.dio().get(path);
    // Notes who sent each request. respondContactRequest needs that entry, so this tool has to run
    // before an answer can be prepared.
    context.memory().rememberContactRequests(answer);
    co_return encodeToolResult(expectList(std::move(answer)));
}

namespace {

// accept starts as false, so a request that is not filled in rejects and does not accept.
struct ContactAnswerRequest
{
    QString requestId;
    bool accept = false;
};

QCoro::Task<QString> contactAnswerNow(ToolContext context, ContactAnswerRequest r)
{
    const QString action = r.accept ? QStringLiteral("accept") : QStringLiteral("reject");
    // The id is turned into a path segment at the point of use; accepting request 7 gives a path
    // that ends in "requests/7/accept".
    const QString path = kContacts + QStringLiteral("requests/") +
                         ToolArgs::checkedSegment("requestId", r.requestId) + u'/' + action;
    const Json body = Json::object();
    const Json answer = co_await context.dio().patch(path, body);
    // A rejection adds nobody, so neither the contacts list nor the action report is touched.
    if (r.accept) {
        std::optional<QString> senderId;
        std::optional<QString> senderName;
        if (answer.is_object()) {
            // The sender's id is looked for under two keys and the name at two levels; a field
            // that is not found stays empty and is replaced further down.
            senderId = stringAt(answer, "senderId");
            if (!senderId)
                senderId = stringAt(answer, "requesterId");
            senderName = stringAt(answer, "senderName");
            if (!senderName)
                senderName = stringAt(valueOrNull(answer, "sender"), "name");
        }
        // The contacts list is told only when the answer gives the sender's id, because a request
        // id would name no person there.
        if (senderId)
            tellContacts(context, *senderId, true);
        // The report is made even without a sender id; the request id then stands in for it.
        context.report({AssistantActionType::contactAdded, senderId.value_or(r.requestId),
                        senderName.value_or(kContactTitle), std::nullopt});
    }
    co_return encodeToolResult(Json{{"ok", true}, {"action", toStd(action)}});
}

} // namespace

QCoro::Task<PreparedCall> respondContactRequest(const ToolContext &context, ToolArgs args)
{
    ContactAnswerRequest r;
    r.requestId = args.pathText("requestId");
    r.accept =
        args.choice("action", {QStringLiteral("accept"), QStringLiteral("reject")}) == u"accept";
    // A request id alone says nothing to the user, so the sender must be known from an earlier
    // listing. The tool's name is passed along to point the model to that listing.
    const ToolMemory::Entry from = requiredEntry(context, ToolMemory::Kind::ContactRequest,
                                                 "requestId", r.requestId, "get_contact_requests");
    ToolConfirmation question =
        toolQuestion(QStringLiteral("respond_contact_request"),
                     r.accept ? ToolAction::AcceptContactRequest : ToolAction::RejectContactRequest,
                     {questionLine(QuestionField::RequestFrom,
                                   distinctName(context, "requestId", from.name, from.detail))});
    co_return prepared(std::move(question), context, std::move(r), &contactAnswerNow);
}

namespace {

QCoro::Task<QString> removeContactNow(ToolContext context, QString userId)
{
    const QString path = kContacts + ToolArgs::checkedSegment("userId", userId);
    // The service comes first: if the removal throws, the contacts list is not told and the
    // exception goes to the caller.
    co_await context.dio().del(path);
    tellContacts(context, userId, false);
    co_return encodeToolResult(Json{{"ok", true}});
}

struct BlockRequest
{
    QString userId;
    bool block = false;
};

QCoro::Task<QString> blockNow(ToolContext context, BlockRequest r)
{
    const QString path =
        kContacts + ToolArgs::checkedSegment("userId", r.userId) + QStringLiteral("/block");
    // One path serves both ways: POST sets the block and DELETE lifts it.
    if (r.block) {
        const Json body = Json::object();
        co_await context.dio().post(path, body);
    } else {
        co_await context.dio().del(path);
    }
    // The chats and profiles that show this person follow.
    try {
        // The block has already changed at the service, so a failure to announce it is ignored and
        // the tool still answers ok.
        context.messengerRemote().announceBlockChanged(r.userId);
    } catch (const std::exception &) {
    }
    const QString action = r.block ? QStringLiteral("block") : QStringLiteral("unblock");
    co_return encodeToolResult(Json{{"ok", true}, {"action", toStd(action)}});
}

} // namespace

QCoro::Task<PreparedCall> deleteContact(const ToolContext &context, ToolArgs args)
{
    QString userId = args.pathText("userId");
    // Names the person before the removal is agreed to; nothing is sent to the service until
    // removeContactNow runs.
    ToolConfirmation question =
        toolQuestion(QStringLiteral("delete_contact"), ToolAction::RemoveContact,
                     {questionLine(QuestionField::Person, personName(context, "userId", userId))});
    co_return prepared(std::move(question), context, std::move(userId), &removeContactNow);
}

QCoro::Task<PreparedCall> blockContact(const ToolContext &context, ToolArgs args)
{
    BlockRequest r;
    r.userId = args.pathText("userId");
    // Anything but "block" leaves the flag false, and choice is given just the two words, so false
    // means "unblock".
    r.block =
        args.choice("action", {QStringLiteral("block"), QStringLiteral("unblock")}) == u"block";
    ToolConfirmation question = toolQuestion(
        QStringLiteral("block_contact"), r.block ? ToolAction::Block : ToolAction::Unblock,
        {questionLine(QuestionField::Person, personName(context, "userId", r.userId))});
    co_return prepared(std::move(question), context, std::move(r), &blockNow);
}

namespace {

struct CreateGroupRequest
{
    QString name;
    QStringList memberIds;
};

QCoro::Task<QString> createGroupNow(ToolContext context, CreateGroupRequest r)
{
    // Starts as an array, so a group without further members sends an empty list and not null.
    Json members = Json::array();
    for (const QString &id : r.memberIds)
        members.push_back(toStd(id));
    Json body = Json::object();
    body["name"] = toStd(r.name);
    body["memberIds"] = std::move(members);
    const QString path = QStringLiteral("/messenger/conversations/group");
    Json answer = co_await context.dio().post(path, body);
    // The service's answer, which describes the new group, goes to the model whole once it has
    // proved to be an object.
    co_return encodeToolResult(expectObject(std::move(answer)));
}

struct MemberRequest
{
    QString conversationId;
    QString userId;
    bool add = false;
};

QCoro::Task<QString> memberNow(ToolContext context, MemberRequest r)
{
    // The group's id is checked before either branch, so both requests go to the same member list.
    const QString members = kConversations +
                            ToolArgs::checkedSegment("conversationId", r.conversationId) +
                            QStringLiteral("/members");
    // Adding shows the group's messages to someone else; removing deletes a member.
    if (r.add) {
        // Adding names the user in the body, while removing names the user in the path, as a
        // DELETE carries no body here.
        const Json body{{"userId", toStd(r.userId)}};
        co_await context.dio().post(members, body);
    } else {
        const QString path = members + u'/' + ToolArgs::checkedSegment("userId", r.userId);
        co_await context.dio().del(path);
    }
    const QString action = r.add ? QStringLiteral("add") : QStringLiteral("remove");
    co_return encodeToolResult(Json{{"ok", true}, {"action", toStd(action)}});
}

} // namespace

QCoro::Task<PreparedCall> createGroup(const ToolContext &context, ToolArgs args)
{
    CreateGroupRequest r{ToolArgs::oneLine("name", args.requiredText("name")),
                         args.textList("memberIds")};
    // Checked on a trimmed copy; the title is shown and sent with its blanks as given.
    if (r.name.trimmed().isEmpty())
        throw ToolError(QStringLiteral("name is empty"));
    // Every member the request names, repeats included: they go as given.
    QList<QuestionLine> lines{questionLine(QuestionField::Title, r.name)};
    // With no members named the line is left out, and the question shows the title alone.
    if (!r.memberIds.isEmpty())
        lines << peopleLine(context, QuestionField::Members, "memberIds", r.memberIds);
    ToolConfirmation question =
        toolQuestion(QStringLiteral("create_group"), ToolAction::CreateGroup, lines);
    co_return prepared(std::move(question), context, std::move(r), &createGroupNow);
}

QCoro::Task<PreparedCall> manageGroupMembers(const ToolContext &context, ToolArgs args)
{
    MemberRequest r;
    r.conversationId = args.pathText("conversationId");
    r.userId = args.pathText("userId");
    r.add = args.choice("action", {QStringLiteral("add"), QStringLiteral("remove")}) == u"add";
    // Shows both the group and the person, since either one alone would not tell the user what is
    // about to change.
    ToolConfirmation question = toolQuestion(
        QStringLiteral("manage_group_members"),
        r.add ? ToolAction::AddGroupMember : ToolAction::RemoveGroupMember,
        {conversationLine(context, "conversationId", r.conversationId),
         questionLine(QuestionField::Person, personName(context, "userId", r.userId))});
    co_return prepared(std::move(question), context, std::move(r), &memberNow);
}

namespace {

QCoro::Task<QString> askAnalystNow(ToolContext context, QString question)
{
    MessengerRemoteDataSource &remote = context.messengerRemote();
    // Checked before the request too, so nothing starts when the question could not follow.
    if (!remote.isConnected())
        co_return notConnected();
    const QString path = QStringLiteral("/messenger/ai-analyst");
    // Posted without a body; the answer gives the conversation that the question is then sent to.
    const Json answer = co_await context.dio().post(path);
    const std::optional<QString> conversationId = stringAt(answer, "conversationId");
    if (!conversationId)
        throw ToolError(QStringLiteral("unexpected answer: conversationId is missing"));
    // The connection may have dropped while the request was awaited, so the remote is fetched and
    // tested once more. If it is gone, the question is not sent.
    MessengerRemoteDataSource &after = context.messengerRemote();
    if (!after.isConnected())
        co_return notConnected();
    SendMessageOptions options;
    // Marks the message as coming from the assistant; the other sending tool leaves this option
    // unset.
    options.origin = QStringLiteral("assistant");
    after.sendMessage(*conversationId, question, options);
    Json out = Json::object();
    out["ok"] = true;
    out["conversationId"] = toStd(*conversationId);
    // The analyst's reply is not awaited, so the model is told where it will appear;
    // getAnalystResult can fetch it later.
    out["message"] =
        "Task sent to AI Analyst. The result will appear in the AI Analyst chat in Messages.";
    co_return encodeToolResult(out);
}

} // namespace

QCoro::Task<PreparedCall> askAnalyst(const ToolContext &context, ToolArgs args)
{
    QString question = ToolArgs::textBlock("question", args.optionalText("question"));
    if (question.trimmed().isEmpty())
        throw ToolError(QStringLiteral("question is empty"));
    // The question has no target lines, only the task text, because the analyst's conversation is
    // not known until the request is made.
    ToolConfirmation asked = toolQuestion(QStringLiteral("ask_analyst"), ToolAction::AskAnalyst, {},
                                          {questionQuote(QuoteLabel::Task, question)});
    co_return prepared(std::move(asked), context, std::move(question), &askAnalystNow);
}

QCoro::Task<QString> getAnalystResult(const ToolContext &context, ToolArgs)
{
    const QString path = QStringLiteral("/ai-analyst/latest");
    const Json answer = co_await context.dio().get(path);
    // An answer that is not an object, such as null, counts as "no result yet". An object whose
    // text has the wrong type makes answerText throw.
    const std::optional<QString> text =
        answer.is_object() ? answerText(answer, "text") : std::nullopt;
    const std::optional<QString> createdAt =
        answer.is_object() ? answerText(answer, "createdAt") : std::nullopt;
    Json out = Json::object();
    out["ok"] = true;
    if (text && !text->isEmpty()) {
        // A text of exactly 500 units goes whole; one of 600 is cut at 500 and followed by three
        // dots.
        const QString result =
            text->size() > 500 ? cutUtf16(*text, 500) + QStringLiteral("...") : *text;
        out["result"] = toStd(result);
        out["createdAt"] = createdAt ? Json(toStd(*createdAt)) : Json(nullptr);
    } else {
        // Still "ok": a pending analysis is a normal state, and the message tells the model that
        // it may ask again.
        out["result"] = nullptr;
        out["message"] = "No analyst response yet. The task may still be processing.";
    }
    co_return encodeToolResult(out);
}

QCoro::Task<QString> messengerReadRecent(const ToolContext &context, ToolArgs args)
{
    captured::NotificationFilter filter;
    filter.app = args.optionalTextOrNone("app");
    filter.sender = args.optionalTextOrNone("sender");
    // Clamped first and narrowed to int afterwards, so a huge number cannot overflow: 5000 minutes
    // become 1440, and 0 or less becomes 1.
    filter.sinceMinutes =
        int(std::clamp<qint64>(args.number("since_minutes", 120), 1, kMaxSinceMinutes));
    filter.limit = int(std::clamp<qint64>(args.number("limit", 20), 1, kMaxNotifications));
    captured::NotificationPermissionService &permission = context.notificationPermission();
    // Asked before the store is read; an empty list would otherwise look like "no notifications"
    // when access is what is lacking.
    const bool granted = co_await permission.isGranted();
    if (!granted) {
        Json out = Json::object();
        out["error"] = "notification_access_not_granted";
        out["hint"] = "Скажи пользователю что нужно дать доступ к уведомлениям";
        co_return encodeToolResult(out);
    }
    captured::NotificationStore &store = context.notificationStore();
    const QList<captured::CapturedNotification> items = co_await store.recent(filter);
    Json list = Json::array();
    for (const captured::CapturedNotification &n : items)
        list.push_back(n.toToolJson());
    co_return encodeToolResult(Json{{"items", list}});
}

namespace {

// The key picks the notification to answer on this device; it is not a conversation id of the
// messenger.
struct NotificationReplyRequest
{
    QString key;
    QString text;
};

QCoro::Task<QString> notificationReplyNow(ToolContext context, NotificationReplyRequest r)
{
    captured::NotificationStore &store = context.notificationStore();
    QString failure;
    bool sent = false;
    // A failed reply is turned into "ok" false with the exception's text, so the model learns the
    // reason instead of the tool breaking off.
    try {
        co_await store.replyOnKey(r.key, r.text);
        sent = true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!sent)
        co_return encodeToolResult(Json{{"ok", false}, {"error", toStd(failure)}});
    co_return encodeToolResult(Json{{"ok", true}});
}

} // namespace

QCoro::Task<PreparedCall> messengerReply(const ToolContext &context, ToolArgs args)
{
    NotificationReplyRequest r{args.optionalText("notification_key"),
                               ToolArgs::textBlock("text", args.optionalText("text"))};
    // Both are needed: without a key there is nothing to answer, and without a text nothing to
    // say.
    if (r.key.isEmpty() || r.text.isEmpty())
        co_return answeredAtOnce(refusal("missing notification_key or text"));
    // The reply goes to whoever the notification came from: named as the device shows it.
    captured::NotificationFilter all;
    // Uses the widest window messengerReadRecent can be asked for, with no filter on app or
    // sender. A notification older than 1440 minutes or beyond the 50 read here cannot be
    // answered.
    all.sinceMinutes = int(kMaxSinceMinutes);
    all.limit = int(kMaxNotifications);
    captured::NotificationStore &store = context.notificationStore();
    const QList<captured::CapturedNotification> items = co_await store.recent(all);
    const auto found =
        std::find_if(items.cbegin(), items.cend(),
                     [&](const captured::CapturedNotification &n) { return n.key == r.key; });
    // Without the notification the question could not say who gets the reply, so the call ends
    // here with a hint for the model.
    if (found == items.cend())
        throw ToolError(
            QStringLiteral("notification_key names nothing the user can be shown; find it with "
                           "messenger_read_recent first"));
    // The conversation's title is preferred and the notification's own title stands in when there
    // is none. The package name tells apart equal titles from different apps.
    QList<QuestionLine> lines{
        questionLine(QuestionField::Conversation, found->conversationTitle.value_or(found->title)),
        questionLine(QuestionField::App, found->packageName)};
    ToolConfirmation question =
        toolQuestion(QStringLiteral("messenger_reply"), ToolAction::ReplyToNotification, lines,
                     {questionQuote(QuoteLabel::Text, r.text)});
    co_return prepared(std::move(question), context, std::move(r), &notificationReplyNow);
}

} // namespace orvel::messenger_tools
