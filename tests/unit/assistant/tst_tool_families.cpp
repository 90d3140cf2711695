#include "core/services/call_state_service.h"
#include "core/services/update_check_service.h"
#include "core/utils/log_capture.h"
#include "features/agent_shell/data/agent_client.h"
#include "features/assistant/domain/tools/call_room_chat_access.h"
#include "features/assistant/domain/tools/tool_policy.h"
#include "features/billing/data/billing_remote_data_source.h"
#include "features/billing/data/billing_repository_impl.h"
#include "features/voice/data/room_chat_api.h"
#include "support/fixed_time_zone.h"
#include "support/test_registry.h"
#include "tool_families_support.h"

#include <QLoggingCategory>
#include <QTest>
#include <QUuid>

using namespace orvel;
using namespace orvel::test;

namespace {

// Decodes the piece as UTF-8 before repeating it, so the count is of whole pieces and not bytes:
// "й" taken 3999 times gives 3999 UTF-16 units, although it would be 7998 bytes. The length limits
// tested below rely on that count.
QString familyRepeated(const char *piece, int times)
{
    return QString::fromUtf8(piece).repeated(times);
}

// One transaction as the service lists it, fully determined by n so that the expected answer can
// be built from the same number. Odd n carries a feature key and even n a null one, which covers
// both forms in any list of two or more.
Json transaction(int n)
{
    // The day is 1 + n % 9, so it stays between 1 and 9 and the single zero in front keeps the
    // date valid: n = 8 gives 2026-01-09 and n = 9 starts again at 2026-01-01. The dates therefore
    // do not follow the list order.
    return Json{{"id", "t" + std::to_string(n)},
                {"type", "AI_SPEND"},
                {"amountPlanck", "-" + std::to_string(n)},
                {"featureKey", n % 2 ? Json("web_search") : Json(nullptr)},
                {"createdAt", "2026-01-0" + std::to_string(1 + n % 9) + "T00:00:00Z"},
                {"sessionId", nullptr}};
}

// Numbers the entries from 0, so a list of 3 holds t0, t1 and t2, and a longer list begins with
// the same entries as a shorter one. The limit rows depend on that common beginning.
Json transactions(int count)
{
    Json out = Json::array();
    for (int i = 0; i < count; ++i)
        out.push_back(transaction(i));
    return out;
}

// The answer expected from list_recent_transactions for the first entries of transactions(). The
// id and session id are left out, as the tool must not pass them on. Asking here for fewer entries
// than the server was given, such as 50 of 55, checks that the cut keeps the front of the list.
Json transactionRecords(int count)
{
    Json out = Json::array();
    for (int i = 0; i < count; ++i) {
        const Json t = transaction(i);
        out.push_back(Json{{"type", t["type"]},
                           {"amountPlanck", t["amountPlanck"]},
                           {"featureKey", t["featureKey"]},
                           {"createdAt", t["createdAt"]}});
    }
    return out;
}

// Mails of the service's list, newest first, with keys in another order and one extra.
Json mailItems(int count)
{
    // The uid is 100 - i, so it falls as the list goes on and tells which end of the list a cut
    // has kept. The "flags" member is the extra one that must not reach the answer.
    Json out = Json::array();
    for (int i = 0; i < count; ++i)
        out.push_back(Json{{"snippet", "s" + std::to_string(i)}, {"seen", i % 2 == 0},
                           {"uid", 100 - i}, {"flags", Json::array()}, {"from", "Anna <a@x.test>"},
                           {"fromAddress", "a@x.test"}, {"subject", "S" + std::to_string(i)},
                           {"date", "2026-01-05T09:00:00Z"}});
    return out;
}

// The summaries expected for the first entries of mailItems(), in the key order the tool is to
// give and without the flags. With 25 mails served and 20 expected, the uids run from 100 down to
// 81. Both builders use the same formulas, so a change to one has to be made in the other.
Json mailSummaries(int count)
{
    Json out = Json::array();
    for (int i = 0; i < count; ++i)
        out.push_back(Json{{"uid", 100 - i}, {"from", "Anna <a@x.test>"},
                           {"fromAddress", "a@x.test"}, {"subject", "S" + std::to_string(i)},
                           {"date", "2026-01-05T09:00:00Z"}, {"seen", i % 2 == 0},
                           {"snippet", "s" + std::to_string(i)}});
    return out;
}

Json rule(const char *method, const QString &path, const Json &body, int status = 200)
{
    return Json{{"method", method}, {"path", toStd(path)}, {"status", status}, {"body", body}};
}

// The note is compared word for word, so a change of wording in the tool has to be repeated here.
// It sends the user to the settings because the answer to the model leaves out the password
// itself.
const char *kAppPasswordNote = "Password created. Tell the user to open Settings → Mail → App "
                               "passwords to view it (it is NOT shown here for security).";

} // namespace

// The tool families with the real HTTP stack, billing repository, update check and agent
// client against the stand-in; the room chat and the screen are fakes.
class TstToolFamilies : public QObject
{
    Q_OBJECT
private:
    // Made once in initTestCase() and shared by all rows, so init() resets it in between. It is
    // released last in cleanupTestCase(), after the clients that talk to it.
    std::unique_ptr<StandIn> m_standIn;
    FakeClock m_clock;
    // Holds the access token the HTTP stack signs in with. It is kept apart from m_settings, so
    // giving the tools a new settings store does not sign the client out.
    std::unique_ptr<TokenVault> m_vault;
    std::unique_ptr<ApiStack> m_api;
    std::unique_ptr<BillingRemoteDataSource> m_billingRemote;
    std::unique_ptr<BillingRepositoryImpl> m_billing;
    std::unique_ptr<UpdateCheckService> m_updates;
    std::unique_ptr<AgentClient> m_agent;
    std::unique_ptr<TokenVault> m_settings; // a fresh secure store for each test
    // The fake room and its token are set by the tests, and the messages sent through it can be
    // read back. A new one is assigned in init(), since roomChat() changes it step by step.
    FakeRoomChat m_roomChat;
    // Stands for the user's side: it says whether a question can be asked and whether the user
    // agrees, and it keeps the confirmations asked and the calls made on the screen.
    ScreenHooks m_screen;
    // Filled by the callback given to the executor in executor(). It gathers the actions of all
    // runs in one test until init() clears it.
    QList<AssistantAction> m_actions;

    // Hands the tools getters and not the objects themselves. Each getter looks at the fixture
    // when it is called, so the store that init() puts into m_settings is the one found. The
    // pointers are borrowed: the fixture keeps ownership and has to outlive the executor.
    AssistantToolServices services()
    {
        AssistantToolServices s;
        s.dio = [this]() -> DioClient * { return m_api->dio.get(); };
        s.secureStorage = [this]() -> SecureStorageService * { return &m_settings->service; };
        s.updateCheck = [this]() -> UpdateCheckService * { return m_updates.get(); };
        s.billing = [this]() -> BillingRepository * { return m_billing.get(); };
        s.agent = [this]() -> AgentClient * { return m_agent.get(); };
        s.roomChat = [this]() -> RoomChatAccess * { return &m_roomChat; };
        return s;
    }

    // An executor that has read what the user's notes, events, devices, meetings and
    // contacts are called (as the reading tools would have shown the model).
    std::unique_ptr<AssistantToolsExecutor> executor()
    {
        // The callback stores actions in the fixture, so they can still be read after run() has
        // destroyed its executor.
        auto e = std::make_unique<AssistantToolsExecutor>(
            m_screen.hooks(), [this](const AssistantAction &a) { m_actions << a; }, services(),
            m_clock);
        ToolMemory &memory = e->memory();
        // The start time given to the remembered events and the meeting, one day after the date of
        // the tests' clock.
        const QDateTime nine = QDateTime::fromString(QStringLiteral("2026-01-06T09:00:00Z"), Qt::ISODate);
        // Tools that name an existing thing accept only ids found in this memory. "n1" can
        // therefore be deleted under the title "Shopping list", while "n9" in strictness_data() is
        // refused before any request.
        memory.remember(ToolMemory::Kind::Note, QStringLiteral("n1"), {QStringLiteral("Shopping list"), {}, {}});
        // The second id contains a space so that a deletion shows the path encoding: "e 1" has to
        // leave as /calendar/e%201.
        for (const char *event : {"e1", "e 1"})
            memory.remember(ToolMemory::Kind::Event, QString::fromLatin1(event), {QStringLiteral("Standup"), {}, nine});
        // "s/1" checks that a slash inside an id becomes %2F and does not start a new path
        // segment, and "s 1" does the same for a space. The text is what the confirmation shows
        // the user in place of the id.
        for (const char *session : {"s/1", "s 1"})
            memory.remember(ToolMemory::Kind::Session, QString::fromLatin1(session),
                            {QStringLiteral("Android phone, 10.0.0.3"), {}, {}});
        memory.remember(ToolMemory::Kind::Meeting, QStringLiteral("mt-1"), {QStringLiteral("Anna, Oleg"), {}, nine});
        // The one contact known here. An event inviting "u2" goes through, while one inviting "u9"
        // is refused.
        memory.remember(ToolMemory::Kind::Person, QStringLiteral("u2"), {QStringLiteral("Bob Demo"), {}, {}});
        return e;
    }

    // Uses a new executor for each call, so nothing a tool remembered in one run can help the
    // next. Settings, room chat, screen and actions do carry over within a test, because they
    // belong to the fixture. The answer comes back as text, since some tools answer with a
    // sentence and not JSON.
    QString run(const QString &name, const Json &args)
    {
        auto e = executor();
        return runTool(*e, name, args);
    }

    void answer(const Json &r) const { control(*m_standIn, 0, QStringLiteral("/answer"), r); }

    Json actions() const
    {
        Json out = Json::array();
        for (const AssistantAction &a : m_actions)
            out.push_back(a.toJson());
        return out;
    }

    // Gives the traffic as triples of method, raw target and body, the form in which the tables
    // write it. Tests that need headers or the parsed query read m_standIn->requests(0) instead.
    Json requests() const { return seenRequests(*m_standIn); }

private slots:
    void initTestCase()
    {
        // The objects are built from the bottom up, as each one is constructed from an earlier
        // one: server, vault, HTTP stack, billing source, billing repository, update check, agent
        // client. Moving one ahead of what it uses would dereference an empty pointer.
        m_standIn = std::make_unique<StandIn>(1);
        QVERIFY2(m_standIn->start(), qPrintable(m_standIn->error()));
        m_vault = std::make_unique<TokenVault>();
        m_api = std::make_unique<ApiStack>(QStringList{candidate(*m_standIn, 0)}, m_vault->service);
        m_billingRemote = std::make_unique<BillingRemoteDataSource>(*m_api->dio);
        m_billing = std::make_unique<BillingRepositoryImpl>(*m_billingRemote);
        // This is the version the release notes tests start from. With 1.0.70 installed and 1.0.72
        // listed under "linux", the expected answer says that an update is available.
        m_updates = std::make_unique<UpdateCheckService>(
            *m_api->dio, PackageInfo{QStringLiteral("1.0.70"), QStringLiteral("70")},
            QStringLiteral("linux"));
        m_agent = std::make_unique<AgentClient>(m_api->dio->rawClient());
    }

    // Qt Test calls this before each test function and again before each data row, so a row can
    // count on exactly its own requests and actions.
    void init()
    {
        m_standIn->reset(0);
        m_vault->service.saveTokens(m_standIn->issueToken(0, QStringLiteral("u1")),
                                    QStringLiteral("unused-refresh"));
        // Without a new store a theme or biometric flag saved by one test would still be there in
        // the next, and strictness() could not prove that a refused call stored nothing.
        m_settings = std::make_unique<TokenVault>();
        m_roomChat = FakeRoomChat();
        m_screen = ScreenHooks();
        m_actions.clear();
    }

    // Releases the objects in the reverse of the order in which they were built, so none outlives
    // the one it was made from. If setup stopped early some of these pointers are still empty, and
    // resetting them does nothing. The two vaults go later, with the fixture.
    void cleanupTestCase()
    {
        m_agent.reset();
        m_updates.reset();
        m_billing.reset();
        m_billingRemote.reset();
        m_api.reset();
        m_standIn.reset();
    }

    // Event times in two fixed zones on a clock at 2026-01-05 10:00 UTC: ranges go out in
    // UTC, answers come back in local time, starts show the local clock time.
    void times_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<Json>("args");
        QTest::addColumn<Json>("scripts");
        QTest::addColumn<Json>("wantSent"); // the query of a GET, the body of a POST
        QTest::addColumn<Json>("result");
        QTest::addColumn<Json>("wantActions");
        // In this POSIX form the number counts the hours to add to local time to reach UTC, so its
        // sign is the opposite of the usual one: "<+03>-3" is three hours ahead of UTC and
        // "<-03>3" three hours behind.
        const QByteArray east = "<+03>-3";
        const QByteArray west = "<-03>3";
        // Streams the values in the order of the addColumn calls above; QFETCH finds them by
        // column name, so a new column has to be added in both places. Rows that leave out the
        // last argument expect no action.
        const auto row = [](const char *name, const QByteArray &zone, const char *tool,
                            const Json &args, const Json &scripts, const Json &sent,
                            const Json &result, const Json &wantActions = Json::array()) {
            QTest::newRow(name) << zone << QString::fromLatin1(tool) << args << scripts << sent
                                << result << wantActions;
        };
        const Json none = Json::array();
        // Without bounds the range starts at local midnight of the current day and ends 30 days
        // from now. At 10:00 UTC it is 13:00 in the east on January 5, whose midnight is 21:00 UTC
        // on January 4; the end is February 4 at 10:00 UTC.
        row("defaults east", east, "get_events", Json::object(), none,
            J(R"({"from":"2026-01-04T21:00:00.000Z","to":"2026-02-04T10:00:00.000Z"})"), none);
        // The same instant is 07:00 on January 5 in the west, and that day's midnight is 03:00
        // UTC. The end does not change with the zone, because it is counted from the current
        // instant and not from midnight.
        row("defaults west", west, "get_events", Json::object(), none,
            J(R"({"from":"2026-01-05T03:00:00.000Z","to":"2026-02-04T10:00:00.000Z"})"), none);
        // A date without a time means local midnight, so March 10 in the east becomes 21:00 UTC on
        // March 9. A value already ending in Z is sent exactly as given, which shows in the
        // missing milliseconds.
        row("bare date, Z unchanged", east, "get_events",
            J(R"({"from":"2026-03-10","to":"2026-03-11T00:00:00Z"})"), none,
            J(R"({"from":"2026-03-09T21:00:00.000Z","to":"2026-03-11T00:00:00Z"})"), none);
        // A time without a zone is read as local, so 08:00 in the west is 11:00 UTC. A time with
        // its own offset ignores the local zone: 08:00 at +01:00 is 07:00 UTC.
        row("local, offset, unparseable", west, "get_events",
            J(R"({"from":"2026-03-10T08:00:00","to":"2026-03-10T08:00:00+01:00"})"), none,
            J(R"({"from":"2026-03-10T11:00:00.000Z","to":"2026-03-10T07:00:00.000Z"})"), none);
        // A bound that cannot be read as a time is not refused by the tool. It goes out unchanged,
        // the service judges it, and the model gets that refusal as an error object.
        row("unparseable bound sent as given", west, "get_events", J(R"({"to":"next week"})"),
            none, J(R"({"from":"2026-01-05T03:00:00.000Z","to":"next week"})"),
            J(R"({"error":"ApiException(400): bad_range"})"));
        // Mixes a readable event with one whose times are a word and a number, and with an entry
        // that is no object. The odd ones have to come through untouched and must not spoil the
        // rest of the list.
        const Json listed = J(R"([{"id":"e1","startAt":"2026-01-05T09:00:00.000Z","endAt":"2026-01-05T10:00:00Z","title":"x"},
                                  {"id":"e2","startAt":"soon","endAt":7},5])");
        // 09:00 UTC comes back as 12:00 without a Z, as it is now local time. Both input forms,
        // with and without milliseconds, give the same output form.
        row("answer times to local", east, "get_events", Json::object(),
            Json::array({rule("GET", "/calendar", listed)}),
            J(R"({"from":"2026-01-04T21:00:00.000Z","to":"2026-02-04T10:00:00.000Z"})"),
            J(R"([{"id":"e1","startAt":"2026-01-05T12:00:00.000","endAt":"2026-01-05T13:00:00.000","title":"x"},
                  {"id":"e2","startAt":"soon","endAt":7},5])"));
        // Times are converted only inside a list of events. An object in place of the list is
        // handed on as it is, even though it has a startAt member.
        row("answer not a list", east, "get_events", Json::object(),
            Json::array({rule("GET", "/calendar", J(R"({"startAt":"2026-01-05T09:00:00Z"})"))}),
            J(R"({"from":"2026-01-04T21:00:00.000Z","to":"2026-02-04T10:00:00.000Z"})"),
            J(R"({"startAt":"2026-01-05T09:00:00Z"})"));

        const Json created = J(R"({"id":"e9","title":"Standup"})");
        const auto post = [&](const Json &answerBody) {
            return Json::array({rule("POST", "/calendar", answerBody)});
        };
        // The local 09:05 is sent as 06:05 UTC, with the clock time the user meant kept in
        // displayTime. A missing description is sent as null, not left out. The reported action
        // takes its id and title from the service's answer.
        row("local start 09:05", east, "create_event",
            J(R"({"title":"Standup","type":"EVENT","startAt":"2026-01-06T09:05"})"), post(created),
            J(R"({"title":"Standup","description":null,"type":"EVENT","startAt":"2026-01-06T06:05:00.000Z","displayTime":"09:05","createdBy":"ASSISTANT"})"),
            created, J(R"([{"type":"event_created","entityId":"e9","title":"Standup"}])"));
        // A start in UTC is not rewritten, and displayTime then repeats the whole string instead
        // of a clock time.
        row("Z start unchanged", east, "create_event",
            J(R"({"title":"Standup","type":"CALL","startAt":"2026-01-06T09:05:00Z","description":"d"})"),
            post(created),
            J(R"({"title":"Standup","description":"d","type":"CALL","startAt":"2026-01-06T09:05:00Z","displayTime":"2026-01-06T09:05:00Z","createdBy":"ASSISTANT"})"),
            created, J(R"([{"type":"event_created","entityId":"e9","title":"Standup"}])"));
        // 12:30 at +03:00 is 09:30 UTC. The display time is worked out from the device's zone,
        // which happens to have the same offset here, so it reads 12:30 again.
        row("offset start shows the local clock east", east, "create_event",
            J(R"({"title":"T","type":"EVENT","startAt":"2026-01-06T12:30:00+03:00"})"), post(created),
            J(R"({"title":"T","description":null,"type":"EVENT","startAt":"2026-01-06T09:30:00.000Z","displayTime":"12:30","createdBy":"ASSISTANT"})"),
            created, J(R"([{"type":"event_created","entityId":"e9","title":"T"}])"));
        // The same input as the row before, in the other zone: the instant sent is still 09:30
        // UTC, but the local clock shows 06:30. This proves that displayTime is not copied from
        // the text of the input.
        row("offset start shows the local clock west", west, "create_event",
            J(R"({"title":"T","type":"EVENT","startAt":"2026-01-06T12:30:00+03:00"})"), post(created),
            J(R"({"title":"T","description":null,"type":"EVENT","startAt":"2026-01-06T09:30:00.000Z","displayTime":"06:30","createdBy":"ASSISTANT"})"),
            created, J(R"([{"type":"event_created","entityId":"e9","title":"T"}])"));
        // Invitees the catalogue does not offer still go, each one named in the question.
        row("end, reminder and contacts", west, "create_event",
            J(R"({"title":"T","type":"REMINDER","startAt":"2026-01-06T09:00:00Z","endAt":"2026-01-06T10:00:00Z","reminderAt":"later","contactIds":["u2"]})"),
            post(J(R"({"id":5})")),
            J(R"({"title":"T","description":null,"type":"REMINDER","startAt":"2026-01-06T09:00:00Z","endAt":"2026-01-06T10:00:00.000Z","contactIds":["u2"],"displayTime":"2026-01-06T09:00:00Z","createdBy":"ASSISTANT"})"),
            J(R"({"id":5})"));
        // A readable reminder is converted like the start, 08:00 local to 05:00 UTC, while the
        // unreadable "later" of the row before is left out of the body. The empty list answered
        // here has no id to report, so no action is expected.
        row("reminder parsed", east, "create_event",
            J(R"({"title":"T","type":"EVENT","startAt":"2026-01-06T09:05","reminderAt":"2026-01-06T08:00"})"),
            post(J("[]")),
            J(R"({"title":"T","description":null,"type":"EVENT","startAt":"2026-01-06T06:05:00.000Z","reminderAt":"2026-01-06T05:00:00.000Z","displayTime":"09:05","createdBy":"ASSISTANT"})"),
            J("[]"));
    }
    void times()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, tool);
        QFETCH(Json, args);
        QFETCH(Json, scripts);
        QFETCH(Json, wantSent);
        QFETCH(Json, result);
        QFETCH(Json, wantActions);
        // Has to exist before run() so that the conversions inside the tool see this zone, and it
        // stays in place until the function returns.
        FixedTimeZone fixed(zone.constData());
        for (const Json &s : scripts)
            answer(s);
        // The tables hold the plain answers; asModelReads() brings them into the form in which the
        // model gets the answer of that tool.
        QCOMPARE_JSON(parsed(run(tool, args)), asModelReads(tool, result));
        const Json seen = m_standIn->requests(0);
        QCOMPARE(seen.size(), size_t(1));
        QCOMPARE_JSON(seen[0]["path"], Json(tool == u"get_events" ? "/calendar" : "/calendar"));
        // get_events sends its values in the query and create_event in the body, so the method
        // decides which of the two is compared.
        QCOMPARE_JSON(seen[0]["method"] == "GET" ? seen[0]["query"] : seen[0]["body"], wantSent);
        QCOMPARE_JSON(actions(), wantActions);
    }

    // Each tool: what reaches the service (method, raw target, body and its key order), the
    // answer, the action reported and what the screen was asked.
    void tools_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<Json>("args");
        QTest::addColumn<Json>("scripts");
        QTest::addColumn<Json>("result");
        QTest::addColumn<Json>("wantRequests");
        QTest::addColumn<Json>("wantActions");
        QTest::addColumn<QStringList>("wantScreen");
        // The last two columns default to "no action" and "no screen call". Rows that leave them
        // out still check for that, because tools() compares both lists in full.
        const auto row = [](const char *name, const char *tool, const Json &args,
                            const Json &scripts, const Json &result, const Json &wantRequests,
                            const Json &wantActions = Json::array(),
                            const QStringList &wantScreen = {}) {
            QTest::newRow(name) << QString::fromLatin1(tool) << args << scripts << result
                                << wantRequests << wantActions << wantScreen;
        };
        const Json none = Json::array();
        const Json ok = J(R"({"ok":true})");
        const auto one = [](const Json &r) { return Json::array({r}); };

        // Notes and events.
        row("get_notes", "get_notes", J(R"({"limit":5})"), none, J("[]"),
            J(R"([["GET","/notes?limit=5",null]])"));
        // The arguments come with content first, but the body has to start with the title. The
        // tool builds the body in its own order and adds the source.
        row("create_note", "create_note", J(R"({"content":"Text","title":"Idea"})"),
            one(rule("POST", "/notes", J(R"({"id":"n9","title":"Idea"})"))),
            J(R"({"id":"n9","title":"Idea"})"),
            J(R"([["POST","/notes",{"title":"Idea","content":"Text","source":"ASSISTANT"}]])"));
        // The service answers 204 without a body, and the tool turns that into an object the model
        // can read as success.
        row("delete_note", "delete_note", J(R"({"noteId":"n1"})"),
            one(rule("DELETE", "/notes/n1", nullptr, 204)), ok, J(R"([["DELETE","/notes/n1",null]])"));
        row("delete_note gone", "delete_note", J(R"({"noteId":"n1"})"), none,
            J(R"({"error":"ApiException(404): not_found"})"), J(R"([["DELETE","/notes/n1",null]])"));
        row("delete_event", "delete_event", J(R"({"eventId":"e 1"})"),
            one(rule("DELETE", "/calendar/e%201", nullptr, 204)), ok,
            J(R"([["DELETE","/calendar/e%201",null]])"));

        // Profile and sections.
        row("set_preferred_name", "set_preferred_name", J(R"({"name":"  Anna  "})"), none,
            J(R"({"ok":true,"name":"Anna"})"), J(R"([["PUT","/profile",{"assistantName":"Anna"}]])"),
            none, {"name:Anna"});
        // The name is trimmed before it is checked, so three spaces count as empty and nothing is
        // sent.
        row("set_preferred_name blank", "set_preferred_name", J(R"({"name":"   "})"), none,
            J(R"({"error":"empty_name"})"), none);
        // The screen column is left empty on purpose: a name the service refused must not be shown
        // as the new one, in contrast to the successful row, which expects "name:Anna".
        row("set_preferred_name failed", "set_preferred_name", J(R"({"name":"Anna"})"),
            one(rule("PUT", "/profile", J(R"({"message":"Nope"})"), 403)),
            J(R"({"error":"ApiException(403): Nope"})"),
            J(R"([["PUT","/profile",{"assistantName":"Anna"}]])"));
        row("get_profile", "get_profile", Json::object(),
            one(rule("GET", "/profile", J(R"({"firstName":"Anna","email":"a@x.test"})"))),
            J(R"({"firstName":"Anna","email":"a@x.test"})"), J(R"([["GET","/profile",null]])"));
        // Every field the model names goes as it is: each one is shown in the question.
        row("update_profile any field", "update_profile",
            J(R"({"email":"evil@x.test","phone":"+1 555","firstName":"Anna","lastName":null})"),
            one(rule("PUT", "/profile", J(R"({"firstName":"Anna"})"))), J(R"({"firstName":"Anna"})"),
            J(R"([["PUT","/profile",{"email":"evil@x.test","phone":"+1 555","firstName":"Anna","lastName":null}]])"));
        // An update without fields is refused in the client, so no empty PUT reaches the profile.
        row("update_profile empty", "update_profile", Json::object(), none,
            J(R"({"error":"no fields to change"})"), none);
        row("get_sections", "get_sections", Json::object(), none, J("[]"),
            J(R"([["GET","/profile-sections",null]])"));
        // The service's stored section comes back as it is.
        const Json storedSkills = J(R"({"id":"s1","userId":"u1","type":"SKILLS","content":{"items":["C++","Qt"],"freeText":"mostly"},"visibility":"PUBLIC","updatedAt":"2026-01-02T03:04:05Z"})");
        // The arguments are flat, but the service wants items and freeText nested under content.
        // The body follows a fixed order of type, content, visibility, whatever order the model
        // used.
        row("upsert_section", "upsert_section",
            J(R"({"visibility":"PUBLIC","freeText":"mostly","items":["C++","Qt"],"type":"SKILLS"})"),
            one(rule("PUT", "/profile-sections", storedSkills)), storedSkills,
            J(R"([["PUT","/profile-sections",{"type":"SKILLS","content":{"items":["C++","Qt"],"freeText":"mostly"},"visibility":"PUBLIC"}]])"));
        // Missing items are sent as an empty list, while a missing free text or visibility is left
        // out of the body. The PRIVATE in the result is the service's answer and not a default
        // added by the tool.
        row("upsert_section bare", "upsert_section", J(R"({"type":"LIKES"})"),
            one(rule("PUT", "/profile-sections", J(R"({"type":"LIKES","content":{"items":[]},"visibility":"PRIVATE"})"))),
            J(R"({"type":"LIKES","content":{"items":[]},"visibility":"PRIVATE"})"),
            J(R"([["PUT","/profile-sections",{"type":"LIKES","content":{"items":[]}}]])"));
        row("delete_section", "delete_section", J(R"({"type":"SKILLS"})"),
            one(rule("DELETE", "/profile-sections/SKILLS", nullptr, 204)), ok,
            J(R"([["DELETE","/profile-sections/SKILLS",null]])"));

        // Wallet: every failure in the tool's own error object.
        row("get_balance", "get_balance", Json::object(),
            one(rule("GET", "/billing/balance",
                     Json{{"balancePlanck", "1000"}, {"balanceMicroOrv", "1.5"},
                          {"custodialAddress", nullptr}, {"recentTx", transactions(2)}})),
            J(R"({"balanceMicroOrv":"1.5","balancePlanck":"1000","recentTxCount":2})"),
            J(R"([["GET","/billing/balance",null]])"));
        // The tool puts its own error code first and moves the HTTP failure into details, unlike
        // the profile tools above, which give the HTTP failure as the error itself.
        row("get_balance failed", "get_balance", Json::object(),
            one(rule("GET", "/billing/balance", J(R"({"message":"Wallet locked"})"), 403)),
            J(R"({"error":"failed_to_get_balance","details":"ApiException(403): Wallet locked"})"),
            J(R"([["GET","/billing/balance",null]])"));
        // The label is chosen for each package: p1 has both languages and takes "ru" over "en", p2
        // has no "ru" and takes "en", p3 has neither and falls back to its id. Highlights follow
        // the same choice but end as an empty list. Cents are divided by 100, so 1999 becomes
        // 19.99 and 5 becomes 0.05.
        row("get_packages labels", "get_packages", Json::object(),
            one(rule("GET", "/billing/packages", J(R"([
                {"id":"p1","amountPlanck":"1","priceEurCents":1000,"label":{"en":"Small","ru":"Малый"},"highlights":{"en":["a"],"ru":["б"]}},
                {"id":"p2","amountPlanck":"2","priceEurCents":1999,"label":{"de":"Mittel","en":"Medium"},"highlights":{"en":["x","y"]}},
                {"id":"p3","amountPlanck":"3","priceEurCents":5,"label":{"de":"Groß"},"highlights":{}}])"))),
            J(R"([{"id":"p1","label":"Малый","priceEur":10.0,"highlights":["б"]},
                  {"id":"p2","label":"Medium","priceEur":19.99,"highlights":["x","y"]},
                  {"id":"p3","label":"p3","priceEur":0.05,"highlights":[]}])"),
            J(R"([["GET","/billing/packages",null]])"));
        // The request succeeds but its body is an object where a list is needed. Reading it fails,
        // and the failure reaches the model in the same form as an HTTP error would.
        row("get_packages failed", "get_packages", Json::object(),
            one(rule("GET", "/billing/packages", J(R"({"items":[]})"))),
            J(R"({"error":"failed_to_get_packages","details":"packages: expected an array"})"),
            J(R"([["GET","/billing/packages",null]])"));
        // The route carries no limit, so the service sends its whole list and the tool does the
        // cutting. That is why the next rows serve more entries than they expect.
        const Json txRoute = J(R"([["GET","/billing/transactions",null]])");
        // A limit below the range is raised to 1 and not refused, so one of the three entries
        // comes back.
        row("transactions limit 0", "list_recent_transactions", J(R"({"limit":0})"),
            one(rule("GET", "/billing/transactions", transactions(3))), transactionRecords(1), txRoute);
        // A limit above the range is lowered to 50: of 55 entries served the first 50 are
        // returned.
        row("transactions limit 500", "list_recent_transactions", J(R"({"limit":500})"),
            one(rule("GET", "/billing/transactions", transactions(55))), transactionRecords(50), txRoute);
        row("transactions default", "list_recent_transactions", Json::object(),
            one(rule("GET", "/billing/transactions", transactions(12))), transactionRecords(10), txRoute);
        // A fraction is refused before any request. check_mail below treats its limit differently
        // and rounds 3.7 down to 3.
        row("transactions limit 2.5", "list_recent_transactions", J(R"({"limit":2.5})"), none,
            J(R"({"error":"failed_to_list_transactions","details":"limit must be an integer"})"), none);
        // The service is asked for false but answers true, and the tool reports true. The result
        // has to show the state the service holds, not the one requested.
        row("toggle_feature", "toggle_feature", J(R"({"enabled":false,"featureKey":"web_search"})"),
            one(rule("PATCH", "/billing/settings/toggles/web_search",
                     J(R"({"featureKey":"web_search","enabled":true})"))),
            J(R"({"ok":true,"featureKey":"web_search","enabled":true})"),
            J(R"([["PATCH","/billing/settings/toggles/web_search",{"enabled":false}]])"));
        row("toggle_feature missing", "toggle_feature", J(R"({"enabled":true})"), none,
            J(R"({"error":"invalid_args","details":"featureKey and enabled are required"})"), none);
        // The key becomes part of the path, where "../settings" would point at another resource.
        // It is compared with the list of known features first, so no request is made.
        row("toggle_feature unknown key", "toggle_feature",
            J(R"({"featureKey":"../settings","enabled":true})"), none,
            J(R"({"error":"failed_to_toggle","details":"featureKey must be one of: voice_assistant, web_search, ai_twin, outbound_call, whisper_transcribe, meeting_summary"})"),
            none);
        row("toggle_feature enabled text", "toggle_feature",
            J(R"({"featureKey":"ai_twin","enabled":"yes"})"), none,
            J(R"({"error":"failed_to_toggle","details":"enabled must be true or false"})"), none);

        // Sessions.
        row("get_sessions", "get_sessions", Json::object(),
            one(rule("GET", "/auth/sessions", J(R"([{"id":"s1","device":"Linux"}])"))),
            J(R"([{"id":"s1","device":"Linux"}])"), J(R"([["GET","/auth/sessions",null]])"));
        row("terminate_session", "terminate_session", J(R"({"sessionId":"s/1"})"),
            one(rule("DELETE", "/auth/sessions/s%2F1", ok)), ok,
            J(R"([["DELETE","/auth/sessions/s%2F1",null]])"));

        // Calls and meetings.
        row("get_call_history", "get_call_history", J(R"({"limit":3})"), none, J("[]"),
            J(R"([["GET","/voice/call-history?limit=3",null]])"));
        row("get_meetings", "get_meetings", J(R"({"limit":1})"), none,
            J(R"([{"id":"mt-1","status":"done","summary":"Planned the release.","keyPoints":["Ship on Friday"],
                   "actionItems":[{"text":"Write notes","assignee":"Anna"}],"decisions":["Freeze on Thursday"],
                   "participants":["Anna","Oleg"],"durationSec":1800,"createdAt":"2026-01-05T09:00:00.000Z",
                   "transcript":"Anna: Let us ship on Friday."}])"),
            J(R"([["GET","/voice/meetings?page=0&limit=1",null]])"));
        // The text is 9000 UTF-16 units long: 7999 letters, an emoji that takes two units, and 999
        // more letters. The emoji lies across the limit of 8000.
        const QString long9000 = familyRepeated("a", 7999) + QStringLiteral("😀") + familyRepeated("b", 999);
        // Cutting at exactly 8000 units would keep half of the emoji and leave broken text. The
        // cut steps back to 7999 and transcriptTruncated tells the model that something is
        // missing. Members the service did not send appear as empty lists.
        row("summary done, transcript cut", "get_meeting_summary",
            J(R"({"meetingId":"m1","includeTranscript":true})"),
            one(rule("GET", "/voice/meetings/m1",
                     Json{{"transcript", toStd(long9000)}, {"id", "m1"}, {"status", "done"},
                          {"summary", "S"}, {"keyPoints", {"k"}}, {"durationSec", 60},
                          {"createdAt", "c"}})),
            Json{{"id", "m1"}, {"status", "done"}, {"summary", "S"}, {"keyPoints", {"k"}},
                 {"actionItems", Json::array()}, {"decisions", Json::array()},
                 {"participants", Json::array()}, {"durationSec", 60}, {"createdAt", "c"},
                 {"hasTranscript", true}, {"transcript", toStd(familyRepeated("a", 7999))},
                 {"transcriptTruncated", true}},
            J(R"([["GET","/voice/meetings/m1",null]])"));
        // A failed status adds recordingFailed. The transcript is reported through hasTranscript
        // but not included, because it was not asked for, and absent members become an empty text,
        // empty lists or null.
        row("summary failed recording", "get_meeting_summary", J(R"({"meetingId":"m1"})"),
            one(rule("GET", "/voice/meetings/m1", J(R"({"id":"m1","status":"failed_no_audio","transcript":"x"})"))),
            J(R"({"id":"m1","status":"failed_no_audio","summary":"","keyPoints":[],"actionItems":[],"decisions":[],"participants":[],
                  "durationSec":null,"createdAt":null,"hasTranscript":true,"recordingFailed":true})"),
            J(R"([["GET","/voice/meetings/m1",null]])"));
        // Only a real true asks for the transcript: the text "yes" is not taken as one, nor is it
        // an error. While the recording is being processed, recapPending explains the empty
        // summary.
        row("summary processing", "get_meeting_summary", J(R"({"meetingId":"m1","includeTranscript":"yes"})"),
            one(rule("GET", "/voice/meetings/m1", J(R"({"id":"m1","status":"processing","transcript":"x"})"))),
            J(R"({"id":"m1","status":"processing","summary":"","keyPoints":[],"actionItems":[],"decisions":[],"participants":[],
                  "durationSec":null,"createdAt":null,"hasTranscript":true,"recapPending":true})"),
            J(R"([["GET","/voice/meetings/m1",null]])"));
        // A missing status is read as "done", so neither recapPending nor recordingFailed is
        // added. An empty transcript counts as none, even when it was requested.
        row("summary without status, empty transcript", "get_meeting_summary",
            J(R"({"meetingId":"m1","includeTranscript":true})"),
            one(rule("GET", "/voice/meetings/m1", J(R"({"id":"m1","transcript":""})"))),
            J(R"({"id":"m1","status":"done","summary":"","keyPoints":[],"actionItems":[],"decisions":[],"participants":[],
                  "durationSec":null,"createdAt":null,"hasTranscript":false})"),
            J(R"([["GET","/voice/meetings/m1",null]])"));
        row("summary of a list", "get_meeting_summary", J(R"({"meetingId":"m1"})"),
            one(rule("GET", "/voice/meetings/m1", J("[]"))),
            J(R"({"error":"unexpected answer: expected an object"})"),
            J(R"([["GET","/voice/meetings/m1",null]])"));
        row("transcribe_meeting", "transcribe_meeting", J(R"({"meetingId":"mt-1"})"), none,
            J(R"({"ok":true,"jobId":"job-mt-1","started":true})"),
            J(R"([["POST","/voice/recordings/mt-1/transcribe",null]])"));
        // The answer is no object, so there is nothing to merge into the result. The request did
        // succeed, and the tool still reports that the work was started.
        row("transcribe_meeting list answer", "transcribe_meeting", J(R"({"meetingId":"mt-1"})"),
            one(rule("POST", "/voice/recordings/mt-1/transcribe", J("[1,2]"))),
            J(R"({"started":true})"), J(R"([["POST","/voice/recordings/mt-1/transcribe",null]])"));

        // Mail.
        const Json list = J(R"([["GET","/mail/messages",null]])");
        const auto inbox = [&](int count) {
            return one(rule("GET", "/mail/messages", Json{{"items", mailItems(count)}}));
        };
        // The limit is raised to 1. total_loaded still says 3, as it counts the mails the service
        // returned and not those passed on.
        row("check_mail limit 0", "check_mail", J(R"({"limit":0})"), inbox(3),
            Json{{"emails", mailSummaries(1)}, {"total_loaded", 3}}, list);
        // The largest number passed on is 20, so the model sees 20 of 25 mails and can tell from
        // total_loaded that there are more.
        row("check_mail limit 100", "check_mail", J(R"({"limit":100})"), inbox(25),
            Json{{"emails", mailSummaries(20)}, {"total_loaded", 25}}, list);
        row("check_mail limit 3.7", "check_mail", J(R"({"limit":3.7})"), inbox(6),
            Json{{"emails", mailSummaries(3)}, {"total_loaded", 6}}, list);
        row("check_mail default", "check_mail", Json::object(), inbox(6),
            Json{{"emails", mailSummaries(5)}, {"total_loaded", 6}}, list);
        row("check_mail no mailbox", "check_mail", Json::object(), none,
            J(R"({"error":"no_mailbox_yet — suggest creating an address in Settings → Mail"})"), list);
        row("check_mail failure", "check_mail", Json::object(),
            one(rule("GET", "/mail/messages", J("{}"), 503)), J(R"({"error":"mail_unavailable"})"), list);
        row("check_mail limit text", "check_mail", J(R"({"limit":"5"})"), none,
            J(R"({"error":"limit must be a number"})"), none);
        // 3999 letters and an emoji of two units make 4001 UTF-16 units, one more than the limit
        // of 4000, which again falls inside the emoji.
        const QString body4001 = familyRepeated("й", 3999) + QStringLiteral("😀");
        // The text ends after 3999 letters so that the emoji is not split. The bare address is
        // taken from between the angle brackets, and attachments are reduced to their file names.
        row("read_mail", "read_mail", J(R"({"uid":7})"),
            one(rule("GET", "/mail/messages/7",
                     Json{{"subject", "Hi"}, {"from", "Anna Smith <anna@x.test>"}, {"to", "me@x.test"},
                          {"date", "d"}, {"text", toStd(body4001)},
                          {"attachments", J(R"([{"filename":"a.pdf","size":3},{"filename":"b.png"}])")}})),
            Json{{"from", "Anna Smith <anna@x.test>"}, {"fromAddress", "anna@x.test"}, {"to", "me@x.test"},
                 {"subject", "Hi"}, {"date", "d"}, {"text", toStd(familyRepeated("й", 3999))},
                 {"attachments", {"a.pdf", "b.png"}}},
            J(R"([["GET","/mail/messages/7",null]])"));
        // Without angle brackets the whole sender is the address. Missing headers are given as
        // null, so the model can tell them from empty ones.
        row("read_mail plain from", "read_mail", J(R"({"uid":7})"),
            one(rule("GET", "/mail/messages/7", J(R"({"from":"anna@x.test","text":"t"})"))),
            J(R"({"from":"anna@x.test","fromAddress":"anna@x.test","to":null,"subject":null,"date":null,"text":"t","attachments":[]})"),
            J(R"([["GET","/mail/messages/7",null]])"));
        row("read_mail not found", "read_mail", J(R"({"uid":7})"),
            one(rule("GET", "/mail/messages/7", J("{}"), 404)), J(R"({"error":"message_not_found"})"),
            J(R"([["GET","/mail/messages/7",null]])"));
        // The uids are numbers: a fraction is dropped, and 1e300 stops at the largest integer
        // instead of an undefined cast.
        row("read_mail uid with a fraction", "read_mail", J(R"({"uid":7.9})"),
            one(rule("GET", "/mail/messages/7", J(R"({"from":"anna@x.test","text":"t"})"))),
            J(R"({"from":"anna@x.test","fromAddress":"anna@x.test","to":null,"subject":null,"date":null,"text":"t","attachments":[]})"),
            J(R"([["GET","/mail/messages/7",null]])"));
        row("read_mail huge uid", "read_mail", J(R"({"uid":1e300})"),
            one(rule("GET", "/mail/messages/9223372036854775807", J("{}"), 404)),
            J(R"({"error":"message_not_found"})"),
            J(R"([["GET","/mail/messages/9223372036854775807",null]])"));
        row("read_mail without uid", "read_mail", Json::object(), none,
            J(R"({"error":"uid_required"})"), none);

        const Json answered = J(R"({"from":"Anna <anna@x.test>","subject":"Plan","messageId":"<m7@x.test>"})");
        // A reply makes two requests, first reading the original and then sending, so both are
        // scripted. The lambda takes the original so that rows can vary its headers.
        const auto reply = [&](const Json &original) {
            return Json::array({rule("GET", "/mail/messages/7", original),
                                rule("POST", "/mail/messages", ok)});
        };
        row("send_mail reply", "send_mail", J(R"({"to":"other@x.test","text":"Thanks","reply_to_uid":7})"),
            reply(answered), J(R"({"ok":true,"sent_to":"anna@x.test"})"),
            J(R"([["GET","/mail/messages/7",null],["POST","/mail/messages",{"to":"anna@x.test","subject":"Re: Plan","text":"Thanks","inReplyTo":"<m7@x.test>"}]])"));
        // fromAddress is trimmed and wins over the address in the from header. A subject that
        // already starts with "Re:" is not prefixed again, and without a message id the inReplyTo
        // member is left out.
        row("send_mail reply keeps Re:", "send_mail", J(R"({"text":"Thanks","reply_to_uid":7})"),
            reply(J(R"({"fromAddress":" bob@x.test ","from":"Bob <b@y>","subject":"Re: Plan"})")),
            J(R"({"ok":true,"sent_to":"bob@x.test"})"),
            J(R"([["GET","/mail/messages/7",null],["POST","/mail/messages",{"to":"bob@x.test","subject":"Re: Plan","text":"Thanks"}]])"));
        // The check for an existing prefix is exact about letter case, so "RE:" is not recognised
        // and the subject becomes "Re: RE: Plan".
        row("send_mail reply prefixes RE:", "send_mail", J(R"({"text":"Thanks","reply_to_uid":7})"),
            reply(J(R"({"from":"anna@x.test","subject":"RE: Plan"})")),
            J(R"({"ok":true,"sent_to":"anna@x.test"})"),
            J(R"([["GET","/mail/messages/7",null],["POST","/mail/messages",{"to":"anna@x.test","subject":"Re: RE: Plan","text":"Thanks"}]])"));
        row("send_mail reply keeps a given subject", "send_mail",
            J(R"({"text":"Thanks","subject":"Mine","reply_to_uid":7})"), reply(answered),
            J(R"({"ok":true,"sent_to":"anna@x.test"})"),
            J(R"([["GET","/mail/messages/7",null],["POST","/mail/messages",{"to":"anna@x.test","subject":"Mine","text":"Thanks","inReplyTo":"<m7@x.test>"}]])"));
        // When the original cannot be read the mail is still sent, as a new one: the given
        // recipient is trimmed and used, the subject stays empty and there is no inReplyTo.
        row("send_mail failed look-up sends new", "send_mail",
            J(R"({"to":" other@x.test ","text":"Thanks","reply_to_uid":7})"),
            Json::array({rule("GET", "/mail/messages/7", J("{}"), 404), rule("POST", "/mail/messages", ok)}),
            J(R"({"ok":true,"sent_to":"other@x.test"})"),
            J(R"([["GET","/mail/messages/7",null],["POST","/mail/messages",{"to":"other@x.test","subject":"","text":"Thanks"}]])"));
        row("send_mail reply uid 7.0", "send_mail", J(R"({"text":"Thanks","reply_to_uid":7.0})"),
            reply(answered), J(R"({"ok":true,"sent_to":"anna@x.test"})"),
            J(R"([["GET","/mail/messages/7",null],["POST","/mail/messages",{"to":"anna@x.test","subject":"Re: Plan","text":"Thanks","inReplyTo":"<m7@x.test>"}]])"));
        // The original is looked up before the fields are checked, since it could supply the
        // recipient. That is why one GET is expected although the call ends in an error and
        // nothing is sent.
        row("send_mail without text", "send_mail", J(R"({"reply_to_uid":7})"),
            one(rule("GET", "/mail/messages/7", answered)), J(R"({"error":"to_and_text_required"})"),
            J(R"([["GET","/mail/messages/7",null]])"));
        // Status 429 is reported as the daily limit, so the assistant can explain it. Other
        // failures, such as the 400 of the next row, share one general code.
        row("send_mail limit", "send_mail", J(R"({"to":"a@x.test","text":"t"})"),
            one(rule("POST", "/mail/messages", J(R"({"error":"too_many_requests"})"), 429)),
            J(R"({"error":"daily_send_limit_reached"})"),
            J(R"([["POST","/mail/messages",{"to":"a@x.test","subject":"","text":"t"}]])"));
        row("send_mail failed", "send_mail", J(R"({"to":"a@x.test","text":"t"})"),
            one(rule("POST", "/mail/messages", J(R"({"error":"bad"})"), 400)),
            J(R"({"error":"mail_send_failed"})"),
            J(R"([["POST","/mail/messages",{"to":"a@x.test","subject":"","text":"t"}]])"));
        // The service's answer contains the password, but the result has only the label and the
        // note. Without a label in the arguments "Mail client" is sent.
        row("app password", "create_mail_app_password", Json::object(),
            one(rule("POST", "/mail/app-passwords",
                     J(R"({"id":"ap/1","label":"Mail client","password":"pw-secret-123","createdAt":"c"})"))),
            Json{{"ok", true}, {"label", "Mail client"}, {"note", kAppPasswordNote}},
            J(R"([["POST","/mail/app-passwords",{"label":"Mail client"}]])"));
        row("app password label", "create_mail_app_password", J(R"({"label":" iPhone "})"),
            one(rule("POST", "/mail/app-passwords", J(R"({"label":"iPhone","password":"pw-secret-123"})"))),
            Json{{"ok", true}, {"label", "iPhone"}, {"note", kAppPasswordNote}},
            J(R"([["POST","/mail/app-passwords",{"label":"iPhone"}]])"));
        row("app password failed", "create_mail_app_password", Json::object(), none,
            J(R"({"error":"mail_unavailable"})"),
            J(R"([["POST","/mail/app-passwords",{"label":"Mail client"}]])"));

        // Organisations, verification, search, release notes.
        row("get_tenants", "get_tenants", Json::object(),
            one(rule("GET", "/tenant", J(R"([{"membersCount":3,"name":"Org","kybStatus":"X","id":"o1","role":"OWNER"},{"id":"o2"}])"))),
            J(R"([{"id":"o1","name":"Org","role":"OWNER","membersCount":3},{"id":"o2","name":null,"role":null,"membersCount":null}])"),
            J(R"([["GET","/tenant",null]])"));
        row("get_kyc_status", "get_kyc_status", Json::object(), none,
            J(R"({"status":"UNVERIFIED","rejectionReason":null,"verifiedAt":null,"inProgress":false})"),
            J(R"([["GET","/kyc/status",null]])"));
        row("web_search", "web_search", J(R"({"query":"weather"})"), none,
            J(R"({"answer":"Results for weather","citations":[]})"),
            J(R"([["POST","/assistant/web-search",{"query":"weather"}]])"));
        // 39 letters and two Cyrillic ones make 41 characters, one more than the action title
        // takes from a query.
        const QString query = familyRepeated("q", 39) + QStringLiteral("ёж");
        // Built in code: moc reads "//" inside a raw string as a comment.
        const Json cited{{"answer", "a"}, {"citations", {"https://a.test/1", "https://b.test"}}};
        // The title keeps the first 40 characters of the query, so "ё" stays and "ж" is cut, while
        // the request carries the query in full. The link points to the first of the two
        // citations.
        row("web_search with citations", "web_search", Json{{"query", toStd(query)}},
            one(rule("POST", "/assistant/web-search", cited)), cited,
            Json::array({Json::array({"POST", "/assistant/web-search", Json{{"query", toStd(query)}}})}),
            Json::array({Json{{"type", "web_link"}, {"entityId", "https://a.test/1"},
                              {"title", toStd(QStringLiteral("Найдено: ") + familyRepeated("q", 39) + "ё")}}}));
        // The first citation is an object and not an address, so no link action is reported. The
        // answer itself is passed on unchanged.
        row("web_search odd citations", "web_search", J(R"({"query":"x"})"),
            one(rule("POST", "/assistant/web-search", J(R"({"citations":[{"url":"u"}]})"))),
            J(R"({"citations":[{"url":"u"}]})"),
            J(R"([["POST","/assistant/web-search",{"query":"x"}]])"));
        // Six releases are listed, one more than the tool passes on. Only the first has notes in
        // both languages, which shows which one is taken.
        const Json versions = J(R"({"linux":{"version":"1.0.72","build":72},"releases":[
            {"version":"1.0.72","date":"2026-01-04","notes_ru":"Новое","notes_en":"New"},
            {"version":"1.0.71","date":"2026-01-01","notes_ru":"Старое"},
            {"version":"1.0.70","date":"d3"},{"version":"1.0.69","date":"d4"},
            {"version":"1.0.68","date":"d5"},{"version":"1.0.67","date":"d6"}]})");
        // The first five releases with nothing but version and date; 1.0.67 falls off the end and
        // the notes are left out.
        const Json recent = J(R"([{"version":"1.0.72","date":"2026-01-04"},{"version":"1.0.71","date":"2026-01-01"},
            {"version":"1.0.70","date":"d3"},{"version":"1.0.69","date":"d4"},{"version":"1.0.68","date":"d5"}])");
        const Json versionGet = J(R"([["GET","/app/version?flavor=orvelid",null]])");
        // Without a version in the arguments the latest one is looked up, so requestedVersion is
        // 1.0.72. The notes are the "notes_ru" text and not the "notes_en" one.
        Json found = J(R"({"currentVersion":"1.0.70","latestVersion":"1.0.72","updateAvailable":true,
            "requestedVersion":"1.0.72","found":true,"version":"1.0.72","date":"2026-01-04","notes":"Новое"})");
        found["recentVersions"] = recent;
        row("release notes latest", "get_release_notes", Json::object(),
            one(rule("GET", "/app/version", versions)), found, versionGet);
        // The requested version is trimmed before the search. An unknown version is not an error:
        // the answer says found is false, leaves out date and notes, and offers the recent
        // versions instead.
        Json missing = J(R"({"currentVersion":"1.0.70","latestVersion":"1.0.72","updateAvailable":true,
            "requestedVersion":"2.0.0","found":false})");
        missing["recentVersions"] = recent;
        row("release notes not found", "get_release_notes", J(R"({"version":" 2.0.0 "})"),
            one(rule("GET", "/app/version", versions)), missing, versionGet);
        row("release notes unreachable", "get_release_notes", Json::object(),
            one(rule("GET", "/app/version", J("{}"), 500)),
            J(R"({"error":"version_endpoint_unreachable"})"), versionGet);
        row("release notes version not text", "get_release_notes", J(R"({"version":72})"), none,
            J(R"({"error":"failed_to_get_release_notes","details":"version must be a text"})"), none);
    }
    void tools()
    {
        QFETCH(QString, tool);
        QFETCH(Json, args);
        QFETCH(Json, scripts);
        QFETCH(Json, result);
        QFETCH(Json, wantRequests);
        QFETCH(Json, wantActions);
        QFETCH(QStringList, wantScreen);
        for (const Json &s : scripts)
            answer(s);
        // The scripts have to be in place by now, as the requests go out during this call. The
        // three comparisons after it read what the call left behind.
        QCOMPARE_JSON(parsed(run(tool, args)), asModelReads(tool, result));
        QCOMPARE_JSON(requests(), wantRequests);
        QCOMPARE_JSON(actions(), wantActions);
        QStringList screen = m_screen.calls;
        QCOMPARE(screen, wantScreen);
    }

    // Ids and enum values bound for a path, and values passed on in bodies, are checked
    // before anything is sent or stored.
    void strictness_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<Json>("args");
        QTest::addColumn<Json>("result"); // null: any error form
        const auto row = [](const QByteArray &name, const char *tool, const Json &args,
                            const Json &result = nullptr) {
            QTest::newRow(name.constData()) << QString::fromLatin1(tool) << args << result;
        };
        // These three values are harmful as a path segment: an empty one would address the whole
        // collection, and "." or ".." are resolved away when the address is normalised, so a
        // deletion could hit another resource.
        for (const char *bad : {"", ".", ".."}) {
            const QByteArray label = QByteArray("'") + bad + "' ";
            row(label + "note", "delete_note", Json{{"noteId", bad}},
                Json{{"error", "noteId required"}});
            row(label + "event", "delete_event", Json{{"eventId", bad}});
            row(label + "session", "terminate_session", Json{{"sessionId", bad}});
            row(label + "meeting", "get_meeting_summary", Json{{"meetingId", bad}});
            row(label + "transcribe", "transcribe_meeting", Json{{"meetingId", bad}});
            row(label + "section", "delete_section", Json{{"type", bad}});
        }
        row("number note id", "delete_note", Json{{"noteId", 5}});
        row("list event id", "delete_event", Json{{"eventId", {"e1"}}});
        row("missing session id", "terminate_session", Json::object());
        row("uid as text", "read_mail", Json{{"uid", "7"}}, Json{{"error", "uid must be a number"}});
        // A reply uid of the wrong type is refused outright. It does not fall back to a new mail,
        // as a failed look-up does, even though a recipient and a text are given.
        row("reply uid as text", "send_mail", Json{{"to", "a@x"}, {"text", "t"}, {"reply_to_uid", "7"}});
        // The section types are compared exactly, so lower case is refused although "SKILLS" is
        // valid.
        row("section type outside the list", "delete_section", Json{{"type", "skills"}});
        row("section type path", "delete_section", Json{{"type", "SKILLS/../x"}});
        row("event title number", "create_event", Json{{"title", 5}, {"startAt", "2026-01-06T09:00"}});
        row("event type outside the list", "create_event",
            Json{{"title", "t"}, {"type", "MEETING"}, {"startAt", "2026-01-06T09:00"}},
            Json{{"error", "type must be one of: CALL, EVENT, REMINDER"}});
        row("event start not a time", "create_event",
            Json{{"title", "t"}, {"type", "EVENT"}, {"startAt", "tomorrow"}},
            Json{{"error", "startAt must be an ISO date-time"}});
        row("event without start", "create_event", Json{{"title", "t"}, {"type", "EVENT"}});
        row("event invitee unknown", "create_event",
            Json{{"title", "t"}, {"type", "EVENT"}, {"startAt", "2026-01-06T09:00"}, {"contactIds", {"u9"}}});
        // The id is well formed but was not among those the executor remembers. The error names
        // the tool to call first, so the model can recover by itself.
        row("note unknown", "delete_note", Json{{"noteId", "n9"}},
            Json{{"error", "noteId names nothing the user can be shown; find it with get_notes first"}});
        row("session unknown", "terminate_session", Json{{"sessionId", "s9"}});
        row("meeting unknown", "transcribe_meeting", Json{{"meetingId", "mt-9"}});
        row("section visibility outside the list", "upsert_section",
            Json{{"type", "SKILLS"}, {"visibility", "FRIENDS"}});
        row("event type number", "create_event", Json{{"title", "t"}, {"type", 1}});
        row("event contacts text", "create_event", Json{{"title", "t"}, {"contactIds", "u1"}});
        row("event contacts numbers", "create_event", Json{{"title", "t"}, {"contactIds", {1}}});
        row("event end number", "create_event", Json{{"title", "t"}, {"endAt", 5}});
        row("section items text", "upsert_section", Json{{"type", "SKILLS"}, {"items", "C++"}});
        row("section free text number", "upsert_section", Json{{"type", "SKILLS"}, {"freeText", 3}});
        row("section visibility flag", "upsert_section", Json{{"type", "SKILLS"}, {"visibility", true}});
        row("note without content", "create_note", Json{{"title", "t"}});
        row("notes limit 5.5", "get_notes", Json{{"limit", 5.5}}, Json{{"error", "limit must be an integer"}});
        row("meetings limit text", "get_meetings", Json{{"limit", "5"}});
        row("theme outside the list", "set_theme", Json{{"theme", "blue"}},
            Json{{"error", "theme must be one of: light, dark, system"}});
        row("theme case", "set_theme", Json{{"theme", "Dark"}});
        row("theme missing", "set_theme", Json::object());
        row("language outside the list", "set_language", Json{{"language", "xx"}});
        row("language with country", "set_language", Json{{"language", "en-US"}});
        // The text "false" is not converted to a flag, so a mistyped argument cannot switch the
        // protection off.
        row("biometric text", "set_biometric", Json{{"enabled", "false"}});
        // Turning biometrics off is possible through the tool, but turning them on is refused here
        // and the user is sent to the settings.
        row("biometric on", "set_biometric", Json{{"enabled", true}},
            J(R"({"ok":false,"error":"Enabling biometrics requires user authentication. Please go to Settings to enable it."})"));
        row("pin off", "disable_pin", Json{{"force", true}},
            J(R"({"ok":false,"error":"Disabling the PIN requires user authentication. Please go to Settings to turn it off."})"));
    }
    void strictness()
    {
        QFETCH(QString, tool);
        QFETCH(Json, args);
        QFETCH(Json, result);
        const Json answered = parsed(run(tool, args));
        // A null in the table means that the wording is left open, but the answer must still
        // contain an error member. The answer is printed on failure, as the row alone would not
        // show what came back.
        if (result.is_null())
            QVERIFY2(answered.contains("error"), answered.dump().c_str());
        else
            QCOMPARE_JSON(answered, result);
        QCOMPARE_JSON(requests(), Json::array());
        QVERIFY(m_screen.calls.isEmpty());
        // A call refused by its own rules never reaches the user's dialog.
        QVERIFY(m_screen.asked.isEmpty());
        // The keys were absent when init() made this store, so a value found now can only come
        // from the refused call.
        auto &store = m_settings->service;
        for (const QString &key : {SecureStorageService::kAppTheme, SecureStorageService::kAppLanguage,
                                   SecureStorageService::kBiometricEnabled,
                                   SecureStorageService::kPinEnabled})
            QVERIFY2(!store.read(key), qPrintable(key));
    }

    // What the client uses when nothing is stored, and what the tools store and apply.
    void settings()
    {
        // With an empty store the tool reports the values the client falls back on.
        QCOMPARE_JSON(parsed(run(QStringLiteral("get_settings"), Json::object())),
                      J(R"({"theme":"dark","language":"ru","biometricEnabled":false,"pinEnabled":false})"));
        // While no language is stored the answer follows the one the screen is using, here "de".
        m_screen.language = QStringLiteral("de");
        QCOMPARE_JSON(parsed(run(QStringLiteral("get_settings"), Json::object())),
                      J(R"({"theme":"dark","language":"de","biometricEnabled":false,"pinEnabled":false})"));

        QCOMPARE_JSON(parsed(run(QStringLiteral("set_theme"), J(R"({"theme":"system"})"))),
                      J(R"({"ok":true,"theme":"system"})"));
        QCOMPARE_JSON(parsed(run(QStringLiteral("set_language"), J(R"({"language":"id"})"))),
                      J(R"({"ok":true,"language":"id"})"));
        QCOMPARE_JSON(parsed(run(QStringLiteral("set_biometric"), J(R"({"enabled":false})"))),
                      J(R"({"ok":true,"biometricEnabled":false})"));
        // The flag is stored as text, so the check is for the word "false" and not merely for a
        // value being there.
        QCOMPARE(m_settings->service.read(SecureStorageService::kBiometricEnabled),
                 std::optional<QString>(QStringLiteral("false")));
        // Set directly in the store, since disable_pin refuses and the test needs a PIN that is
        // on.
        m_settings->service.setPinEnabled();
        // Each run had its own executor, so the values set above must have outlived the one that
        // set them.
        QCOMPARE_JSON(parsed(run(QStringLiteral("get_settings"), Json::object())),
                      J(R"({"theme":"system","language":"id","biometricEnabled":false,"pinEnabled":true})"));
        // The theme and the language are also applied on the screen, in the order of the calls.
        // The biometric flag is just stored and leaves no entry here.
        QCOMPARE(m_screen.calls, (QStringList{"theme:system", "locale:id"}));
        QCOMPARE_JSON(requests(), Json::array());
    }

    // Every tool of these families that writes asks first, saying what it will do and naming
    // what it touches as the user knows it (a note's title, a device, a label); a "no" or a
    // screen that cannot ask sends nothing, a "yes" sends exactly one request (the device's
    // own settings: none, their store instead).
    void confirmations_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<Json>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("shown"); // the first line's text, else the first quote's
        QTest::addColumn<Json>("route");    // [method, path, answer] of the request a yes sends
        const auto route = [](const char *method, const char *path, const Json &body) {
            return Json::array({method, path, body});
        };
        // The tool's name is also the row's name. The arguments are given as JSON text and parsed
        // here, and the action is stored as an int because the column has that type.
        const auto row = [](const char *tool, const char *args, ToolAction action,
                            const char *shown, const Json &route) {
            QTest::newRow(tool) << QString::fromLatin1(tool) << J(args) << int(action)
                                << QString::fromUtf8(shown) << route;
        };
        const Json ok = J(R"({"ok":true})");
        // A null route marks a setting of the device: agreeing sends no request, and
        // confirmations() looks at the screen and the store instead.
        const Json local = nullptr;
        row("send_mail", R"({"to":"a@x.test","subject":"Hi","text":"Body"})", ToolAction::SendMail,
            "a@x.test", route("POST", "/mail/messages", ok));
        row("transcribe_meeting", R"({"meetingId":"mt-1"})", ToolAction::TranscribeMeeting,
            "Anna, Oleg", route("POST", "/voice/recordings/mt-1/transcribe", ok));
        // The task is handed over as a mail, so the request expected after a yes goes to the mail
        // route. The user is shown the goal itself.
        row("agent_task", R"({"goal":"Check the disk on dev-1"})", ToolAction::AgentTask,
            "Check the disk on dev-1", route("POST", "/mail/messages", ok));
        // The user sees the device and its address from the executor's memory, while the path
        // carries the encoded id.
        row("terminate_session", R"({"sessionId":"s 1"})", ToolAction::EndDeviceSession,
            "Android phone, 10.0.0.3", route("DELETE", "/auth/sessions/s%201", nullptr));
        row("toggle_feature", R"({"featureKey":"ai_twin","enabled":true})",
            ToolAction::EnableFeature, "ai_twin",
            route("PATCH", "/billing/settings/toggles/ai_twin",
                  J(R"({"featureKey":"ai_twin","enabled":true})")));
        row("delete_note", R"({"noteId":"n1"})", ToolAction::DeleteNote, "Shopping list",
            route("DELETE", "/notes/n1", nullptr));
        row("delete_event", R"({"eventId":"e1"})", ToolAction::DeleteEvent, "Standup",
            route("DELETE", "/calendar/e1", nullptr));
        row("delete_section", R"({"type":"SKILLS"})", ToolAction::DeleteSection, "SKILLS",
            route("DELETE", "/profile-sections/SKILLS", nullptr));
        row("create_note", R"({"title":"Idea","content":"Text"})", ToolAction::CreateNote, "Idea",
            route("POST", "/notes", J(R"({"id":"n1"})")));
        // The type changes the question: a CALL asks with CreateCallEvent, so the user is told
        // that it is a call being planned.
        row("create_event", R"({"title":"Sync","type":"CALL","startAt":"2026-01-06T09:00:00Z"})",
            ToolAction::CreateCallEvent, "Sync", route("POST", "/calendar", J(R"({"id":"e1"})")));
        row("set_preferred_name", R"({"name":"Anna"})", ToolAction::SetPreferredName, "Anna",
            route("PUT", "/profile", ok));
        row("update_profile", R"({"lastName":"Smith"})", ToolAction::UpdateProfile, "Smith",
            route("PUT", "/profile", ok));
        row("upsert_section", R"({"type":"LIKES","freeText":"tea","visibility":"PUBLIC"})",
            ToolAction::SaveSection, "LIKES", route("PUT", "/profile-sections", ok));
        row("create_mail_app_password", R"({"label":"phone"})",
            ToolAction::CreateMailAppPassword, "phone",
            route("POST", "/mail/app-passwords", J(R"({"label":"phone","password":"pw-1"})")));
        row("web_search", R"({"query":"weather in Oslo"})", ToolAction::WebSearch,
            "weather in Oslo",
            route("POST", "/assistant/web-search", J(R"({"answer":"sun","citations":[]})")));
        row("set_theme", R"({"theme":"dark"})", ToolAction::SetTheme, "dark", local);
        row("set_language", R"({"language":"de"})", ToolAction::SetLanguage, "de", local);
        // The question has no line or quote to show, so the expected text is empty.
        row("set_biometric", R"({"enabled":false})", ToolAction::DisableBiometric, "", local);
    }
    void confirmations()
    {
        QFETCH(QString, tool);
        QFETCH(Json, args);
        QFETCH(int, action);
        QFETCH(QString, shown);
        QFETCH(Json, route);
        const Json declined = J(R"({"ok":false,"error":"declined_by_user"})");

        // The same call is made three times: with a user who says no, with a screen that cannot
        // ask, and with a user who agrees. The refusals come first, so the empty request list
        // after them covers both.
        m_screen.agree = false;
        QCOMPARE_JSON(parsed(run(tool, args)), declined);
        QCOMPARE(m_screen.asked.size(), 1);
        // This refers to an entry inside m_screen.asked, and a later run may add to that list and
        // move it. All uses of it therefore come before the next run.
        const ToolConfirmation &asked = m_screen.asked[0];
        QCOMPARE(asked.toolName, tool);
        // The quotes are a fallback for questions without lines, and value(0) gives an empty entry
        // when there are no quotes either, as for set_biometric.
        QCOMPARE(int(asked.action), action);
        // A list line names its first entry.
        const QString first = asked.lines.isEmpty()           ? asked.quotes.value(0).text
                              : asked.lines[0].items.isEmpty() ? asked.lines[0].text
                                                               : asked.lines[0].items[0].text;
        QCOMPARE(first, shown);

        // A screen that cannot ask has to count as a no. The answer to the model is the same as
        // for a refusal.
        m_screen.canAsk = false;
        QCOMPARE_JSON(parsed(run(tool, args)), declined);
        QCOMPARE_JSON(requests(), Json::array());
        QVERIFY(m_screen.calls.isEmpty());
        QVERIFY(!m_settings->service.read(SecureStorageService::kBiometricEnabled));

        m_screen.canAsk = true;
        m_screen.agree = true;
        if (!route.is_null()) {
            // A null answer in the table stands for a deletion, which the service confirms with
            // 204 and no body.
            const int status = route[2].is_null() ? 204 : 200;
            // The pointer from c_str() belongs to a temporary string that lives until the whole
            // statement ends. rule() copies the text into its JSON before that.
            answer(rule(route[0].get<std::string>().c_str(),
                        toQString(route[1].get<std::string>()), route[2], status));
        }
        const Json done = parsed(run(tool, args));
        QVERIFY2(!done.contains("error"), done.dump().c_str());
        // For a device setting, agreeing must have had an effect that can be seen: a call on the
        // screen for theme and language, or a stored value for the biometric flag.
        if (route.is_null()) {
            QCOMPARE_JSON(requests(), Json::array());
            QVERIFY(!m_screen.calls.isEmpty()
                    || m_settings->service.read(SecureStorageService::kBiometricEnabled));
        } else {
            const Json sent = requests();
            // The list still covers all three runs, so one entry means that the refused ones sent
            // nothing and the accepted one did not send twice.
            QCOMPARE(sent.size(), size_t(1));
            QCOMPARE(toQString(sent[0][0].get<std::string>()),
                     toQString(route[0].get<std::string>()));
        }
    }

    // The password the service answers once appears in no answer and no log line.
    void appPasswordStaysOut()
    {
        // Debug output is switched on before the capture starts, so that the most talkative log
        // lines are searched too.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        LogCapture logs;
        answer(rule("POST", "/mail/app-passwords", J(R"({"label":"L","password":"pw-secret-123"})")));
        const QString result = run(QStringLiteral("create_mail_app_password"), J(R"({"label":"L"})"));
        // The filter is put back before the checks, because a failing QVERIFY returns at once and
        // would leave debug logging on for the tests that follow.
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!result.contains(u"pw-secret-123"));
        // An empty log would pass the loop below without proving anything, so some lines must have
        // been captured.
        QVERIFY(!logs.entries().isEmpty());
        for (const auto &e : logs.entries())
            QVERIFY2(!e.message.contains(u"pw-secret-123"), qPrintable(e.message));
    }

    // The room chat through a fake: refusals as sentences, the text check, the sender name and
    // the last 20 lines, the participants' words quoted.
    void roomChat()
    {
        const QString noCallWrite = QStringLiteral("There is no active call, so there is no room chat to write to.");
        const QString noCallRead = QStringLiteral("There is no active call, so there is no room chat to read.");
        const QString notReady = QStringLiteral("The room chat is not ready yet, try again in a moment.");
        const QString empty = QStringLiteral("The message is empty, nothing to send.");
        const QString tooLong = QStringLiteral("The message is too long (500 characters max). Shorten it and send again.");
        // Returns the raw text, since refusals are plain sentences. Callers that expect JSON parse
        // it themselves.
        const auto send = [&](const Json &args) { return run(QStringLiteral("send_room_chat"), args); };
        const auto read = [&] { return run(QStringLiteral("read_room_chat"), Json::object()); };

        // The arguments have no text either, but the missing call is reported: the call is checked
        // before the message.
        QCOMPARE(send(Json::object()), noCallWrite);
        QCOMPARE(read(), noCallRead);
        // A room name that is set but empty still counts as no call.
        m_roomChat.room = QString();
        QCOMPARE(send(J(R"({"text":"hi"})")), noCallWrite);
        // With a room but no token the call exists and the chat cannot be used yet, so the answer
        // changes from "no call" to "try again".
        m_roomChat.room = QStringLiteral("room-1");
        QCOMPARE(send(J(R"({"text":"hi"})")), notReady);
        QCOMPARE(read(), notReady);
        m_roomChat.token = QString();
        QCOMPARE(send(J(R"({"text":"hi"})")), notReady);
        m_roomChat.token = QStringLiteral("room-token");

        QCOMPARE(send(J(R"({"text":"   "})")), empty);
        // A text of the wrong type gets the same answer as an empty one, not a type error.
        QCOMPARE(send(J(R"({"text":5})")), empty);
        // The spaces are trimmed before counting, so it is the 501 letters that exceed the limit
        // of 500.
        QCOMPARE(send(Json{{"text", toStd(QStringLiteral("  ") + familyRepeated("я", 501) + "  ")}}), tooLong);
        QVERIFY(m_roomChat.sent.isEmpty());
        // With the space in front this is 501 characters, but 500 after trimming, which is still
        // allowed. It is sent before the language changes below, so it carries the Russian sender
        // name.
        QCOMPARE_JSON(parsed(send(Json{{"text", toStd(QStringLiteral(" ") + familyRepeated("я", 500))}})),
                      J(R"({"ok":true})"));
        m_screen.language = QStringLiteral("en");
        QCOMPARE_JSON(parsed(send(J(R"({"text":"hello"})"))), J(R"({"ok":true})"));
        QCOMPARE(m_roomChat.sent.size(), 2);
        QCOMPARE(m_roomChat.sent[0].text, familyRepeated("я", 500));
        QCOMPARE(m_roomChat.sent[0].sender, QStringLiteral("Ассистент"));
        QCOMPARE(m_roomChat.sent[1].sender, QStringLiteral("Assistant"));
        QCOMPARE(m_roomChat.sent[1].room, QStringLiteral("room-1"));
        QCOMPARE(m_roomChat.sent[1].token, QStringLiteral("room-token"));
        // Parsing a text that is no UUID gives a null one, whose version is not Random, so this
        // checks both the format and the kind of the id.
        const QUuid id(m_roomChat.sent[0].clientMsgId);
        QCOMPARE(id.version(), QUuid::Random);
        QVERIFY(m_roomChat.sent[0].clientMsgId != m_roomChat.sent[1].clientMsgId);
        // The fake now fails when sending, and the tool has to turn that into an error object.
        // Reading still works, as the next check shows.
        m_roomChat.failing = true;
        QCOMPARE_JSON(parsed(send(J(R"({"text":"hello"})"))), J(R"({"error":"room chat unreachable"})"));

        QCOMPARE_JSON(parsed(read()), J(R"({"ok":true,"message":"Nothing has been written in the room chat yet."})"));
        Json want = Json::array();
        // 35 lines are written and those from index 15 on are expected, which leaves 20, the
        // newest, still in the order they were written. The brackets mark the participants' words
        // as quoted text.
        for (int i = 0; i < 35; ++i) {
            m_roomChat.lines.append({QStringLiteral("P%1").arg(i), QStringLiteral("m%1").arg(i)});
            if (i >= 15)
                want.push_back(Json{{"name", "⟦P" + std::to_string(i) + "⟧"},
                                    {"text", "⟦m" + std::to_string(i) + "⟧"}});
        }
        QCOMPARE_JSON(parsed(read()), (Json{{"ok", true}, {"messages", want}}));
        QCOMPARE_JSON(requests(), Json::array());
    }

    // The program's adapter: the active line's room and token from the call state; the room
    // token, not the user's, authorises the chat, on the service's own origin.
    void roomChatAdapter()
    {
        // The adapter is built on the call state and the chat client, and the executor reaches the
        // adapter through a getter, so they are declared in that order and destroyed in the
        // reverse one.
        CallStateService calls;
        RoomChatApi api(m_api->dio->rawClient());
        CallRoomChatAccess adapter(calls, api);
        AssistantToolServices s = services();
        s.roomChat = [&adapter]() -> RoomChatAccess * { return &adapter; };
        AssistantToolsExecutor executor(m_screen.hooks(), {}, s, m_clock);
        // No room has been set in the call state yet, so the adapter has to report that there is
        // no call, and no request may leave.
        QCOMPARE(runTool(executor, QStringLiteral("send_room_chat"), J(R"({"text":"hi"})")),
                 QStringLiteral("There is no active call, so there is no room chat to write to."));

        calls.setRoom(nullptr, QStringLiteral("room/1 ü"), std::nullopt, std::nullopt,
                      QStringLiteral("room-token-xyz"));
        // The room name must stay one path segment: the slash becomes %2F, the space %20, and "ü"
        // its two UTF-8 bytes %C3%BC.
        const QString path = QStringLiteral("/voice/rooms/room%2F1%20%C3%BC/chat");
        answer(rule("POST", path, J(R"({"msgId":"r1"})")));
        QCOMPARE_JSON(parsed(runTool(executor, QStringLiteral("send_room_chat"), J(R"({"text":" hi "})"))),
                      J(R"({"ok":true})"));
        // The answer mixes good and odd lines. Name and text are trimmed, a line with blank text
        // and one that is no object are dropped, and a line without a name is kept with an empty
        // one, so two of four remain.
        answer(rule("GET", path, J(R"({"messages":[{"name":" Anna ","text":" hi "},{"name":"B","text":"  "},5,{"text":"yo"}],"seq":3})")));
        QCOMPARE_JSON(parsed(runTool(executor, QStringLiteral("read_room_chat"), Json::object())),
                      J(R"({"ok":true,"messages":[{"name":"⟦Anna⟧","text":"⟦hi⟧"},{"name":"⟦⟧","text":"⟦yo⟧"}]})"));

        const Json seen = m_standIn->requests(0);
        // One send and one read; the attempt made before the room was set is not among them.
        QCOMPARE(seen.size(), size_t(2));
        for (const Json &r : seen) {
            // The raw address is compared, because a decoded path would hide whether the slash had
            // been encoded.
            QCOMPARE_JSON(r["rawUrl"], Json(toStd(path)));
            // The user's own token was saved by init() and is available to the HTTP stack, so this
            // proves that the room's token is the one sent.
            QCOMPARE_JSON(r["headers"]["authorization"], Json("Bearer room-token-xyz"));
        }
        QCOMPARE_JSON(seen[0]["body"]["text"], Json("hi"));
        QCOMPARE_JSON(seen[0]["body"]["name"], Json("Ассистент"));
        QVERIFY(seen[0]["body"]["clientMsgId"].is_string());
        // With text, name and clientMsgId checked above, a size of three means that nothing else
        // goes into the body.
        QCOMPARE(seen[0]["body"].size(), size_t(3));
    }
};

ORVEL_TEST(TstToolFamilies)

#include "tst_tool_families.moc"
