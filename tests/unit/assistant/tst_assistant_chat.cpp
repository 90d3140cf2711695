#include "core/storage/box_store.h"
#include "features/assistant/data/assistant_chat_api.h"
#include "features/assistant/data/assistant_draft_storage.h"
#include "features/assistant/domain/assistant_action.h"
#include "features/assistant/presentation/chat/assistant_chat_bloc.h"
#include "features/assistant/presentation/chat/assistant_chat_logger.h"
#include "features/assistant/presentation/chat/assistant_input_bar_model.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"
#include "support/temp_data_dir.h"

#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorosignal.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// A chat API answering turns from a list of raw answers; with `hold` each request waits for
// release().
class FakeChatApi final : public QObject, public AssistantChatApi
{
    Q_OBJECT
public:
    QList<Json> answers;
    QList<Json> bodies;
    bool hold = false;
    QString thread = QStringLiteral("ac1");
    int threadCalls = 0;

    QCoro::Task<QString> getThread() override
    {
        ++threadCalls;
        if (hold)
            co_await qCoro(this, &FakeChatApi::released);
        co_return QString(thread);
    }
    QCoro::Task<AssistantTurnResult> textTurn(QString instructions, Json tools,
                                              std::optional<QString> text,
                                              std::optional<Json> pending,
                                              std::optional<Json> results) override
    {
        bodies.append(turnBody(instructions, tools, text, pending, results));
        if (hold)
            co_await qCoro(this, &FakeChatApi::released);
        const Json answer = answers.isEmpty() ? Json{{"status", "done"}} : answers.takeFirst();
        if (answer.contains("throw"))
            throw std::runtime_error(answer["throw"].get<std::string>());
        co_return parseTurn(answer);
    }
    QCoro::Task<> logEntries(QList<Json>) override { co_return; }

signals:
    void released();
    void historyReleased();
};

Json call(const char *id, const Json &function)
{
    return Json{{"id", id}, {"type", "function"}, {"function", function}};
}

Json toolCalls(const Json &calls)
{
    return Json{{"status", "tool_calls"},
                {"assistantMessage", {{"role", "assistant"}, {"tool_calls", calls}}},
                {"toolCalls", calls}};
}

MessageEntity message(const char *id, const char *conversation)
{
    MessageEntity m;
    m.id = QString::fromLatin1(id);
    m.conversationId = QString::fromLatin1(conversation);
    m.senderId = QStringLiteral("u1");
    m.content = QStringLiteral("text");
    return m;
}

QStringList ids(const QList<MessageEntity> &messages)
{
    QStringList out;
    for (const MessageEntity &m : messages)
        out << m.id;
    return out;
}

// The state holder over the fake API, a recording tool runner and a fixed history.
struct Chat
{
    FakeChatApi api;
    QStringList ran;
    QStringList answers; // the answer each call belonged to
    QList<Json> ranArgs;
    QList<MessageEntity> history{message("h1", "ac1")};
    bool failHistory = false;
    bool holdHistory = false; // each history read waits for api.historyReleased()
    int historyReads = 0;
    AssistantChatBloc bloc{
        api,
        [this](QString name, Json args, QString answerId) -> QCoro::Task<QString> {
            ran << name;
            answers << answerId;
            ranArgs << args;
            co_return QStringLiteral("ok:") + name;
        },
        [] { return QStringLiteral("be brief"); },
        [this](QString) -> QCoro::Task<QList<MessageEntity>> {
            ++historyReads;
            if (holdHistory)
                co_await qCoro(&api, &FakeChatApi::historyReleased);
            if (failHistory)
                throw std::runtime_error("offline");
            co_return QList<MessageEntity>(history);
        },
        nullptr};

    bool waitFor(AssistantChatStatus status)
    {
        return QTest::qWaitFor([&] { return bloc.state().status == status; }, 5000);
    }
};

} // namespace

// The text chat's state holder, its wire forms, the voice log and the input bar's draft.
class TstAssistantChat : public QObject
{
    Q_OBJECT
private slots:
    // A turn that stops too early or too late, runs the calls of a refused round, fails on a
    // malformed answer, or lets one bad call end the round.
    void turns_data()
    {
        QTest::addColumn<Json>("answers");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("ran");

        const Json one = Json::array({call("c1", {{"name", "get_conversations"}})});
        const auto rounds = [&](int n, const Json &last) {
            Json list = Json::array();
            for (int i = 0; i < n; ++i)
                list.push_back(toolCalls(one));
            list.push_back(last);
            return list;
        };
        const QStringList six(6, QStringLiteral("get_conversations"));
        const int ready = int(AssistantChatStatus::ready);
        const int error = int(AssistantChatStatus::error);
        QTest::newRow("finished first answer")
            << Json::array({Json{{"status", "done"}, {"text", "Hi"}}}) << 1 << ready << QString()
            << QStringList();
        QTest::newRow("no status is finished") << Json::array({Json::object()}) << 1 << ready
                                               << QString() << QStringList();
        QTest::newRow("six rounds then final")
            << rounds(6, Json{{"status", "done"}}) << 7 << ready << QString() << six;
        QTest::newRow("seventh tool request")
            << rounds(6, toolCalls(Json::array({call("c7", {{"name", "send_message"}})}))) << 7
            << error << QStringLiteral("tool_loop_limit") << six;
        QTest::newRow("tool_calls without an array")
            << Json::array({Json{{"status", "tool_calls"}, {"assistantMessage", Json::object()}}})
            << 1 << error << QStringLiteral("AssistantTurnResult: toolCalls must be an array")
            << QStringList();
        QTest::newRow("function not an object")
            << Json::array({toolCalls(Json::array({Json{{"id", "x"}, {"function", "f"}}}))}) << 1
            << error << QStringLiteral("toolCalls.function: expected an object") << QStringList();
        QTest::newRow("failed request")
            << Json::array({toolCalls(one), Json{{"throw", "HTTP 500"}}}) << 2 << error
            << QStringLiteral("HTTP 500") << QStringList{QStringLiteral("get_conversations")};
        QTest::newRow("reply text of another type")
            << Json::array({Json{{"status", "done"}, {"text", 5}}}) << 1 << error
            << QStringLiteral("AssistantTurnResult: text and messageId must be texts")
            << QStringList();
    }
    void turns()
    {
        QFETCH(Json, answers);
        QFETCH(int, requests);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QStringList, ran);
        Chat chat;
        for (const Json &a : answers)
            chat.api.answers << a;
        chat.bloc.add(AssistantChatTextSent{QStringLiteral("hello")});
        QVERIFY(QTest::qWaitFor([&] {
            return chat.bloc.state().status != AssistantChatStatus::sending
                && chat.bloc.state().status != AssistantChatStatus::initial;
        }));
        QCOMPARE(chat.api.bodies.size(), requests);
        QCOMPARE(int(chat.bloc.state().status), status);
        QCOMPARE(chat.bloc.state().error.value_or(QString()), error);
        QCOMPARE(chat.ran, ran);
    }

    // The calls of one round are one answer of the model (a "no" to one of them refuses the
    // rest); the next round is another answer.
    void roundsAreAnswers()
    {
        const Json two = Json::array({call("a", {{"name", "get_notes"}}),
                                      call("b", {{"name", "get_events"}})});
        Chat chat;
        chat.api.answers << toolCalls(two) << toolCalls(two) << Json{{"status", "done"}};
        chat.bloc.add(AssistantChatTextSent{QStringLiteral("hello")});
        QVERIFY(chat.waitFor(AssistantChatStatus::ready));
        QCOMPARE(chat.answers.size(), 4);
        QVERIFY(!chat.answers[0].isEmpty());
        QCOMPARE(chat.answers[1], chat.answers[0]);
        QCOMPARE(chat.answers[3], chat.answers[2]);
        QVERIFY(chat.answers[2] != chat.answers[0]);
    }

    // Follow-ups that lose the service's message, reorder results, carry the text again, or
    // treat an empty round as none; a call without a name ends the round.
    void followUpBodies()
    {
        Chat chat;
        const Json calls = Json::array(
            {call("a", {{"arguments", "{}"}}),
             call("b", {{"name", "send_message"}, {"arguments", R"({"text":"hi"})"}})});
        const Json first = toolCalls(calls);
        chat.api.answers << first << toolCalls(Json::array()) << Json{{"status", "done"}};
        chat.bloc.add(AssistantChatTextSent{QStringLiteral("hello")});
        QVERIFY(chat.waitFor(AssistantChatStatus::ready));
        QCOMPARE(chat.api.bodies.size(), 3);

        const Json &opening = chat.api.bodies[0];
        QCOMPARE_JSON(opening["text"], Json("hello"));
        QCOMPARE_JSON(opening["instructions"], Json("be brief"));
        QVERIFY(!opening.contains("toolResults"));
        QCOMPARE_JSON(opening["tools"][0]["type"], Json("function"));
        QVERIFY(opening["tools"][0]["function"].contains("parameters"));

        const Json &second = chat.api.bodies[1];
        QVERIFY(!second.contains("text"));
        QCOMPARE_JSON(second["pendingAssistantMessage"], first["assistantMessage"]);
        QCOMPARE(second["toolResults"].size(), size_t(2));
        QCOMPARE_JSON(second["toolResults"][0]["tool_call_id"], Json("a"));
        QVERIFY(QString::fromStdString(second["toolResults"][0]["output"].get<std::string>())
                    .startsWith(QStringLiteral("Tool error: ")));
        QCOMPARE_JSON(second["toolResults"][1],
                 (Json{{"tool_call_id", "b"}, {"output", "ok:send_message"}}));
        QVERIFY(chat.ranArgs == QList<Json>{(Json{{"text", "hi"}})});
        // An empty round is a round: its follow-up carries an empty result list.
        QCOMPARE_JSON(chat.api.bodies[2]["toolResults"], Json::array());
    }

    void parseArgs_data()
    {
        QTest::addColumn<Json>("raw");
        QTest::addColumn<Json>("parsed");
        const Json empty = Json::object();
        QTest::newRow("object") << Json{{"a", 1}} << Json{{"a", 1}};
        QTest::newRow("text of an object") << Json(R"({"a":[1]})") << Json{{"a", {1}}};
        QTest::newRow("text of an empty object") << Json("{}") << empty;
        QTest::newRow("empty text") << Json("") << empty;
        QTest::newRow("text of an array") << Json("[1,2]") << empty;
        QTest::newRow("broken text") << Json("{a:") << empty;
        QTest::newRow("null") << Json() << empty;
        QTest::newRow("number") << Json(4) << empty;
    }
    void parseArgs()
    {
        QFETCH(Json, raw);
        QFETCH(Json, parsed);
        QCOMPARE_JSON(AssistantChatBloc::parseArgs(raw), parsed);
    }

    // A second text while a turn runs is dropped, not queued.
    void secondTextWhileSending()
    {
        Chat chat;
        chat.api.hold = true;
        chat.bloc.add(AssistantChatTextSent{QStringLiteral("one")});
        chat.bloc.add(AssistantChatTextSent{QStringLiteral("two")});
        QCOMPARE(chat.bloc.state().status, AssistantChatStatus::sending);
        emit chat.api.released();
        QVERIFY(chat.waitFor(AssistantChatStatus::ready));
        QCOMPARE(chat.api.bodies.size(), 1);
        QCOMPARE_JSON(chat.api.bodies[0]["text"], Json("one"));
    }

    // Pushes: another conversation's or a known id change nothing; one arriving while the
    // thread loads is kept (the history lacks it); a copy without an error clears it.
    void pushes()
    {
        Chat chat;
        chat.api.hold = true;
        chat.bloc.add(AssistantChatStarted{});
        QCOMPARE(chat.bloc.state().status, AssistantChatStatus::loading);
        chat.bloc.add(AssistantChatSocketMessage{message("p1", "ac1")});
        chat.bloc.add(AssistantChatSocketMessage{message("h1", "ac1")});
        chat.bloc.add(AssistantChatSocketMessage{message("x1", "other")});
        emit chat.api.released();
        QVERIFY(chat.waitFor(AssistantChatStatus::ready));
        QCOMPARE(ids(chat.bloc.state().messages), (QStringList{u"h1"_qs, u"p1"_qs}));
        QCOMPARE(chat.bloc.state().conversationId, std::optional<QString>(u"ac1"_qs));

        QSignalSpy changes(&chat.bloc, &AssistantChatBloc::stateChanged);
        chat.bloc.add(AssistantChatSocketMessage{message("x2", "other")});
        chat.bloc.add(AssistantChatSocketMessage{message("p1", "ac1")});
        QCOMPARE(changes.count(), 0);

        chat.api.hold = false;
        chat.api.answers << Json{{"throw", "offline"}};
        chat.bloc.add(AssistantChatTextSent{QStringLiteral("x")});
        QVERIFY(chat.waitFor(AssistantChatStatus::error));
        chat.bloc.add(AssistantChatSocketMessage{message("p2", "ac1")});
        QCOMPARE(chat.bloc.state().status, AssistantChatStatus::error);
        QCOMPARE(chat.bloc.state().error, std::nullopt);
        QCOMPARE(ids(chat.bloc.state().messages), (QStringList{u"h1"_qs, u"p1"_qs, u"p2"_qs}));
    }

    // A history page is the service's answer: at the start and after a turn the chat takes
    // only what it holds of its own conversation, each id once (another chat's entry stood as
    // the user's own bubble, a repeated id twice).
    void pagesGiveOnlyWhatBelongs()
    {
        Chat chat;
        chat.history = {message("h0", "ac1"), message("x0", "olga"), message("h0", "ac1"),
                        message("h1", "ac1")};
        chat.bloc.add(AssistantChatStarted{});
        QVERIFY(chat.waitFor(AssistantChatStatus::ready));
        QCOMPARE(ids(chat.bloc.state().messages), (QStringList{u"h0"_qs, u"h1"_qs}));

        chat.history = {message("h1", "ac1"), message("x1", "olga"), message("a1", "ac1"),
                        message("a1", "ac1")};
        chat.bloc.add(AssistantChatTextSent{QStringLiteral("hello")});
        QVERIFY(QTest::qWaitFor([&] { return chat.bloc.state().messages.size() == 3; }, 5000));
        QCOMPARE(ids(chat.bloc.state().messages), (QStringList{u"h0"_qs, u"h1"_qs, u"a1"_qs}));
    }

    // A turn ends "ready" at its final answer: the history read after it (for a question and
    // answer whose pushes never came while the realtime connection was down) never holds the
    // next question back, however long it hangs. When the page comes, what it holds that is
    // not shown yet goes after what is shown, once each; shown messages the page no longer
    // reaches keep their place; a page that fails leaves the chat as it was.
    void turnEndsBeforeItsPage()
    {
        Chat chat;
        chat.history = {message("h0", "ac1"), message("h1", "ac1")};
        chat.bloc.add(AssistantChatStarted{});
        QVERIFY(chat.waitFor(AssistantChatStatus::ready));
        chat.history = {message("h1", "ac1"), message("q1", "ac1"), message("a1", "ac1")};
        chat.holdHistory = true;
        chat.bloc.add(AssistantChatTextSent{QStringLiteral("hello")});
        QVERIFY(chat.waitFor(AssistantChatStatus::ready));
        QVERIFY(QTest::qWaitFor([&] { return chat.historyReads == 2; }, 5000));
        chat.bloc.add(AssistantChatSocketMessage{message("q1", "ac1")});
        chat.bloc.add(AssistantChatSocketMessage{message("later", "ac1")});
        chat.bloc.add(AssistantChatTextSent{QStringLiteral("again")});
        QCOMPARE(chat.api.bodies.size(), 2); // taken at once, not refused as "sending"
        QVERIFY(chat.waitFor(AssistantChatStatus::ready));
        QCOMPARE(ids(chat.bloc.state().messages),
                 (QStringList{u"h0"_qs, u"h1"_qs, u"q1"_qs, u"later"_qs}));
        emit chat.api.historyReleased();
        QVERIFY(QTest::qWaitFor([&] { return chat.bloc.state().messages.size() == 5; }, 5000));
        QCOMPARE(ids(chat.bloc.state().messages),
                 (QStringList{u"h0"_qs, u"h1"_qs, u"q1"_qs, u"later"_qs, u"a1"_qs}));

        chat.holdHistory = false;
        chat.failHistory = true;
        chat.bloc.add(AssistantChatTextSent{QStringLiteral("once more")});
        QVERIFY(QTest::qWaitFor([&] { return chat.historyReads == 4; }, 5000));
        QVERIFY(chat.waitFor(AssistantChatStatus::ready));
        QCOMPARE(chat.bloc.state().messages.size(), 5);
    }

    // Three entries go as one post 3 s after the third, without item ids; a deleted user
    // turn is never sent; a failed batch goes once more in front of newer entries, then is
    // dropped; the first success allows a put-back again.
    void chatLog()
    {
        FakeClock clock;
        QList<QList<Json>> posts;
        int failures = 0;
        AssistantChatLogger logger(
            [&](QList<Json> entries) -> QCoro::Task<> {
                posts << entries;
                if (failures > 0) {
                    --failures;
                    throw std::runtime_error("offline");
                }
                co_return;
            },
            clock);
        AssistantAction action{AssistantActionType::eventCreated, QStringLiteral("e1"),
                               QStringLiteral("Meeting"), std::nullopt};
        logger.addUser(QStringLiteral("book a meeting"), QStringLiteral("item1"));
        clock.advance(2000);
        logger.addAction(action, QStringLiteral("Booked"));
        clock.advance(2000);
        logger.addAssistant(QStringLiteral("Done"));
        logger.addUser(QStringLiteral("scratch that"), QStringLiteral("item2"));
        logger.dropByItemId(QStringLiteral("item2"));
        clock.advance(2999);
        QCOMPARE(posts.size(), 0);
        clock.advance(1);
        QTRY_COMPARE(posts.size(), 1);
        const QList<Json> expected{
            Json{{"role", "user"}, {"source", "voice"}, {"text", "book a meeting"}},
            Json{{"role", "assistant"},
                 {"source", "voice"},
                 {"text", "Booked"},
                 {"action", {{"type", "event_created"}, {"entityId", "e1"}, {"title", "Meeting"}}}},
            Json{{"role", "assistant"}, {"source", "voice"}, {"text", "Done"}}};
        QVERIFY(posts[0] == expected);

        // Nothing waiting: no request.
        QVERIFY(finishFlush(logger));
        QCOMPARE(posts.size(), 1);

        failures = 2;
        logger.addAssistant(QStringLiteral("a"));
        QVERIFY(finishFlush(logger));
        logger.addAssistant(QStringLiteral("b"));
        QVERIFY(finishFlush(logger));
        QCOMPARE(posts.size(), 3);
        QCOMPARE(posts[2].size(), 2);
        QCOMPARE_JSON(posts[2][0]["text"], Json("a"));
        QCOMPARE(logger.pending().size(), 0); // dropped at the second failure

        logger.addAssistant(QStringLiteral("c"));
        QVERIFY(finishFlush(logger));
        failures = 1;
        logger.addAssistant(QStringLiteral("d"));
        QVERIFY(finishFlush(logger));
        QCOMPARE(logger.pending().size(), 1); // put back again after a success
        logger.dispose();
        clock.advance(10000);
        QCOMPARE(posts.size(), 5);
    }

    // The draft: blanks never stored, untrimmed text kept, sending clears at once, a change
    // within 500 ms of leaving not kept.
    void draft()
    {
        TempDataDir dir;
        BoxStore boxes(dir.path());
        FakeClock clock;
        AssistantDraftStorage drafts(boxes.box(QStringLiteral("assistant_draft")));
        const auto stored = [&]() -> QString {
            const auto v = boxes.box(QStringLiteral("assistant_draft")).get(u"draft"_qs);
            return v ? QString::fromStdString(v->get<std::string>()) : u"<none>"_qs;
        };
        {
            AssistantInputBarModel bar(drafts, clock);
            bar.setText(QStringLiteral("   "));
            clock.advance(500);
            QCOMPARE(stored(), u"<none>");
            bar.setText(QStringLiteral("  hello "));
            clock.advance(499);
            QCOMPARE(stored(), u"<none>");
            clock.advance(1);
            QCOMPARE(stored(), u"  hello ");
            bar.setText(QStringLiteral("  hello there"));
            bar.dispose();
            clock.advance(1000);
        }
        QCOMPARE(stored(), u"  hello ");
        {
            AssistantInputBarModel bar(drafts, clock);
            QCOMPARE(bar.text(), u"  hello ");
            QSignalSpy sent(&bar, &AssistantInputBarModel::sendRequested);
            bar.setEnabled(false);
            bar.send();
            QCOMPARE(sent.count(), 0);
            bar.setEnabled(true);
            bar.setText(QStringLiteral(" go "));
            bar.send();
            QCOMPARE(sent.count(), 1);
            QCOMPARE(sent[0][0].toString(), u"go");
            QCOMPARE(stored(), u"<none>");
            clock.advance(1000);
            QCOMPARE(stored(), u"<none>");
            // Spaces typed over a stored draft delete it.
            bar.setText(QStringLiteral("x"));
            clock.advance(500);
            bar.setText(QStringLiteral("  "));
            clock.advance(500);
            QCOMPARE(stored(), u"<none>");
        }
        boxes.box(QStringLiteral("assistant_draft")).put(u"draft"_qs, Json("  "));
        QCOMPARE(drafts.read(), std::nullopt);
    }

private:
    static bool finishFlush(AssistantChatLogger &logger)
    {
        bool done = false;
        auto run = [](AssistantChatLogger &l, bool &d) -> QCoro::Task<> {
            co_await l.flushNow();
            d = true;
        };
        run(logger, done);
        return QTest::qWaitFor([&] { return done; }, 5000);
    }
};

ORVEL_TEST(TstAssistantChat)

#include "tst_assistant_chat.moc"
