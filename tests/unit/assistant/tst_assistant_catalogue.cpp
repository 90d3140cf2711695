/*
 * Checks what the voice assistant hands to its language model and what it reads back from stored
 * metadata. The first class examines the tool schemas, in both modes and both wire shapes, and
 * scans their descriptions for names of tools that do not exist. The second composes system
 * prompts under a fake clock and a fixed time zone, then checks the built-in templates before any
 * filling. The third turns actions into JSON and back. Much of this depends on order, so the
 * helpers below turn JSON lists and objects into string lists that keep it.
 */
#include "core/utils/json.h"
#include "features/assistant/domain/assistant_action.h"
#include "features/assistant/domain/tools/assistant_system_prompt.h"
#include "features/assistant/domain/tools/assistant_tool_catalogue.h"
#include "support/fake_clock.h"
#include "support/fixed_time_zone.h"
#include "support/test_registry.h"
#include "unit/api/json_compare.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// The two wire shapes keep the name in different places: directly in the entry, or one level down
// under "function" when completions is set. Both give the same kind of list, so they can be
// compared with each other.
QStringList namesOf(const Json &list, bool completions = false)
{
    QStringList out;
    for (const Json &e : list)
        out << toQString((completions ? e["function"]["name"] : e["name"]).get<std::string>());
    return out;
}

// Returns a reference into the list, so callers keep the list in a local variable for as long as
// they use the result. With a repeated name the first entry wins; modesAndOrder checks that there
// are no repeats.
const Json &entryNamed(const Json &list, const char *name)
{
    for (const Json &e : list)
        if (e["name"] == name)
            return e;
    // Static, so that a miss can also return a reference that stays valid after the call.
    static const Json none;
    return none;
}

// The keys in the order the object holds them. Json keeps insertion order; a map sorted by key
// would put "description" before "type", and the order checks in this class would fail.
QStringList keysOf(const Json &object)
{
    QStringList out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out << toQString(it.key());
    return out;
}

} // namespace

class TstAssistantCatalogue : public QObject
{
    Q_OBJECT
private slots:
    // A wrong mode, a lost or doubled tool, or a changed order reaches the model.
    void modesAndOrder()
    {
        // In translator mode the model gets a single tool, the one that leaves the mode. It takes
        // no arguments, so its parameters have an empty "properties" and no "required" key.
        const Json translator = assistantToolSchemas(true);
        QCOMPARE(namesOf(translator), QStringList{QStringLiteral("exit_translator_mode")});
        QCOMPARE(keysOf(translator[0]["parameters"]), (QStringList{"type", "properties"}));
        QVERIFY(translator[0]["parameters"]["properties"].empty());

        const QStringList names = namesOf(assistantToolSchemas(false));
        QCOMPARE(names.size(), 65);
        // The set drops repeats, so a size of 65 here as well proves that no name occurs twice.
        // The plain count alone would miss one tool lost and another doubled.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 65);
        QCOMPARE(names.first(), QStringLiteral("enter_translator_mode"));
        QCOMPARE(names.last(), QStringLiteral("create_mail_app_password"));
        // The two modes do not overlap on this tool: it is offered only while translating, as
        // enter_translator_mode is offered only outside it.
        QVERIFY(!names.contains(QStringLiteral("exit_translator_mode")));
        const QStringList spots{"agent_task", "messenger_read_recent", "get_profile",
                                "send_message", "get_contacts", "create_group", "react_to_message",
                                "ask_analyst", "get_balance", "check_mail"};
        // Zero-based places of the names above, paired by index: agent_task at 6, send_message at
        // 18, check_mail at 61. A tool added or removed in the middle shifts the places after it,
        // so both lists and the count of 65 must be updated together.
        const QList<int> positions{6, 7, 9, 18, 26, 38, 42, 54, 56, 61};
        for (int i = 0; i < spots.size(); ++i)
            QCOMPARE(names.at(positions.at(i)), spots.at(i));

        // The completions shape wraps each entry as {"type", "function"} and moves name,
        // description and parameters inside. The tools and their order must be the same as in the
        // flat shape.
        const Json completions = assistantToolSchemasForCompletions();
        QCOMPARE(namesOf(completions, true), names);
        QCOMPARE(keysOf(completions[0]), (QStringList{"type", "function"}));
        QCOMPARE(keysOf(completions[0]["function"]),
                 (QStringList{"name", "description", "parameters"}));
        // Index 18 is send_message in both lists. Its parameters must be identical, so the
        // wrapping may not alter a schema.
        QCOMPARE_JSON(completions[18]["function"]["parameters"],
                 assistantToolSchemas(false)[18]["parameters"]);
    }

    // Key order, types, enums and "required" as the model's schema reader sees them.
    void entrySpotChecks()
    {
        const Json list = assistantToolSchemas(false);
        QCOMPARE(keysOf(list[0]), (QStringList{"type", "name", "description", "parameters"}));
        for (const Json &e : list) {
            const Json &p = e["parameters"];
            QCOMPARE_JSON(p["type"], Json("object"));
            // Just two shapes are allowed, with or without "required", and always in this key
            // order. The tool's name is the failure message, since the loop would not otherwise
            // say which entry broke.
            const QStringList keys = keysOf(p);
            QVERIFY2(keys == (QStringList{"type", "properties"}) ||
                         keys == (QStringList{"type", "properties", "required"}),
                     e["name"].dump().c_str());
            // Required names follow the order of the properties.
            QStringList props = keysOf(p["properties"]);
            // A schema without "required" gives an empty list here, and the comparison below then
            // holds between two empty lists.
            QStringList req;
            for (const Json &r : p.value("required", Json::array()))
                req << toQString(r.get<std::string>());
            // Rebuilds the required names by walking the properties. For properties a, b, c and
            // required c, a this gives a, c, which differs from c, a and fails. A required name
            // that is no property never gets in, so it fails as well.
            QStringList ordered;
            for (const QString &k : props)
                if (req.contains(k))
                    ordered << k;
            QCOMPARE(req, ordered);
        }
        // An empty "required" array and a missing key are different output, and both occur. These
        // three tools carry the empty array while get_profile, checked next, has no key, so
        // neither form may be tidied into the other.
        QStringList emptyRequired;
        for (const Json &e : list)
            if (e["parameters"].contains("required") && e["parameters"]["required"].empty())
                emptyRequired << toQString(e["name"].get<std::string>());
        QCOMPARE(emptyRequired,
                 (QStringList{"get_balance", "get_packages", "list_recent_transactions"}));
        QVERIFY(!entryNamed(list, "get_profile")["parameters"].contains("required"));
        // A tool without arguments still needs an object here; an empty array or null would be a
        // different schema.
        QVERIFY(entryNamed(list, "end_session")["parameters"]["properties"].is_object());

        // The most varied schema is checked in detail: an enum without a description, an array of
        // strings, and one required name out of four properties.
        const Json &upsert = entryNamed(list, "upsert_section")["parameters"];
        QCOMPARE(keysOf(upsert["properties"]),
                 (QStringList{"type", "items", "freeText", "visibility"}));
        QCOMPARE(keysOf(upsert["properties"]["type"]), (QStringList{"type", "enum"}));
        QCOMPARE_JSON(upsert["properties"]["items"], Json::parse(R"({"type":"array","items":{"type":"string"}})"));
        QCOMPARE_JSON(upsert["required"], Json::parse(R"(["type"])"));
        const Json &forward = entryNamed(list, "forward_message")["parameters"]["properties"];
        QCOMPARE(keysOf(forward["messageIds"]), (QStringList{"type", "items", "description"}));
        // Mail uids are numbers, unlike the other identifiers. The loop at the end of this test
        // does not catch them, because endsWith compares case and neither "uid" nor "reply_to_uid"
        // ends in "Id".
        QCOMPARE_JSON(entryNamed(list, "read_mail")["parameters"]["properties"]["uid"]["type"],
                 Json("integer"));
        QCOMPARE_JSON(entryNamed(list, "send_mail")["parameters"]["properties"]["reply_to_uid"]["type"],
                 Json("integer"));
        // Only the text is required, so a call may leave out reply_to_uid and the other
        // properties.
        QCOMPARE_JSON(entryNamed(list, "send_mail")["parameters"]["required"], Json::parse(R"(["text"])"));
        QCOMPARE_JSON(entryNamed(list, "archive_conversation")["parameters"]["properties"]["archived"]
                                                                    ["type"],
                 Json("boolean"));
        // Every other identifier is a text.
        for (const Json &e : list)
            for (auto it = e["parameters"]["properties"].begin();
                 it != e["parameters"]["properties"].end(); ++it)
                if (QString::fromStdString(it.key()).endsWith(u"Id"))
                    QCOMPARE_JSON(it.value()["type"], Json("string"));
    }

    // Texts reach the model byte for byte: Cyrillic, dashes and the emoji's variation selector.
    void textsUnchanged()
    {
        const Json list = assistantToolSchemas(false);
        const QString react = toQString(entryNamed(list, "react_to_message")["parameters"]
                                                  ["properties"]["emoji"]["description"]
                                                      .get<std::string>());
        // The heart is written as two escapes because the second, the variation selector, is
        // invisible in an editor. It asks for the emoji form of the character, and losing it would
        // leave a text that looks almost the same in source.
        QCOMPARE(react, QStringLiteral("Emoji character, e.g. 👍 \u2764\uFE0F 😂"));
        const QString dump = toQString(list.dump());
        QVERIFY(dump.contains(QStringLiteral("NOT for messenger conversations — that is send_message.")));
        // This searches the serialized JSON, where a quote inside a text is written as backslash
        // and quote. The C++ literal has to escape both, hence three backslashes before each
        // quote.
        QVERIFY(dump.contains(QStringLiteral("(\\\"напиши в чат…\\\"")));
        QVERIFY(dump.contains(QStringLiteral("Получить текущий баланс ORV-кошелька пользователя в μORV")));
        QVERIFY(list.dump().find("\\u") == std::string::npos);
        const QString checkMail = toQString(entryNamed(list, "check_mail")["description"].get<std::string>());
        // The mail domain is a build-time macro joined to "@" by the compiler, so the test follows
        // whichever domain the build is set up with.
        QVERIFY(checkMail.contains(QStringLiteral("@" ORVEL_MAIL_DOMAIN)));
        QVERIFY(checkMail.contains(QStringLiteral("returns the latest inbox emails (from, subject, date, seen, uid)")));
    }

    // A description that names a tool the model cannot call sends it astray.
    void namedToolsExist()
    {
        const Json list = assistantToolSchemas(false);
        // Two sets of permitted words: tool names, and the property names and enum values that
        // descriptions may also mention.
        QSet<QString> tools, known;
        for (const Json &e : list) {
            tools << toQString(e["name"].get<std::string>());
            for (auto it = e["parameters"]["properties"].begin();
                 it != e["parameters"]["properties"].end(); ++it) {
                // Property names count as known because some look just like tool names:
                // reply_to_uid in a description is a parameter, not a missing tool.
                known << QString::fromStdString(it.key());
                for (const Json &v : it.value().value("enum", Json::array()))
                    known << toQString(v.get<std::string>());
            }
        }
        // Matches lower-case words joined by at least one underscore, such as send_message or
        // reply_to_uid. A single word like "uid" or a camel-case name like "messageIds" is not
        // matched and so is not checked.
        const QRegularExpression snake(QStringLiteral("\\b[a-z]+(?:_[a-z]+)+\\b"));
        QSet<QString> named;
        for (const Json &e : list) {
            // Property descriptions are read along with the tool's own, since they too can point
            // the model to another tool. The space keeps the last word of one text from running
            // into the first of the next.
            QString texts = toQString(e["description"].get<std::string>());
            for (auto it = e["parameters"]["properties"].begin();
                 it != e["parameters"]["properties"].end(); ++it)
                texts += u' ' + toQString(it.value().value("description", ""));
            for (const auto &m : snake.globalMatch(texts))
                named << m.captured(0);
        }
        // A name that is neither a tool nor a known argument or value fails the test and is
        // printed. Renaming a tool therefore means updating each description that mentions it.
        for (const QString &n : named)
            QVERIFY2(tools.contains(n) || known.contains(n), qPrintable(n));
        // Guards the scan itself: if the pattern or the gathering of texts stopped finding names,
        // the loop above would pass with nothing to check. These names must be both mentioned and
        // present as tools.
        for (const char *n : {"send_message", "get_messages", "get_conversations", "get_meetings",
                              "get_meeting_summary", "search_contacts", "check_mail", "read_mail",
                              "messenger_read_recent", "web_search", "pin_message"})
            QVERIFY2(named.contains(QString::fromLatin1(n)) && tools.contains(QString::fromLatin1(n)), n);
    }
};

// Composes prompts from a language code, a name and a clock, and checks the finished text as well
// as the raw templates. A prompt is the paragraph about the user's name, a blank line, and then
// the filled template.
class TstAssistantPrompt : public QObject
{
    Q_OBJECT
private:
    // NOW is local time: a zone off UTC shows a mix-up.
    FixedTimeZone m_zone;
    // This is 09:05:07.250 in UTC, while the prompts are expected to say 14:35:07.250, five and a
    // half hours later. A prompt built from UTC would show 09:05 and fail.
    FakeClock m_clock{QDateTime(QDate(2025, 3, 14), QTime(9, 5, 7, 250), Qt::UTC)};

private slots:

    // The language picks text and paragraph; the table or the code names the language.
    void languageAndName_data()
    {
        // "chosen" tells a name the user picked from one taken from the profile. Only the latter
        // gets the extra sentence saying so, which the rows look for in "starts" or rule out
        // through "absent".
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("name"); // "<none>": absent
        QTest::addColumn<QString>("starts");
        QTest::addColumn<QString>("contains");
        QTest::addColumn<QString>("absent");
        const QString en = QStringLiteral("ALWAYS reply ONLY in ");
        // With "{{" as the absent text, a row fails if any placeholder is left unfilled, whichever
        // one it is.
        QTest::newRow("ru, no name") << "ru" << true << "<none>"
                                     << "Имя пользователя неизвестно."
                                     << "\n\nВСЕГДА отвечай ТОЛЬКО на русском языке" << "{{";
        QTest::newRow("ru, profile name") << "ru" << false << "Дима"
                                          << "Обращайся к пользователю по имени: Дима. Это имя из профиля; Если"
                                          << "Сейчас: 2025-03-14T14:35:07.250." << "{{";
        // Codes are matched by exact case: "RU" gets the English text, and as the table has no
        // such entry the code itself stands in for the language name.
        QTest::newRow("RU is English") << "RU" << true << "Alex"
                                       << "Address the user by name: Alex. If the user asks"
                                       << en + "RU, even" << "This name comes from the profile";
        // An empty name is treated like a missing one. Without that the prompt would tell the
        // model to address the user by nothing at all.
        QTest::newRow("en-US, empty name") << "en-US" << false << ""
                                           << "The user's name is unknown."
                                           << en + "en-US, even" << "{{";
        // An unknown code still gives a usable prompt: English text, with "xx" put wherever the
        // language name belongs.
        QTest::newRow("xx") << "xx" << false << "Sam"
                            << "Address the user by name: Sam. This name comes from the profile; If"
                            << "reply in xx anyway" << "{{";
        QTest::newRow("en") << "en" << true << "<none>" << "The user's name is unknown."
                            << "ALWAYS reply ONLY in English, even" << "Now: {{NOW}}";
    }
    void languageAndName()
    {
        QFETCH(QString, code);
        QFETCH(bool, chosen);
        QFETCH(QString, name);
        QFETCH(QString, starts);
        QFETCH(QString, contains);
        QFETCH(QString, absent);
        const std::optional<QString> n =
            name == u"<none>" ? std::nullopt : std::optional<QString>(name);
        const QString prompt = assistantSystemPrompt(code, chosen, n, m_clock);
        // On failure just the first 200 characters are printed, enough to show the name paragraph
        // without the whole prompt.
        QVERIFY2(prompt.startsWith(starts), qPrintable(prompt.left(200)));
        QVERIFY2(prompt.contains(contains), qPrintable(contains));
        QVERIFY(!prompt.contains(absent));
    }

    // Every placeholder is filled with one reading of the time; a name is never filled.
    void placeholders()
    {
        const QString tpl = QStringLiteral("A {{NOW}} B {{NOW}} C {{LANG_NAME}} {{LANG_NAME}}");
        // A name is free text and may itself look like a placeholder. It must come out unchanged,
        // so filling has to be limited to the template and not run over the joined prompt.
        const QString name = QStringLiteral("{{NOW}} {{LANG_NAME}}");
        const QString prompt = composeAssistantPrompt(tpl, QStringLiteral("de"), true, name, m_clock);
        // Each placeholder appears twice in the template and is replaced both times, not just at
        // its first place. The braces left in the result are those of the name.
        QCOMPARE(prompt, QStringLiteral("Address the user by name: {{NOW}} {{LANG_NAME}}. If the user "
                                        "asks to be called something else (\"call me …\") — call tool "
                                        "set_preferred_name with the new name and use it from then on."
                                        "\n\nA 2025-03-14T14:35:07.250 B 2025-03-14T14:35:07.250 C "
                                        "German (Deutsch) German (Deutsch)"));
        // Taking everything after the first blank line drops the name paragraph. What remains is
        // the template, which passes through unchanged when it has no placeholders.
        QCOMPARE(composeAssistantPrompt(QStringLiteral("plain"), QStringLiteral("ru"), false,
                                        std::nullopt, m_clock)
                     .section(QStringLiteral("\n\n"), 1),
                 QStringLiteral("plain"));
        // Display names give the English name first and the language's own name in brackets.
        QCOMPARE(assistantLanguageDisplayName(QStringLiteral("pa")), QStringLiteral("Punjabi (ਪੰਜਾਬੀ)"));
    }

    // The built-in texts carry their sections in order, with their counts of placeholders.
    void builtInTexts_data()
    {
        // The columns hold the raw template, how often each of the two placeholders occurs in it,
        // and the pieces that must follow one another.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("now");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QStringList>("inOrder");
        // Both language placeholders sit in the first piece listed, so a count of 2 also means
        // that there are no others further down.
        QTest::newRow("en") << builtInAssistantPromptEn() << 1 << 2
            << QStringList{"ALWAYS reply ONLY in {{LANG_NAME}}, even if you think the user said something in another language — that is a transcription error, reply in {{LANG_NAME}} anyway.",
                           "You are a voice assistant for Orvel ID.", "Don't start the conversation — wait for the user to speak.",
                           "get_sections", "ALWAYS use the web_search tool to get up-to-date info", "end_session",
                           "\"ICF COACH\" MODE:", "\"let's do coaching\"", "\"PSYCHOLOGIST\" MODE:", "\"HR CONSULTANT\" MODE:",
                           "get_profile", "\"CASUAL CHAT\" MODE:", "\"TRANSLATOR\" MODE:",
                           "→ Call tool enter_translator_mode. Do not say anything — just call the tool.",
                           "MODE SWITCHING:", "\"Switch role\" / \"exit role\" / \"enough\"", "CALLING CONTACTS:", "start_call",
                           "\"Calling [name]\"", "IMPORTANT: Do NOT use search_contacts before get_conversations — search_contacts does not include custom names.",
                           "CHAT DURING A CALL:", "send_room_chat", "CHAT ANALYSIS:", "CHECKING NEW MESSAGES:",
                           "EXTERNAL MESSENGERS (WhatsApp / Telegram / SMS / Gmail):", "\"Orvel ID Dev\"",
                           "IMPORTANT: messenger_reply works ONLY for notifications in the most recent ~200 messages (live buffer). For older ones — replies are not yet possible.",
                           "REPLYING TO MESSAGES:", "NOTES:", "create_note", "AI ANALYST:",
                           "NEVER say \"sent to the analyst\" unless you actually called ask_analyst in that turn.",
                           "AGENT (CLAUDE ON ANALYST BOX):", "\"One moment, working on it\"",
                           "IMPORTANT: agent_task has no memory of your voice conversation — describe the task fully and self-contained.",
                           "CALENDAR AND REMINDERS:", "Now: {{NOW}}.", "Types: CALL=meeting with link, EVENT=event, REMINDER=reminder.",
                           "CONTACTS MANAGEMENT:", "respond_contact_request", "block_contact", "CALL HISTORY:", "get_call_history",
                           "MEETINGS:", "transcribe_meeting", "SESSIONS:", "terminate_session", "GROUPS:", "manage_group_members",
                           "ORGANIZATIONS:", "get_tenants", "KYC:", "get_kyc_status", "REACTIONS:", "react_to_message",
                           "FORWARDING:", "forward_message", "SETTINGS:", "set_theme", "set_language", "set_biometric",
                           "After applying any setting change — confirm the action by voice."};
        // The language count is 0 because this text names Russian itself. A {{LANG_NAME}} added
        // here would change the count and fail the row.
        QTest::newRow("ru") << builtInAssistantPromptRu() << 1 << 0
            << QStringList{"ВСЕГДА отвечай ТОЛЬКО на русском языке, даже если тебе показалось, что пользователь сказал что-то на другом языке — это ошибка транскрипции, всё равно отвечай по-русски.",
                           "Ты — голосовой ассистент Orvel ID.", "Не начинай разговор первым — жди когда пользователь заговорит.",
                           "get_sections", "РЕЖИМ \"КОУЧ ICF\":", "\"давай коучинг\"", "РЕЖИМ \"ПСИХОЛОГ\":",
                           "РЕЖИМ \"HR-КОНСУЛЬТАНТ\":", "РЕЖИМ \"СОБЕСЕДНИК\":", "РЕЖИМ \"ПЕРЕВОДЧИК\":",
                           "→ Вызови tool enter_translator_mode. Ничего не говори — просто вызови tool.",
                           "ПЕРЕКЛЮЧЕНИЕ РЕЖИМОВ:", "\"Сменить роль\" / \"выйди из роли\" / \"хватит\"", "ЗВОНКИ КОНТАКТАМ:",
                           "\"Звоню [имя]\"", "ВАЖНО: НЕ используй search_contacts до get_conversations — в search_contacts нет кастомных имён.",
                           "ЧАТ В ЗВОНКЕ:", "АНАЛИЗ ПЕРЕПИСКИ:", "ПРОВЕРКА НОВЫХ СООБЩЕНИЙ:",
                           "ВНЕШНИЕ МЕССЕНДЖЕРЫ (WhatsApp / Telegram / SMS / Gmail):",
                           "ВАЖНО: messenger_reply работает ТОЛЬКО для уведомлений из последних ~200 сообщений (живой буфер). Для старых — пока невозможно ответить.",
                           "ОТВЕТ НА СООБЩЕНИЯ:", "ЗАМЕТКИ:", "AI АНАЛИТИК:", "\"что ты умеешь\"",
                           "AGENT (CLAUDE НА АНАЛИТИК-БОКСЕ):", "\"Подождите, обдумываю\"",
                           "ВАЖНО: agent_task НЕ имеет памяти твоего голосового разговора — формулируй задачу полно и самостоятельно.",
                           "КАЛЕНДАРЬ И НАПОМИНАНИЯ:", "Сейчас: {{NOW}}.", "Типы: CALL=встреча со ссылкой, EVENT=событие, REMINDER=напоминание.",
                           "на эту неделю"};
    }
    void builtInTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, now);
        QFETCH(int, lang);
        QFETCH(QStringList, inOrder);
        // The count is cast because it comes back as qsizetype, and QCOMPARE needs both sides to
        // be of one type.
        QCOMPARE(int(text.count(QStringLiteral("{{NOW}}"))), now);
        QCOMPARE(int(text.count(QStringLiteral("{{LANG_NAME}}"))), lang);
        // Each search starts where the previous piece ended. A piece that occurs only earlier in
        // the text is therefore not found, so the test fails on a changed order as well as on a
        // missing piece. New pieces must be listed in text order.
        qsizetype at = 0;
        for (const QString &piece : inOrder) {
            const qsizetype found = text.indexOf(piece, at);
            // Checked before the position is used, because a miss is -1 and would send the next
            // search to a wrong place.
            QVERIFY2(found >= 0, qPrintable(piece));
            at = found + piece.size();
        }
    }
};

// Covers the record of something the assistant did: its wire names, its JSON under the "action"
// key of a metadata object, and its equality and hash.
class TstAssistantAction : public QObject
{
    Q_OBJECT
private slots:
    // The wire form is read back only for exact, known types with both texts.
    void wireForm()
    {
        QCOMPARE(fromWire(QStringLiteral("message_sent")), AssistantActionType::messageSent);
        QCOMPARE(fromWire(QStringLiteral("web_link")), AssistantActionType::webLink);
        // Matching is by exact case, and no text at all gives no type instead of some default one.
        QVERIFY(!fromWire(QStringLiteral("Message_Sent")));
        QVERIFY(!fromWire(std::nullopt));

        const AssistantAction a{AssistantActionType::eventCreated, "e1", "Встреча", std::nullopt};
        // Compared as text to pin the key order, the unescaped Cyrillic, and that conversationId
        // is left out when there is none instead of being written as null.
        QCOMPARE(a.toJson().dump(), std::string(R"({"type":"event_created","entityId":"e1","title":"Встреча"})"));
        const AssistantAction b{AssistantActionType::messageSent, "c1", "t", QStringLiteral("c1")};
        // With a conversation id set, the round trip must bring back all four fields. The next
        // line shows that other keys in the metadata do not get in the way.
        QCOMPARE(AssistantAction::fromMetadata(Json{{"action", b.toJson()}}), b);
        QCOMPARE(AssistantAction::fromMetadata(Json{{"x", 1}, {"action", a.toJson()}}), a);

        // Metadata that does not fit gives no action instead of an exception: null metadata, an
        // action that is a plain text, a missing title, an unknown type, and an entityId that is a
        // number.
        QVERIFY(!AssistantAction::fromMetadata(nullptr));
        QVERIFY(!AssistantAction::fromMetadata(Json{{"action", "message_sent"}}));
        QVERIFY(!AssistantAction::fromMetadata(
            Json::parse(R"({"action":{"type":"message_sent","entityId":"c1"}})")));
        QVERIFY(!AssistantAction::fromMetadata(
            Json::parse(R"({"action":{"type":"sent","entityId":"c1","title":"t"}})")));
        QVERIFY(!AssistantAction::fromMetadata(
            Json::parse(R"({"action":{"type":"message_sent","entityId":5,"title":"t"}})")));
    }

    // Actions differing only in their conversation are different bubbles.
    void equality()
    {
        const AssistantAction a{AssistantActionType::messageSent, "c1", "t", std::nullopt};
        AssistantAction b = a;
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        // The same text is already in entityId, so this shows that the conversation is compared on
        // its own: set and absent differ even when the value repeats another field.
        b.conversationId = QStringLiteral("c1");
        QVERIFY(!(a == b));
        // Unequal values may share a hash in general. This pair is checked to show that
        // conversationId goes into the hash and not only into the comparison.
        QVERIFY(qHash(a) != qHash(b));
    }
};

ORVEL_TEST(TstAssistantCatalogue)
ORVEL_TEST(TstAssistantPrompt)
ORVEL_TEST(TstAssistantAction)

#include "tst_assistant_catalogue.moc"
