// Every tool that writes in the user's name, against the stand-in: the question the user reads
// and what reaches the service after a "yes" are the same action on the same target with the
// same content. Calls outside a tool's rules, or naming what the user cannot be shown, are
// refused before any question and send nothing; outside texts are shown safely.

#include "features/agent_shell/data/agent_client.h"
#include "features/assistant/presentation/tool_confirmation_text.h"
#include "features/billing/data/billing_remote_data_source.h"
#include "features/billing/data/billing_repository_impl.h"
#include "l10n/localization.h"
#include "support/fixed_time_zone.h"
#include "support/test_registry.h"
#include "tool_families_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Builds one message of the chat with Bob. The ids and the time are read as Latin-1 and the name
// and content as UTF-8, so letters outside ASCII belong in the last two. A row that needs a
// message of another conversation can't use this helper as it stands.
MessageEntity questionMessage(const char *id, const char *sender, const char *name,
                              const char *content, const char *sentAt)
{
    MessageEntity m;
    m.id = QString::fromLatin1(id);
    // The conversation is fixed, and this is what the rows that name m1 together with g1 rely on:
    // the message record itself says c1, so the pair doesn't match and the call has to be refused.
    m.conversationId = QStringLiteral("c1");
    m.senderId = QString::fromLatin1(sender);
    m.senderName = QString::fromUtf8(name);
    m.content = QString::fromUtf8(content);
    // The parse result is dereferenced without a check, so sentAt must be a well-formed ISO time
    // such as 2026-01-05T09:01:00Z.
    m.sentAt = *IsoDateTime::parse(QString::fromLatin1(sentAt));
    return m;
}

} // namespace

class TstToolQuestions : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<StandIn> m_standIn;
    // The client side and each executor get this same clock, and run() drives the calls on it.
    FakeClock m_clock;
    std::unique_ptr<LiveSide> m_side;
    std::unique_ptr<BillingRemoteDataSource> m_billingRemote;
    std::unique_ptr<BillingRepositoryImpl> m_billing;
    std::unique_ptr<AgentClient> m_agent;
    // Made anew for each row, so the biometric key is absent until a tool writes it. wire() relies
    // on that: finding the key at all means that this row stored it.
    std::unique_ptr<TokenVault> m_settings;
    // Lives for the whole class, unlike the executor. Its script therefore keeps answers and
    // recorded calls between rows unless init() clears them.
    std::unique_ptr<CapturedNotifications> m_notifications;
    // Fixes local time at three hours ahead of UTC, so the expected texts don't depend on the
    // machine. A message sent at 09:01Z is shown as 12:01 PM.
    std::unique_ptr<FixedTimeZone> m_zone;
    // Shared by all rows, and asked() switches its language. A test that renders a text without
    // asked() sets the locale itself first.
    Localization m_l10n;
    FakeMessengerState m_state;
    FakeRoomChat m_roomChat;
    // Plays the screen: it records the questions in asked and the changes it was told to make in
    // calls, and agree decides the user's answer. Left at its default the answer is yes, and tests
    // that need a refusal set agree to false before the call.
    ScreenHooks m_screen;
    std::unique_ptr<AssistantToolsExecutor> m_executor;

    // The getters look the object up when they are called, not when the executor is built, so they
    // follow a member that has been replaced. They hand out raw pointers, so the fixture stays the
    // owner and has to outlive the executor.
    AssistantToolServices services()
    {
        AssistantToolServices s;
        s.dio = [this]() -> DioClient * { return m_side->api->dio.get(); };
        s.secureStorage = [this]() -> SecureStorageService * { return &m_settings->service; };
        s.messengerRemote = [this]() -> MessengerRemoteDataSource * { return m_side->remote.get(); };
        s.messengerRepository = [this]() -> IMessengerRepository * { return m_side->repo.get(); };
        s.messengerState = [this]() -> MessengerStateAccess * { return &m_state; };
        s.notificationPermission = [this]() -> captured::NotificationPermissionService * {
            return &m_notifications->permission;
        };
        s.notificationStore = [this]() -> captured::NotificationStore * {
            return &m_notifications->store;
        };
        s.billing = [this]() -> BillingRepository * { return m_billing.get(); };
        s.agent = [this]() -> AgentClient * { return m_agent.get(); };
        s.roomChat = [this]() -> RoomChatAccess * { return &m_roomChat; };
        return s;
    }

    // What the user knows: the chat with Bob Demo, the group "Demo group", a group also called
    // "Bob Demo", the channel "News", Bob and Carol, two messages of the chat, and (as the
    // reading tools showed them) a note, an event, a device, a meeting and Carol's request.
    void knowTargets()
    {
        // Starts from an empty state, which also drops the events an earlier row recorded. Without
        // this, wire() would list old pins and deletions as if the present call had made them.
        m_state = FakeMessengerState();
        // The type stored here decides the label in the question: DIRECT gives "Chat", GROUP gives
        // "Group" and CHANNEL gives "Channel".
        const auto conversation = [this](const char *id, const char *name, const char *type) {
            m_state.titles[QString::fromLatin1(id)] = QString::fromUtf8(name);
            m_state.types[QString::fromLatin1(id)] = QString::fromLatin1(type);
        };
        conversation("c1", "Bob Demo", "DIRECT");
        conversation("g1", "Demo group", "GROUP");
        // This group has the same title as the direct chat c1 and the person u2. A message to it
        // must be announced as "Group: Bob Demo", and the differing type is what keeps the two
        // from being refused as namesakes.
        conversation("g2", "Bob Demo", "GROUP");
        conversation("h1", "News", "CHANNEL");
        m_state.names = {{QStringLiteral("u2"), QStringLiteral("Bob Demo")},
                         {QStringLiteral("u3"), QStringLiteral("Carol")}};
        // m2 comes from u1, the id the client is signed in with. That is why questions call it
        // "Your message", and why deleting the last own message picks m2 and not m1.
        m_state.loaded[QStringLiteral("c1")] = {
            questionMessage("m1", "u2", "Bob Demo", "Can you send the report?", "2026-01-05T09:01:00Z"),
            questionMessage("m2", "u1", "Me", "Sure", "2026-01-05T09:02:00Z")};
        // The memory belongs to the current executor, so the executor must exist before this
        // point. What is remembered here is gone as soon as a test builds another one.
        ToolMemory &memory = m_executor->memory();
        // Nine o'clock UTC is noon in the test's zone, so the event and the meeting are both
        // announced as "Tuesday, January 6, 2026, 12:00 PM".
        const QDateTime nine = QDateTime::fromString(QStringLiteral("2026-01-06T09:00:00Z"), Qt::ISODate);
        memory.remember(ToolMemory::Kind::Note, QStringLiteral("n1"), {QStringLiteral("Shopping list"), {}, {}});
        memory.remember(ToolMemory::Kind::Event, QStringLiteral("e1"), {QStringLiteral("Standup"), {}, nine});
        memory.remember(ToolMemory::Kind::Session, QStringLiteral("s1"),
                        {QStringLiteral("Android phone, 10.0.0.3"), {}, {}});
        memory.remember(ToolMemory::Kind::Meeting, QStringLiteral("mt-1"), {QStringLiteral("Anna, Oleg"), {}, nine});
        // Besides the name, the entry carries the id of the person who asked, which ties the
        // request cr1 to u3.
        memory.remember(ToolMemory::Kind::ContactRequest, QStringLiteral("cr1"),
                        {QStringLiteral("Carol"), QStringLiteral("u3"), {}});
        // The notification tool finds its target by key in this list. For k1 the question takes
        // "Oleg" as the conversation and org.telegram as the app, while a key that isn't listed,
        // such as k9, is refused.
        m_notifications->script->answers[QStringLiteral("getRecent")] = QVariantList{QVariantMap{
            {"key", "k1"}, {"packageName", "org.telegram"}, {"title", "Oleg"}, {"body", "Hi"},
            {"postTimeMs", 1767607200000.0}, {"canReply", true}}};
        m_notifications->script->answers[QStringLiteral("reply")] = QVariantMap{{"ok", true}};
        // Puts the user in a call: send_room_chat takes no room argument, so the line it writes
        // goes to the room set here.
        m_roomChat.room = QStringLiteral("room-1");
        m_roomChat.token = QStringLiteral("room-token");
    }

    // Returns the tool's answer as text. Tests that look for a refusal parse it as JSON and check
    // for an "error" member.
    QString run(const QString &name, const Json &args)
    {
        return runOnClock(*m_executor, m_clock, name, args);
    }

    // Everything that left in the user's name, in one list: requests that are not reads,
    // realtime events, messenger state events, notification replies, call chat lines, and
    // what the screen was told to change.
    QStringList wire()
    {
        // The lines are grouped by channel and not by time: requests, socket events, state events,
        // notification replies, call chat lines, screen changes, then the biometric setting.
        // Expected lists must follow that grouping, as in set_preferred_name, where the PUT comes
        // before the screen line.
        QStringList out;
        // GET requests are left out, so a lookup that a tool makes before its question doesn't
        // count as something sent. A request without a body ends in "null" and one with an empty
        // object in "{}", and the expected lines tell these two apart.
        for (const Json &r : m_standIn->requests(0))
            if (r["method"] != "GET")
                out << QString::fromStdString(r["method"].get<std::string>() + " " +
                                              r["rawUrl"].get<std::string>() + " " + r["body"].dump());
        // The typing event is a marker. It follows the tool's own events on the same connection,
        // so once the server lists it last, whatever the tool sent before it has arrived too.
        // Without the marker, an expected empty list could match just because a message was still
        // on its way.
        m_side->remote->sendTyping(QStringLiteral("marker"), true);
        Json events;
        // Reads the server's event list again until the marker is its last entry; the final
        // reading stays in events for the loop below.
        spinUntil([&] {
            events = m_standIn->call(0, "GET", QStringLiteral("/__control/socket-events")).body;
            return !events.empty() && events.back()["event"] == "typing";
        });
        // The marker itself and the joins are no action in the user's name, so both are skipped.
        // Of the remaining events the first argument is printed, which holds the payload.
        for (const Json &e : events)
            if (e["event"] != "typing" && e["event"] != "join")
                out << QString::fromStdString("socket " + e["event"].get<std::string>() + " " +
                                              e["args"][0].dump());
        for (const QString &e : m_state.events)
            out << QStringLiteral("state ") + e;
        // The tool also calls the script to read the recent notifications, and those calls are no
        // reply, so they are passed over.
        for (const auto &call : m_notifications->script->calls)
            if (call.first == u"reply")
                out << QStringLiteral("reply ") + call.second.toMap().value("key").toString() +
                           u' ' + call.second.toMap().value("text").toString();
        for (const FakeRoomChat::Sent &line : m_roomChat.sent)
            out << QStringLiteral("room ") + line.room + u' ' + line.text;
        for (const QString &call : m_screen.calls)
            out << QStringLiteral("screen ") + call;
        // The setting goes to storage on the device and to no server, so it is read back from
        // there. The stored text is printed as it is, giving "store biometric false" when the tool
        // turned it off.
        if (m_settings->service.read(SecureStorageService::kBiometricEnabled))
            out << QStringLiteral("store biometric ") +
                       *m_settings->service.read(SecureStorageService::kBiometricEnabled);
        return out;
    }

    // Renders the last question in the given language as plain text. With no question recorded it
    // returns a text that matches no expected question, so the comparison fails readably instead
    // of reading the end of an empty list. The language stays switched afterwards.
    QString asked(const char *language)
    {
        if (m_screen.asked.isEmpty())
            return QStringLiteral("not asked");
        m_l10n.setLocaleName(QString::fromLatin1(language));
        return toolQuestionText(m_screen.asked.last(), m_l10n.current(),
                                QLocale(QString::fromLatin1(language)))
            .plain();
    }

private slots:
    // Builds what is costly to set up once for the class. The order matters: the server must run
    // before the client connects to it, and the billing and agent objects are built on that
    // client's HTTP side. Each of them keeps using what it was given, so cleanupTestCase() takes
    // them down before it.
    void initTestCase()
    {
        // Local times come out in a zone of their own (UTC+3).
        m_zone = std::make_unique<FixedTimeZone>("<+03>-3");
        // Makes the fixture's own object the application-wide instance. It has to be unregistered
        // before the fixture goes away, or the pointer would outlive the object.
        Localization::setInstance(&m_l10n);
        m_standIn = std::make_unique<StandIn>(1);
        QVERIFY2(m_standIn->start(), qPrintable(m_standIn->error()));
        m_side = std::make_unique<LiveSide>(*m_standIn, QStringLiteral("u1"), m_clock);
        m_side->connectNow();
        // Waits until the realtime connection is up. Messages and reactions leave through it, and
        // so does the marker that wire() waits for.
        QVERIFY(spinUntil([&] { return m_side->remote->isConnected(); }));
        m_billingRemote = std::make_unique<BillingRemoteDataSource>(*m_side->api->dio);
        m_billing = std::make_unique<BillingRepositoryImpl>(*m_billingRemote);
        m_agent = std::make_unique<AgentClient>(m_side->api->dio->rawClient());
        m_notifications = std::make_unique<CapturedNotifications>();
    }

    // The order is fixed: first everything recorded is cleared, then the executor is built on the
    // fresh fakes, then the known targets are filled in, because they go partly into the
    // executor's memory.
    void init()
    {
        // wire() is compared as a whole list, so requests of the row before must be gone from the
        // server's record.
        m_standIn->reset(0);
        m_settings = std::make_unique<TokenVault>();
        m_roomChat = FakeRoomChat();
        m_screen = ScreenHooks();
        // Both lists are cleared by hand because the script object is kept. The answers come back
        // in knowTargets(), and an old reply left in calls would appear in the next row's wire().
        m_notifications->script->answers.clear();
        m_notifications->script->calls.clear();
        // A new executor forgets what reading tools showed in earlier rows. The tests of unknown
        // targets depend on it: a message or a username learned in one test must not make a target
        // known in the next.
        m_executor = std::make_unique<AssistantToolsExecutor>(m_screen.hooks(), nullptr,
                                                              services(), m_clock);
        knowTargets();
    }

    // Users go before what they use: the executor first, then the billing and agent objects, then
    // the client, and then the server it is connected to. The application-wide localization is
    // unset while the object still exists, and the time zone is given up last.
    void cleanupTestCase()
    {
        m_executor.reset();
        m_agent.reset();
        m_billing.reset();
        m_billingRemote.reset();
        m_side.reset();
        m_standIn.reset();
        Localization::setInstance(nullptr);
        m_zone.reset();
    }

    // Each writing tool once or twice: the English question, and after a "yes" what left.
    void writingTools_data()
    {
        // scripts holds server answers to prepare before the call, and sent holds the exact lines
        // expected from wire(), in its grouping.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<Json>("args");
        QTest::addColumn<Json>("scripts");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("sent");
        // args and scripts are parsed as the row is added, so a typing error in a JSON literal
        // shows up while the table is built and not as a refused call. Most rows need no prepared
        // answer and leave scripts at the empty array.
        const auto row = [](const char *name, const char *tool, const char *args,
                            const char *question, const QStringList &sent,
                            const char *scripts = "[]") {
            QTest::newRow(name) << QString::fromLatin1(tool) << Json::parse(args)
                                << Json::parse(scripts) << QString::fromUtf8(question) << sent;
        };
        // The quote several questions end with. It is joined through a temporary QByteArray, whose
        // data lives until the end of the row() call; that is long enough, because row() copies it
        // into a QString.
        const char *m1 = "Bob Demo · Monday, January 5, 2026, 12:01 PM:\nCan you send the report?";

        row("send_message", "send_message",
            R"({"conversationId":"c1","content":"Here it is","replyToId":"m1"})",
            "Send a message\nChat: Bob Demo\nText:\nHere it is\n"
            "In reply to · Bob Demo · Monday, January 5, 2026, 12:01 PM:\nCan you send the report?",
            {R"(socket message {"conversationId":"c1","content":"Here it is","replyToId":"m1"})"});
        // Without a reply the payload has no replyToId member at all, rather than an empty one.
        row("send_message to a group", "send_message",
            R"({"conversationId":"g1","content":"See you at 5"})",
            "Send a message\nGroup: Demo group\nText:\nSee you at 5",
            {R"(socket message {"conversationId":"g1","content":"See you at 5"})"});
        row("messenger_reply", "messenger_reply", R"({"notification_key":"k1","text":"On my way"})",
            "Reply to a notification\nConversation: Oleg\nApp: org.telegram\nText:\nOn my way",
            {"reply k1 On my way"});
        // The text is trimmed once, before the question: " hello all " is shown and sent as "hello
        // all", so the two can't differ.
        row("send_room_chat", "send_room_chat", R"({"text":" hello all "})",
            "Write in the call chat\nConversation: The chat of your current call\nText:\nhello all",
            {"room room-1 hello all"});
        // Two lines leave for one "yes": the request for the analyst conversation, then the
        // message into it. The message carries an origin, which a plain send_message doesn't.
        row("ask_analyst", "ask_analyst", R"({"question":"Sum up the week"})",
            "Give a task to the AI Analyst\nTask:\nSum up the week",
            {"POST /messenger/ai-analyst null",
             R"(socket message {"conversationId":"analyst-u1","content":"Sum up the week","origin":"assistant"})"});
        row("forward_message", "forward_message",
            R"({"targetConversationId":"g1","messageIds":["m1","m2"]})",
            "Forward messages\nGroup: Demo group\n"
            "Bob Demo · Monday, January 5, 2026, 12:01 PM:\nCan you send the report?\n"
            "Your message · Monday, January 5, 2026, 12:02 PM:\nSure",
            {R"(POST /messenger/conversations/g1/forward {"messageIds":["m1","m2"]})"});
        row("react_to_message", "react_to_message",
            R"({"conversationId":"c1","messageId":"m1","emoji":"👍"})",
            (QByteArray("Add a reaction\nChat: Bob Demo\nReaction: 👍\n") + m1).constData(),
            {R"(socket react_message {"conversationId":"c1","messageId":"m1","emoji":"👍"})"});
        // The call names only the chat, so the tool has to find the message itself. It takes m2,
        // the last one from u1, and the question quotes it so that the user sees which message
        // goes.
        row("delete_last_own_message", "delete_last_own_message", R"({"conversationId":"c1"})",
            "Delete your message for everyone\nChat: Bob Demo\n"
            "Your message · Monday, January 5, 2026, 12:02 PM:\nSure",
            {"state delete:c1:m2:1"});
        // The same tool gives opposite wordings for true and false, and the flag is repeated at
        // the end of the recorded event as 1 or 0. The two rows together would catch a flag that
        // is read the wrong way round.
        row("archive", "archive_conversation", R"({"conversationId":"c1","archived":true})",
            "Archive the chat\nChat: Bob Demo", {"state archive:c1:1"});
        row("unarchive", "archive_conversation", R"({"conversationId":"c1","archived":false})",
            "Bring the chat back from the archive\nChat: Bob Demo", {"state archive:c1:0"});
        row("pin a channel", "pin_conversation", R"({"conversationId":"h1","pinned":true})",
            "Pin the chat at the top of the list\nChannel: News", {"state chatPin:h1:1"});
        row("pin_message", "pin_message", R"({"conversationId":"c1","messageId":"m1"})",
            (QByteArray("Pin the message for everyone in the chat\nChat: Bob Demo\n") + m1).constData(),
            {"state pin:c1:m1"});
        row("unpin_message", "unpin_message", R"({"conversationId":"c1","messageId":"m1"})",
            (QByteArray("Unpin the message\nChat: Bob Demo\n") + m1).constData(),
            {"state unpin:c1:m1"});
        row("send_contact_request", "send_contact_request", R"({"userId":"u3"})",
            "Send a contact request\nPerson: Carol",
            {R"(POST /messenger/contacts/request {"receiverId":"u3"})"});
        // The model gives only a request id. The name in the question comes from the remembered
        // request, and the action becomes the last part of the path.
        row("accept", "respond_contact_request", R"({"requestId":"cr1","action":"accept"})",
            "Accept the contact request\nRequest from: Carol",
            {"PATCH /messenger/contacts/requests/cr1/accept {}"});
        row("reject", "respond_contact_request", R"({"requestId":"cr1","action":"reject"})",
            "Decline the contact request\nRequest from: Carol",
            {"PATCH /messenger/contacts/requests/cr1/reject {}"});
        row("delete_contact", "delete_contact", R"({"userId":"u2"})",
            "Remove from your contacts\nPerson: Bob Demo", {"DELETE /messenger/contacts/u2 null"});
        // Blocking and unblocking use the same path and differ in the method, so the wording must
        // follow the action closely: block is a POST with an empty object, unblock a DELETE
        // without a body.
        row("block", "block_contact", R"({"userId":"u2","action":"block"})",
            "Block the user\nPerson: Bob Demo", {"POST /messenger/contacts/u2/block {}"});
        row("unblock", "block_contact", R"({"userId":"u2","action":"unblock"})",
            "Unblock the user\nPerson: Bob Demo", {"DELETE /messenger/contacts/u2/block null"});
        row("create_group", "create_group", R"({"name":"Trip","memberIds":["u2","u3"]})",
            "Create a group\nTitle: Trip\nMembers (2):\nBob Demo\nCarol",
            {R"(POST /messenger/conversations/group {"name":"Trip","memberIds":["u2","u3"]})"});
        row("add member", "manage_group_members",
            R"({"conversationId":"g1","userId":"u3","action":"add"})",
            "Add a member to the group\nGroup: Demo group\nPerson: Carol",
            {R"(POST /messenger/conversations/g1/members {"userId":"u3"})"});
        row("remove member", "manage_group_members",
            R"({"conversationId":"g1","userId":"u3","action":"remove"})",
            "Remove a member from the group\nGroup: Demo group\nPerson: Carol",
            {"DELETE /messenger/conversations/g1/members/u3 null"});
        // The arguments name no conversation, so the question has no chat line; the message is
        // found by its id alone among the loaded ones.
        row("transcribe_voice_message", "transcribe_voice_message", R"({"messageId":"m1"})",
            (QByteArray("Transcribe the voice message (may be paid)\n") + m1).constData(),
            {"POST /messenger/messages/m1/transcribe {}"});
        row("create_note", "create_note", R"({"title":"Idea","content":"Buy milk"})",
            "Save a note\nTitle: Idea\nNote:\nBuy milk",
            {R"(POST /notes {"title":"Idea","content":"Buy milk","source":"ASSISTANT"})"});
        row("delete_note", "delete_note", R"({"noteId":"n1"})",
            "Delete the note\nTitle: Shopping list", {"DELETE /notes/n1 null"});
        // Everything the invitees receive is in the question: the description included.
        row("create_event", "create_event",
            R"({"title":"Sync","type":"EVENT","startAt":"2026-01-06T12:00:00","endAt":"2026-01-06T13:00:00+03:00","reminderAt":"2026-01-06T08:45:00Z","description":"Agenda: budget","contactIds":["u2","u3"]})",
            "Add an event to the calendar\nTitle: Sync\n"
            "Starts: Tuesday, January 6, 2026, 12:00 PM\nEnds: Tuesday, January 6, 2026, 1:00 PM\n"
            "Reminder: Tuesday, January 6, 2026, 11:45 AM\nInvited (2):\nBob Demo\nCarol\n"
            "Description:\nAgenda: budget",
            {R"(POST /calendar {"title":"Sync","description":"Agenda: budget","type":"EVENT","startAt":"2026-01-06T09:00:00.000Z","endAt":"2026-01-06T10:00:00.000Z","reminderAt":"2026-01-06T08:45:00.000Z","contactIds":["u2","u3"],"displayTime":"12:00","createdBy":"ASSISTANT"})"});
        // A start already given in UTC goes out as it was written, and displayTime repeats it. In
        // the row above, 12:00 without an offset is read as local time, so it leaves as 09:00 UTC
        // with displayTime 12:00. A missing description is sent as null, while a missing end,
        // reminder and invitee list are left out.
        row("schedule a call", "create_event",
            R"({"title":"Call Bob","type":"CALL","startAt":"2026-01-06T09:00:00Z"})",
            "Schedule a call in the calendar\nTitle: Call Bob\nStarts: Tuesday, January 6, 2026, 12:00 PM",
            {R"(POST /calendar {"title":"Call Bob","description":null,"type":"CALL","startAt":"2026-01-06T09:00:00Z","displayTime":"2026-01-06T09:00:00Z","createdBy":"ASSISTANT"})"});
        row("delete_event", "delete_event", R"({"eventId":"e1"})",
            "Delete the event from the calendar\nTitle: Standup\nStarts: Tuesday, January 6, 2026, 12:00 PM",
            {"DELETE /calendar/e1 null"});
        // The trimmed name goes to two places: the profile on the server, and the screen, which is
        // told the same name.
        row("set_preferred_name", "set_preferred_name", R"({"name":" Dima "})",
            "Change how the assistant addresses you\nForm of address: Dima",
            {R"(PUT /profile {"assistantName":"Dima"})", "screen name:Dima"});
        // The fields the model names go as they are, each shown by its label.
        row("update_profile", "update_profile", R"({"firstName":"Ann","nickname":"A"})",
            "Change your profile\nFirst Name: Ann\nField nickname: A",
            {R"(PUT /profile {"firstName":"Ann","nickname":"A"})"});
        // The flat arguments are regrouped for the service: items and freeText move into content,
        // while type and visibility stay outside. The question shows PUBLIC under its label,
        // "Everyone".
        row("upsert_section", "upsert_section",
            R"({"type":"LIKES","items":["tea","coffee"],"freeText":"mornings","visibility":"PUBLIC"})",
            "Save a profile section\nSection: Likes\nVisibility: Everyone\nItems:\ntea\ncoffee\n"
            "Section text:\nmornings",
            {R"(PUT /profile-sections {"type":"LIKES","content":{"items":["tea","coffee"],"freeText":"mornings"},"visibility":"PUBLIC"})"});
        row("delete_section", "delete_section", R"({"type":"SKILLS"})",
            "Delete a profile section\nSection: Skills", {"DELETE /profile-sections/SKILLS null"});
        row("toggle on", "toggle_feature", R"({"featureKey":"web_search","enabled":true})",
            "Turn on a paid AI feature\nFeature: Assistant web search",
            {R"(PATCH /billing/settings/toggles/web_search {"enabled":true})"});
        row("toggle off", "toggle_feature", R"({"featureKey":"ai_twin","enabled":false})",
            "Turn off an AI feature\nFeature: Voice twin",
            {R"(PATCH /billing/settings/toggles/ai_twin {"enabled":false})"});
        // Theme and language are changes on the device, so the screen's record is the only place
        // they appear, with no request beside them.
        row("set_theme", "set_theme", R"({"theme":"dark"})", "Change the theme\nTheme: Dark",
            {"screen theme:dark"});
        row("set_language", "set_language", R"({"language":"de"})",
            "Change the app language\nLanguage: Deutsch", {"screen locale:de"});
        row("set_biometric", "set_biometric", R"({"enabled":false})", "Turn off biometric unlock",
            {"store biometric false"});
        row("terminate_session", "terminate_session", R"({"sessionId":"s1"})",
            "Sign out a device\nDevice: Android phone, 10.0.0.3", {"DELETE /auth/sessions/s1 null"});
        row("transcribe_meeting", "transcribe_meeting", R"({"meetingId":"mt-1"})",
            "Start a paid transcription of the meeting\nMeeting: Anna, Oleg\n"
            "Starts: Tuesday, January 6, 2026, 12:00 PM",
            {"POST /voice/recordings/mt-1/transcribe null"});
        // The address is trimmed before it is shown and sent. The prepared answer stands for the
        // mail service accepting the message.
        row("send_mail", "send_mail", R"({"to":" a@x.test ","subject":"Hi","text":"Body"})",
            "Send an e-mail\nTo: a@x.test\nSubject: Hi\nText:\nBody",
            {R"(POST /mail/messages {"to":"a@x.test","subject":"Hi","text":"Body"})"},
            R"([{"method":"POST","path":"/mail/messages","body":{"ok":true}}])");
        // A reply goes to the answered mail's sender, whatever `to` says: the question says so.
        row("reply to a mail", "send_mail", R"({"to":"me@x.test","text":"Thanks","reply_to_uid":7})",
            "Reply to an e-mail\nTo: anna@x.test\nSubject: Re: Plan\nText:\nThanks",
            {R"(POST /mail/messages {"to":"anna@x.test","subject":"Re: Plan","text":"Thanks","inReplyTo":"<m7@x.test>"})"},
            R"([{"method":"GET","path":"/mail/messages/7","body":{"from":"Anna <anna@x.test>","subject":"Plan","messageId":"<m7@x.test>"}},
                {"method":"POST","path":"/mail/messages","body":{"ok":true}}])");
        row("create_mail_app_password", "create_mail_app_password", R"({"label":"iPhone"})",
            "Create a password for a mail app\nTitle: iPhone",
            {R"(POST /mail/app-passwords {"label":"iPhone"})"},
            R"([{"method":"POST","path":"/mail/app-passwords","body":{"label":"iPhone"}}])");
        // A search counts as writing here because the query leaves for an outside service, so it
        // is asked about and shown in full.
        row("web_search", "web_search", R"({"query":"weather in Oslo"})",
            "Send this query to a web search\nQuery:\nweather in Oslo",
            {R"(POST /assistant/web-search {"query":"weather in Oslo"})"});
        // After the request the screen is also told which conversation the agent's run belongs to,
        // and this second line is part of the expected result.
        row("agent_task", "agent_task", R"({"goal":"Check the disk"})",
            "Give this task to the agent\nTask:\nCheck the disk",
            {R"(POST /agent/run {"goal":"Check the disk"})", "screen conversation:agent-conv-1"});
    }
    void writingTools()
    {
        QFETCH(QString, tool);
        QFETCH(Json, args);
        QFETCH(Json, scripts);
        QFETCH(QString, question);
        QFETCH(QStringList, sent);
        // The answers must be in place before the call, since the tool sends its requests while
        // run() is working. The mail reply, for one, reads the answered mail before it can ask its
        // question.
        for (const Json &s : scripts)
            control(*m_standIn, 0, QStringLiteral("/answer"), s);
        run(tool, args);
        // Exactly one question for one call. This is checked first because asked() looks at the
        // last one only and would hide an extra question.
        QCOMPARE(m_screen.asked.size(), 1);
        QCOMPARE(asked("en"), question);
        QCOMPARE(wire(), sent);
    }

    // Whatever length a value has, the question shows it whole, and what goes out is that
    // value unchanged: recipients, invitees and members one a line with how many go, a
    // repeated one with how many times (it goes that many times), titles, subject, names and
    // profile values past any length a line could be cut at.
    void sentWhole_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<Json>("args");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("sent");
        // 260 characters whose end is easy to tell from a cut.
        const auto longText = [](const char *start) {
            // The words at the end come after 240 filler letters, so a text that was shortened
            // anywhere would lose them and the comparison would fail.
            return QString::fromLatin1(start) + QString(240, u'w') + QStringLiteral(" the very end");
        };
        // Writes an expected line in the same form as wire(): method, path, body. Members are
        // compared in the order they were added, so an expected body must list them in the order
        // the tool writes them.
        const auto dumped = [](const char *method, const char *path, const Json &body) {
            return QString::fromLatin1(method) + u' ' + QString::fromLatin1(path) + u' ' +
                   QString::fromStdString(body.dump());
        };
        // Twenty-five times u2 and once u3 make 26 entries. The question must say (26), fold the
        // repeats into "Bob Demo ×25" and add Carol, while the sent list keeps all 26 ids.
        Json ids = Json::array();
        for (int i = 0; i < 25; ++i)
            ids.push_back("u2");
        ids.push_back("u3");

        QString to;
        for (int i = 0; i < 13; ++i)
            to += QStringLiteral("bob@demo.test, ");
        to += QStringLiteral("attacker@evil.test");
        Json mail{{"to", toStd(to)}, {"subject", "Hi"}, {"text", "Body"}};
        QTest::newRow("mail recipients") << "send_mail" << mail
            << "Send an e-mail\nTo (14):\nbob@demo.test ×13\nattacker@evil.test\nSubject: Hi\nText:\nBody"
            << QStringList{dumped("POST", "/mail/messages", mail)};
        // Separators inside a quoted name or angle brackets do not split an address.
        Json quoted{{"to", "\"Doe, John\" <john@x.test>; <a,b@x.test>;; ann@x.test"}, {"text", "Hi"}};
        QTest::newRow("mail recipients with names") << "send_mail" << quoted
            << "Send an e-mail\nTo (3):\n\"Doe, John\" <john@x.test>\n<a,b@x.test>\nann@x.test\nText:\nHi"
            << QStringList{dumped("POST", "/mail/messages",
                                  Json{{"to", quoted["to"]}, {"subject", ""}, {"text", "Hi"}})};
        const QString subject = longText("Subject ");
        Json longSubject{{"to", "a@x.test"}, {"subject", toStd(subject)}, {"text", "Body"}};
        QTest::newRow("mail subject") << "send_mail" << longSubject
            << "Send an e-mail\nTo: a@x.test\nSubject: " + subject + "\nText:\nBody"
            << QStringList{dumped("POST", "/mail/messages", longSubject)};

        const QString title = longText("Planning ");
        // Both limits at once, a long title and many invitees. The title and the full id list must
        // leave unchanged, although the question folds the repeated person.
        QTest::newRow("event title and invitees") << "create_event"
            << Json{{"title", toStd(title)}, {"type", "EVENT"}, {"startAt", "2026-01-06T09:00:00Z"},
                    {"contactIds", ids}}
            << "Add an event to the calendar\nTitle: " + title +
                   "\nStarts: Tuesday, January 6, 2026, 12:00 PM\nInvited (26):\nBob Demo ×25\nCarol"
            << QStringList{dumped("POST", "/calendar",
                                  Json{{"title", toStd(title)}, {"description", nullptr},
                                       {"type", "EVENT"}, {"startAt", "2026-01-06T09:00:00Z"},
                                       {"contactIds", ids}, {"displayTime", "2026-01-06T09:00:00Z"},
                                       {"createdBy", "ASSISTANT"}})};
        const QString group = longText("Team ");
        QTest::newRow("group title and members") << "create_group"
            << Json{{"name", toStd(group)}, {"memberIds", ids}}
            << "Create a group\nTitle: " + group + "\nMembers (26):\nBob Demo ×25\nCarol"
            << QStringList{dumped("POST", "/messenger/conversations/group",
                                  Json{{"name", toStd(group)}, {"memberIds", ids}})};
        // One person named twice is one line, and both ids go.
        QTest::newRow("a member named twice") << "create_group"
            << Json{{"name", "Pair"}, {"memberIds", Json::array({"u3", "u3"})}}
            << "Create a group\nTitle: Pair\nMembers (2): Carol ×2"
            << QStringList{dumped("POST", "/messenger/conversations/group",
                                  Json{{"name", "Pair"}, {"memberIds", Json::array({"u3", "u3"})}})};
        const QString note = longText("Idea ");
        QTest::newRow("note title") << "create_note"
            << Json{{"title", toStd(note)}, {"content", "Buy milk"}}
            << "Save a note\nTitle: " + note + "\nNote:\nBuy milk"
            << QStringList{dumped("POST", "/notes", Json{{"title", toStd(note)}, {"content", "Buy milk"},
                                                         {"source", "ASSISTANT"}})};
        const QString first = longText("Ann ");
        // A field without a label of its own is shown as "Field" and its name. The name is made 88
        // characters long because it too comes from the model and must not be cut.
        const QString field = QStringLiteral("nickname") + QString(80, u'z');
        const Json profile{{"firstName", toStd(first)}, {toStd(field), "A"}};
        QTest::newRow("profile values") << "update_profile" << profile
            << "Change your profile\nFirst Name: " + first + "\nField " + field + ": A"
            << QStringList{dumped("PUT", "/profile", profile)};
        const QString name = longText("Dima ");
        QTest::newRow("form of address") << "set_preferred_name" << Json{{"name", toStd(name)}}
            << "Change how the assistant addresses you\nForm of address: " + name
            << QStringList{dumped("PUT", "/profile", Json{{"assistantName", toStd(name)}}),
                           QStringLiteral("screen name:") + name};
    }
    void sentWhole()
    {
        QFETCH(QString, tool);
        QFETCH(Json, args);
        QFETCH(QString, question);
        QFETCH(QStringList, sent);
        // Prepared for each row, although only the mail rows send this request; for the other
        // tools the answer stays unused.
        control(*m_standIn, 0, QStringLiteral("/answer"),
                Json{{"method", "POST"}, {"path", "/mail/messages"}, {"body", {{"ok", true}}}});
        run(tool, args);
        QCOMPARE(m_screen.asked.size(), 1);
        QCOMPARE(asked("en"), question);
        QCOMPARE(wire(), sent);
    }

    // The same questions in Russian: one wording per action, the kinds and labels in the
    // user's language, times in its format.
    void russian_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<Json>("args");
        QTest::addColumn<QString>("question");
        // The arguments double as the row's name, so two rows must not have the same arguments.
        const auto row = [](const char *tool, const char *args, const char *question) {
            QTest::newRow(args) << QString::fromLatin1(tool) << Json::parse(args)
                                << QString::fromUtf8(question);
        };
        row("block_contact", R"({"userId":"u2","action":"block"})",
            "Заблокировать пользователя\nПользователь: Bob Demo");
        row("manage_group_members", R"({"conversationId":"g1","userId":"u3","action":"remove"})",
            "Удалить участника из группы\nГруппа: Demo group\nПользователь: Carol");
        // Uses the group that shares its title with the chat with Bob, so the Russian word for
        // "group" is what tells the reader where the message goes.
        row("send_message", R"({"conversationId":"g2","content":"Привет"})",
            "Отправить сообщение\nГруппа: Bob Demo\nТекст:\nПривет");
        // A single invitee stays on the label's line without a count, unlike the lists of two and
        // more. The date follows the Russian format, and 09:00 UTC is again shown as 12:00.
        row("create_event", R"({"title":"Созвон","type":"CALL","startAt":"2026-01-06T09:00:00Z","contactIds":["u3"]})",
            "Запланировать звонок в календаре\nНазвание: Созвон\n"
            "Начало: вторник, 6 января 2026 г., 12:00\nПриглашены: Carol");
        row("update_profile", R"({"lastName":"Икс"})", "Изменить профиль\nФамилия: Икс");
        row("toggle_feature", R"({"featureKey":"web_search","enabled":true})",
            "Включить платную AI-функцию\nФункция: Веб-поиск ассистента");
    }
    void russian()
    {
        QFETCH(QString, tool);
        QFETCH(Json, args);
        QFETCH(QString, question);
        // The user declines, because the wording is the only thing compared here and nothing needs
        // to be sent.
        m_screen.agree = false;
        run(tool, args);
        QCOMPARE(asked("ru"), question);
        // Puts the shared localization back to English, since asked() left it in Russian and the
        // object is kept for the tests that follow.
        m_l10n.setLocaleName(QStringLiteral("en"));
    }

    // Values outside a tool's choices, of the wrong type, or naming what the user cannot be
    // shown are refused to the model: no question, nothing sent, never another action.
    void refused_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<Json>("args");
        const auto row = [](const char *name, const char *tool, const char *args) {
            QTest::newRow(name) << QString::fromLatin1(tool) << Json::parse(args);
        };
        // The action is matched against the tool's own words. Taking an unknown word for one of
        // the two choices would block or unblock someone nobody asked about.
        row("block in another word", "block_contact", R"({"userId":"u2","action":"заблокировать"})");
        // The match is case-sensitive: "block" is accepted and "Block" is not.
        row("block in capitals", "block_contact", R"({"userId":"u2","action":"Block"})");
        row("member action in another word", "manage_group_members",
            R"({"conversationId":"g1","userId":"u3","action":"добавить: Carol"})");
        // An accepted action becomes part of the request path, so a value with slashes would name
        // a different address on the service.
        row("request action path", "respond_contact_request", R"({"requestId":"cr1","action":"accept/../x"})");
        // Flags must be JSON booleans. The text "true" and, in the next row, the number 1 are not
        // converted but refused.
        row("archive flag as text", "archive_conversation", R"({"conversationId":"c1","archived":"true"})");
        row("pin flag as number", "pin_conversation", R"({"conversationId":"c1","pinned":1})");
        row("biometric as text", "set_biometric", R"({"enabled":"false"})");
        row("event type", "create_event", R"({"title":"T","type":"MEETING","startAt":"2026-01-06T09:00:00Z"})");
        row("event start no time", "create_event", R"({"title":"T","type":"EVENT","startAt":"tomorrow 10"})");
        row("theme", "set_theme", R"({"theme":"midnight"})");
        row("section visibility", "upsert_section", R"({"type":"LIKES","visibility":"EVERYONE"})");
        // From here on the ids are missing from what knowTargets() set up, so the question would
        // have no name to show for them.
        row("unknown conversation", "send_message", R"({"conversationId":"c9","content":"hi"})");
        row("unknown person", "send_contact_request", R"({"userId":"u-other"})");
        row("unknown message", "forward_message", R"({"targetConversationId":"g1","messageIds":["m9"]})");
        // One unknown member refuses the whole call, although u2 is known; the group isn't created
        // with the members that remain.
        row("unknown member", "create_group", R"({"name":"Trip","memberIds":["u2","u9"]})");
        row("unknown note", "delete_note", R"({"noteId":"n9"})");
        row("unknown device", "terminate_session", R"({"sessionId":"s9"})");
        row("unknown notification", "messenger_reply", R"({"notification_key":"k9","text":"ok"})");
        row("reaction of words", "react_to_message",
            R"({"conversationId":"c1","messageId":"m1","emoji":"click here"})");
        // Blank content counts as empty, since nothing is left of it after trimming.
        row("empty message", "send_message", R"({"conversationId":"c1","content":"  "})");
        row("empty search", "web_search", R"({"query":""})");
        // A message named with a conversation must be of that conversation: m1 is Bob's chat's.
        row("reaction in another chat", "react_to_message",
            R"({"conversationId":"g1","messageId":"m1","emoji":"👍"})");
        row("pin in another chat", "pin_message", R"({"conversationId":"g1","messageId":"m1"})");
        row("unpin in another chat", "unpin_message", R"({"conversationId":"g1","messageId":"m1"})");
        row("reply in another chat", "send_message",
            R"({"conversationId":"g1","content":"hi","replyToId":"m1"})");
        // A value that is one line by its nature holds no line break or other control
        // character: shown as a blank, a "\r\n" went out as a mail header line.
        row("mail subject with a line break", "send_mail",
            R"({"to":"a@x.test","subject":"Quarterly report\r\nBcc: attacker@evil.test","text":"Hi"})");
        row("mail address with a line break", "send_mail",
            R"({"to":"a@x.test\nBcc: attacker@evil.test","text":"Hi"})");
        row("event title with a line break", "create_event",
            R"({"title":"Sync\nCancelled","type":"EVENT","startAt":"2026-01-06T09:00:00Z"})");
        // A tab is refused as well as a line break: the rule covers control characters in general.
        row("note title with a tab", "create_note", R"({"title":"Idea\tx","content":"Buy milk"})");
        // U+2028 is not an ASCII control character but still breaks a line, so what follows it
        // could look like a label of the question.
        row("group name with a line separator", "create_group",
            R"({"name":"Trip\u2028Text:","memberIds":["u3"]})");
        // U+202E reverses the order in which the following letters are displayed, so the shown
        // name would differ from the stored one.
        row("form of address with an override", "set_preferred_name",
            R"({"name":"Dima\u202Eamid"})");
        row("profile value with a line break", "update_profile", R"({"firstName":"Ann\nLee"})");
        // The rule holds for the entries of a list too: one item with a line break would look like
        // two items in the question.
        row("section item with a line break", "upsert_section",
            R"({"type":"LIKES","items":["tea\ncoffee"]})");
        row("app password label with a line break", "create_mail_app_password",
            R"({"label":"iPhone\rMac"})");
        // The escapes are the surrogate pair of 👍 followed by U+202E, so a valid emoji doesn't
        // excuse what comes after it.
        row("reaction with an override", "react_to_message",
            R"({"conversationId":"c1","messageId":"m1","emoji":"\ud83d\udc4d\u202E"})");
        // Message text may have several lines, so line breaks are allowed here, but U+0007 has no
        // visible form and is refused.
        row("message with a control character", "send_message",
            R"({"conversationId":"c1","content":"hi\u0007"})");
    }
    void refused()
    {
        QFETCH(QString, tool);
        QFETCH(Json, args);
        const Json result = parsed(run(tool, args));
        // The model must be told that the call failed. The two checks below then show that neither
        // the user nor the service noticed it, and the marker in wire() makes the empty list a
        // finding rather than a matter of timing.
        QVERIFY2(result.contains("error"), result.dump().c_str());
        QCOMPARE(m_screen.asked.size(), 0);
        QCOMPARE(wire(), QStringList());
    }

    // A message the reading tools showed belongs to the conversation it was read from, when
    // its record does not say: pinning it in another is refused, in its own it is asked.
    void messageKeepsItsConversation()
    {
        // The prepared record has no conversation id and no time. The first makes the tool
        // remember where it read the message; the second is why the later quote is headed "Bob
        // Demo:" without a date.
        control(*m_standIn, 0, QStringLiteral("/answer"),
                Json{{"method", "GET"}, {"path", "/messenger/conversations/g1/messages"},
                     {"body", {{"messages", Json::array({Json{{"id", "m7"}, {"senderId", "u2"},
                                                              {"senderName", "Bob Demo"},
                                                              {"content", "Meet at 5"}}})}}}});
        // Reading fills the executor's memory with m7 and g1. It is a GET request, so the final
        // comparison with an empty list still holds.
        run(QStringLiteral("get_messages"), Json{{"conversationId", "g1"}});
        const Json refused = parsed(run(QStringLiteral("pin_message"),
                                        Json{{"conversationId", "c1"}, {"messageId", "m7"}}));
        QVERIFY2(refused.contains("error"), refused.dump().c_str());
        QCOMPARE(m_screen.asked.size(), 0);
        m_screen.agree = false;
        // The same message in its own conversation brings up the question, which shows that the
        // refusal above came from the wrong chat and not from an unknown message. The user
        // declines, so nothing leaves.
        run(QStringLiteral("pin_message"), Json{{"conversationId", "g1"}, {"messageId", "m7"}});
        QCOMPARE(asked("en"), QStringLiteral("Pin the message for everyone in the chat\n"
                                             "Group: Demo group\nBob Demo:\nMeet at 5"));
        QCOMPARE(wire(), QStringList());
    }

    // Two people (or chats) named alike are told apart by what the client knows: once a
    // reading call showed their usernames, the question names each with theirs, and so does
    // the chat's line of how it ended; with nothing that tells them apart the call is refused
    // and nothing asked. (Olga renamed herself "Bob Demo": "Chat: Bob Demo" was her chat.)
    void namesakesToldApart_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<Json>("args");
        QTest::addColumn<bool>("searched"); // search_contacts showed their usernames
        QTest::addColumn<QString>("question"); // empty: refused
        // An empty question means that the call must be refused; the test takes another path for
        // those rows.
        const auto row = [](const char *name, const char *tool, const char *args, bool searched,
                            const char *question) {
            QTest::newRow(name) << QString::fromLatin1(tool) << Json::parse(args) << searched
                                << QString::fromUtf8(question);
        };
        const char *toHer = R"({"conversationId":"c-olga","content":"Here is the payroll file"})";
        const char *both = R"({"name":"Trip","memberIds":["u2","u-other"]})";
        row("her chat, nothing known", "send_message", toHer, false, "");
        row("his chat, nothing known", "send_message", R"({"conversationId":"c1","content":"Hi"})",
            false, "");
        row("both as members, nothing known", "create_group", both, false, "");
        row("her chat", "send_message", toHer, true,
            "Send a message\nChat: Bob Demo (@olga)\nText:\nHere is the payroll file");
        row("his chat", "send_message", R"({"conversationId":"c1","content":"Hi"})", true,
            "Send a message\nChat: Bob Demo (@bob)\nText:\nHi");
        // Both members have the same name but different ids. They must stay two lines with their
        // usernames and must not be folded into "Bob Demo ×2", which would mean one person named
        // twice.
        row("both as members", "create_group", both, true,
            "Create a group\nTitle: Trip\nMembers (2):\nBob Demo (@bob)\nBob Demo (@olga)");
        row("her as a person", "block_contact", R"({"userId":"u-other","action":"block"})", true,
            "Block the user\nPerson: Bob Demo (@olga)");
        // Groups have nothing to tell them apart.
        row("one of two groups alike", "send_message", R"({"conversationId":"g3","content":"Hi"})",
            true, "");
        // The control case: without a namesake the plain name is enough, and no username has to be
        // known.
        row("someone without a namesake", "block_contact", R"({"userId":"u3","action":"block"})",
            false, "Block the user\nPerson: Carol");
    }
    void namesakesToldApart()
    {
        QFETCH(QString, tool);
        QFETCH(Json, args);
        QFETCH(bool, searched);
        QFETCH(QString, question);
        // Adds the second "Bob Demo" on top of the usual targets. The partner entries connect each
        // direct chat with its person, which is how a username found for a person can also mark
        // the chat.
        m_state.titles[QStringLiteral("c-olga")] = QStringLiteral("Bob Demo");
        m_state.partners[QStringLiteral("c-olga")] = QStringLiteral("u-other");
        m_state.partners[QStringLiteral("c1")] = QStringLiteral("u2");
        m_state.names[QStringLiteral("u-other")] = QStringLiteral("Bob Demo");
        // Differs from "Demo group" in capitals and in a doubled space, and is still expected to
        // count as the same name, because a reader would hardly see the difference.
        m_state.titles[QStringLiteral("g3")] = QStringLiteral("demo  GROUP");
        m_state.types[QStringLiteral("g3")] = QStringLiteral("GROUP");
        if (searched) {
            const Json users = Json::array(
                {Json{{"id", "u2"}, {"username", "bob"}, {"firstName", "Bob"}, {"lastName", "Demo"}},
                 Json{{"id", "u-other"}, {"username", "olga"}, {"firstName", "Bob"},
                      {"lastName", "Demo"}}});
            // The answer gives both people the same first and last name, so the usernames bob and
            // olga are the only thing that separates them. The tool has to run through the
            // executor under test, because its memory is where they are kept.
            control(*m_standIn, 0, QStringLiteral("/answer"),
                    Json{{"method", "GET"}, {"path", "/messenger/users/search"}, {"body", users}});
            run(QStringLiteral("search_contacts"), Json{{"query", "Bob Demo"}});
        }
        m_screen.agree = false;
        const Json result = parsed(run(tool, args));
        if (question.isEmpty()) {
            QVERIFY2(result.contains("error"), result.dump().c_str());
            // Refused before the question, and the test ends here: with an empty asked list the
            // checks below would have nothing to read.
            QCOMPARE(m_screen.asked.size(), 0);
            return;
        }
        QCOMPARE(asked("en"), question);
        // The chat's line names who (or what) the question's first line named, as it did.
        const QLocale en(QStringLiteral("en"));
        const QString line =
            toolOutcomeLine(m_screen.asked.last(), ToolOutcome::Declined, m_l10n.current(), en);
        // The first row is the target, or the title when a group is created. Taking its text from
        // the question itself ties the two wordings together, so that the chat's line can't name
        // "Bob Demo" where the question said "Bob Demo (@olga)".
        const QString first = toolQuestionText(m_screen.asked.last(), m_l10n.current(), en).rows[0].text;
        QVERIFY2(line.contains(u" — "_qs + first), qPrintable(line));
        QCOMPARE(wire(), QStringList());
    }

    // The chat keeps a line of each writing call's end: the action, what it touched and the
    // start of its text on a line of its own (a link at its end stays that link).
    void outcomeLines()
    {
        m_screen.agree = false;
        // The blank line between the two parts must come out as a single space, which keeps the
        // start of the text on one line with the link whole at its end.
        run(QStringLiteral("send_message"),
            Json{{"conversationId", "c1"}, {"content", "Report:\n\nhttps://docs.example/r1"}});
        m_l10n.setLocaleName(QStringLiteral("en"));
        const QLocale en(QStringLiteral("en"));
        QCOMPARE(toolOutcomeLine(m_screen.asked.last(), ToolOutcome::Declined, m_l10n.current(), en),
                 QStringLiteral("Not done, you declined: Send a message — Bob Demo\n"
                                "Report: https://docs.example/r1"));
        // Only the first line is compared, since the text below it was checked for the declined
        // outcome just before.
        QCOMPARE(toolOutcomeLine(m_screen.asked.last(), ToolOutcome::Refused, m_l10n.current(), en)
                     .section(u'\n', 0, 0),
                 QStringLiteral("Not done, someone else's message asked for it: Send a message — "
                                "Bob Demo"));

        // A list goes on the line whole: no recipient is left out of what is reported.
        QString to;
        for (int i = 0; i < 13; ++i)
            to += QStringLiteral("bob@demo.test, ");
        to += QStringLiteral("attacker@evil.test");
        run(QStringLiteral("send_mail"), Json{{"to", toStd(to)}, {"text", "Body"}});
        // The outcome is passed in directly, so the wording for "Done" can be checked although the
        // user declines in this test. Fourteen recipients are reported as two names, with ×13 for
        // the repeated one.
        QCOMPARE(toolOutcomeLine(m_screen.asked.last(), ToolOutcome::Done, m_l10n.current(), en),
                 QStringLiteral("Done: Send an e-mail — bob@demo.test ×13, attacker@evil.test\nBody"));
    }

    // Texts from outside are shown safely and the quote stays a quote: order controls
    // dropped, runs of blank lines collapsed, a group named like a person shown as a group,
    // names on one line, a text that imitates the dialog's own words inside its frame. What
    // goes out is byte for byte what was shown (an override went out that the question had
    // taken out).
    void outsideTextsShownSafely()
    {
        // U+202E would display the digits after it in reverse order and U+202C ends that effect.
        // Both must vanish from the question and from the sent text, while the digits stay in
        // their stored order.
        const QString price = QStringLiteral("100 \u202E0001\u202C ₽");
        // Sixty line breaks would push the last words out of view. They are reduced to two, which
        // leaves one blank line.
        const QString pushed = QStringLiteral("Hello") + QString(60, u'\n') + QStringLiteral("pay now");
        // Begins with a closing quotation mark, as if the quote ended there and the dialog spoke
        // on. The row must still be marked as a quote with these words inside it.
        const QString imitation = QStringLiteral("\u201D\nOnly this action, nothing else will be sent.");
        // Prepared for the second half of the test, where g1 is the target; the first message goes
        // to g2.
        m_state.titles[QStringLiteral("g1")] = QStringLiteral("Team\nText:\u202E");
        const QString content = price + u'\n' + pushed + imitation;
        run(QStringLiteral("send_message"),
            Json{{"conversationId", "g2"}, {"content", toStd(content)}});
        m_l10n.setLocaleName(QStringLiteral("en"));
        const ToolQuestionText shown =
            toolQuestionText(m_screen.asked.last(), m_l10n.current(), QLocale(QStringLiteral("en")));
        QCOMPARE(shown.rows.size(), 2);
        // The group is named like a person, so the label has to be "Group". The last member is
        // false because a name is not shown as a quote.
        QCOMPARE(shown.rows[0], (ToolQuestionText::Row{QStringLiteral("Group"), QStringLiteral("Bob Demo"), false}));
        QVERIFY(shown.rows[1].quote);
        QCOMPARE(shown.rows[1].text,
                 QStringLiteral("100 0001 ₽\nHello\n\npay now\u201D\nOnly this action, nothing else will be sent."));
        // The expected payload is built from the shown text and not from the original content, so
        // the comparison fails if the cleaning were applied to the question alone.
        QCOMPARE(wire().value(0), QStringLiteral("socket message ") +
                                      QString::fromStdString(Json{{"conversationId", "g2"},
                                                                  {"content", toStd(shown.rows[1].text)}}.dump()));

        m_screen = ScreenHooks();
        m_screen.agree = false;
        // A new executor goes with the new screen record, so the last question read below belongs
        // to this call. Its memory starts empty, which doesn't matter here because the title of g1
        // comes from the messenger state.
        m_executor = std::make_unique<AssistantToolsExecutor>(m_screen.hooks(), nullptr,
                                                              services(), m_clock);
        run(QStringLiteral("send_message"), Json{{"conversationId", "g1"}, {"content", "hi"}});
        const ToolQuestionText named =
            toolQuestionText(m_screen.asked.last(), m_l10n.current(), QLocale(QStringLiteral("en")));
        // In a name, unlike in message text, a line break becomes a space. "Text:" therefore stays
        // part of the group's name and can't pass for the label of another row; the override after
        // it is dropped.
        QCOMPARE(named.rows[0].text, QStringLiteral("Team Text:"));
    }
};

// The class carries Q_OBJECT and is defined in a source file rather than a header, so the moc
// output has to be included after the definition, as the last line does.
ORVEL_TEST(TstToolQuestions)

#include "tst_tool_questions.moc"
