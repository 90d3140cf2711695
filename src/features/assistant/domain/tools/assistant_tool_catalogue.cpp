/*
 * Builds, as JSON, the list of functions the assistant's model is told it may call. The small
 * builders each make one Param, tool() turns a name, a description and its Params into a schema
 * entry, and normalCatalogue() strings the entries together in the order they are added.
 * assistantToolSchemas() hands out either that list or the single tool of translator mode, and
 * assistantToolSchemasForCompletions() re-nests the same entries, so a tool is described in one
 * place for both forms. Nothing here runs a tool: the names are matched against the executor's
 * dispatch table, so a rename has to be made on both sides. The result is a fresh tree on each
 * call, which the caller may change freely.
 */
#include "assistant_tool_catalogue.h"

#include <string>
#include <vector>

namespace orvel {

namespace {

// One argument of a tool as its schema shows it.
struct Param
{
    // Becomes the key under "properties" and, for a required argument, an item of "required". The
    // pointer is borrowed, so the text must live until tool() has copied it; the string literals
    // used here do.
    const char *name;
    // The JSON Schema type word, written out unchanged. "array" is the one value tool() treats
    // specially, by adding the type of the items.
    const char *type;
    // Null leaves the "description" key out of the property altogether, while an empty string
    // would still be written as an empty description.
    const char *description = nullptr;
    // The allowed values, written as "enum" in this order; an empty list means the argument is not
    // limited to fixed words.
    std::vector<const char *> values{};
    // The builders leave this false, so an argument is optional unless it is wrapped in
    // required().
    bool required = false;
};

// The braces fill Param's fields in declaration order and leave the rest at their defaults, so
// reordering the fields of Param would break these builders.
Param text(const char *name, const char *description = nullptr)
{
    return {name, "string", description};
}
// The schema carries only the type: limits such as "max 50" live in the description text, because
// Param has no field for a minimum or a maximum.
Param integer(const char *name, const char *description = nullptr)
{
    return {name, "integer", description};
}
// A yes/no argument. When it is optional, what a missing value means has to be said in the
// description, as includeTranscript does with "Default false".
Param flag(const char *name, const char *description = nullptr)
{
    return {name, "boolean", description};
}
// A list of strings; tool() supplies the item type, so texts("items") ends up as {"type": "array",
// "items": {"type": "string"}}.
Param texts(const char *name, const char *description = nullptr)
{
    return {name, "array", description};
}
// The null in third place is the description: values is the fourth field, so the third has to be
// filled to reach it. Arguments made here therefore have no description, and the allowed words
// must explain themselves.
Param oneOf(const char *name, std::vector<const char *> values)
{
    return {name, "string", nullptr, std::move(values)};
}
// Takes the Param by value and returns the marked copy, so it can wrap any builder:
// required(text("query")) is a string argument that the schema lists as required.
Param required(Param p)
{
    p.required = true;
    return p;
}

// Decides what a tool without required arguments shows: no "required" key at all, or an empty
// list. For a tool that has at least one required argument both settings give the same schema.
enum class EmptyRequired { omitted, listed };

// Assembles one entry in the flat form. Argument names must differ within a tool: a second Param
// of the same name would replace the first under "properties", yet could be listed twice in
// "required".
Json tool(const char *name, const std::string &description, const std::vector<Param> &params,
          EmptyRequired emptyRequired = EmptyRequired::omitted)
{
    // Started as an object on purpose: a default-made Json is null, and a tool without arguments
    // would then show "properties": null instead of {}.
    Json properties = Json::object();
    Json requiredNames = Json::array();
    for (const Param &p : params) {
        Json property = Json::object();
        property["type"] = p.type;
        // The std::string makes this a comparison of the text; == on two const char pointers would
        // compare addresses.
        if (std::string(p.type) == "array")
            property["items"] = Json{{"type", "string"}};
        if (p.description)
            property["description"] = p.description;
        // An empty "enum" would allow no value at all, so the key is written only when there are
        // values.
        if (!p.values.empty()) {
            Json values = Json::array();
            for (const char *v : p.values)
                values.push_back(v);
            property["enum"] = std::move(values);
        }
        properties[p.name] = std::move(property);
        // Names are collected in the order of the Params, so "required" follows the order in which
        // the tool lists its arguments.
        if (p.required)
            requiredNames.push_back(p.name);
    }
    Json parameters = Json::object();
    parameters["type"] = "object";
    parameters["properties"] = std::move(properties);
    // Traced: get_notes has one optional argument and the default setting, so it gets no
    // "required" key; list_recent_transactions also has one optional argument but passes listed,
    // so it gets "required": []; read_mail gets ["uid"] either way.
    if (!requiredNames.empty() || emptyRequired == EmptyRequired::listed)
        parameters["required"] = std::move(requiredNames);

    // assistantToolSchemasForCompletions() reads "name", "description" and "parameters" back from
    // this object by key, so these key names have to stay the same in both functions.
    Json entry = Json::object();
    entry["type"] = "function";
    entry["name"] = name;
    entry["description"] = description;
    entry["parameters"] = std::move(parameters);
    return entry;
}

// Shared by upsert_section and delete_section, so both accept the same types. The description of
// upsert_section spells the same eight words out in prose and has to be changed together with this
// list.
const std::vector<const char *> kSectionTypes{"VALUES",  "WORLDVIEW",  "SKILLS", "INTERESTS",
                                              "DESIRES", "BACKGROUND", "LIKES",  "DISLIKES"};

// Gives the macro's text as a std::string, which lets the mail descriptions be joined with +; two
// plain string literals cannot be added that way.
std::string mailDomain()
{
    return ORVEL_MAIL_DOMAIN;
}

// The order of the add() calls is the order of the returned array. Descriptions refer to other
// tools by name, for instance to tell the room chat from the messenger, so renaming a tool also
// means searching these texts. The ~ in the raw strings lets a text hold quotes and brackets
// without escapes, since only )~" ends it.
Json normalCatalogue()
{
    const std::string domain = mailDomain();
    Json list = Json::array();
    // Takes the entry by value and moves it into the list, so each freshly built schema is handed
    // over without a deep copy.
    const auto add = [&list](Json entry) { list.push_back(std::move(entry)); };

    // Both languages are optional, so the mode can be entered without naming any. The executor's
    // dispatch table has no such name and would answer "Unknown tool: enter_translator_mode", so
    // the receiver of the model's call has to handle it before execute().
    add(tool(
        "enter_translator_mode",
        R"~(Enter live translator mode between two people speaking different languages. Call when user says "включи переводчика", "translator mode", "переводи нам", etc. If the user NAMES the languages ("с русского на китайский", "between English and German"), pass them as ISO 639-1 codes in lang_a/lang_b.)~",
        {text("lang_a",
              R"~(ISO 639-1 code of the first language if the user named it (e.g. "ru"))~"),
         text("lang_b",
              R"~(ISO 639-1 code of the second language if the user named it (e.g. "zh"))~")}));
    add(tool(
        "set_preferred_name",
        R"~(Remember how to address the user. Call when the user tells you their name or asks to be called differently ("называй меня Дима", "call me Alex").)~",
        {required(text("name", "The preferred form of address, exactly as the user said it"))}));
    // Takes no arguments. In the executor this is the one entry marked as changing the session: it
    // runs without a question to the user, but is refused when a notice started the turn.
    add(tool(
        "end_session",
        R"~(End the assistant voice session and disconnect. Call this when the user says goodbye ("пока", "bye", "до свидания", "всё", "хватит", "конец", "stop", "quit").)~",
        {}));
    // Although it reads like a query, the executor registers it as a writing tool, so the user is
    // asked before the search is carried out.
    add(tool("web_search",
             "Search the web for up-to-date information, news, facts, weather, sports, current "
             "events, prices, or anything requiring fresh data. Use this whenever the user asks "
             "about real-world information that may have changed recently.",
             {required(text("query", "The search query in natural language"))}));
    // The 500 characters are stated for the model only; the schema does not enforce them, so a
    // longer text still fits it.
    add(tool(
        "send_room_chat",
        R"~(Send a text message to the chat of the voice room the user is currently in. Only works while a call is active. Use when the user asks to write something to the other participants of the current call ("напиши в чат…", "скинь им ссылку", "write it in the chat"). NOT for messenger conversations — that is send_message.)~",
        {required(text("text", "The message text, up to 500 characters"))}));
    add(tool(
        "read_room_chat",
        R"~(Read what has been written in the text chat of the voice room the user is currently in. Only works while a call is active. Use when the user asks what was written in the call chat ("что там в чате", "прочитай чат", "what did they write"). NOT for messenger conversations — that is get_messages/get_conversations.)~",
        {}));
    // The goal is the only thing passed, so whatever the agent needs from the conversation must be
    // written into it. The executor treats this as a writing tool and asks the user first.
    add(tool(
        "agent_task",
        R"~(Run a complex task on the AI agent (Claude on analyst box). Use it for: multi-step work that needs reasoning, code analysis, system administration commands, remote SSH/PM2/git operations, file reading on dev servers, deeper research. NOT for quick weather or news look-ups — use web_search for those. NOT for profile, messenger or calendar work — use dedicated tools. The result returns synchronously after about 10 seconds. Before calling, briefly tell the user "Подождите, обдумываю" / "One moment, working on it".)~",
        {required(text("goal",
                       "Clear, self-contained task description in natural language. Include "
                       "all context the agent needs — it has no memory of the current voice "
                       "conversation."))}));
    // All four arguments only narrow the reading, so an empty call is valid. The defaults and
    // maxima are prose: since_minutes = 5000 still satisfies the schema although the text names
    // 1440 as the maximum.
    add(tool(
        "messenger_read_recent",
        R"~(Read recent notifications of outside messengers (WhatsApp, Telegram, SMS, Gmail, etc.) that arrived on the user's device. Use for questions like "что мне написали", "есть новые сообщения", "что в Telegram", "кто звонил/писал". Returns a slim list: sender, app, body, age. NOT for searching old history — that is for the dedicated messenger tools (Phase 1B+). NOT for: Orvel ID in-app conversations — use get_conversations / get_messages.)~",
        {text(
             "app",
             R"~(Optional substring of the app package name, e.g. "whatsapp", "telegram", "gmail")~"),
         text("sender", "Optional substring of sender/conversation title"),
         integer("since_minutes",
                 "Only notifications newer than N minutes (default 120, max 1440)"),
         integer("limit", "Max items to return (default 20, max 50)")}));
    // Depends on an earlier messenger_read_recent, the source of notification_key; the model has
    // no other tool that gives it this key.
    add(tool(
        "messenger_reply",
        R"~(Send an inline reply to one notification obtained from messenger_read_recent. Use only when the user explicitly asks to reply ("ответь Маше что буду через 20 минут", "напиши в WhatsApp Олегу что согласен"). The notification_key must come from a recent messenger_read_recent call. Returns ok or an error if the notification no longer has an active reply action.)~",
        {required(text("notification_key", "The key field from messenger_read_recent")),
         required(text("text", "The reply text. Plain text only, no markdown."))}));
    add(tool("get_profile", "Get current user profile: firstName, lastName, email, username, phone",
             {}));
    // No field is required, so the model can send just the ones to change; a call with none of
    // them fits the schema too.
    add(tool("update_profile", "Update user profile fields (firstName, lastName, phone)",
             {text("firstName"), text("lastName"), text("phone")}));
    add(tool("get_sections",
             "Get all profile sections of the current user. Returns array of sections with type, "
             "content (items + freeText), and visibility.",
             {}));
    // Only the type is required, which allows a change of the visibility alone or of the free text
    // alone. The visibility words belong to this tool and are not shared with another one.
    add(tool("upsert_section",
             "Create or update a profile section. Merge new items with existing ones. Types: "
             "VALUES, WORLDVIEW, SKILLS, INTERESTS, DESIRES, BACKGROUND, LIKES, DISLIKES.",
             {required(oneOf("type", kSectionTypes)), texts("items"), text("freeText"),
              oneOf("visibility", {"PUBLIC", "CONTACTS", "PRIVATE"})}));
    add(tool("delete_section", "Delete a profile section.",
             {required(oneOf("type", kSectionTypes))}));
    add(tool("search_contacts",
             "Search for users/contacts by name, username, email or phone. Min 2 chars.",
             {required(text("query", "Search query (min 2 chars)"))}));
    // The usual source of the conversationId that the message, pin, archive and group tools
    // require; get_contacts gives one as well.
    add(tool("get_conversations",
             "Get list of user conversations/chats with contact names, IDs, unreadCount and last "
             "message info.",
             {}));
    add(tool("get_messages",
             "Get message history for a conversation. Use to analyze past discussions, meetings, "
             "agreements.",
             {required(text("conversationId")),
              integer("limit", "Number of messages to fetch (default 50)")}));
    // Like enter_translator_mode, this name is absent from the executor's dispatch table, so
    // execute() would answer "Unknown tool: start_call"; the call has to be taken up by the
    // caller.
    add(tool("start_call",
             "Start a voice call to a contact. Creates a room, sends invite, and navigates to call "
             "screen.",
             {required(text("conversationId")), text("calleeName")}));
    add(tool(
        "send_message",
        "Send a text message to a conversation. Pass replyToId to answer a specific message — "
        "that draws a real quote block in the chat, which plain text cannot do.",
        {required(text("conversationId")), required(text("content", "Message text to send")),
         text(
             "replyToId",
             R"~(Optional id of the message being answered. Use when the user says "ответь на это сообщение", "reply to that", or answers a specific question in a busy chat.)~")}));
    // Takes no message id: the model names only the conversation, and which message is the last
    // one is left to the tool.
    add(tool("delete_last_own_message",
             "Delete the user's last sent text message in a conversation (for everyone). Use when "
             "the user asks to delete/undo/cancel the message they just sent.",
             {required(text("conversationId"))}));
    // Returns the ids that delete_note needs, so a note has to be listed before it can be deleted
    // by id.
    add(tool("get_notes",
             "Get all user notes. Returns list with id, title, content, source, createdAt.",
             {integer("limit", "Max notes to return (default 20)")}));
    add(tool("create_note",
             "Save a note/thought for the user. Use when user shares an idea or asks to save "
             "something.",
             {required(text("title", "Short title or main thought")),
              required(text("content", "Detailed content"))}));
    add(tool("delete_note", "Delete a note by ID.", {required(text("noteId"))}));
    // Both ends of the range are optional, with their defaults given in words. The ids returned
    // here are what delete_event takes as eventId.
    add(tool("get_events",
             "Get calendar events for a date range. Returns events with id, title, type, startAt, "
             "reminderAt.",
             {text("from", "Start date ISO string (default: today)"),
              text("to", "End date ISO string (default: 30 days from now)")}));
    // The argument called "description" sits under "properties", so it does not collide with the
    // description of the tool itself. Start and reminder are separate: startAt is required,
    // reminderAt may be left out.
    add(tool("create_event", "Create a calendar event, reminder, or scheduled call.",
             {required(text("title")), text("description"),
              required(oneOf("type", {"CALL", "EVENT", "REMINDER"})),
              required(text("startAt", "ISO datetime")), text("endAt", "ISO datetime (optional)"),
              text("reminderAt", "When to send push reminder (ISO datetime)")}));
    add(tool("delete_event", "Delete a calendar event by ID.", {required(text("eventId"))}));
    add(tool("get_contacts",
             "Get list of accepted contacts (people the user has added). Returns name, userId, "
             "conversationId.",
             {}));
    // Wants a userId, not a conversationId; the description points to search_contacts because
    // get_contacts lists only people already added.
    add(tool("send_contact_request",
             "Send a contact request to a user by userId (find userId via search_contacts first).",
             {required(text("userId", "Target user ID"))}));
    add(tool("get_contact_requests", "Get incoming pending contact requests from other users.",
             {}));
    add(tool("respond_contact_request", "Accept or reject an incoming contact request.",
             {required(text("requestId")), required(oneOf("action", {"accept", "reject"}))}));
    add(tool("delete_contact", "Remove a contact by userId.", {required(text("userId"))}));
    // One tool covers both directions, so the action is required: a missing word must not be left
    // to a default between blocking and unblocking.
    add(tool("block_contact", "Block or unblock a user by userId.",
             {required(text("userId")), required(oneOf("action", {"block", "unblock"}))}));
    add(tool("get_call_history",
             "Get recent call history (incoming and outgoing calls) with duration, status, "
             "caller/callee names.",
             {integer("limit", "Number of calls to return (default 20)")}));
    // First step of a chain: the ids listed here are the meetingId of get_meeting_summary and
    // transcribe_meeting.
    add(tool(
        "get_meetings",
        R"~(List recorded meetings with their recaps (the "Резюме встреч" list): date, participants, duration, short summary, status. Use for "какие были встречи", "что было на встрече вчера", "покажи мои совещания".)~",
        {integer("limit", "How many meetings to return (default 20)")}));
    add(tool(
        "get_meeting_summary",
        R"~(Full recap of ONE meeting: summary, key points, decisions, action items with assignees, participants. Get meetingId from get_meetings first. Ask for includeTranscript only when the user wants the actual words ("что именно сказал Владимир", "зачитай кусок") — the transcript is long and is truncated.)~",
        {required(text("meetingId", "Meeting id from get_meetings")),
         flag("includeTranscript",
              "Also return the transcript with speaker names (truncated). Default false.")}));
    // The user's consent is sought twice: the description tells the model to take a yes in
    // conversation, and the executor asks again because the tool is registered as a writing one.
    // The work goes on after the call returns, hence the advice to read the result with
    // get_meeting_summary instead of calling again.
    add(tool("transcribe_meeting",
             "Start transcribing a meeting recording that has no recap yet (get_meetings shows it "
             "without a summary). Costs the user balance, so say so and take an explicit yes "
             "before calling. Returns at once: the work runs in the background (an hour of "
             "meeting takes minutes). Tell the user it has started, do not call this again to "
             "check, and read the result later with get_meeting_summary (recapPending=true means "
             "still running).",
             {required(text("meetingId", "Meeting id from get_meetings"))}));
    add(tool("get_sessions",
             "Get list of active user sessions (devices logged in). Returns device, IP, last "
             "activity.",
             {}));
    add(tool("terminate_session", "Terminate (logout) a specific session by sessionId.",
             {required(text("sessionId"))}));
    // The array must be present, but the schema sets no minimum length, so an empty list of
    // members also fits it.
    add(tool("create_group", "Create a new group chat with specified members.",
             {required(text("name", "Group name")),
              required(texts("memberIds", "Array of userIds to add to the group"))}));
    add(tool("manage_group_members", "Add or remove a member from a group conversation.",
             {required(text("conversationId")), required(text("userId")),
              required(oneOf("action", {"add", "remove"}))}));
    add(tool("get_tenants", "Get list of organizations/tenants the user belongs to.", {}));
    add(tool("get_kyc_status", "Get current KYC (identity verification) status of the user.", {}));
    add(tool("react_to_message", "Add an emoji reaction to a message in a conversation.",
             {required(text("conversationId")), required(text("messageId")),
              required(text("emoji", "Emoji character, e.g. 👍 ❤️ 😂"))}));
    // The order of messageIds carries meaning: it is the order in which the messages are to appear
    // in the target chat.
    add(tool(
        "forward_message",
        R"~(Forward one or more existing messages to another conversation, keeping the "Forwarded from X" attribution. Pass the ids of the original messages — the server copies their bodies itself. Use for "перешли это Ане", "forward those two messages to the group".)~",
        {required(text("targetConversationId", "Destination conversation ID")),
         required(texts("messageIds",
                        "Ids of the messages to forward, in the order they should appear"))}));
    // Reads in form, yet the executor asks the user first, as for other writing tools: the first
    // transcription of a message costs balance.
    add(tool(
        "transcribe_voice_message",
        R"~(Turn a voice message into text. Use when the user asks what a voice message says, or cannot listen right now — "что там в голосовом", "расшифруй голосовое", "прочитай мне это сообщение". Costs balance the first time; repeated calls return the stored text for free.)~",
        {required(text("messageId", "Id of the voice message"))}));
    // A required flag, not a toggle, so repeating the call with the same value asks for the same
    // state: true archives, false brings the chat back.
    add(tool(
        "archive_conversation",
        R"~(Archive or unarchive a chat — it moves out of the main list into Archived (and back). Personal: the other side sees nothing. Use for "убери этот чат", "заархивируй переписку", "верни чат из архива".)~",
        {required(text("conversationId")),
         required(flag("archived", "true to archive, false to bring it back"))}));
    // Easily confused with pin_message: this one takes only a conversation and a flag for both
    // directions, while messages are pinned and unpinned by two separate tools.
    add(tool(
        "pin_conversation",
        R"~(Pin or unpin a CHAT at the top of the chat list. Not to be confused with pin_message, which pins a MESSAGE inside a chat. Use for "закрепи этот чат наверху", "открепи диалог из списка".)~",
        {required(text("conversationId")), required(flag("pinned"))}));
    add(tool(
        "pin_message",
        R"~(Pin a message in a conversation so it stays highlighted at the top for everyone in the chat (Telegram-style). Use when the user asks to pin a message, mark it important, or keep something easy to find later (an address, a time, a link) — e.g. "закрепи это сообщение", "pin that message", "закрепи адрес встречи".)~",
        {required(text("conversationId")), required(text("messageId"))}));
    add(tool(
        "unpin_message",
        R"~(Unpin a previously pinned message in a conversation. Use when the user asks to unpin a message or stop keeping it highlighted at the top of the chat — e.g. "открепи это сообщение", "unpin that message".)~",
        {required(text("conversationId")), required(text("messageId"))}));
    add(tool(
        "list_pinned",
        R"~(Get the messages currently pinned in a conversation. Use when the user asks what is pinned, wants to see the pinned messages, or refers back to something that was pinned earlier — e.g. "что закреплено в этом чате", "what's pinned here", "покажи закреплённые сообщения".)~",
        {required(text("conversationId"))}));
    add(tool("get_settings",
             "Get current app settings: theme (light/dark/system), language (ru/en), biometric "
             "enabled, PIN enabled.",
             {}));
    add(tool("set_theme", "Change the app theme.",
             {required(oneOf("theme", {"light", "dark", "system"}))}));
    add(tool("set_language", "Change the app language.",
             {required(oneOf("language", {"ru", "en"}))}));
    // Covers biometrics only. No tool in this list turns off the PIN; the executor answers the
    // name disable_pin with a refusal that sends the user to Settings.
    add(tool("set_biometric",
             "Enable or disable biometric authentication (fingerprint/Face ID). Disabling does not "
             "require authentication.",
             {required(flag("enabled"))}));
    // Works apart from the conversation: this call only submits the question, and the answer is
    // fetched later with get_analyst_result. By contrast, agent_task is described as returning its
    // result in the same call.
    add(tool("ask_analyst",
             "Send a task or question to the AI Analyst (Claude) for deep analysis. Use this for "
             "complex tasks: document analysis, code review, research, data processing, file "
             "generation. The result will appear in the AI Analyst chat in Messages. Tell the user "
             "you sent the task and they can check the result in the AI Analyst chat.",
             {required(text("question", "The task or question for the AI Analyst"))}));
    add(tool("get_analyst_result",
             "Get the latest response from the AI Analyst. Use this when the user asks what the "
             "analyst said, or to check if a previously submitted task has been completed.",
             {}));
    // Passes listed, so its parameters read {"type": "object", "properties": {}, "required": []};
    // the next two wallet tools follow the same form.
    add(tool("get_balance", "Получить текущий баланс ORV-кошелька пользователя в μORV", {},
             EmptyRequired::listed));
    add(tool("get_packages", "Получить список доступных пакетов для пополнения баланса", {},
             EmptyRequired::listed));
    add(tool("list_recent_transactions", "Получить последние операции по балансу пользователя",
             {integer("limit", "Количество операций (по умолчанию 10, максимум 50)")},
             EmptyRequired::listed));
    // The feature keys appear twice, in the prose and in the allowed values; a new key has to be
    // added to both, or the model gets two different lists.
    add(tool(
        "toggle_feature",
        "Включить или выключить AI-функцию. Допустимые значения featureKey: voice_assistant, "
        "web_search, ai_twin, outbound_call, whisper_transcribe, meeting_summary",
        {required(oneOf("featureKey", {"voice_assistant", "web_search", "ai_twin", "outbound_call",
                                       "whisper_transcribe", "meeting_summary"})),
         required(flag("enabled"))}));
    add(tool(
        "get_release_notes",
        R"~(Получить changelog ("что нового") приложения Orvel ID. Без аргументов — возвращает самую свежую версию и её release notes. С version — конкретную версию. Используй при запросах вроде "что нового", "what is new", "последняя версия", "какие изменения в обновлении", "доступно ли обновление".)~",
        {text("version", R"~(Optional version like "1.0.72". Omit for the latest.)~")}));
    // The + works because domain is a std::string; the raw strings around it cannot be joined by
    // mere adjacency once a variable stands between them. The uid in the answer is what read_mail
    // and reply_to_uid expect.
    add(tool(
        "check_mail",
        "Check the user's mailbox at @" + domain + R"~( (their own address on the )~" + domain +
            R"~( mail domain); returns the latest inbox emails (from, subject, date, seen, uid). Call when the user asks "проверь почту", "есть новые письма?", "check my mail".)~",
        {integer("limit", "How many latest emails to return (default 5, max 20)")}));
    add(tool("read_mail",
             "Read one email by uid (from check_mail). Returns full text body. Call when user asks "
             "to read/open a specific email.",
             {required(integer("uid", "Email uid from check_mail"))}));
    // Only the body is required. A new email also needs "to", but a reply takes its recipient and
    // subject from the email named by reply_to_uid; "required" cannot express that choice, so the
    // descriptions do.
    add(tool(
        "send_mail",
        "Send an email from the user's own @" + domain +
            R"~( address. ALWAYS confirm recipient, subject and text with the user out loud BEFORE calling this tool. When REPLYING to an email, pass reply_to_uid (the uid from check_mail/read_mail); recipient, subject and threading are then taken from the email being answered. NEVER send a reply to the user's own address.)~",
        {text("to", "Recipient email address. Omit when reply_to_uid is set."),
         text("subject", "Email subject"), required(text("text", "Email body (plain text)")),
         integer("reply_to_uid",
                 "uid of the email being replied to; sets recipient/subject/threading from "
                 "the original.")}));
    // The answer deliberately lacks the password, so the model cannot repeat it aloud or in text;
    // it can only direct the user to the settings screen.
    add(tool(
        "create_mail_app_password",
        R"~(Create an app password for connecting external mail clients (Apple Mail, Gmail app). The password value is NOT returned to you — tell the user to check the App Passwords screen in Settings. Just pass a label like "iPhone Apple Mail".)~",
        {required(text("label", "Device/client label"))}));
    return list;
}

} // namespace

// In translator mode the array holds a single entry, so the model is offered no way to send,
// change or look up anything while it translates. Switching modes therefore means handing the
// model a new list.
Json assistantToolSchemas(bool translatorMode)
{
    if (translatorMode) {
        Json list = Json::array();
        list.push_back(tool("exit_translator_mode",
                            "Exit translator mode. Call ONLY when you hear one of the exit phrases "
                            "listed in your instructions. Never call otherwise.",
                            {}));
        return list;
    }
    return normalCatalogue();
}

// Moves name, description and parameters one level down: {"type": "function", "name":
// "get_profile", ...} becomes {"type": "function", "function": {"name": "get_profile", ...}}.
// Working from the flat list keeps the two forms in step when a tool is added.
Json assistantToolSchemasForCompletions()
{
    Json list = Json::array();
    // The false fixes the normal catalogue: translator mode has no chat-completions form here. The
    // temporary list lives until the loop ends, so the references to its entries stay valid.
    for (const Json &entry : assistantToolSchemas(false)) {
        Json function = Json::object();
        function["name"] = entry["name"];
        function["description"] = entry["description"];
        // The entry is const, and [] on a const Json requires the key to exist, so it is checked
        // first. tool() always writes "parameters", even for a tool without arguments.
        if (entry.contains("parameters"))
            function["parameters"] = entry["parameters"];
        Json wrapped = Json::object();
        wrapped["type"] = "function";
        wrapped["function"] = std::move(function);
        list.push_back(std::move(wrapped));
    }
    return list;
}

} // namespace orvel
