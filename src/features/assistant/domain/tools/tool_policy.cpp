#include "features/assistant/domain/tools/tool_policy.h"

#include "core/notifications/captured/notification_store.h"
#include "features/assistant/domain/tools/messenger_state_access.h"
#include "features/assistant/domain/tools/outside_quote.h"
#include "features/assistant/domain/tools/tool_results.h"
#include "features/assistant/domain/tools/room_chat_access.h"
#include "features/assistant/domain/tools/tool_context.h"
#include "features/messenger/domain/message_entity.h"

#include <QSet>

namespace orvel {

namespace {

// The model's arguments are not checked here (the tool does that): anything readable serves.
QString textOf(const Json &args, const char *key)
{
    const auto it = args.find(key);
    if (it == args.end() || it->is_null())
        return {};
    if (it->is_string())
        return toQString(it->get<std::string>());
    return toQString(it->dump(-1, ' ', false, Json::error_handler_t::replace));
}

QStringList textsOf(const Json &args, const char *key)
{
    QStringList out;
    const auto it = args.find(key);
    if (it == args.end() || !it->is_array())
        return out;
    for (const Json &item : *it)
        out << (item.is_string() ? toQString(item.get<std::string>()) : toQString(item.dump()));
    return out;
}

// The lookups throw when the messenger is not there; the id then stands for the name.
MessengerStateAccess *messengerState(const ToolContext &context)
{
    try {
        return &context.messengerState();
    } catch (const std::exception &) {
        return nullptr;
    }
}

QString conversationName(const ToolContext &context, const QString &id)
{
    MessengerStateAccess *state = messengerState(context);
    const std::optional<QString> title = state ? state->conversationTitle(id) : std::nullopt;
    return title.value_or(id);
}

QString personName(const ToolContext &context, const QString &id)
{
    MessengerStateAccess *state = messengerState(context);
    const std::optional<QString> name = state ? state->userName(id) : std::nullopt;
    return name.value_or(id);
}

QString lastOwnMessage(const ToolContext &context, const QString &conversationId)
{
    MessengerStateAccess *state = messengerState(context);
    if (!state)
        return {};
    const std::optional<QString> me = state->currentUserId();
    QString content;
    for (const MessageEntity &m : state->messages(conversationId)) {
        if (me && m.senderId == *me && !m.isSystem)
            content = m.content;
    }
    return content;
}

QCoro::Task<QString> notificationName(const ToolContext &context, QString key)
{
    try {
        captured::NotificationFilter all;
        all.sinceMinutes = 1440;
        all.limit = 50;
        const QList<captured::CapturedNotification> items =
            co_await context.notificationStore().recent(all);
        for (const captured::CapturedNotification &n : items) {
            if (n.key == key)
                co_return n.conversationTitle.value_or(n.title);
        }
    } catch (const std::exception &) {
    }
    co_return key;
}

ToolConfirmation ask(const QString &name, ToolAsk kind, QString target, QString quote = {})
{
    return ToolConfirmation{name, kind, std::move(target), std::move(quote)};
}

// The reading tools whose answers hold other people's words: they run without asking, and
// their answers are quoted.
const QSet<QString> &othersWordsReaders()
{
    static const QSet<QString> names{
        QStringLiteral("search_contacts"),  QStringLiteral("get_conversations"),
        QStringLiteral("get_contacts"),     QStringLiteral("get_messages"),
        QStringLiteral("list_pinned"),      QStringLiteral("get_contact_requests"),
        QStringLiteral("messenger_read_recent"), QStringLiteral("get_notes"),
        QStringLiteral("get_events"),       QStringLiteral("get_call_history"),
        QStringLiteral("get_meetings"),     QStringLiteral("get_meeting_summary"),
        QStringLiteral("read_room_chat"),   QStringLiteral("check_mail"),
        QStringLiteral("read_mail"),
    };
    return names;
}

} // namespace

bool isReadOnlyTool(const QString &name)
{
    // Reading the user's own lists, balances and settings, and searching inside the service.
    // Whatever sends, shares, spends, changes the account or reaches outside is not here.
    static const QSet<QString> readOnly = othersWordsReaders() + QSet<QString>{
        QStringLiteral("get_analyst_result"), QStringLiteral("get_profile"),
        QStringLiteral("get_sections"),       QStringLiteral("get_balance"),
        QStringLiteral("get_packages"),       QStringLiteral("list_recent_transactions"),
        QStringLiteral("get_sessions"),       QStringLiteral("get_settings"),
        QStringLiteral("get_tenants"),        QStringLiteral("get_kyc_status"),
        QStringLiteral("get_release_notes"),
        // Ends this voice session only; refuses without doing anything.
        QStringLiteral("end_session"),        QStringLiteral("disable_pin"),
    };
    return readOnly.contains(name);
}

QString quoteOthersWords(const QString &name, const QString &result)
{
    // Transcribing asks first, but its answer is other people's words all the same.
    static const QSet<QString> readers =
        othersWordsReaders() + QSet<QString>{QStringLiteral("transcribe_voice_message")};
    if (!readers.contains(name))
        return result;
    Json parsed = Json::parse(toStd(result), nullptr, false);
    // The room chat's refusals are plain sentences of the client's own.
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array()))
        return result;
    return encodeToolResult(quoteOutsideFields(
        std::move(parsed),
        {"content", "text", "body", "snippet", "subject", "from", "senderName", "sender",
         "lastMessageContent", "lastMessageSenderName", "otherUserName", "name", "firstName",
         "lastName", "username", "bio", "title", "description", "conversation", "caption",
         "fileName", "transcript", "summary", "html"}));
}

QCoro::Task<ToolConfirmation> describeToolCall(const ToolContext &context, QString name,
                                               Json args)
{
    const auto conversation = [&](const char *key) {
        return conversationName(context, textOf(args, key));
    };
    const auto person = [&](const char *key) { return personName(context, textOf(args, key)); };

    if (name == u"send_message")
        co_return ask(name, ToolAsk::Send, conversation("conversationId"),
                      textOf(args, "content"));
    if (name == u"messenger_reply") {
        const QString target = co_await notificationName(context, textOf(args, "notification_key"));
        co_return ask(name, ToolAsk::Send, target, textOf(args, "text"));
    }
    if (name == u"send_room_chat") {
        QString room;
        try {
            room = context.roomChat().roomName().value_or(QString());
        } catch (const std::exception &) {
        }
        co_return ask(name, ToolAsk::Send, room, textOf(args, "text"));
    }
    if (name == u"ask_analyst")
        co_return ask(name, ToolAsk::Send, QStringLiteral("AI Analyst"), textOf(args, "question"));
    if (name == u"send_mail") {
        const QString subject = textOf(args, "subject");
        const QString text = textOf(args, "text");
        co_return ask(name, ToolAsk::Send, textOf(args, "to").trimmed(),
                      subject.isEmpty() ? text : subject + QStringLiteral("\n\n") + text);
    }
    if (name == u"forward_message")
        co_return ask(name, ToolAsk::Forward, conversation("targetConversationId"));
    if (name == u"react_to_message")
        co_return ask(name, ToolAsk::React, conversation("conversationId"), textOf(args, "emoji"));
    if (name == u"delete_last_own_message") {
        const QString id = textOf(args, "conversationId");
        co_return ask(name, ToolAsk::DeleteMessage, conversationName(context, id),
                      lastOwnMessage(context, id));
    }
    if (name == u"archive_conversation" || name == u"pin_conversation" || name == u"pin_message"
        || name == u"unpin_message")
        co_return ask(name, ToolAsk::ChangeChat, conversation("conversationId"));
    if (name == u"send_contact_request")
        co_return ask(name, ToolAsk::ContactRequest, person("userId"));
    if (name == u"respond_contact_request")
        co_return ask(name, ToolAsk::ContactAnswer, textOf(args, "requestId"),
                      textOf(args, "action"));
    if (name == u"delete_contact")
        co_return ask(name, ToolAsk::ContactRemove, person("userId"));
    if (name == u"block_contact")
        co_return ask(name, ToolAsk::Block, person("userId"), textOf(args, "action"));
    if (name == u"create_group") {
        QStringList members;
        for (const QString &id : textsOf(args, "memberIds"))
            members << personName(context, id);
        co_return ask(name, ToolAsk::Group, textOf(args, "name"),
                      members.join(QStringLiteral(", ")));
    }
    if (name == u"manage_group_members")
        co_return ask(name, ToolAsk::Group, conversation("conversationId"),
                      textOf(args, "action") + QStringLiteral(": ") + person("userId"));
    if (name == u"create_event") {
        QStringList invited;
        for (const QString &id : textsOf(args, "contactIds"))
            invited << personName(context, id);
        QString quote = textOf(args, "startAt");
        if (!invited.isEmpty())
            quote += QStringLiteral("\n") + invited.join(QStringLiteral(", "));
        co_return ask(name, ToolAsk::CreateEntry, textOf(args, "title"), quote.trimmed());
    }
    if (name == u"create_note")
        co_return ask(name, ToolAsk::CreateEntry, textOf(args, "title"), textOf(args, "content"));
    if (name == u"delete_event")
        co_return ask(name, ToolAsk::DeleteEntry, textOf(args, "eventId"));
    if (name == u"delete_note")
        co_return ask(name, ToolAsk::DeleteEntry, textOf(args, "noteId"));
    if (name == u"set_preferred_name")
        co_return ask(name, ToolAsk::Profile, textOf(args, "name"));
    if (name == u"update_profile") {
        QStringList changes;
        if (args.is_object()) {
            for (auto it = args.begin(); it != args.end(); ++it)
                changes << toQString(it.key()) + QStringLiteral(": ") + textOf(args, it.key().c_str());
        }
        co_return ask(name, ToolAsk::Profile, QString(), changes.join(u'\n'));
    }
    if (name == u"upsert_section") {
        QStringList content = textsOf(args, "items");
        content << textOf(args, "freeText") << textOf(args, "visibility");
        content.removeAll(QString());
        co_return ask(name, ToolAsk::Profile, textOf(args, "type"), content.join(u'\n'));
    }
    if (name == u"delete_section")
        co_return ask(name, ToolAsk::Profile, textOf(args, "type"));
    if (name == u"set_theme")
        co_return ask(name, ToolAsk::Settings, textOf(args, "theme"));
    if (name == u"set_language")
        co_return ask(name, ToolAsk::Settings, textOf(args, "language"));
    if (name == u"set_biometric")
        co_return ask(name, ToolAsk::Settings, name, textOf(args, "enabled"));
    if (name == u"terminate_session")
        co_return ask(name, ToolAsk::SignOut, textOf(args, "sessionId"));
    if (name == u"web_search")
        co_return ask(name, ToolAsk::Service, name, textOf(args, "query"));
    if (name == u"agent_task")
        co_return ask(name, ToolAsk::Service, name, textOf(args, "goal"));
    if (name == u"transcribe_meeting")
        co_return ask(name, ToolAsk::Service, name, textOf(args, "meetingId"));
    if (name == u"transcribe_voice_message")
        co_return ask(name, ToolAsk::Service, name, textOf(args, "messageId"));
    if (name == u"create_mail_app_password")
        co_return ask(name, ToolAsk::Service, name, textOf(args, "label"));
    if (name == u"toggle_feature")
        co_return ask(name, ToolAsk::Service, textOf(args, "featureKey"),
                      textOf(args, "enabled"));
    co_return ask(name, ToolAsk::Other, name);
}

} // namespace orvel
