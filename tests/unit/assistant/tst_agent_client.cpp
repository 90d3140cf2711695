#include "features/agent_shell/data/agent_client.h"
#include "support/test_registry.h"
#include "tool_families_support.h"

#include <QSet>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

// The agent runner's client against the stand-in: the request, the strict reading of the
// answer, the shared client's token renewal and time-out rules, and the tool that keeps the
// agent conversation on the screen.
class TstAgentClient : public QObject
{
    Q_OBJECT
private:
    // Declared in order of dependence: the API stack is built on the vault's service and the agent
    // on the stack's raw client. Members are destroyed in reverse, so each one goes before what it
    // was built on.
    std::unique_ptr<StandIn> m_standIn;
    std::unique_ptr<TokenVault> m_vault;
    std::unique_ptr<ApiStack> m_api;
    std::unique_ptr<AgentClient> m_agent;

    // A signed-in session whose tokens the stand-in renews.
    void signIn()
    {
        const Json session = m_standIn->call(0, "POST", QStringLiteral("/__control/auth/session"),
                                             Json{{"userId", "u1"}})
                                 .body;
        m_vault->service.saveTokens(toQString(session["accessToken"].get<std::string>()),
                                    toQString(session["refreshToken"].get<std::string>()));
    }

    // The bodies of the agent runs alone, in the order they were received. Sign-in and renewal
    // requests are left out, so a test can compare the whole list and notice a repeated or missing
    // run.
    Json runsSeen() const
    {
        Json out = Json::array();
        for (const Json &r : m_standIn->requests(0))
            if (r["path"] == "/agent/run")
                out.push_back(r["body"]);
        return out;
    }

private slots:
    void initTestCase()
    {
        m_standIn = std::make_unique<StandIn>(1);
        // QVERIFY2 returns from this function on failure, so no client is built for a server that
        // did not start.
        QVERIFY2(m_standIn->start(), qPrintable(m_standIn->error()));
        m_vault = std::make_unique<TokenVault>();
        m_api = std::make_unique<ApiStack>(QStringList{candidate(*m_standIn, 0)}, m_vault->service);
        m_agent = std::make_unique<AgentClient>(m_api->dio->rawClient());
    }

    void init()
    {
        // Resetting comes before signing in, because the new session has to exist in the state the
        // test will use. It also keeps one test's runs out of the next, where runsSeen is compared
        // as a whole.
        m_standIn->reset(0);
        signIn();
    }

    void cleanupTestCase()
    {
        // Taken down from the user to the used: the agent first, then the stack whose client it
        // was given, and the server last. The vault stays until the test object itself is
        // destroyed.
        m_agent.reset();
        m_api.reset();
        m_standIn.reset();
    }

    // The id goes out whenever one is given, an empty one included.
    void requestBody()
    {
        // Called without an id, the run must send no conversationId key at all, which differs from
        // the empty text sent by the second run below.
        auto first = finish(m_agent->runAgent(QStringLiteral("Count files")));
        QVERIFY2(first.value, qPrintable(first.otherError));
        QCOMPARE(first.value->finalText(), QStringLiteral("Done: Count files"));
        QCOMPARE(first.value->conversationId(), std::optional<QString>(QStringLiteral("agent-conv-1")));
        QCOMPARE(first.value->toolCalls().size(), 1);
        QVERIFY(finish(m_agent->runAgent(QStringLiteral("g"), QString())).value);
        QVERIFY(finish(m_agent->runAgent(QStringLiteral("g"), QStringLiteral("c7"))).value);
        QCOMPARE_JSON(runsSeen(), J(R"([{"goal":"Count files"},{"goal":"g","conversationId":""},
                                        {"goal":"g","conversationId":"c7"}])"));
    }

    void decoding_data()
    {
        // Each row is one answer body and whether it must decode. Most of the rejected rows change
        // a single thing in a valid answer, such as "aborted" being the text "false" instead of a
        // boolean, so a failing row points at the field whose check is loose.
        QTest::addColumn<Json>("answer");
        QTest::addColumn<bool>("decodes");
        const auto row = [](const char *name, const char *text, bool decodes) {
            QTest::newRow(name) << Json::parse(text) << decodes;
        };
        row("minimal", R"({"finalText":"","toolCalls":[],"aborted":false})", true);
        row("null id", R"({"finalText":"x","toolCalls":[],"aborted":true,"conversationId":null})", true);
        row("full", R"({"finalText":"x","toolCalls":[{"name":"n","input":{"a":[1]},"output":"o"}],"aborted":false,"conversationId":"c"})", true);
        row("no toolCalls", R"({"finalText":"x","aborted":false})", false);
        row("aborted text", R"({"finalText":"x","toolCalls":[],"aborted":"false"})", false);
        row("finalText null", R"({"finalText":null,"toolCalls":[],"aborted":false})", false);
        row("toolCalls object", R"({"finalText":"x","toolCalls":{},"aborted":false})", false);
        row("id number", R"({"finalText":"x","toolCalls":[],"aborted":false,"conversationId":5})", false);
        row("input list", R"({"finalText":"x","toolCalls":[{"name":"n","input":[],"output":"o"}],"aborted":false})", false);
        row("output number", R"({"finalText":"x","toolCalls":[{"name":"n","input":{},"output":5}],"aborted":false})", false);
        row("call without name", R"({"finalText":"x","toolCalls":[{"input":{},"output":"o"}],"aborted":false})", false);
        row("a list", R"([])", false);
        row("no body", R"(null)", false);
    }
    // Strict both ways, over the wire: an answer of the wrong shape reaches the caller as a
    // failure.
    void decoding()
    {
        QFETCH(Json, answer);
        QFETCH(bool, decodes);
        control(*m_standIn, 0, QStringLiteral("/answer"),
                Json{{"method", "POST"}, {"path", "/agent/run"}, {"body", answer}});
        // Finished and succeeded are checked apart: a run that hangs also has no value, and
        // without the check on done it would pass for a rejected answer.
        const auto outcome = finish(m_agent->runAgent(QStringLiteral("g")));
        QVERIFY(outcome.done);
        QCOMPARE(outcome.value.has_value(), decodes);
        if (!decodes) {
            // The planted answer did arrive, so the failure has to show up as an ordinary error
            // text, and the rows that must not decode end here.
            QVERIFY2(!outcome.otherError.isEmpty(), "not a decoding failure");
            return;
        }
        // Written back: every key, in order, the id null when there is none.
        Json written = answer;
        // A row without the key, such as "minimal", still has to be written back with
        // "conversationId":null, so the expected object gets it added at the end, where toJson
        // puts it.
        if (!written.contains("conversationId"))
            written["conversationId"] = nullptr;
        QCOMPARE_JSON(outcome.value->toJson(), written);
        // Reading the written form again must give an equal value, so nothing is lost between
        // fromJson and toJson.
        QCOMPARE(AgentRunResult::fromJson(outcome.value->toJson()), *outcome.value);
    }

    void values()
    {
        const AgentRunResult a = AgentRunResult::fromJson(J(
            R"({"finalText":"done","toolCalls":[{"name":"shell","input":{"cmd":"ls","n":2},"output":"ok"}],"aborted":false,"conversationId":"c1"})"));
        // The printed form shows texts without quotes and maps as {key: value}. A missing id
        // prints as null, while an empty finalText leaves nothing after its colon.
        QCOMPARE(a.toString(), QStringLiteral("AgentRunResult(finalText: done, toolCalls: [AgentToolCall(name: shell, "
                                              "input: {cmd: ls, n: 2}, output: ok)], aborted: false, conversationId: c1)"));
        const AgentRunResult none = AgentRunResult::fromJson(J(R"({"finalText":"","toolCalls":[],"aborted":true})"));
        QCOMPARE(none.toString(), QStringLiteral("AgentRunResult(finalText: , toolCalls: [], aborted: true, conversationId: null)"));
        // The input map compares in order.
        const AgentRunResult reordered = AgentRunResult::fromJson(J(
            R"({"finalText":"done","toolCalls":[{"name":"shell","input":{"n":2,"cmd":"ls"},"output":"ok"}],"aborted":false,"conversationId":"c1"})"));
        QVERIFY(!(a == reordered));
        QCOMPARE(AgentRunResult::fromJson(a.toJson()), a);
        QCOMPARE(qHash(AgentRunResult::fromJson(a.toJson())), qHash(a));
        // Three different values must give three hashes. The reordered one is in the set because
        // equality tells it apart from the first, so its hash is expected to differ too.
        QSet<size_t> hashes{qHash(a), qHash(none), qHash(reordered)};
        QCOMPARE(hashes.size(), 3);
    }

    // An expired token is renewed once and the run repeated once.
    void renewedOn401()
    {
        // Only the server's side expires; the vault still holds the old token. The first run is
        // therefore refused, one refresh follows, and the second run succeeds, which gives the
        // counts of 2 and 1 below.
        m_standIn->call(0, "POST", QStringLiteral("/__control/auth/expire"), Json{{"userId", "u1"}});
        const auto outcome = finish(m_agent->runAgent(QStringLiteral("g")));
        QVERIFY(outcome.value);
        int runs = 0;
        int renewals = 0;
        for (const Json &r : m_standIn->requests(0)) {
            runs += r["path"] == "/agent/run" ? 1 : 0;
            renewals += r["path"] == "/auth/refresh" ? 1 : 0;
        }
        QCOMPARE(runs, 2);
        QCOMPARE(renewals, 1);
    }

    // A run answering after the receive time-out fails once and is not sent again: the
    // service may already be working on it.
    void slowRunNotRepeated()
    {
        StackTimes times;
        // The answer is held back for 1500 ms while the client waits 400 ms, so the time-out comes
        // first. A separate stack is needed because the shared one keeps its own times, but it
        // uses the same signed-in vault.
        times.receiveMs = 400;
        ApiStack quick(QStringList{candidate(*m_standIn, 0)}, m_vault->service, nullptr, {}, times);
        AgentClient agent(quick.dio->rawClient());
        m_standIn->delay(0, 1500, 3, QStringLiteral("/agent/run"));
        const auto outcome = finish(agent.runAgent(QStringLiteral("g")));
        QVERIFY(outcome.done);
        QVERIFY(outcome.httpError);
        QCOMPARE(outcome.httpError->kind(), HttpErrorKind::ReceiveTimeout);
        QTest::qWait(300);
        QCOMPARE(runsSeen().size(), size_t(1));
    }

    // The tool keeps the agent conversation on the screen: the first run's id goes with the
    // second; a failed run leaves it as it was.
    void agentTaskKeepsConversation()
    {
        // The hooks hold a pointer to this object, so it is declared before the executor and
        // outlives it.
        ScreenHooks screen;
        AssistantToolServices services;
        services.agent = [this]() -> AgentClient * { return m_agent.get(); };
        AssistantToolsExecutor executor(screen.hooks(), {}, services);
        const auto run = [&](const char *goal) {
            return parsed(runTool(executor, QStringLiteral("agent_task"), Json{{"goal", goal}}));
        };
        // Refused before the confirmation and before any request, so this call appears neither in
        // screen.asked nor in runsSeen.
        QCOMPARE_JSON(parsed(runTool(executor, QStringLiteral("agent_task"), Json::object())),
                      J(R"({"error":"goal is required"})"));
        // The tool's answer carries just the text and the aborted flag. The conversation id goes
        // to the screen through setConversationId instead.
        QCOMPARE_JSON(run("first"), J(R"({"finalText":"Done: first","aborted":false})"));
        QCOMPARE(screen.conversationId, std::optional<QString>(QStringLiteral("agent-conv-1")));
        QCOMPARE_JSON(run("second"), J(R"({"finalText":"Done: second","aborted":false})"));

        control(*m_standIn, 0, QStringLiteral("/answer"),
                Json{{"method", "POST"}, {"path", "/agent/run"}, {"status", 502},
                     {"body", Json{{"error", "runner down"}}}});
        // The failure comes back as an object whose one key is "error", and the run is sent once:
        // "third" appears a single time in runsSeen.
        const Json failed = run("third");
        QVERIFY2(failed.contains("error") && failed.size() == 1, failed.dump().c_str());
        QCOMPARE(screen.conversationId, std::optional<QString>(QStringLiteral("agent-conv-1")));

        // An answer without an id keeps the one the screen holds.
        control(*m_standIn, 0, QStringLiteral("/answer"),
                Json{{"method", "POST"}, {"path", "/agent/run"},
                     {"body", J(R"({"finalText":"f","toolCalls":[],"aborted":true})")}});
        QCOMPARE_JSON(run("fourth"), J(R"({"finalText":"f","aborted":true})"));
        QCOMPARE(screen.conversationId, std::optional<QString>(QStringLiteral("agent-conv-1")));
        // Four runs but three writes: the first, second and fourth set the id, the last one
        // writing back the id already held, and the failed third writes nothing.
        QCOMPARE(screen.calls, (QStringList{"conversation:agent-conv-1", "conversation:agent-conv-1",
                                            "conversation:agent-conv-1"}));
        QCOMPARE_JSON(runsSeen(), J(R"([{"goal":"first"},{"goal":"second","conversationId":"agent-conv-1"},
                                        {"goal":"third","conversationId":"agent-conv-1"},
                                        {"goal":"fourth","conversationId":"agent-conv-1"}])"));
        // Every call with a goal asks first; the one without is refused unasked.
        QCOMPARE(screen.asked.size(), 4);
    }
};

ORVEL_TEST(TstAgentClient)

#include "tst_agent_client.moc"
