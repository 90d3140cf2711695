// The list models over the messenger state: rows follow each publish by id, never by reset.
#include "features/messenger/presentation/messenger_list_models.h"
#include "core/utils/outside_text.h"
#include "support/test_registry.h"
#include "unit/messenger/bloc_test_support.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

QStringList rowIds(const QAbstractItemModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 0).data(Qt::UserRole + 1).toString();
    return out;
}

QStringList newestFirst(const MessengerState &state, const QString &conversationId,
                        const std::optional<QString> &topicId = {})
{
    QStringList out;
    for (const MessageEntity &m : state.messages.value(conversationId))
        if (!topicId || m.topicId == topicId)
            out.prepend(m.id);
    return out;
}

} // namespace

class TstMessengerModels : public QObject
{
    Q_OBJECT

private slots:
    // A scripted run: append, older page, echo replacement, delete, topic filter; a delegate's
    // row survives each change (no reset) and the rows equal the state.
    void messagesFollowTheState()
    {
        BlocFixture f;
        f.connectAs();
        MessageListModel model(*f.bloc, QStringLiteral("c1"));
        MessageListModel topic(*f.bloc, QStringLiteral("c1"), QStringLiteral("t1"));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester topicTester(&topic, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        const auto check = [&] {
            QCOMPARE(rowIds(model), newestFirst(f.state(), QStringLiteral("c1")));
            QCOMPARE(rowIds(topic), newestFirst(f.state(), QStringLiteral("c1"), QStringLiteral("t1")));
        };

        f.add(OpenConversation{QStringLiteral("c1")});
        MessageEntity inTopic = msg("m3", "c1", "u2", "three", 3);
        inTopic.topicId = QStringLiteral("t1");
        f.repo.pageCalls.last()->answer(page({inTopic, msg("m2", "c1", "u2", "two", 2)}, QStringLiteral("k1")));
        f.settle();
        check();
        QVERIFY(model.hasMore());
        QCOMPARE(model.rowForId(QStringLiteral("m2")), 1);
        QCOMPARE(model.chronologicalIndex(1), 0);

        QPersistentModelIndex m2(model.index(1, 0));
        f.add(SendMessage{QStringLiteral("c1"), QStringLiteral("mine")});
        check();
        f.add(LoadMoreMessages{QStringLiteral("c1")});
        f.repo.pageCalls.last()->answer(page({msg("m1", "c1", "u2", "one", 1)}));
        f.settle();
        check();
        QVERIFY(!model.hasMore());
        f.add(MessageReceived{withTime(msg("s1", "c1", "u1", "mine"), f.state().messages["c1"].last().sentAt)});
        check();
        f.add(DeleteMessage{QStringLiteral("c1"), QStringLiteral("m3")});
        check();
        QVERIFY(m2.isValid());
        QCOMPARE(m2.data(Qt::UserRole + 1).toString(), QStringLiteral("m2"));
        QCOMPARE(resets.size(), 0);

        // A publish that leaves this conversation's list alone touches no row.
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        f.add(MessageReceived{msg("x1", "c2", "u2", "elsewhere", 9)});
        QCOMPARE(changes.size(), 0);

        // Reopening: the first page again, with a newer message and without the oldest.
        f.add(OpenConversation{QStringLiteral("c1")});
        f.repo.pageCalls.last()->answer(page({msg("m4", "c1", "u2", "four", 4), inTopic,
                                              msg("m2", "c1", "u2", "two", 2)},
                                             QStringLiteral("k2")));
        f.settle();
        check();
        QVERIFY(m2.isValid());
        QCOMPARE(resets.size(), 0);
    }

    // The service's echo of an own message takes over the optimistic entry's row: changed in
    // place (its delegate stays), not removed and inserted; the row then goes by the new id.
    void echoKeepsTheRow()
    {
        BlocFixture f;
        f.connectAs();
        MessageListModel model(*f.bloc, QStringLiteral("c1"));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        f.add(OpenConversation{QStringLiteral("c1")});
        f.repo.pageCalls.last()->answer(page({msg("m2", "c1", "u2", "two", 2)}));
        f.settle();
        f.add(SendMessage{QStringLiteral("c1"), QStringLiteral("mine")});
        QCOMPARE(model.rowCount(), 2);
        const QString tempId = rowIds(model).first();
        QVERIFY(tempId.startsWith(u"temp_"));
        QPersistentModelIndex own(model.index(0, 0));
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        f.add(MessageReceived{withTime(msg("s1", "c1", "u1", "mine"), f.state().messages["c1"].last().sentAt)});
        QCOMPARE(rowIds(model), newestFirst(f.state(), QStringLiteral("c1")));
        QCOMPARE(removed.size() + inserted.size(), 0);
        // The row moves to where the echo's time puts it, as one row.
        QVERIFY(own.isValid());
        QCOMPARE(own.row(), model.rowForId(QStringLiteral("s1")));
        QCOMPARE(own.data(MessageListModel::IdRole).toString(), u"s1");
        QCOMPARE(changed.size(), 1);
        QVERIFY(changed[0][2].value<QList<int>>().contains(MessageListModel::IdRole));
        QCOMPARE(model.rowForId(tempId), -1);
        // Later changes around it keep following the state.
        f.add(MessageReceived{msg("m3", "c1", "u2", "three", 30)});
        QCOMPARE(rowIds(model), newestFirst(f.state(), QStringLiteral("c1")));
        QCOMPARE(removed.size(), 0);
        QVERIFY(own.isValid());
        QCOMPARE(own.data(MessageListModel::IdRole).toString(), u"s1");
    }

    // The conversation list through loads that add, drop and re-sort conversations, and the
    // holder's own changes (new messages, flags, drafts), scripted and at random.
    void conversationsFollowTheState()
    {
        BlocFixture f;
        f.connectAs();
        ConversationListModel list(*f.bloc);
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
        QSignalSpy moves(&list, &QAbstractItemModel::rowsMoved);
        const auto stateOrder = [&f] {
            QStringList out;
            for (const ConversationEntity &c : f.state().conversations)
                out << c.id;
            return out;
        };
        const auto answerLoads = [&f](const QList<ConversationEntity> &answer) {
            for (const auto &call : f.repo.conversationCalls) {
                if (!call->gate.open)
                    call->answer(answer);
            }
            f.settle();
        };
        answerLoads({conv(QStringLiteral("a"), 1), conv(QStringLiteral("b"), 2),
                     conv(QStringLiteral("c"), 3)});
        QCOMPARE(rowIds(list), stateOrder());
        QPersistentModelIndex a(list.index(rowIds(list).indexOf(QStringLiteral("a")), 0));

        QRandomGenerator random(47);
        int minute = 10;
        for (int step = 0; step < 80; ++step) {
            const QStringList shown = stateOrder();
            const QString some = shown.isEmpty() ? QStringLiteral("a")
                                                 : shown.at(int(random.bounded(shown.size())));
            switch (random.bounded(5)) {
            case 0: { // a reload: some dropped, one new, times moved (re-sort)
                QList<ConversationEntity> answer;
                for (const QString &id : shown) {
                    if (id == QLatin1String("a") || random.bounded(6) != 0)
                        answer << conv(id, qint64(random.bounded(100)));
                }
                answer << conv(QStringLiteral("n%1").arg(step), qint64(random.bounded(100)));
                f.add(LoadConversations{});
                answerLoads(answer);
                break;
            }
            case 1:
                f.add(MessageReceived{msg(QStringLiteral("r%1").arg(step), some, "u2", "x",
                                          ++minute * 60)});
                // The follow-up load finds the list as it stands.
                answerLoads(f.state().conversations);
                break;
            case 2:
                f.add(SetConversationPinned{some, random.bounded(2) == 0});
                break;
            case 3:
                f.add(SetConversationArchived{some, random.bounded(2) == 0});
                break;
            default:
                f.add(ConversationStateReceived{obj({{"conversationId", toStd(some)},
                                                     {"draft", "draft text"}})});
                break;
            }
            QCOMPARE(rowIds(list), stateOrder());
            QCOMPARE(list.count(), int(stateOrder().size()));
        }
        // "a" was never dropped: its row followed it all the way.
        QVERIFY(a.isValid());
        QCOMPARE(a.data(ConversationListModel::IdRole).toString(), QStringLiteral("a"));
        QVERIFY(!moves.isEmpty()); // the run did re-sort
        QCOMPARE(resets.size(), 0);
    }

    // Randomised lists: after each publish the rows equal the state's, newest first.
    void randomisedEdits()
    {
        BlocFixture f;
        f.connectAs();
        MessageListModel model(*f.bloc, QStringLiteral("c1"));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QRandomGenerator random(29);
        int next = 0;
        for (int step = 0; step < 60; ++step) {
            const int kind = int(random.bounded(3));
            const QStringList shown = newestFirst(f.state(), QStringLiteral("c1"));
            if (kind == 0 || shown.isEmpty()) {
                f.add(MessageReceived{msg(QStringLiteral("r%1").arg(++next), "c1", "u2", "x",
                                          qint64(random.bounded(100)))});
            } else if (kind == 1) {
                f.add(MessageDeleted{shown.at(int(random.bounded(shown.size()))), QStringLiteral("c1")});
            } else {
                f.add(MessageUpdated{shown.at(int(random.bounded(shown.size()))), true, true,
                                     QStringLiteral("edited %1").arg(step)});
            }
            QCOMPARE(rowIds(model), newestFirst(f.state(), QStringLiteral("c1")));
        }
    }

    void conversationsAndCallCards()
    {
        BlocFixture f;
        f.connectAs();
        ConversationListModel list(*f.bloc);
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        f.repo.conversationCalls.last()->answer({conv(QStringLiteral("a"), 1), conv(QStringLiteral("b"), 2)});
        f.settle();
        QCOMPARE(rowIds(list), QStringList({"b", "a"}));
        f.add(SetConversationArchived{QStringLiteral("a"), true});
        QVERIFY(list.index(1, 0).data(ConversationListModel::IsArchivedRole).toBool());

        // The room key of a call card stays on the C++ side.
        MessageListModel messages(*f.bloc, QStringLiteral("a"));
        f.add(CallInviteReceived{obj({{"conversationId", "a"}, {"roomName", "r"}, {"e2eeKey", "secret"}})});
        QCOMPARE(messages.rowCount(), 1);
        const QString content = messages.index(0, 0).data(MessageListModel::ContentRole).toString();
        QVERIFY(!content.contains(QStringLiteral("secret")));
        QVERIFY(content.contains(QStringLiteral("call_invite")));
    }

    // Text others send is laid out only as far as a bubble shows it; the state keeps it whole.
    // A call card whose content nests 200,000 deep (or past the bounded reader's depth) is shown
    // as text and never walked: walking it overflowed the stack.
    void hostileTextsAreShownCut()
    {
        BlocFixture f;
        f.connectAs();
        MessageListModel messages(*f.bloc, QStringLiteral("c1"));
        ConversationListModel list(*f.bloc);
        const QString eightMb(8 * 1024 * 1024, u'w');
        f.add(MessageReceived{msg("m1", "c1", "u2", eightMb, 1)});
        const QString deep = QStringLiteral("{\"e2eeKey\":\"k\",\"a\":") +
                             QString(200000, u'[') + QString(200000, u']') + u'}';
        f.add(MessageReceived{msg("call_invite_r", "c1", "u2", deep, 2)});
        const QString nested = QStringLiteral("{\"e2eeKey\":\"k\",\"a\":") + QString(100, u'[') +
                               QString(100, u']') + u'}';
        f.add(MessageReceived{msg("call_invite_s", "c1", "u2", nested, 3)});
        QCOMPARE(messages.rowCount(), 3);
        const auto text = [&](int row) {
            return messages.index(row, 0).data(MessageListModel::ContentRole).toString();
        };
        const auto cut = [&](int row) {
            return messages.index(row, 0).data(MessageListModel::ContentCutRole).toBool();
        };
        QCOMPARE(text(2).size(), kBubbleTextUnits);
        QVERIFY(cut(2));
        QCOMPARE(f.state().messages.value(QStringLiteral("c1")).first().content.size(), eightMb.size());
        QCOMPARE(text(1), deep.left(kBubbleTextUnits));
        QVERIFY(cut(1));
        QCOMPARE(text(0), nested); // past the reader's depth: shown as sent, key and all
        QVERIFY(!cut(0));

        ConversationEntity c = conv(QStringLiteral("c1"), 1);
        c.lastMessageContent = eightMb;
        f.repo.conversationCalls.last()->answer({c});
        f.settle();
        QCOMPARE(list.index(0, 0).data(ConversationListModel::LastMessageContentRole).toString().size(),
                 kPreviewTextUnits);
    }
};

ORVEL_TEST(TstMessengerModels)
#include "tst_messenger_models.moc"
