#include "features/agent_shell/presentation/agent_shell_view_model.h"
#include "support/run_task.h"
#include "support/test_registry.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

// Holds a run until opened.
class RunGate : public QObject
{
    Q_OBJECT
signals:
    void opened();
};

namespace {

// The agent runner: answers from a list (a text answer is a failure), recording the ids sent.
struct Runner
{
    struct Answer
    {
        QString finalText;
        std::optional<QString> conversationId;
        QString failure;
    };
    QList<Answer> answers;
    QList<std::optional<QString>> sentIds;
    QStringList goals;

    AgentShellBloc::Run run()
    {
        return [this](QString goal, std::optional<QString> id) -> QCoro::Task<AgentRunResult> {
            goals << goal;
            sentIds << id;
            const Answer a = answers.isEmpty() ? Answer{} : answers.takeFirst();
            if (!a.failure.isEmpty())
                throw std::runtime_error(a.failure.toStdString());
            co_return AgentRunResult(a.finalText, {}, false, a.conversationId);
        };
    }
};

} // namespace

// The agent shell's runs: the conversation id carried between runs, failures, empty answers,
// blank input and the thinking row.
class TstAgentShell : public QObject
{
    Q_OBJECT

private slots:
    void runs()
    {
        Runner r;
        r.answers = {{u"first"_s, u"conv-1"_s, {}},
                     {u"second"_s, std::nullopt, {}},
                     {{}, std::nullopt, u"HTTP 503: Agent runner unavailable"_s},
                     {u""_s, std::nullopt, {}}};
        AgentShellViewModel model({r.run(), nullptr, nullptr, {}});
        AgentShellBloc &bloc = model.bloc();

        QCOMPARE(runToEnd(bloc.onSubmit(u"one"_s)), QString());
        QCOMPARE(r.sentIds.last(), std::nullopt);
        QCOMPARE(bloc.state().conversationId, u"conv-1"_s);

        // A later answer without an id keeps the known one.
        QCOMPARE(runToEnd(bloc.onSubmit(u"two"_s)), QString());
        QCOMPARE(r.sentIds.last(), u"conv-1"_s);
        QCOMPARE(bloc.state().conversationId, u"conv-1"_s);

        // A failure keeps the goal and the id, adds no answer and shows the error.
        QCOMPARE(runToEnd(bloc.onSubmit(u"three"_s)), QString());
        QCOMPARE(r.sentIds.last(), u"conv-1"_s);
        QVERIFY(!bloc.state().busy);
        QCOMPARE(model.error(), u"HTTP 503: Agent runner unavailable"_s);
        QCOMPARE(bloc.state().messages.last().text, u"three"_s);
        QCOMPARE(bloc.state().conversationId, u"conv-1"_s);

        // The next run clears the error; an empty answer reads "(empty response)".
        QCOMPARE(runToEnd(bloc.onSubmit(u"four"_s)), QString());
        QCOMPARE(model.error(), QString());
        QCOMPARE(bloc.state().messages.last().role, u"agent"_s);
        QCOMPARE(bloc.state().messages.last().text, u"(empty response)"_s);
        QStringList texts;
        for (const AgentShellMessage &m : bloc.state().messages)
            texts << m.role + u':' + m.text;
        QCOMPARE(texts, (QStringList{u"user:one"_s, u"agent:first"_s, u"user:two"_s,
                                     u"agent:second"_s, u"user:three"_s, u"user:four"_s,
                                     u"agent:(empty response)"_s}));
    }

    // Blank input sends nothing; while a run is out the list ends with "Думаю…".
    void inputAndThinking()
    {
        Runner r;
        RunGate release;
        bool released = false;
        AgentShellViewModel model(
            {[&](QString goal, std::optional<QString>) -> QCoro::Task<AgentRunResult> {
                 r.goals << goal;
                 if (!released)
                     co_await qCoro(&release, &RunGate::opened);
                 co_return AgentRunResult(u"ok"_s, {}, false, std::nullopt);
             },
             nullptr, nullptr, {}});
        QVERIFY(!model.submit(u"   \n "_s));
        QVERIFY(r.goals.isEmpty());
        QVERIFY(model.submit(u"  hello  "_s));
        QTRY_VERIFY(model.busy());
        QCOMPARE(r.goals, QStringList{u"hello"_s});
        const QVariantList rows = model.messages();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.last().toMap().value("text").toString(), u"Думаю…"_s);
        QVERIFY(!model.submit(u"again"_s));
        released = true;
        emit release.opened();
        QTRY_VERIFY(!model.busy());
        QCOMPARE(model.messages().size(), 2);
        QCOMPARE(model.messages().last().toMap().value("text").toString(), u"ok"_s);
    }
};

ORVEL_TEST(TstAgentShell)
#include "tst_agent_shell.moc"
