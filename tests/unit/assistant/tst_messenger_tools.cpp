/*
 * Drives the assistant's messenger and notification tools one call at a time and compares what
 * comes out: HTTP requests, realtime events, state events, the question put to the user, the
 * answer and the reported actions. One service process, one live connection and one executor are
 * built up front and shared, while the recorded data and the user's scripted answer are put back
 * before each data row. Tests whose tools name a chat, person or message first fill the fake
 * state, because a target the user cannot be shown is refused before sending. Waits run on a fake
 * clock, so the spaced checks of the pin tools can be stepped to the millisecond.
 */
#include "core/utils/wakeup.h"
#include "assistant_test_support.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Builds a message of chat c1 with no time set, so in the lists below the position stands for the
// age, the newest being last. The id is read as Latin-1 and must be plain ASCII; an id with other
// letters has to be assigned afterwards, as knowTargets() does.
MessageEntity message(const char *id, const char *sender, const QString &content,
                      bool system = false)
{
    MessageEntity m;
    m.id = QString::fromLatin1(id);
    m.conversationId = QStringLiteral("c1");
    m.senderId = QString::fromLatin1(sender);
    m.content = content;
    m.isSystem = system;
    return m;
}

// The piece is read as UTF-8, so "й", two bytes long, counts as one character: 61 repeats give a
// string of length 61, which the cutting tests rely on.
QString repeated(const char *piece, int times)
{
    return QString::fromUtf8(piece).repeated(times);
}

} // namespace

// The messenger tools with the real HTTP stack, data source and realtime connection against the
// stand-in; the messenger state is a fake that records the events it is handed.
class TstMessengerTools : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<StandIn> m_standIn;
    // Shared by the live side and the executor. It moves when a test or a helper advances it, so a
    // tool waiting on it stays suspended until then.
    FakeClock m_clock;
    std::unique_ptr<LiveSide> m_side;
    FakeMessengerState m_state;
    std::unique_ptr<CapturedNotifications> m_notifications;
    QList<AssistantAction> m_actions;
    std::unique_ptr<AssistantToolsExecutor> m_executor;
    // The user's answer to the confirmation dialog; held: the dialog stays open until `m_gate`
    // is raised with `m_agree` set.
    bool m_agree = true;
    bool m_hold = false;
    Wakeup m_gate;
    // The questions in the order they were put, kept so that a test can look at one while the
    // dialog is still open.
    QList<ToolConfirmation> m_asked;

    // Takes pointers and reads the agreement after the gate has been raised, so a test may decide
    // on yes or no while the question is already open. Both pointers lead to members of the test
    // object, which outlives the suspended task.
    static QCoro::Task<bool> answerWhenRaised(Wakeup *gate, const bool *agree)
    {
        co_await gate->next();
        co_return *agree;
    }
    // Finishes without suspending, so a tool asked this way runs on in the same call. pinChecks()
    // counts on that when it looks at the state events right after starting a tool.
    static QCoro::Task<bool> answerNow(bool agree) { co_return agree; }
    AssistantSessionHooks hooks()
    {
        AssistantSessionHooks h;
        // The question is recorded before the answer is chosen, and m_hold is read at the moment
        // of asking, so one executor serves both the tests that answer at once and those that hold
        // the dialog. The lambda is no coroutine itself; it hands on a task whose data are its own
        // parameters.
        h.confirmToolCall = [this](ToolConfirmation c) {
            m_asked << c;
            return m_hold ? answerWhenRaised(&m_gate, &m_agree) : answerNow(m_agree);
        };
        return h;
    }

    Json socketEvents() const
    {
        return m_standIn->call(0, "GET", QStringLiteral("/__control/socket-events")).body;
    }

    // The events the client emitted since the last reset, up to a marker sent now, so that
    // "nothing was sent" is seen, not assumed.
    Json eventsSoFar()
    {
        // The marker travels over the same connection as the tool's events and is sent after them.
        // In a list that starts empty, a typing event at the end therefore means that what the
        // tool emitted stands before it.
        m_side->remote->sendTyping(QStringLiteral("marker"), true);
        Json events;
        // The list is fetched again until the marker shows; the check for an empty list comes
        // first because back() on an empty array is not allowed.
        spinUntil([&] {
            events = socketEvents();
            return !events.empty() && events.back()["event"] == "typing";
        });
        Json out = Json::array();
        // Typing and join events are left out, so a row lists just the tool's own. What remains is
        // reduced to the name and the first argument, for example
        // ["message",{"conversationId":"c1","content":"Hi"}].
        for (const Json &e : events)
            if (e["event"] != "typing" && e["event"] != "join")
                out.push_back(Json::array({e["event"], e["args"][0]}));
        return out;
    }

    // The requests the stand-in saw: [method, raw target, body].
    Json requests() const
    {
        // The raw target keeps the percent escapes as they went over the wire, which the injection
        // rows compare. A request without a body shows null, and that differs from an empty
        // object: transcribing posts {}, opening the analyst's chat posts null.
        Json out = Json::array();
        for (const Json &r : m_standIn->requests(0))
            out.push_back(Json::array({r["method"], r["rawUrl"], r["body"]}));
        return out;
    }

    // Scripts the service's answer for a method and path; a path without a rule gets the service's
    // own demo data, which is why many rows have an empty script list. Two rules for one path are
    // used in the order given, as the unpin check in pinChecks() needs.
    void answer(const Json &rule) const { control(*m_standIn, 0, QStringLiteral("/answer"), rule); }

    // The clock goes along so that a tool which waits on it, such as unpin_message with its
    // repeated reads, comes to its end within this call. Tests that need to see the moment in
    // between start the executor themselves.
    QString run(const QString &name, const Json &args)
    {
        return runOnClock(*m_executor, m_clock, name, args);
    }

    // What the user knows the writing calls' targets by: chat c1 with Bob, group g1 "Team",
    // Bob (u2) and Carol (u3), messages m1 and m2, the hostile id of the injection rows, and
    // (read from the stand-in) the contact request cr1 from Carol.
    void knowTargets()
    {
        // Contains the characters that have a meaning in a URL, two dots and a non-ASCII letter.
        // injection_data() spells the same id again, and the two must stay equal, or its rows
        // would be refused as unknown instead of testing the escaping.
        const QString hostile = QStringLiteral("a/b?c#d%e+f g..h/ü");
        // Both chats are Bob's: a chat of another person named alike would be refused.
        for (const QString &id : {QStringLiteral("c1"), hostile}) {
            m_state.titles[id] = QStringLiteral("Bob");
            m_state.partners[id] = QStringLiteral("u2");
        }
        m_state.titles[QStringLiteral("g1")] = QStringLiteral("Team");
        m_state.types[QStringLiteral("g1")] = QStringLiteral("GROUP");
        // The hostile id also belongs to a known person, so that the delete, block and member rows
        // get past the check for unknown people. An id missing here, such as u9, is refused with a
        // hint to search first.
        m_state.names = {{QStringLiteral("u2"), QStringLiteral("Bob")},
                         {QStringLiteral("u3"), QStringLiteral("Carol")},
                         {hostile, QStringLiteral("Mallory")}};
        // The id is replaced after the call because message() reads ids as Latin-1, which would
        // turn the "ü" into two wrong characters. The transcribe row of the injection test needs a
        // loaded message under exactly this id.
        MessageEntity voice = message("m3", "u2", "voice");
        voice.id = hostile;
        m_state.loaded[QStringLiteral("c1")] = {message("m1", "u2", "Hi"), message("m2", "u1", "Yo"),
                                               voice};
        // Goes through the tool itself, since the executor knows a contact request from having
        // listed it. The tool is a read and asks nothing, so this also completes when m_hold is
        // already set, as on the second pass of writingToolsWaitForTheUser().
        run(QStringLiteral("get_contact_requests"), Json::object());
        // Removes the read just made from the recorded requests; without this each row would see
        // one GET too many. Callers script their answers after this method, otherwise the read
        // above could take a rule meant for the tool under test.
        m_standIn->reset(0);
    }

    Json actions() const
    {
        Json out = Json::array();
        for (const AssistantAction &a : m_actions)
            out.push_back(a.toJson());
        return out;
    }

private slots:
    void initTestCase()
    {
        // The service has to be running before the live side is built on it and connects.
        m_standIn = std::make_unique<StandIn>(1);
        QVERIFY2(m_standIn->start(), qPrintable(m_standIn->error()));
        m_side = std::make_unique<LiveSide>(*m_standIn, QStringLiteral("u1"), m_clock);
        m_side->connectNow();
        // The connection comes up asynchronously. Without this wait the first tool that emits a
        // realtime event could find no connection and answer "not_connected".
        QVERIFY(spinUntil([&] { return m_side->remote->isConnected(); }));
        m_notifications = std::make_unique<CapturedNotifications>();
        AssistantToolServices services;
        // The services are handed over as getters that look into the test object when called, so
        // the members behind them must stay alive as long as the executor does.
        services.dio = [this]() -> DioClient * { return m_side->api->dio.get(); };
        services.messengerRemote = [this]() -> MessengerRemoteDataSource * {
            return m_side->remote.get();
        };
        services.messengerRepository = [this]() -> IMessengerRepository * {
            return m_side->repo.get();
        };
        // Gives out the address of a member. init() therefore assigns a fresh value to that member
        // and does not create another object.
        services.messengerState = [this]() -> MessengerStateAccess * { return &m_state; };
        services.notificationPermission = [this]() -> captured::NotificationPermissionService * {
            return &m_notifications->permission;
        };
        services.notificationStore = [this]() -> captured::NotificationStore * {
            return &m_notifications->store;
        };
        m_executor = std::make_unique<AssistantToolsExecutor>(
            hooks(), [this](const AssistantAction &a) { m_actions << a; }, services, m_clock);
    }

    void init()
    {
        // Qt Test calls init() before each data row as well as before each plain test, so rows do
        // not see one another's requests, answers or questions.
        m_standIn->reset(0);
        m_state = FakeMessengerState();
        m_actions.clear();
        m_agree = true;
        m_hold = false;
        m_asked.clear();
        // With no answers left in the script, a call on the notification channel fails as if there
        // were no native side, so a test must script each call it wants to succeed.
        m_notifications->script->answers.clear();
        m_notifications->script->calls.clear();
    }

    void cleanupTestCase()
    {
        // Users go before what they use: the executor reaches into the live side through its
        // getters, and the live side is connected to the service.
        m_executor.reset();
        m_side.reset();
        m_standIn.reset();
    }

    // The contact tools' changes reach the contacts list (its removal mark): a removal, a
    // request sent and a request accepted, each by the user it concerns.
    void contactToolsTellTheContactsList()
    {
        // The spies are attached before the first tool runs, since a signal emitted earlier would
        // not be counted.
        QSignalSpy added(m_side->remote.get(), &MessengerRemoteDataSource::contactAdded);
        QSignalSpy removed(m_side->remote.get(), &MessengerRemoteDataSource::contactRemoved);
        knowTargets();
        QCOMPARE(run(QStringLiteral("delete_contact"), Json{{"userId", "u2"}}), u"{\"ok\":true}");
        // The fake state still names u2 after the removal, so asking the same person again is not
        // refused as unknown.
        run(QStringLiteral("send_contact_request"), Json{{"userId", "u2"}});
        // The answer carries the person's id, u3. The list must be told of that person and not of
        // the request id cr1.
        answer(Json{{"method", "PATCH"}, {"path", "/messenger/contacts/requests/cr1/accept"},
                    {"body", {{"senderId", "u3"}}}});
        run(QStringLiteral("respond_contact_request"),
            Json{{"requestId", "cr1"}, {"action", "accept"}});
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0][0].toString(), u"u2");
        // Two additions in the order of the calls: first the request sent to u2, then the accepted
        // one from u3. The sizes are checked before the elements are read, because a failed
        // comparison leaves the test at once.
        QCOMPARE(added.size(), 2);
        QCOMPARE(added[0][0].toString(), u"u2");
        QCOMPARE(added[1][0].toString(), u"u3");
    }

    // Each tool: what reaches the service (method, raw target, body and key order), the
    // realtime events, the state events, the answer and the action reported.
    void tools_data()
    {
        // The order of these columns has to match the order in which the row helper streams its
        // values.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<Json>("args");
        QTest::addColumn<Json>("scripts");
        QTest::addColumn<Json>("result");
        QTest::addColumn<Json>("wantRequests");
        QTest::addColumn<Json>("wantEvents");
        QTest::addColumn<QStringList>("wantState");
        QTest::addColumn<Json>("wantActions");
        const auto J = [](const QString &text) { return Json::parse(toStd(text)); };
        // The last three arguments default to nothing at all, and that is checked, not skipped: a
        // row that leaves them out fails if the tool emits an event, changes the state or reports
        // an action.
        const auto row = [&](const char *name, const char *tool, const QString &args,
                             const QString &scripts, const QString &result,
                             const QString &wantRequests, const QString &wantEvents = "[]",
                             const QStringList &wantState = {},
                             const QString &wantActions = "[]") {
            QTest::newRow(name) << QString::fromLatin1(tool) << J(args) << J(scripts) << J(result)
                                << J(wantRequests) << J(wantEvents) << wantState
                                << J(wantActions);
        };
        // These two repeat what the service holds as the newest messages of c1. A page comes
        // newest first, so with a limit of 2 the older one, m2, ends it and becomes the next
        // cursor.
        const QString m3 = R"({"id":"m3","conversationId":"c1","senderId":"u2","content":"How are you?","sentAt":"2026-01-05T09:03:00.000Z"})";
        const QString m2 = R"({"id":"m2","conversationId":"c1","senderId":"u1","content":"Hi Bob","sentAt":"2026-01-05T09:02:00.000Z"})";

        row("search_contacts", "search_contacts", R"({"query":"bob"})", "[]",
            R"([{"id":"u2","username":"bob","firstName":"Bob","lastName":"Demo","email":"bob@example.test"}])",
            R"([["GET","/messenger/users/search?q=bob",null]])");
        // The answer is rebuilt with seven named fields in a fixed order. The unknown "extra" is
        // dropped, a null unreadCount becomes 0, and fields the group lacks come out as null.
        row("get_conversations", "get_conversations", "{}",
            R"([{"method":"GET","path":"/messenger/conversations","body":[
                {"extra":1,"type":"DIRECT","id":"c1","otherUserId":"u2","otherUserName":"Bob","unreadCount":null,"lastMessageContent":"hi","lastMessageSenderName":"Bob"},
                {"id":"g1","type":"GROUP","unreadCount":3}]}])",
            R"([{"id":"c1","otherUserName":"Bob","otherUserId":"u2","type":"DIRECT","unreadCount":0,"lastMessageContent":"hi","lastMessageSenderName":"Bob"},
                {"id":"g1","otherUserName":null,"otherUserId":null,"type":"GROUP","unreadCount":3,"lastMessageContent":null,"lastMessageSenderName":null}])",
            R"([["GET","/messenger/conversations",null]])");
        // Contacts are derived from the chat list: of the six chats the two of type DIRECT remain,
        // c1 and c2. A partner without a name is kept, with null for the name.
        row("get_contacts", "get_contacts", "{}",
            R"([{"method":"GET","path":"/messenger/conversations","body":[
                {"id":"c1","type":"DIRECT","otherUserId":"u2","otherUserName":"Bob"},
                {"id":"g1","type":"GROUP"},{"id":"s1","type":"SAVED"},{"id":"a1","type":"AI_ANALYST"},
                {"id":"h1","type":"CHANNEL"},{"id":"c2","type":"DIRECT","otherUserId":"u3"}]}])",
            R"([{"userId":"u2","name":"Bob","conversationId":"c1"},{"userId":"u3","name":null,"conversationId":"c2"}])",
            R"([["GET","/messenger/conversations",null]])");
        row("get_messages", "get_messages", R"({"conversationId":"c1","limit":2})", "[]",
            QStringLiteral(R"({"messages":[%1,%2],"nextCursor":"m2"})").arg(m3, m2),
            R"([["GET","/messenger/conversations/c1/messages?limit=2",null]])");
        // Without a limit the tool asks for 50. An answer that has no next cursor leads to a
        // result without that key, not to one with null.
        row("get_messages default limit", "get_messages", R"({"conversationId":"c1"})",
            R"([{"method":"GET","path":"/messenger/conversations/c1/messages","body":{"messages":[]}}])",
            R"({"messages":[]})", R"([["GET","/messenger/conversations/c1/messages?limit=50",null]])");
        // The emoji takes two UTF-16 units, the 40th and 41st of this text. The expected title
        // stops after the 39 letters, so no half of the pair ends up in it, while the message
        // itself is sent whole.
        const QString longText = repeated("a", 39) + QStringLiteral("😂 and more");
        row("send_message", "send_message",
            QStringLiteral(R"({"content":"%1","conversationId":"c1","replyToId":"m1"})").arg(longText),
            "[]", R"({"ok":true,"message":"sent"})", "[]",
            QStringLiteral(R"([["message",{"conversationId":"c1","content":"%1","replyToId":"m1"}]])").arg(longText),
            {}, QStringLiteral(R"([{"type":"message_sent","entityId":"c1","title":"Сообщение: %1","conversationId":"c1"}])").arg(repeated("a", 39)));
        // Without a reply the key replyToId is absent from the event. A short text goes into the
        // title uncut.
        row("send_message short", "send_message", R"({"conversationId":"c1","content":"Hi"})", "[]",
            R"({"ok":true,"message":"sent"})", "[]",
            R"([["message",{"conversationId":"c1","content":"Hi"}]])", {},
            R"([{"type":"message_sent","entityId":"c1","title":"Сообщение: Hi","conversationId":"c1"}])");
        row("react_to_message", "react_to_message",
            R"({"conversationId":"c1","messageId":"m1","emoji":"👍"})", "[]", R"({"ok":true})",
            "[]", R"([["react_message",{"conversationId":"c1","messageId":"m1","emoji":"👍"}]])");
        row("forward_message", "forward_message",
            R"({"targetConversationId":"g1","messageIds":["m1","m2"]})", "[]",
            R"({"ok":true,"forwarded":2})",
            R"([["POST","/messenger/conversations/g1/forward",{"messageIds":["m1","m2"]}]])", "[]",
            {}, R"([{"type":"message_sent","entityId":"g1","title":"Переслано: 2","conversationId":"g1"}])");
        // An empty list is refused as a mistake of the caller; no request is made and no
        // "message_sent" action is reported.
        row("forward_message empty", "forward_message",
            R"({"targetConversationId":"g1","messageIds":[]})", "[]",
            R"({"ok":false,"error":"messageIds is empty"})", "[]");
        row("transcribe_voice_message", "transcribe_voice_message", R"({"messageId":"m1"})", "[]",
            R"({"ok":true,"transcript":"demo transcript","empty":false})",
            R"([["POST","/messenger/messages/m1/transcribe",{}]])");
        // A transcript of two spaces is handed on unchanged, but counts as empty, so blank text is
        // told apart from speech.
        row("transcribe blank", "transcribe_voice_message", R"({"messageId":"m1"})",
            R"([{"method":"POST","path":"/messenger/messages/m1/transcribe","body":{"transcript":"  "}}])",
            R"({"ok":true,"transcript":"  ","empty":true})",
            R"([["POST","/messenger/messages/m1/transcribe",{}]])");
        // The tool makes no request of its own here: the change is handed to the state holder as
        // an event, written by the fake as name, chat and flag, with 1 for true and 0 for false.
        row("archive_conversation", "archive_conversation",
            R"({"conversationId":"c1","archived":true})", "[]", R"({"ok":true,"archived":true})",
            "[]", "[]", {"archive:c1:1"});
        row("pin_conversation", "pin_conversation", R"({"conversationId":"c1","pinned":false})",
            "[]", R"({"ok":true,"pinned":false})", "[]", "[]", {"chatPin:c1:0"});
        // A flag must be a boolean: the text "yes" (or "true") is refused, not read as false.
        row("pin_conversation text flag", "pin_conversation",
            R"({"conversationId":"c1","pinned":"yes"})", "[]",
            R"({"error":"pinned must be true or false"})", "[]");
        // The fields are renamed on the way, id to messageId and content to text, and a missing
        // sender name becomes null.
        row("list_pinned", "list_pinned", R"({"conversationId":"c1"})",
            R"([{"method":"GET","path":"/messenger/conversations/c1/pinned","body":{"messages":[
                {"id":"m1","conversationId":"c1","senderId":"u2","senderName":"Bob","content":"Hi","sentAt":"2026-01-05T09:01:00.000Z"},
                {"id":"m2","conversationId":"c1","senderId":"u1","content":"Yo","sentAt":"2026-01-05T09:02:00.000Z"}]}}])",
            R"([{"messageId":"m1","text":"Hi","senderName":"Bob"},{"messageId":"m2","text":"Yo","senderName":null}])",
            R"([["GET","/messenger/conversations/c1/pinned",null]])");
        // This and the next two rows show where the title comes from: receiverName of the answer,
        // then the name inside receiver, then the fixed word. The fake state is not used for it:
        // it knows u2 as Bob and u3 as Carol, yet the titles are "Robert" and "Контакт".
        row("send_contact_request receiverName", "send_contact_request", R"({"userId":"u2"})",
            R"([{"method":"POST","path":"/messenger/contacts/request","body":{"id":"cr9","receiverName":"Bob"}}])",
            R"({"ok":true,"data":{"id":"cr9","receiverName":"Bob"}})",
            R"([["POST","/messenger/contacts/request",{"receiverId":"u2"}]])", "[]", {},
            R"([{"type":"contact_added","entityId":"u2","title":"Bob"}])");
        row("send_contact_request receiver object", "send_contact_request", R"({"userId":"u2"})",
            R"([{"method":"POST","path":"/messenger/contacts/request","body":{"receiver":{"name":"Robert"}}}])",
            R"({"ok":true,"data":{"receiver":{"name":"Robert"}}})",
            R"([["POST","/messenger/contacts/request",{"receiverId":"u2"}]])", "[]", {},
            R"([{"type":"contact_added","entityId":"u2","title":"Robert"}])");
        row("send_contact_request list answer", "send_contact_request", R"({"userId":"u3"})",
            R"([{"method":"POST","path":"/messenger/contacts/request","body":[1]}])",
            R"({"ok":true,"data":[1]})", R"([["POST","/messenger/contacts/request",{"receiverId":"u3"}]])",
            "[]", {}, R"([{"type":"contact_added","entityId":"u3","title":"Контакт"}])");
        // The id is well formed but names no person the user knows, so the tool refuses before any
        // request and tells the model which tools can find one.
        row("send_contact_request unknown person", "send_contact_request", R"({"userId":"u9"})",
            "[]", R"({"error":"userId names nothing the user can be shown; find it with search_contacts or get_contacts first"})",
            "[]");
        row("get_contact_requests", "get_contact_requests", "{}", "[]",
            R"([{"id":"cr1","senderId":"u3","senderName":"Carol","senderUsername":"carol","senderAvatar":null,"status":"PENDING"}])",
            R"([["GET","/messenger/contacts/requests",null]])");
        // The person added is read from the answer, here under requesterId and in the next row
        // under senderId. The name comes from the sender object, or falls back to the fixed word.
        row("respond_contact_request accept", "respond_contact_request",
            R"({"requestId":"cr1","action":"accept"})",
            R"([{"method":"PATCH","path":"/messenger/contacts/requests/cr1/accept","body":{"requesterId":"u3","sender":{"name":"Carol"}}}])",
            R"({"ok":true,"action":"accept"})",
            R"([["PATCH","/messenger/contacts/requests/cr1/accept",{}]])", "[]", {},
            R"([{"type":"contact_added","entityId":"u3","title":"Carol"}])");
        row("respond_contact_request accept bare", "respond_contact_request",
            R"({"requestId":"cr1","action":"accept"})",
            R"([{"method":"PATCH","path":"/messenger/contacts/requests/cr1/accept","body":{"senderId":"u3"}}])",
            R"({"ok":true,"action":"accept"})",
            R"([["PATCH","/messenger/contacts/requests/cr1/accept",{}]])", "[]", {},
            R"([{"type":"contact_added","entityId":"u3","title":"Контакт"}])");
        // Rejecting reports no action although the answer names Carol, because no contact was
        // added.
        row("respond_contact_request reject", "respond_contact_request",
            R"({"requestId":"cr1","action":"reject"})",
            R"([{"method":"PATCH","path":"/messenger/contacts/requests/cr1/reject","body":{"senderId":"u3","senderName":"Carol"}}])",
            R"({"ok":true,"action":"reject"})",
            R"([["PATCH","/messenger/contacts/requests/cr1/reject",{}]])");
        row("delete_contact", "delete_contact", R"({"userId":"u2"})", "[]", R"({"ok":true})",
            R"([["DELETE","/messenger/contacts/u2",null]])");
        // Blocking and unblocking share one path and differ by method: POST with an empty object
        // as the body, and DELETE with none.
        row("block_contact block", "block_contact", R"({"userId":"u2","action":"block"})", "[]",
            R"({"ok":true,"action":"block"})", R"([["POST","/messenger/contacts/u2/block",{}]])");
        row("block_contact unblock", "block_contact", R"({"userId":"u2","action":"unblock"})", "[]",
            R"({"ok":true,"action":"unblock"})", R"([["DELETE","/messenger/contacts/u2/block",null]])");
        // A word outside the choices is refused, never taken for the opposite action.
        row("block_contact other word", "block_contact", R"({"userId":"u2","action":"заблокировать"})",
            "[]", R"({"error":"action must be one of: block, unblock"})", "[]");
        // The service's answer is passed on as it is. The body has the name before the members
        // although the arguments came the other way round.
        row("create_group", "create_group", R"({"memberIds":["u2","u3"],"name":"Team"})",
            R"([{"method":"POST","path":"/messenger/conversations/group","body":{"id":"g9","type":"GROUP"}}])",
            R"({"id":"g9","type":"GROUP"})",
            R"([["POST","/messenger/conversations/group",{"name":"Team","memberIds":["u2","u3"]}]])");
        // Adding sends the person in the body of a POST, whereas removing puts the person into the
        // path of a DELETE. The remove form is therefore the one whose user id needs escaping.
        row("manage_group_members add", "manage_group_members",
            R"({"conversationId":"g1","userId":"u2","action":"add"})", "[]",
            R"({"ok":true,"action":"add"})",
            R"([["POST","/messenger/conversations/g1/members",{"userId":"u2"}]])");
        row("manage_group_members remove", "manage_group_members",
            R"({"conversationId":"g1","userId":"u3","action":"remove"})", "[]",
            R"({"ok":true,"action":"remove"})",
            R"([["DELETE","/messenger/conversations/g1/members/u3",null]])");
        // The text begins with the Russian word for adding, but the action must equal one of the
        // listed words; it is not searched for a likely meaning.
        row("manage_group_members other word", "manage_group_members",
            R"({"conversationId":"g1","userId":"u3","action":"добавить: Carol"})", "[]",
            R"({"error":"action must be one of: add, remove"})", "[]");
        // Takes two steps: the POST opens the analyst's chat and yields its id, then the question
        // goes there as a realtime message marked with its origin. The result itself arrives
        // later, so the answer just says where to look.
        row("ask_analyst", "ask_analyst", R"({"question":"Find tickets"})", "[]",
            R"({"ok":true,"conversationId":"analyst-u1","message":"Task sent to AI Analyst. The result will appear in the AI Analyst chat in Messages."})",
            R"([["POST","/messenger/ai-analyst",null]])",
            R"([["message",{"conversationId":"analyst-u1","content":"Find tickets","origin":"assistant"}]])");
        row("get_analyst_result none", "get_analyst_result", "{}", "[]",
            R"({"ok":true,"result":null,"message":"No analyst response yet. The task may still be processing."})",
            R"([["GET","/ai-analyst/latest",null]])");
        // One character over the limit: of 501 characters 500 are kept and three dots added. The
        // next row has exactly 500, which stay uncut and without dots.
        row("get_analyst_result cut", "get_analyst_result", "{}",
            QStringLiteral(R"([{"method":"GET","path":"/ai-analyst/latest","body":{"text":"%1","createdAt":"2026-01-05T10:00:00Z"}}])").arg(repeated("x", 501)),
            QStringLiteral(R"({"ok":true,"result":"%1...","createdAt":"2026-01-05T10:00:00Z"})").arg(repeated("x", 500)),
            R"([["GET","/ai-analyst/latest",null]])");
        row("get_analyst_result 500", "get_analyst_result", "{}",
            QStringLiteral(R"([{"method":"GET","path":"/ai-analyst/latest","body":{"text":"%1"}}])").arg(repeated("y", 500)),
            QStringLiteral(R"({"ok":true,"result":"%1","createdAt":null})").arg(repeated("y", 500)),
            R"([["GET","/ai-analyst/latest",null]])");
        // A failing status becomes an error text made of the status and the service's own message,
        // so the model can tell the user why.
        row("service failure", "delete_contact", R"({"userId":"u2"})",
            R"([{"method":"DELETE","path":"/messenger/contacts/u2","status":403,"body":{"message":"Not yours"}}])",
            R"({"error":"ApiException(403): Not yours"})", R"([["DELETE","/messenger/contacts/u2",null]])");
        // An object where a list is expected is reported as an error and not read as an empty
        // list, which would tell the user that there are no requests.
        row("answer of the wrong kind", "get_contact_requests", "{}",
            R"([{"method":"GET","path":"/messenger/contacts/requests","body":{"items":[]}}])",
            R"({"error":"unexpected answer: expected a list"})",
            R"([["GET","/messenger/contacts/requests",null]])");
    }
    void tools()
    {
        QFETCH(QString, tool);
        QFETCH(Json, args);
        QFETCH(Json, scripts);
        QFETCH(Json, result);
        QFETCH(Json, wantRequests);
        QFETCH(Json, wantEvents);
        QFETCH(QStringList, wantState);
        QFETCH(Json, wantActions);
        // Has to come before the scripted answers, since it makes a read of its own and resets the
        // service.
        knowTargets();
        for (const Json &s : scripts)
            answer(s);
        const QString answerText = run(tool, args);
        // Rows hold the plain result; asModelReads() brings it into the form in which the model
        // receives that tool's answer, so the rows need not repeat that form.
        QCOMPARE_JSON(parsed(answerText), asModelReads(tool, result));
        QCOMPARE_JSON(requests(), wantRequests);
        QCOMPARE_JSON(eventsSoFar(), wantEvents);
        QCOMPARE(m_state.events, wantState);
        QCOMPARE_JSON(actions(), wantActions);
    }

    // Outside ids stay one segment or one query value of the intended route; ids that would
    // move the request, or are no text, are refused before anything is sent.
    void injection_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<Json>("args");
        QTest::addColumn<QString>("rawUrl"); // empty: refused, nothing sent
        const QString hostile = QStringLiteral("a/b?c#d%e+f g..h/ü");
        // The hostile id as one escaped piece: "/" becomes %2F, "?" %3F, "#" %23, "%" %25, "+"
        // %2B, the space %20 and "ü" its two UTF-8 bytes, %C3%BC. The dots stay, since ".." moves
        // a path only when it is a whole segment.
        const QString seg = QStringLiteral("a%2Fb%3Fc%23d%25e%2Bf%20g..h%2F%C3%BC");
        const auto row = [](const char *name, const char *tool, const Json &args, const QString &url) {
            QTest::newRow(name) << QString::fromLatin1(tool) << args << url;
        };
        const std::string h = toStd(hostile);
        row("messages", "get_messages", Json{{"conversationId", h}},
            "/messenger/conversations/" + seg + "/messages?limit=50");
        row("search", "search_contacts", Json{{"query", h}},
            "/messenger/users/search?q=" + seg);
        row("delete contact", "delete_contact", Json{{"userId", h}}, "/messenger/contacts/" + seg);
        row("block", "block_contact", Json{{"userId", h}, {"action", "block"}},
            "/messenger/contacts/" + seg + "/block");
        // The action becomes part of the path for this tool, so it is tested like an id. It is
        // none of the allowed words and is refused, not escaped.
        row("respond", "respond_contact_request", Json{{"requestId", "cr1"}, {"action", "x/../y"}},
            QString());
        row("member", "manage_group_members",
            Json{{"conversationId", "g1"}, {"userId", h}, {"action", "remove"}},
            "/messenger/conversations/g1/members/" + seg);
        row("transcribe", "transcribe_voice_message", Json{{"messageId", h}},
            "/messenger/messages/" + seg + "/transcribe");
        row("member of a hostile group", "manage_group_members",
            Json{{"conversationId", h}, {"userId", "u3"}, {"action", "add"}},
            "/messenger/conversations/" + seg + "/members");
        row("forward", "forward_message", Json{{"targetConversationId", h}, {"messageIds", {"m1"}}},
            "/messenger/conversations/" + seg + "/forward");
        row("pinned", "list_pinned", Json{{"conversationId", h}},
            "/messenger/conversations/" + seg + "/pinned");
        // Escaping cannot help with these three: an empty id leaves an empty segment, and "." and
        // ".." are resolved as path steps even though they contain no character that needs an
        // escape. Refusal is the expected outcome.
        for (const char *bad : {"", ".", ".."}) {
            const QByteArray label = QByteArray("refused '") + bad + "'";
            row(label + " contact", "delete_contact", Json{{"userId", bad}}, {});
            row(label + " messages", "get_messages", Json{{"conversationId", bad}}, {});
            row(label + " action", "respond_contact_request",
                Json{{"requestId", "cr1"}, {"action", bad}}, {});
            row(label + " member", "manage_group_members",
                Json{{"conversationId", "g1"}, {"userId", bad}, {"action", "remove"}}, {});
            row(label + " archive", "archive_conversation", Json{{"conversationId", bad}}, {});
        }
        // A number is not turned into the text "42", and in the row after it a list with one id is
        // not unwrapped. An argument of the wrong kind is an error.
        row("number id", "delete_contact", Json{{"userId", 42}}, {});
        row("list id", "get_messages", Json{{"conversationId", {"c1"}}}, {});
        row("missing id", "block_contact", Json{{"action", "block"}}, {});
        row("number receiver", "send_contact_request", Json{{"userId", 42}}, {});
        // Here the kind of argument is right, but no chat c9 is known; the row after it does the
        // same with a message m9.
        row("unknown conversation", "send_message", Json{{"conversationId", "c9"}, {"content", "hi"}}, {});
        row("unknown message", "forward_message", Json{{"targetConversationId", "g1"}, {"messageIds", {"m9"}}}, {});
        // One wrong member refuses the whole group. Leaving out just the bad entry would create a
        // group other than the one asked for.
        row("number member", "create_group", Json{{"name", "T"}, {"memberIds", {"u2", 3}}}, {});
        row("text members", "create_group", Json{{"name", "T"}, {"memberIds", "u2"}}, {});
        row("number name", "create_group", Json{{"name", 1}, {"memberIds", {"u2"}}}, {});
        // A fraction is refused for this limit and not rounded. The notification tool behaves
        // differently: it takes 5.5 minutes and cuts it to 5.
        row("integer limit 5.5", "get_messages", Json{{"conversationId", "c1"}, {"limit", 5.5}}, {});
        row("missing content", "send_message", Json{{"conversationId", "c1"}}, {});
    }
    void injection()
    {
        QFETCH(QString, tool);
        QFETCH(Json, args);
        QFETCH(QString, rawUrl);
        knowTargets();
        const Json result = parsed(run(tool, args));
        // Taken right after the tool, before the marker event is sent, and used by both branches.
        const Json seen = requests();
        if (rawUrl.isEmpty()) {
            QVERIFY2(result.contains("error"), result.dump().c_str());
            // A refusal has to show on each way out: no request, no realtime event and no state
            // event, besides the error in the answer.
            QCOMPARE_JSON(seen, Json::array());
            QCOMPARE_JSON(eventsSoFar(), Json::array());
            QCOMPARE(m_state.events, QStringList());
            return;
        }
        // Exactly one request is expected, so an id that caused a second one fails too. The check
        // also guards the access to the first element below.
        QCOMPARE(seen.size(), size_t(1));
        QCOMPARE(toQString(seen[0][1].get<std::string>()), rawUrl);
    }

    // The message id's presence in the service's list decides; the checks come 250, 500 and
    // 750 ms apart and stop at the first that agrees.
    void pinChecks()
    {
        const QString pinned = QStringLiteral("/messenger/conversations/c1/pinned");
        const Json withM1 = Json::parse(R"({"messages":[{"id":"m1","conversationId":"c1","senderId":"u2","content":"Hi","sentAt":"2026-01-05T09:01:00.000Z"}]})");
        const Json empty = Json::parse(R"({"messages":[]})");
        // Counts the reads of the pinned list by their path, so other requests do not disturb the
        // numbers.
        const auto pinnedGets = [&] {
            int n = 0;
            for (const Json &r : m_standIn->requests(0))
                n += r["path"] == toStd(pinned) ? 1 : 0;
            return n;
        };
        const Json args{{"conversationId", "c1"}, {"messageId", "m1"}};

        // The next check is due in `wait` ms: nothing before, one more read then.
        const auto step = [&](qint64 wait, int readsBefore) {
            // Waits for two things: the earlier reads have reached the service, and the tool has
            // set its next timer to exactly this delay. Advancing the clock before the timer is
            // set would not count towards it.
            QVERIFY(spinUntil([&] {
                return pinnedGets() == readsBefore && m_clock.msToNextTimer() == wait;
            }));
            // Stops one millisecond short, for example at 249 of 250, and gives a read that came
            // too early 20 ms of real time to show up. The last millisecond must then bring
            // exactly one more.
            m_clock.advance(wait - 1);
            QTest::qWait(20);
            QCOMPARE(pinnedGets(), readsBefore);
            m_clock.advance(1);
            QVERIFY(spinUntil([&] { return pinnedGets() == readsBefore + 1; }));
        };

        // Seen at the first check: one read after 250 ms.
        answer(Json{{"method", "GET"}, {"path", toStd(pinned)}, {"body", withM1}});
        auto outcome = start(m_executor->execute(QStringLiteral("pin_message"), args));
        // The event is there as soon as start() returns: the user's answer needs no waiting, so
        // the tool runs up to its first timer within that call.
        QCOMPARE(m_state.events, QStringList{QStringLiteral("pin:c1:m1")});
        step(250, 0);
        QVERIFY(spinUntil([&] { return outcome->done; }));
        QCOMPARE_JSON(parsed(*outcome->value), Json::parse(R"({"ok":true,"pinned":true,"pinnedCount":1})"));
        QCOMPARE(pinnedGets(), 1);

        // Never seen: three reads, 250, 500 and 750 ms apart, then "pinned" false.
        m_standIn->reset(0);
        // The rule is good for three reads, as many as the tool makes before it gives up, 1500 ms
        // after the start in all.
        answer(Json{{"method", "GET"}, {"path", toStd(pinned)}, {"body", empty}, {"count", 3}});
        outcome = start(m_executor->execute(QStringLiteral("pin_message"), args));
        step(250, 0);
        step(500, 1);
        step(750, 2);
        QVERIFY(spinUntil([&] { return outcome->done; }));
        // "ok" stays true because the reads worked, and "pinned" tells the model that the message
        // did not appear in the list.
        QCOMPARE_JSON(parsed(*outcome->value), Json::parse(R"({"ok":true,"pinned":false,"pinnedCount":0})"));
        QCOMPARE(pinnedGets(), 3);

        // The first read fails: not ok, nothing counted, no further reads.
        m_standIn->reset(0);
        // A failed read ends the checks at once, in contrast to a list that merely lacks the
        // message, which is asked for again.
        answer(Json{{"method", "GET"}, {"path", toStd(pinned)}, {"status", 500}, {"body", Json::object()}});
        QCOMPARE_JSON(parsed(run(QStringLiteral("pin_message"), args)),
                 Json::parse(R"({"ok":false,"pinned":false,"pinnedCount":0})"));
        QCOMPARE(pinnedGets(), 1);

        // Unpin: done once the message is gone; "pinned" reports presence.
        m_standIn->reset(0);
        // The first read still finds the message and the second does not, so the tool stops after
        // two reads. For this tool "pinned" false is the wished outcome.
        answer(Json{{"method", "GET"}, {"path", toStd(pinned)}, {"body", withM1}});
        answer(Json{{"method", "GET"}, {"path", toStd(pinned)}, {"body", empty}});
        QCOMPARE_JSON(parsed(run(QStringLiteral("unpin_message"), args)),
                 Json::parse(R"({"ok":true,"pinned":false,"pinnedCount":0})"));
        QCOMPARE(pinnedGets(), 2);
        QCOMPARE(m_state.events.last(), QStringLiteral("unpin:c1:m1"));
    }

    // Every messenger tool that writes waits for the user's click: nothing goes out while the
    // dialog is open, nothing at all after a "no", and after a "yes" exactly what the tool does
    // (one request, event or state change; the analyst's task is a request and its message).
    // The question names the action and the conversation or person as the user knows them.
    void writingToolsWaitForTheUser_data()
    {
        // The action is carried as a plain int, so both sides of the later comparison are
        // converted to int.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<Json>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("shown"); // the first line's text, else the first quote's
        QTest::addColumn<int>("writes");
        // Takes the tool's name as the row's name too, so a tool can stand here once. The
        // arguments are given as JSON text, and one write is the usual number.
        const auto row = [](const char *tool, const char *args, ToolAction action,
                            const char *shown, int writes = 1) {
            QTest::newRow(tool) << QString::fromLatin1(tool) << Json::parse(args) << int(action)
                                << QString::fromUtf8(shown) << writes;
        };
        row("send_message", R"({"conversationId":"g1","content":"forward my words"})",
            ToolAction::SendMessage, "Team");
        row("react_to_message", R"({"conversationId":"c1","messageId":"m1","emoji":"👍"})",
            ToolAction::React, "Bob");
        row("forward_message", R"({"targetConversationId":"g1","messageIds":["m1","m2"]})",
            ToolAction::ForwardMessages, "Team");
        row("delete_last_own_message", R"({"conversationId":"c1"})", ToolAction::DeleteMessage,
            "Bob");
        row("archive_conversation", R"({"conversationId":"c1","archived":true})",
            ToolAction::ArchiveChat, "Bob");
        row("pin_conversation", R"({"conversationId":"c1","pinned":true})", ToolAction::PinChat,
            "Bob");
        // One write although the tool also reads the pinned list: reads are GET requests and are
        // not counted, which leaves the state event.
        row("pin_message", R"({"conversationId":"c1","messageId":"m1"})", ToolAction::PinMessage,
            "Bob");
        row("unpin_message", R"({"conversationId":"c1","messageId":"m1"})",
            ToolAction::UnpinMessage, "Bob");
        row("send_contact_request", R"({"userId":"u3"})", ToolAction::SendContactRequest, "Carol");
        // The name Carol comes from the request list that knowTargets() has read, as the arguments
        // hold nothing but the request id.
        row("respond_contact_request", R"({"requestId":"cr1","action":"accept"})",
            ToolAction::AcceptContactRequest, "Carol");
        row("delete_contact", R"({"userId":"u2"})", ToolAction::RemoveContact, "Bob");
        row("block_contact", R"({"userId":"u2","action":"block"})", ToolAction::Block, "Bob");
        row("create_group", R"({"name":"Trip","memberIds":["u2","u3"]})", ToolAction::CreateGroup,
            "Trip");
        row("manage_group_members", R"({"conversationId":"g1","userId":"u3","action":"add"})",
            ToolAction::AddGroupMember, "Team");
        // There is no chat or person to name, so the text compared is the first quote, the
        // question itself. Two writes: the POST that opens the chat and the message sent into it.
        row("ask_analyst", R"({"question":"sum up the week"})", ToolAction::AskAnalyst,
            "sum up the week", 2);
        // The sender's name is found by looking up the key k1 among the recent notifications,
        // which the test scripts for this purpose.
        row("messenger_reply", R"({"notification_key":"k1","text":"on my way"})",
            ToolAction::ReplyToNotification, "Oleg");
        row("transcribe_voice_message", R"({"messageId":"m1"})",
            ToolAction::TranscribeVoiceMessage, "Hi");
    }
    void writingToolsWaitForTheUser()
    {
        QFETCH(QString, tool);
        QFETCH(Json, args);
        QFETCH(int, action);
        QFETCH(QString, shown);
        QFETCH(int, writes);
        auto &script = *m_notifications->script;
        // Set once for both passes, as the loop clears the recorded calls but not the answers.
        script.answers[QStringLiteral("getRecent")] = QVariantList{QVariantMap{
            {"key", "k1"}, {"packageName", "org.telegram"}, {"title", "Oleg"}, {"body", "Hi"},
            {"postTimeMs", 1767607200000.0}, {"canReply", true}}};
        script.answers[QStringLiteral("reply")] = QVariantMap{{"ok", true}};
        const Json declined = Json::parse(R"({"ok":false,"error":"declined_by_user"})");
        // What went out in the user's name: requests that are not reads, realtime events,
        // state events and replies through the notification channel.
        const auto written = [&] {
            // Reads are left out on both sides, GET requests as well as the getRecent calls made
            // to name the chat, so looking things up for the question does not count as acting for
            // the user.
            int n = 0;
            for (const Json &r : requests())
                n += r[0] != "GET";
            for (const auto &call : script.calls)
                n += call.first == QStringLiteral("reply");
            return n + int(eventsSoFar().size()) + int(m_state.events.size());
        };
        // Refusal comes first, then consent, each with a fresh state and cleared records, so the
        // writes counted after the "yes" belong to that pass.
        for (const bool agree : {false, true}) {
            m_state = FakeMessengerState();
            knowTargets();
            script.calls.clear();
            m_asked.clear();
            // Set after knowTargets(), just before the tool starts, so that its question stays
            // open until the gate is raised.
            m_hold = true;
            auto outcome = start(m_executor->execute(tool, args));
            QTRY_COMPARE(m_asked.size(), 1);
            const ToolConfirmation &asked = m_asked[0];
            QCOMPARE(asked.toolName, tool);
            QCOMPARE(int(asked.action), action);
            // Some questions have no lines, just quotes. value(0) yields an empty quote when there
            // is none, so a missing one fails the comparison and does not read past the end of the
            // list.
            QCOMPARE(asked.lines.isEmpty() ? asked.quotes.value(0).text : asked.lines[0].text,
                     shown);
            // The state while the dialog is open: the tool has not finished, and none of the four
            // counted ways shows a write.
            QVERIFY(!outcome->done);
            QCOMPARE(written(), 0);
            // Must be set before the gate is raised, because the waiting answer reads it on
            // waking.
            m_agree = agree;
            m_gate.raise();
            // The pin tools read the pinned list back between waits on the clock.
            QVERIFY(spinUntil([&] {
                // A negative value means there is no timer to wait for. The bound of 750 is the
                // longest delay of the pin checks, so later timers on the shared clock are not set
                // off by this loop.
                const qint64 next = m_clock.msToNextTimer();
                if (!outcome->done && next >= 0 && next <= 750)
                    m_clock.advance(next);
                return outcome->done;
            }));
            const Json result = parsed(outcome->value.value_or(QString()));
            if (!agree) {
                QCOMPARE_JSON(result, declined);
                QCOMPARE(written(), 0);
            } else {
                // The tools answer differently, so it is enough here that the result is not the
                // refusal; the number of writes shows that the action took place once.
                QVERIFY2(result != declined, result.dump().c_str());
                QCOMPARE(written(), writes);
            }
        }
    }

    // The newest of the user's own messages is the one shown and the one deleted; system
    // messages and call invitations are not the user's words. One still being sent cannot be
    // deleted for everyone: refused, nothing else deleted in its place.
    void deleteLastOwn()
    {
        const Json args{{"conversationId", "c1"}};
        m_state.titles[QStringLiteral("c1")] = QStringLiteral("Bob");
        // The newest is last. Going back from the end, the call invitation drops out by its id,
        // sys1 by its system flag and m2 by its sender, which leaves m1.
        m_state.loaded[QStringLiteral("c1")] = {
            message("m1", "u1", repeated("й", 61)), message("m2", "u2", "theirs"),
            message("sys1", "u1", "joined", true), message("call_invite_1", "u1", "call")};
        // The answer to the model is cut to 60 characters and an ellipsis, while the question to
        // the user below shows all 61, so the user sees the full text before agreeing.
        QCOMPARE_JSON(parsed(run(QStringLiteral("delete_last_own_message"), args)),
                 Json({{"ok", true}, {"deletedMessageId", "m1"},
                       {"deletedContent", toStd(repeated("й", 60) + QStringLiteral("…"))}}));
        QCOMPARE(m_state.events, QStringList{QStringLiteral("delete:c1:m1:1")});
        QCOMPARE(m_asked.last().quotes.value(0).text, repeated("й", 61));
        QVERIFY(m_asked.last().quotes.value(0).own);

        // The id beginning with "temp_" marks a message that is still being sent. It is now the
        // newest own one, and the tool must not fall back to m1, which the user did not mean; the
        // number of events stays at 1.
        m_state.loaded[QStringLiteral("c1")] << message("temp_1", "u1", "sending");
        QCOMPARE_JSON(parsed(run(QStringLiteral("delete_last_own_message"), args)),
                 Json::parse(R"({"ok":false,"error":"the last own message is not delivered yet and cannot be deleted; nothing was deleted"})"));
        QCOMPARE(m_state.events.size(), 1);

        const Json none = Json::parse(R"({"ok":false,"error":"no own messages found in this conversation"})");
        m_state.loaded[QStringLiteral("c1")] = {message("m2", "u2", "theirs")};
        QCOMPARE_JSON(parsed(run(QStringLiteral("delete_last_own_message"), args)), none);
        m_state.loaded[QStringLiteral("c1")] = {message("m1", "u1", "mine")};
        // Without a known user no message can be told to be the user's own, so even "mine" is not
        // found and the answer is the same as for a chat without own messages.
        m_state.userId.reset();
        QCOMPARE_JSON(parsed(run(QStringLiteral("delete_last_own_message"), args)), none);
        QCOMPARE(m_state.events.size(), 1);
    }

    // Without a realtime connection nothing is sent and the model is told so.
    void notConnected()
    {
        // Only the realtime connection is missing; plain HTTP requests could still reach the
        // service. That makes the empty request list below meaningful: ask_analyst has to notice
        // the lack before it opens the analyst's chat.
        LiveSide offline(*m_standIn, QStringLiteral("u2"), m_clock); // never connected
        AssistantToolServices services;
        services.dio = [&]() -> DioClient * { return offline.api->dio.get(); };
        services.messengerRemote = [&]() -> MessengerRemoteDataSource * { return offline.remote.get(); };
        services.messengerState = [this]() -> MessengerStateAccess * { return &m_state; };
        knowTargets();
        // The user agrees: the tool itself finds there is no connection.
        AssistantToolsExecutor executor(hooks(), [this](const AssistantAction &a) { m_actions << a; },
                                        services, m_clock);
        const Json notConnected = Json::parse(R"({"ok":false,"error":"not_connected"})");
        QCOMPARE_JSON(parsed(runTool(executor, QStringLiteral("send_message"),
                                Json{{"conversationId", "c1"}, {"content", "hi"}})),
                 notConnected);
        QCOMPARE_JSON(parsed(runTool(executor, QStringLiteral("react_to_message"),
                                Json{{"conversationId", "c1"}, {"messageId", "m1"}, {"emoji", "👍"}})),
                 notConnected);
        QCOMPARE_JSON(parsed(runTool(executor, QStringLiteral("ask_analyst"), Json{{"question", "q"}})),
                 notConnected);
        QCOMPARE_JSON(requests(), Json::array());
        QCOMPARE_JSON(eventsSoFar(), Json::array());
        // Nothing was sent, so no "message_sent" action may be reported either.
        QVERIFY(m_actions.isEmpty());
    }

    // Notification reads are bounded to the catalogue's limits; without access the store is
    // not asked; without a native side the call fails in the error form.
    void notifications()
    {
        auto &script = *m_notifications->script;
        script.answers[QStringLiteral("isNotificationAccessGranted")] = true;
        QVariantMap item{{"key", "k1"}, {"packageName", "org.telegram"}, {"title", "Oleg"},
                         {"body", "Hi"}, {"postTimeMs", 1767607200000.0}, {"canReply", true}};
        script.answers[QStringLiteral("getRecent")] = QVariantList{item};
        // Reads the arguments of the last call on the channel. That is the request for the list,
        // as the question about access comes before it.
        const auto filterOf = [&] {
            return script.calls.last().second.toMap();
        };
        const Json items = parsed(run(QStringLiteral("messenger_read_recent"),
                                      Json{{"app", "tele"}, {"since_minutes", 5000.7}, {"limit", 0}}));
        // Texts from other apps reach the model between special brackets, which sets them apart
        // from the tool's own words, and the time in milliseconds becomes a UTC time:
        // 1767607200000 is 10:00 on 5 January 2026.
        QCOMPARE_JSON(items, Json::parse(R"({"items":[{"key":"k1","app":"org.telegram","title":"⟦Oleg⟧","body":"⟦Hi⟧","posted_at":"2026-01-05T10:00:00.000Z","can_reply":true}]})"));
        // Values outside the range are moved to its nearest end: 5000.7 minutes become 1440, and a
        // limit of 0 becomes 1. The next calls show the upper limit of 50, the fraction cut off,
        // and the defaults of 120 minutes and 20 items; an app that was not given is left out of
        // the filter.
        QCOMPARE(filterOf(), (QVariantMap{{"app", "tele"}, {"sinceMinutes", 1440}, {"limit", 1}}));
        run(QStringLiteral("messenger_read_recent"), Json{{"since_minutes", 5.5}, {"limit", 99}});
        QCOMPARE(filterOf(), (QVariantMap{{"sinceMinutes", 5}, {"limit", 50}}));
        run(QStringLiteral("messenger_read_recent"), Json::object());
        QCOMPARE(filterOf(), (QVariantMap{{"sinceMinutes", 120}, {"limit", 20}}));

        script.answers[QStringLiteral("isNotificationAccessGranted")] = false;
        script.calls.clear();
        QCOMPARE_JSON(parsed(run(QStringLiteral("messenger_read_recent"), Json::object())),
                 Json::parse(R"({"error":"notification_access_not_granted","hint":"Скажи пользователю что нужно дать доступ к уведомлениям"})"));
        // The one call is the question about access itself, so the list was not requested after
        // the "no".
        QCOMPARE(script.calls.size(), 1);

        script.answers.clear();
        const Json noNative = parsed(run(QStringLiteral("messenger_read_recent"), Json::object()));
        QVERIFY2(toQString(noNative.value("error", "")).contains(u"isNotificationAccessGranted"),
                 noNative.dump().c_str());

        // Replies: refused before the device when empty; the device's refusal in its words.
        // (The confirmation reads the recent list to name the chat; only replies count here.)
        const auto replies = [&] {
            return std::count_if(script.calls.cbegin(), script.calls.cend(),
                                 [](const auto &call) { return call.first == u"reply"; });
        };
        // The answers were cleared above, so the list has to be scripted again for the
        // confirmation to find the notification k1.
        script.answers[QStringLiteral("getRecent")] = QVariantList{item};
        const auto repliesBefore = replies();
        QCOMPARE_JSON(parsed(run(QStringLiteral("messenger_reply"), Json{{"notification_key", "k1"}, {"text", ""}})),
                 Json::parse(R"({"ok":false,"error":"missing notification_key or text"})"));
        QCOMPARE(replies(), repliesBefore);
        script.answers[QStringLiteral("reply")] = QVariantMap{{"ok", false}, {"error", "no_action"}, {"message", "gone"}};
        // The raw string has its own delimiter because the text contains a closing bracket
        // followed by a quote, which would end a plain one early.
        QCOMPARE_JSON(parsed(run(QStringLiteral("messenger_reply"), Json{{"notification_key", "k1"}, {"text", "ok"}})),
                 Json::parse(R"~({"ok":false,"error":"NotificationReplyException: no_action (gone)"})~"));
        script.answers[QStringLiteral("reply")] = QVariantMap{{"ok", true}};
        QCOMPARE_JSON(parsed(run(QStringLiteral("messenger_reply"), Json{{"notification_key", "k1"}, {"text", "ok"}})),
                 Json::parse(R"({"ok":true})"));
        // The channel knows the notification under "key", not under the tool's argument name
        // "notification_key". The reply is the last call, made after the list was read for the
        // question.
        QCOMPARE(script.calls.last().second.toMap(), (QVariantMap{{"key", "k1"}, {"text", "ok"}}));
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated moc code is included after
// it, where the full class is visible.
ORVEL_TEST(TstMessengerTools)

#include "tst_messenger_tools.moc"
