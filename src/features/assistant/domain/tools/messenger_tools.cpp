#include "messenger_tools.h"

#include "core/api/dio_client.h"
#include "core/notifications/captured/notification_store.h"
#include "core/utils/clock.h"
#include "features/assistant/domain/tools/messenger_state_access.h"
#include "features/assistant/domain/tools/tool_results.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/domain/messenger_repository.h"

#include <algorithm>

namespace orvel::messenger_tools {

namespace {

const QString kConversations = QStringLiteral("/messenger/conversations/");
const QString kContacts = QStringLiteral("/messenger/contacts/");
const QString kContactTitle = QStringLiteral("Контакт");

// The limits the catalogue promises the model for notification reads.
constexpr qint64 kMaxSinceMinutes = 1440;
constexpr qint64 kMaxNotifications = 50;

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
    bool ok = false;
    QStringList last;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const qint64 waitMs = qint64(attempt + 1) * 250;
        co_await clock.sleep(waitMs);
        std::optional<QList<MessageEntity>> fetched;
        try {
            fetched = co_await repository.getPinnedMessages(conversationId);
        } catch (const std::exception &) {
            fetched.reset();
        }
        if (!fetched)
            break;
        ok = true;
        last = ids(*fetched);
        if (last.contains(messageId) == wantPinned)
            break;
    }
    Json out = Json::object();
    out["ok"] = ok;
    out["pinned"] = last.contains(messageId);
    out["pinnedCount"] = last.size();
    co_return encodeToolResult(out);
}

// The contacts list follows what a tool changed (without a messenger there is none to tell).
void tellContacts(const ToolContext &context, const QString &userId, bool added)
{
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
    co_return encodeToolResult(expectList(std::move(answer)));
}

QCoro::Task<QString> getConversations(const ToolContext &context, ToolArgs)
{
    const QString path = QStringLiteral("/messenger/conversations");
    const Json answer = expectList(co_await context.dio().get(path));
    Json out = Json::array();
    for (const Json &c : answer) {
        const Json item = expectObject(c);
        Json summary = Json::object();
        for (const char *key : {"id", "otherUserName", "otherUserId", "type", "unreadCount",
                                "lastMessageContent", "lastMessageSenderName"})
            summary[key] = valueOrNull(item, key);
        if (summary["unreadCount"].is_null())
            summary["unreadCount"] = 0;
        out.push_back(std::move(summary));
    }
    co_return encodeToolResult(out);
}

QCoro::Task<QString> getContacts(const ToolContext &context, ToolArgs)
{
    const QString path = QStringLiteral("/messenger/conversations");
    const Json answer = expectList(co_await context.dio().get(path));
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
    const QString path =
        kConversations + args.pathSegmentOf("conversationId") + QStringLiteral("/messages");
    const QueryParams query{{QStringLiteral("limit"), QString::number(args.integer("limit", 50))}};
    Json answer = co_await context.dio().get(path, query);
    co_return encodeToolResult(expectObject(std::move(answer)));
}

QCoro::Task<QString> sendMessage(const ToolContext &context, ToolArgs args)
{
    const QString conversationId = args.requiredText("conversationId");
    const QString content = args.requiredText("content");
    SendMessageOptions options;
    options.replyToId = args.optionalTextOrNone("replyToId");
    MessengerRemoteDataSource &remote = context.messengerRemote();
    // Without a connection the event would wait unseen in a buffer: say so instead of "sent".
    if (!remote.isConnected())
        co_return notConnected();
    remote.sendMessage(conversationId, content, options);
    context.report({AssistantActionType::messageSent, conversationId,
                    QStringLiteral("Сообщение: ") + cutUtf16(content, 40), conversationId});
    co_return encodeToolResult(Json{{"ok", true}, {"message", "sent"}});
}

QCoro::Task<QString> deleteLastOwnMessage(const ToolContext &context, ToolArgs args)
{
    const QString conversationId = args.pathText("conversationId");
    MessengerStateAccess &state = context.messengerState();
    const std::optional<QString> me = state.currentUserId();
    const MessageEntity *own = nullptr;
    const QList<MessageEntity> messages = state.messages(conversationId);
    if (me) {
        for (const MessageEntity &m : messages) {
            if (m.senderId == *me && !m.id.startsWith(u"temp_") &&
                !m.id.startsWith(u"call_invite_") && !m.isSystem)
                own = &m;
        }
    }
    if (!own)
        co_return encodeToolResult(
            Json{{"ok", false}, {"error", "no own messages found in this conversation"}});
    const QString ownId = own->id;
    QString content = own->content;
    if (content.size() > 60)
        content = cutUtf16(content, 60) + QStringLiteral("…");
    context.messengerState().deleteMessage(conversationId, ownId, true);
    Json out = Json::object();
    out["ok"] = true;
    out["deletedMessageId"] = toStd(ownId);
    out["deletedContent"] = toStd(content);
    co_return encodeToolResult(out);
}

QCoro::Task<QString> reactToMessage(const ToolContext &context, ToolArgs args)
{
    const QString conversationId = args.requiredText("conversationId");
    const QString messageId = args.requiredText("messageId");
    const QString emoji = args.requiredText("emoji");
    MessengerRemoteDataSource &remote = context.messengerRemote();
    if (!remote.isConnected())
        co_return notConnected();
    remote.reactToMessage(conversationId, messageId, emoji);
    co_return encodeToolResult(Json{{"ok", true}});
}

QCoro::Task<QString> forwardMessage(const ToolContext &context, ToolArgs args)
{
    const QString target = args.pathText("targetConversationId");
    const QStringList messageIds = args.textList("messageIds");
    if (messageIds.isEmpty())
        co_return encodeToolResult(Json{{"ok", false}, {"error", "messageIds is empty"}});
    MessengerRemoteDataSource &remote = context.messengerRemote();
    const QList<MessageEntity> forwarded = co_await remote.forwardMessages(target, messageIds);
    const qsizetype n = forwarded.size();
    context.report({AssistantActionType::messageSent, target,
                    QStringLiteral("Переслано: ") + QString::number(n), target});
    Json out = Json::object();
    out["ok"] = true;
    out["forwarded"] = n;
    co_return encodeToolResult(out);
}

QCoro::Task<QString> transcribeVoiceMessage(const ToolContext &context, ToolArgs args)
{
    const QString messageId = args.pathText("messageId");
    MessengerRemoteDataSource &remote = context.messengerRemote();
    const QString transcript = co_await remote.transcribeVoice(messageId);
    Json out = Json::object();
    out["ok"] = true;
    out["transcript"] = toStd(transcript);
    out["empty"] = transcript.trimmed().isEmpty();
    co_return encodeToolResult(out);
}

QCoro::Task<QString> archiveConversation(const ToolContext &context, ToolArgs args)
{
    const QString conversationId = args.pathText("conversationId");
    const bool archived = args.flag("archived");
    context.messengerState().setConversationArchived(conversationId, archived);
    co_return encodeToolResult(Json{{"ok", true}, {"archived", archived}});
}

QCoro::Task<QString> pinConversation(const ToolContext &context, ToolArgs args)
{
    const QString conversationId = args.pathText("conversationId");
    const bool pinned = args.flag("pinned");
    context.messengerState().setConversationPinned(conversationId, pinned);
    co_return encodeToolResult(Json{{"ok", true}, {"pinned", pinned}});
}

QCoro::Task<QString> pinMessage(const ToolContext &context, ToolArgs args)
{
    const QString conversationId = args.pathText("conversationId");
    const QString messageId = args.pathText("messageId");
    context.messengerRepository(); // fail before pinning when the read-back is impossible
    context.messengerState().pinMessage(conversationId, messageId);
    co_return co_await checkPinned(context, conversationId, messageId, true);
}

QCoro::Task<QString> unpinMessage(const ToolContext &context, ToolArgs args)
{
    const QString conversationId = args.pathText("conversationId");
    const QString messageId = args.pathText("messageId");
    context.messengerRepository();
    context.messengerState().unpinMessage(conversationId, messageId);
    co_return co_await checkPinned(context, conversationId, messageId, false);
}

QCoro::Task<QString> listPinned(const ToolContext &context, ToolArgs args)
{
    const QString conversationId = args.pathText("conversationId");
    IMessengerRepository &repository = context.messengerRepository();
    const QList<MessageEntity> pinned = co_await repository.getPinnedMessages(conversationId);
    Json out = Json::array();
    for (const MessageEntity &m : pinned) {
        Json item = Json::object();
        item["messageId"] = toStd(m.id);
        item["text"] = toStd(m.content);
        item["senderName"] = m.senderName ? Json(toStd(*m.senderName)) : Json(nullptr);
        out.push_back(std::move(item));
    }
    co_return encodeToolResult(out);
}

QCoro::Task<QString> sendContactRequest(const ToolContext &context, ToolArgs args)
{
    const Json userId = args.textOrNull("userId");
    const Json body{{"receiverId", userId}};
    const QString path = QStringLiteral("/messenger/contacts/request");
    const Json answer = co_await context.dio().post(path, body);
    std::optional<QString> name;
    if (answer.is_object()) {
        name = stringAt(answer, "receiverName");
        if (!name)
            name = stringAt(valueOrNull(answer, "receiver"), "name");
    }
    const QString entityId = userId.is_string() ? toQString(userId.get<std::string>()) : QString();
    if (!entityId.isEmpty())
        tellContacts(context, entityId, true);
    context.report(
        {AssistantActionType::contactAdded, entityId, name.value_or(kContactTitle), std::nullopt});
    co_return encodeToolResult(Json{{"ok", true}, {"data", answer}});
}

QCoro::Task<QString> getContactRequests(const ToolContext &context, ToolArgs)
{
    const QString path = QStringLiteral("/messenger/contacts/requests");
    Json answer = co_await context.dio().get(path);
    co_return encodeToolResult(expectList(std::move(answer)));
}

QCoro::Task<QString> respondContactRequest(const ToolContext &context, ToolArgs args)
{
    const QString requestId = args.pathText("requestId");
    const QString action = args.pathText("action");
    const QString path = kContacts + QStringLiteral("requests/") + args.pathSegmentOf("requestId") +
                         u'/' + args.pathSegmentOf("action");
    const Json body = Json::object();
    const Json answer = co_await context.dio().patch(path, body);
    if (action == u"accept") {
        std::optional<QString> senderId;
        std::optional<QString> senderName;
        if (answer.is_object()) {
            senderId = stringAt(answer, "senderId");
            if (!senderId)
                senderId = stringAt(answer, "requesterId");
            senderName = stringAt(answer, "senderName");
            if (!senderName)
                senderName = stringAt(valueOrNull(answer, "sender"), "name");
        }
        if (senderId)
            tellContacts(context, *senderId, true);
        context.report({AssistantActionType::contactAdded, senderId.value_or(requestId),
                        senderName.value_or(kContactTitle), std::nullopt});
    }
    co_return encodeToolResult(Json{{"ok", true}, {"action", toStd(action)}});
}

QCoro::Task<QString> deleteContact(const ToolContext &context, ToolArgs args)
{
    const QString userId = args.pathText("userId");
    const QString path = kContacts + ToolArgs::checkedSegment("userId", userId);
    co_await context.dio().del(path);
    tellContacts(context, userId, false);
    co_return encodeToolResult(Json{{"ok", true}});
}

QCoro::Task<QString> blockContact(const ToolContext &context, ToolArgs args)
{
    const QString userId = args.pathText("userId");
    const QString path =
        kContacts + ToolArgs::checkedSegment("userId", userId) + QStringLiteral("/block");
    const QString action = args.requiredText("action");
    if (action == u"block") {
        const Json body = Json::object();
        co_await context.dio().post(path, body);
    } else {
        co_await context.dio().del(path);
    }
    co_return encodeToolResult(Json{{"ok", true}, {"action", toStd(action)}});
}

QCoro::Task<QString> createGroup(const ToolContext &context, ToolArgs args)
{
    Json body = Json::object();
    body["name"] = args.textOrNull("name");
    body["memberIds"] = args.textListOrNull("memberIds");
    const QString path = QStringLiteral("/messenger/conversations/group");
    Json answer = co_await context.dio().post(path, body);
    co_return encodeToolResult(expectObject(std::move(answer)));
}

QCoro::Task<QString> manageGroupMembers(const ToolContext &context, ToolArgs args)
{
    const QString members =
        kConversations + args.pathSegmentOf("conversationId") + QStringLiteral("/members");
    const QString conversationId = args.pathText("conversationId");
    const QString userId = args.requiredText("userId");
    const QString action = args.requiredText("action");
    // Adding shows the group's messages to someone else; removing deletes a member.
    if (action == u"add") {
        const Json body{{"userId", toStd(userId)}};
        co_await context.dio().post(members, body);
    } else {
        const QString path = members + u'/' + ToolArgs::checkedSegment("userId", userId);
        co_await context.dio().del(path);
    }
    co_return encodeToolResult(Json{{"ok", true}, {"action", toStd(action)}});
}

QCoro::Task<QString> askAnalyst(const ToolContext &context, ToolArgs args)
{
    const QString question = args.optionalText("question");
    MessengerRemoteDataSource &remote = context.messengerRemote();
    // Checked before the request too, so nothing starts when the question could not follow.
    if (!remote.isConnected())
        co_return notConnected();
    const QString path = QStringLiteral("/messenger/ai-analyst");
    const Json answer = co_await context.dio().post(path);
    const std::optional<QString> conversationId = stringAt(answer, "conversationId");
    if (!conversationId)
        throw ToolError(QStringLiteral("unexpected answer: conversationId is missing"));
    MessengerRemoteDataSource &after = context.messengerRemote();
    if (!after.isConnected())
        co_return notConnected();
    SendMessageOptions options;
    options.origin = QStringLiteral("assistant");
    after.sendMessage(*conversationId, question, options);
    Json out = Json::object();
    out["ok"] = true;
    out["conversationId"] = toStd(*conversationId);
    out["message"] =
        "Task sent to AI Analyst. The result will appear in the AI Analyst chat in Messages.";
    co_return encodeToolResult(out);
}

QCoro::Task<QString> getAnalystResult(const ToolContext &context, ToolArgs)
{
    const QString path = QStringLiteral("/ai-analyst/latest");
    const Json answer = co_await context.dio().get(path);
    const std::optional<QString> text =
        answer.is_object() ? answerText(answer, "text") : std::nullopt;
    const std::optional<QString> createdAt =
        answer.is_object() ? answerText(answer, "createdAt") : std::nullopt;
    Json out = Json::object();
    out["ok"] = true;
    if (text && !text->isEmpty()) {
        const QString result =
            text->size() > 500 ? cutUtf16(*text, 500) + QStringLiteral("...") : *text;
        out["result"] = toStd(result);
        out["createdAt"] = createdAt ? Json(toStd(*createdAt)) : Json(nullptr);
    } else {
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
    filter.sinceMinutes =
        int(std::clamp<qint64>(args.number("since_minutes", 120), 1, kMaxSinceMinutes));
    filter.limit = int(std::clamp<qint64>(args.number("limit", 20), 1, kMaxNotifications));
    captured::NotificationPermissionService &permission = context.notificationPermission();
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

QCoro::Task<QString> messengerReply(const ToolContext &context, ToolArgs args)
{
    const QString key = args.optionalText("notification_key");
    const QString text = args.optionalText("text");
    if (key.isEmpty() || text.isEmpty())
        co_return encodeToolResult(
            Json{{"ok", false}, {"error", "missing notification_key or text"}});
    captured::NotificationStore &store = context.notificationStore();
    QString failure;
    bool sent = false;
    try {
        co_await store.replyOnKey(key, text);
        sent = true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!sent)
        co_return encodeToolResult(Json{{"ok", false}, {"error", toStd(failure)}});
    co_return encodeToolResult(Json{{"ok", true}});
}

} // namespace orvel::messenger_tools
