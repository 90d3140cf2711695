// The assistant's tools over the real messenger state holder: what they change shows in the
// holder's state before the service has answered, and what they read is the holder's.
#include "assistant_test_support.h"
#include "features/assistant/data/messenger_bloc_state_access.h"
#include "support/test_registry.h"
#include "unit/messenger/bloc_test_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

struct ToolsOverBloc
{
    BlocFixture f;
    RecordedHooks hooks;
    QList<AssistantAction> actions;
    std::unique_ptr<AssistantToolsExecutor> executor;

    ToolsOverBloc()
    {
        f.connectAs();
        // Chats the user knows by the other person's name.
        ConversationEntity c1 = conv(QStringLiteral("c1"), 1);
        c1.otherUserName = QStringLiteral("Bob");
        ConversationEntity c2 = conv(QStringLiteral("c2"), 2);
        c2.otherUserName = QStringLiteral("Carol");
        for (const auto &call : f.repo.conversationCalls)
            call->answer({c1, c2});
        f.settle();
        AssistantToolServices services;
        MessengerBloc *bloc = f.bloc.get();
        services.messengerState = [bloc]() -> MessengerStateAccess * {
            return &MessengerBlocStateAccess::of(*bloc);
        };
        AssistantSessionHooks h = hooks.hooks();
        // The user agrees to the tools that ask first (deleting a message does).
        h.confirmToolCall = [](ToolConfirmation) -> QCoro::Task<bool> { co_return true; };
        executor = std::make_unique<AssistantToolsExecutor>(
            std::move(h), [this](const AssistantAction &a) { actions << a; }, services);
    }

    const ConversationEntity *conversation(const QString &id) const
    {
        for (const ConversationEntity &c : f.state().conversations) {
            if (c.id == id)
                return &c;
        }
        return nullptr;
    }

    // Runs a tool, then lets the holder take the events the tool handed it.
    Json run(const QString &name, const Json &args)
    {
        const Json answer = parsed(runTool(*executor, name, args));
        f.settle();
        return answer;
    }
};

} // namespace

class TstMessengerStateAccess : public QObject
{
    Q_OBJECT

private slots:
    // Archive and chat pin by tool are in the holder's state at once, while the service's
    // answer is still outstanding; a refusal of the service puts the old value back.
    void archiveAndChatPinShowAtOnce()
    {
        ToolsOverBloc t;
        QCOMPARE(dumpJson(t.run(QStringLiteral("archive_conversation"),
                                {{"conversationId", "c1"}, {"archived", true}})),
                 QStringLiteral(R"({"ok":true,"archived":true})"));
        QVERIFY(t.conversation(QStringLiteral("c1"))->archivedAt.has_value());
        QCOMPARE(t.f.repo.requestsFor(QStringLiteral("setArchived c1")).size(), 1);
        QVERIFY(!t.f.repo.requestsFor(QStringLiteral("setArchived c1")).first()->gate.open);

        QCOMPARE(dumpJson(t.run(QStringLiteral("pin_conversation"),
                                {{"conversationId", "c2"}, {"pinned", true}})),
                 QStringLiteral(R"({"ok":true,"pinned":true})"));
        QVERIFY(t.conversation(QStringLiteral("c2"))->chatPinnedAt.has_value());
        QVERIFY(!t.f.repo.requestsFor(QStringLiteral("setChatPinned c2")).first()->gate.open);

        t.f.repo.requestsFor(QStringLiteral("setChatPinned c2")).first()->fail();
        t.f.settle();
        QVERIFY(!t.conversation(QStringLiteral("c2"))->chatPinnedAt.has_value());
        QVERIFY(t.conversation(QStringLiteral("c1"))->archivedAt.has_value());
    }

    // The tool reads the holder's own messages and user, and its delete for everyone takes
    // the message out of the holder's state at once.
    void deleteLastOwnReadsTheHolder()
    {
        ToolsOverBloc t;
        t.f.add(OpenConversation{QStringLiteral("c1")});
        t.f.repo.pageCalls.last()->answer(
            page({msg(QStringLiteral("m3"), "c1", "u2", QStringLiteral("theirs"), 3),
                  msg(QStringLiteral("m2"), "c1", "u1", QStringLiteral("mine"), 2),
                  msg(QStringLiteral("m1"), "c1", "u1", QStringLiteral("older"), 1)}));
        t.f.settle();
        const qsizetype before = t.f.repo.commands.size();
        const Json answer =
            t.run(QStringLiteral("delete_last_own_message"), {{"conversationId", "c1"}});
        QCOMPARE(dumpJson(answer),
                 QStringLiteral(R"({"ok":true,"deletedMessageId":"m2","deletedContent":"mine"})"));
        QCOMPARE(t.f.ids(QStringLiteral("c1")), QStringList({"m1", "m3"}));
        QCOMPARE(t.f.repo.commands.mid(before),
                 QStringList{QStringLiteral("delete c1 m2 all")});
    }
};

ORVEL_TEST(TstMessengerStateAccess)
#include "tst_messenger_state_access.moc"
