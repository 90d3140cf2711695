// The messenger state holder's changes to existing messages, typing, pins, conversation flags,
// groups, contact requests, search, call invitations and the analyst.
#include "support/test_registry.h"
#include "unit/messenger/bloc_test_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

const QString changesC1 = QStringLiteral("c1");

// A holder with conversation c1 (and c2) listed and c1's messages m1, m2 loaded.
struct Loaded : BlocFixture
{
    // The calls build on each other: connecting creates the conversation call that is answered
    // next, and opening c1 creates the page call. The page is handed over newest first, yet the
    // state lists m1 before m2. The recorded requests, commands and events are cleared last, so a
    // test counts from zero; the publish counter is not reset here, which is why tests compare it
    // with a value taken beforehand.
    Loaded()
    {
        connectAs();
        repo.conversationCalls.last()->answer({conv(QStringLiteral("c1"), 1), conv(QStringLiteral("c2"), 2)});
        add(OpenConversation{changesC1});
        repo.pageCalls.last()->answer(
            page({msg("m2", "c1", "u2", "two", 2), msg("m1", "c1", "u1", "one", 1)}));
        settle();
        repo.requests.clear();
        repo.commands.clear();
        log.events.clear();
    }
    // Looks in c1 only. An unknown id yields a shared empty entity, so a check that a field is
    // unset also holds for a message that is not in the list. The reference may point into the
    // state's list, so read it before adding the next event.
    const MessageEntity &message(const QString &id) const
    {
        for (const MessageEntity &m : state().messages[changesC1])
            if (m.id == id)
                return m;
        static const MessageEntity none;
        return none;
    }
    // Returns a copy, which can be kept across later events but does not follow them; fetch it
    // again after a change. An unknown id gives a default entity.
    ConversationEntity conversation(const QString &id) const
    {
        for (const ConversationEntity &c : state().conversations)
            if (c.id == id)
                return c;
        return {};
    }
    // The newest request of whatever kind, so call it directly after the event under test. At
    // least one request must have been made since the fixture cleared the list, because last()
    // needs a non-empty list.
    std::shared_ptr<Call<Json>> lastRequest() const { return repo.requests.last(); }
};

// Every published state, to see the order of two publishes.
struct Recorder
{
    // Full copies, one per signal. The bloc's final state could not show that a count was
    // published before the message mark; comparing two entries here can.
    QList<MessengerState> states;
    explicit Recorder(MessengerBloc &bloc)
    {
        // Receiver and sender are the same object, so on its own thread the slot runs inside the
        // emit and reads the state belonging to that publish. Create the recorder after the
        // fixture's setup so that index 0 is the first publish of the tested event.
        QObject::connect(&bloc, &MessengerBloc::stateChanged, &bloc,
                         [this, &bloc] { states << bloc.state(); });
    }
};

IsoDateTime at(const char *iso)
{
    // The text must be a readable time, since the parse result is dereferenced without a check.
    return *IsoDateTime::parse(QString::fromLatin1(iso));
}

} // namespace

// Qt Test runs the private slots as separate tests and takes the rows of a test from the slot with
// the same name plus _data. The tests here build their own fixture, so none depends on what
// another left behind.
class TstMessengerBlocMessageChanges : public QObject
{
    Q_OBJECT

private slots:
    void editAndDelete()
    {
        Loaded f;
        // The new text and the edited flag are expected with no answer from the service, because
        // the change is applied locally as the event is handled.
        f.add(EditMessage{changesC1, QStringLiteral("m1"), QStringLiteral("new")});
        QCOMPARE(f.message(QStringLiteral("m1")).content, QStringLiteral("new"));
        QVERIFY(f.message(QStringLiteral("m1")).isEdited);

        // Not loaded: nothing changes, the command still goes out.
        const int before = f.published;
        f.add(EditMessage{changesC1, QStringLiteral("gone"), QStringLiteral("x")});
        QCOMPARE(f.published, before);
        QCOMPARE(f.repo.commands,
                 QStringList({"edit c1 m1 new", "edit c1 gone x"}));

        f.add(DeleteMessage{changesC1, QStringLiteral("m1"), true});
        f.add(DeleteMessage{QStringLiteral("c9"), QStringLiteral("m9"), false});
        QCOMPARE(f.ids(changesC1), QStringList({"m2"}));
        // A never-loaded conversation gets an empty list.
        QVERIFY(f.state().messages.contains(QStringLiteral("c9")));
        QVERIFY(f.state().messages[QStringLiteral("c9")].isEmpty());
        // mid(2) skips the two edit commands checked above. The event's flag chooses the scope:
        // true is sent as "all", false as "self".
        QCOMPARE(f.repo.commands.mid(2), QStringList({"delete c1 m1 all", "delete c9 m9 self"}));

        // The service's deletion: the same, with nothing sent.
        f.add(MessageDeleted{QStringLiteral("m2"), changesC1});
        QVERIFY(f.ids(changesC1).isEmpty());
        // Two edits and two deletions make four commands, so the pushed deletion added none. Three
        // deletions, two requested here and one pushed, go with three reloads of the conversation
        // list; the edits account for none.
        QCOMPARE(f.repo.commands.size(), 4);
        QCOMPARE(f.log.of<LoadConversations>().size(), 3);
    }

    // Edits and deletions of an entry the service has not confirmed yet.
    void temporaryIds_data()
    {
        // ackedFirst decides whether temp_1 is already tied to the service id s1 when the edit and
        // the deletion arrive. echoBeforeAck is read only when ackedFirst is false, so a row with
        // both set would run like the first one.
        QTest::addColumn<bool>("ackedFirst");
        QTest::addColumn<bool>("echoBeforeAck");
        QTest::newRow("acknowledged") << true << false;
        QTest::newRow("not yet") << false << false;
        QTest::newRow("echo before the acknowledgement") << false << true;
    }
    void temporaryIds()
    {
        QFETCH(bool, ackedFirst);
        QFETCH(bool, echoBeforeAck);
        Loaded f;
        f.add(SendMessage{changesC1, QStringLiteral("hello")});
        QCOMPARE(f.ids(changesC1).last(), QStringLiteral("temp_1"));
        // The acknowledgement is what links the two ids. It comes in through a stream, so the
        // fixture has to settle before its effect can be checked.
        const auto ack = [&f] {
            emit f.repo.messageAckedStream(
                obj({{"clientTempId", "temp_1"}, {"messageId", "s1"}}));
            f.settle();
        };
        // Built while temp_1 is still in the list, because its time is copied from that entry.
        // After the deletion below the lookup would return the empty entity, and the echo would no
        // longer have the time of the sent message.
        const MessageEntity echo = withTime(msg("s1", "c1", "u1", "hello"), f.message(QStringLiteral("temp_1")).sentAt);
        if (ackedFirst)
            ack();

        f.add(EditMessage{changesC1, QStringLiteral("temp_1"), QStringLiteral("hullo")});
        // Once acknowledged, the command names s1 while the list entry keeps the id temp_1. Before
        // that there is no service id to send, so the edit is dropped: the text stays "hello", and
        // the later acknowledgement does not send the edit either.
        if (ackedFirst) {
            QCOMPARE(f.repo.commands, QStringList({"edit c1 s1 hullo"}));
            QCOMPARE(f.message(QStringLiteral("temp_1")).content, QStringLiteral("hullo"));
        } else {
            QVERIFY(f.repo.commands.isEmpty());
            QCOMPARE(f.message(QStringLiteral("temp_1")).content, QStringLiteral("hello"));
        }
        // Drops the edit command of the acknowledged row, so that the final comparison sees the
        // deletion alone in all three rows.
        f.repo.commands.clear();

        // The entry must leave three places at once: the visible list, the outbox and the set of
        // ids in flight. One left in the outbox could be sent again on reconnect.
        f.add(DeleteMessage{changesC1, QStringLiteral("temp_1"), true});
        QVERIFY(!f.ids(changesC1).contains(QStringLiteral("temp_1")));
        QVERIFY(f.outbox.getAll().isEmpty());
        QVERIFY(!f.bloc->inFlightTempIds().contains(QStringLiteral("temp_1")));
        if (!ackedFirst) {
            QVERIFY(f.repo.commands.isEmpty());
            // Before the acknowledgement nothing ties s1 to the deleted temp_1, so the echo shows
            // up as an ordinary message. The acknowledgement then has to remove it as well as send
            // the postponed deletion.
            if (echoBeforeAck) {
                f.add(MessageReceived{echo});
                QVERIFY(f.ids(changesC1).contains(QStringLiteral("s1")));
            }
            ack();
        }
        // The postponed deletion goes out under the service id and keeps the scope chosen at the
        // time of the deletion. It is sent once, whichever of the three orders led here.
        QCOMPARE(f.repo.commands, QStringList({"delete c1 s1 all"}));
        // Its echo stays hidden, and a reconnect resends nothing.
        f.add(MessageReceived{echo});
        QCOMPARE(f.ids(changesC1), QStringList({"m1", "m2"}));
        emit f.repo.reconnectStream();
        f.settle();
        // The single entry is the original send of "hello"; the reconnect has added nothing to it.
        QCOMPARE(f.repo.sent.size(), 1);
    }

    void serverUpdates()
    {
        Loaded f;
        // Partial: only the flags the push carries.
        f.add(MessageUpdated{QStringLiteral("m1"), std::nullopt, true});
        const MessageEntity &m1 = f.message(QStringLiteral("m1"));
        // The second field, delivered, was left empty and the third, read, was set. An empty field
        // leaves the stored value alone, so the message is read without being marked delivered. A
        // MessagesRead push, further down, sets both.
        QVERIFY(m1.isRead);
        QVERIFY(!m1.isDelivered);
        QCOMPARE(m1.content, QStringLiteral("one"));
        QVERIFY(!m1.isEdited);

        // Updates that match nothing loaded must not publish. The last of the four names an
        // existing message under c7: reactions are looked up through the given conversation, so m1
        // in c1 is not touched.
        const int before = f.published;
        f.add(MessageUpdated{QStringLiteral("nope"), true});
        f.add(MessagesRead{changesC1, {QStringLiteral("x"), QStringLiteral("y")}});
        f.add(ReactionUpdated{QStringLiteral("x"), changesC1, {obj({{"emoji", "👍"}})}});
        f.add(ReactionUpdated{QStringLiteral("m1"), QStringLiteral("c7"), {}});
        QCOMPARE(f.published, before);

        // Known and unknown ids may be mixed in one push: x is passed over and m2 is still marked.
        f.add(MessagesRead{changesC1, {QStringLiteral("m2"), QStringLiteral("x")}});
        QVERIFY(f.message(QStringLiteral("m2")).isRead && f.message(QStringLiteral("m2")).isDelivered);

        // Reactions are replaced as a whole.
        f.add(ReactionUpdated{QStringLiteral("m2"), changesC1, {obj({{"emoji", "a"}}), obj({{"emoji", "b"}})}});
        f.add(ReactionUpdated{QStringLiteral("m2"), changesC1, {obj({{"emoji", "c"}})}});
        QCOMPARE(f.message(QStringLiteral("m2")).reactions.size(), 1);
        f.add(ReactToMessage{changesC1, QStringLiteral("m2"), QStringLiteral("🔥")});
        f.add(MarkConversationRead{changesC1});
        f.add(SendTyping{changesC1, true});
        QCOMPARE(f.repo.commands,
                 QStringList({"react c1 m2 🔥", "markRead c1", "typing c1 1"}));
    }

    void markReadKeepsMentions()
    {
        // Uses the bare fixture because the counts have to be part of the answered conversation
        // list. Marking as read takes unread from 4 to 0 without waiting for the service and
        // leaves the 2 mentions in place.
        BlocFixture f;
        f.connectAs();
        ConversationEntity c = conv(changesC1, 1);
        c.unreadCount = 4;
        c.mentionCount = 2;
        f.repo.conversationCalls.last()->answer({c});
        f.settle();
        f.add(MarkConversationRead{changesC1});
        QCOMPARE(f.state().conversations[0].unreadCount, 0);
        QCOMPARE(f.state().conversations[0].mentionCount, 2);
    }

    void forward()
    {
        Loaded f;
        // An empty selection stops before the service is asked, so there is no request to answer.
        f.add(ForwardMessages{{}, QStringLiteral("c2")});
        QVERIFY(f.repo.requests.isEmpty());

        f.add(ForwardMessages{{QStringLiteral("m1"), QStringLiteral("m2")}, QStringLiteral("c2")});
        QCOMPARE(f.repo.requestTexts(), QStringList({"forward c2 m1,m2"}));
        f.lastRequest()->answer(Json::object());
        f.settle();
        QVERIFY(!f.state().socketError);

        f.add(ForwardMessages{{QStringLiteral("m1")}, QStringLiteral("c2")});
        f.lastRequest()->fail();
        f.settle();
        // The user sees a fixed text, not the text of the failure. The successful forward before
        // it left socketError unset, so the value comes from this failure.
        QCOMPARE(f.state().socketError, MessengerBloc::kForwardFailedText);
    }

    void typing()
    {
        BlocFixture f;
        f.connectAs();
        // typingUsers has two levels. The outer key is the conversation id, with ":" and the topic
        // id appended when there is a topic, as in "c1:t7"; the inner map goes from user id to the
        // text to show.
        const auto typingAt = [&f](const char *key) {
            return f.state().typingUsers.value(QString::fromLatin1(key)).keys();
        };
        // The helper takes the topic before the text, while the event takes the text before the
        // topic. Both are optional strings, so the compiler would accept them swapped.
        const auto push = [&f](const char *user, bool on, std::optional<QString> topic = {},
                               std::optional<QString> text = {}) {
            f.add(TypingReceived{changesC1, QString::fromLatin1(user), QStringLiteral("Name"), on, text,
                                 topic});
        };
        push("u1", true); // our own
        QVERIFY(f.state().typingUsers.isEmpty());

        push("u2", true, QStringLiteral("t7"), QStringLiteral("typing…"));
        QCOMPARE(typingAt("c1:t7"), QStringList({"u2"}));
        QCOMPARE(f.state().typingUsers["c1:t7"].value(QStringLiteral("u2")), QStringLiteral("typing…"));
        // A stop without a topic leaves the topic's entry.
        push("u2", false);
        QCOMPARE(typingAt("c1:t7"), QStringList({"u2"}));

        // One timer per user and conversation, restarted by a push in another topic.
        push("u3", true, QStringLiteral("t1"));
        // The t1 push starts the timer at 0 and the t2 push restarts it at 3000. At 5000 nobody
        // expires, at 7999 u3 is still shown, and at 8000 the t2 entry goes. The t1 entry stays,
        // because the restarted timer belongs to the latest topic.
        f.clock.advance(3000);
        push("u3", true, QStringLiteral("t2"));
        f.clock.advance(2000);
        f.settle();
        QCOMPARE(typingAt("c1:t1"), QStringList({"u3"}));
        QCOMPARE(typingAt("c1:t2"), QStringList({"u3"}));
        f.clock.advance(2999);
        f.settle();
        QCOMPARE(typingAt("c1:t2"), QStringList({"u3"}));
        f.clock.advance(1);
        f.settle();
        QVERIFY(!f.state().typingUsers.contains(QStringLiteral("c1:t2")));
        QCOMPARE(typingAt("c1:t1"), QStringList({"u3"}));
        // The expiry only added its event.
        const QList<TypingReceived> expiries = f.log.of<TypingReceived>().mid(5);
        QCOMPARE(expiries.size(), 1);
        QVERIFY(!expiries[0].userName && !expiries[0].typingText);

        // The plain key: name as the text, gone after 5 s.
        f.add(TypingReceived{changesC1, QStringLiteral("u4"), QStringLiteral("Ann"), true});
        QCOMPARE(f.state().typingUsers[changesC1].value(QStringLiteral("u4")), QStringLiteral("Ann"));
        f.clock.advance(MessengerBloc::kTypingExpiryMs);
        f.settle();
        QVERIFY(!f.state().typingUsers.contains(changesC1));
    }
};

// A pin lives in two places: a count on the conversation and a time and user on the message. The
// tests check which of the two a reply or push may change when some of its fields are missing.
class TstMessengerBlocPins : public QObject
{
    Q_OBJECT

private slots:
    void pinCountFirstThenMessage()
    {
        Loaded f;
        Recorder r(*f.bloc);
        f.add(PinMessage{changesC1, QStringLiteral("m1")});
        QCOMPARE(f.repo.requestTexts(), QStringList({"pin c1 m1"}));
        f.lastRequest()->answer(obj({{"pinnedCount", 3}, {"pinnedAt", "2026-01-05T10:00:00.000Z"}}));
        f.settle();
        // One reply causes two publishes: the count first, then the mark on the message. Index 1
        // is c1 because c2 is listed ahead of it, and message index 0 is m1.
        QCOMPARE(r.states.size(), 2);
        QCOMPARE(r.states[0].conversations[1].id, changesC1);
        QCOMPARE(r.states[0].conversations[1].pinnedCount, 3);
        QVERIFY(!r.states[0].messages[changesC1][0].pinnedAt);
        QCOMPARE(f.message(QStringLiteral("m1")).pinnedAt, at("2026-01-05T10:00:00.000Z"));
        // The reply names no user, so the connected user u1 is recorded as the one who pinned.
        QCOMPARE(f.message(QStringLiteral("m1")).pinnedById, QStringLiteral("u1"));

        f.add(UnpinMessage{changesC1, QStringLiteral("m1")});
        f.lastRequest()->answer(Json::object()); // no count: 0
        f.settle();
        QCOMPARE(f.conversation(changesC1).pinnedCount, 0);
        QVERIFY(!f.message(QStringLiteral("m1")).pinnedAt);
        QVERIFY(!f.message(QStringLiteral("m1")).pinnedById);
    }

    void replies_data()
    {
        // The expected count and mark after a pin reply, starting from a count of 5. A missing
        // count is read as 0, and an unreadable time costs only the mark. A count of the wrong
        // type voids the whole reply: the count stays 5 and the valid time is ignored.
        QTest::addColumn<Json>("reply");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("marked");
        QTest::newRow("no time: count only") << obj({{"pinnedCount", 2}}) << qint64(2) << false;
        QTest::newRow("no count: 0") << obj({{"pinnedAt", "2026-01-05T10:00:00Z"}}) << qint64(0) << true;
        QTest::newRow("unreadable time") << obj({{"pinnedCount", 1}, {"pinnedAt", "soon"}}) << qint64(1) << false;
        QTest::newRow("count not an integer") << obj({{"pinnedCount", "2"}, {"pinnedAt", "2026-01-05T10:00:00Z"}}) << qint64(5) << false;
    }
    void replies()
    {
        QFETCH(Json, reply);
        QFETCH(qint64, count);
        QFETCH(bool, marked);
        Loaded f;
        // Seeds the count with a push that names no message, so no message is marked. No row sends
        // 5 itself, which makes an untouched count distinguishable from an applied one.
        f.add(PinEventReceived{QStringLiteral("message_pinned"), obj({{"conversationId", "c1"}, {"pinnedCount", 5}})});
        f.add(PinMessage{changesC1, QStringLiteral("m2")});
        f.lastRequest()->answer(reply);
        f.settle();
        QCOMPARE(f.conversation(changesC1).pinnedCount, count);
        QCOMPARE(bool(f.message(QStringLiteral("m2")).pinnedAt), marked);

        // A failure changes nothing; unpin-all sets the count only.
        f.add(UnpinAllMessages{changesC1});
        f.lastRequest()->fail();
        f.settle();
        QCOMPARE(f.conversation(changesC1).pinnedCount, count);
        f.add(UnpinAllMessages{changesC1});
        f.lastRequest()->answer(Json::object());
        f.settle();
        // An empty reply counts as success with a count of 0. The mark on m2 is not cleared by
        // this reply, unlike by the pins_cleared push.
        QCOMPARE(f.conversation(changesC1).pinnedCount, 0);
        QCOMPARE(bool(f.message(QStringLiteral("m2")).pinnedAt), marked);
    }

    void pushes()
    {
        Loaded f;
        const auto push = [&f](const char *name, Json payload) {
            f.add(PinEventReceived{QString::fromLatin1(name), std::move(payload)});
        };
        // Four pushes that must be ignored as a whole: no count, no conversation id, no count
        // again, and an unknown name. A pushed pin or unpin needs its count, whereas the reply to
        // a pin request may omit it and is then read as 0.
        const int before = f.published;
        push("message_pinned", obj({{"conversationId", "c1"}, {"messageId", "m1"}, {"pinnedAt", "2026-01-05T10:00:00Z"}}));
        push("message_pinned", obj({{"messageId", "m1"}, {"pinnedCount", 1}}));
        push("message_unpinned", obj({{"conversationId", "c1"}, {"messageId", "m1"}}));
        push("message_exploded", obj({{"conversationId", "c1"}, {"pinnedCount", 9}}));
        QCOMPARE(f.published, before);

        push("message_pinned", obj({{"conversationId", "c1"}, {"messageId", "m1"}, {"pinnedCount", 2},
                                    {"pinnedAt", "2026-01-05T10:00:00Z"}, {"pinnedById", "u9"}}));
        push("message_pinned", obj({{"conversationId", "c1"}, {"messageId", "m2"}, {"pinnedCount", 2},
                                    {"pinnedAt", "2026-01-05T10:00:00Z"}}));
        QCOMPARE(f.conversation(changesC1).pinnedCount, 2);
        QCOMPARE(f.message(QStringLiteral("m1")).pinnedById, QStringLiteral("u9"));
        // A push without pinnedById leaves the user unset. The connected user is not filled in as
        // it is for an own pin, since somebody else may have pinned the message.
        QVERIFY(f.message(QStringLiteral("m2")).pinnedAt && !f.message(QStringLiteral("m2")).pinnedById);

        // Without a message id only the count follows the push, so m1 keeps its mark.
        push("message_unpinned", obj({{"conversationId", "c1"}, {"pinnedCount", 1}}));
        QCOMPARE(f.conversation(changesC1).pinnedCount, 1);
        QVERIFY(f.message(QStringLiteral("m1")).pinnedAt);

        // Needs no count: clearing implies 0 and also removes the marks from the loaded messages.
        push("pins_cleared", obj({{"conversationId", "c1"}}));
        QCOMPARE(f.conversation(changesC1).pinnedCount, 0);
        QVERIFY(!f.message(QStringLiteral("m1")).pinnedAt && !f.message(QStringLiteral("m2")).pinnedAt);
        // Without loaded messages only the count changes.
        push("pins_cleared", obj({{"conversationId", "c2"}}));
        // The push must not create an empty list for c2. A deletion in a conversation that was not
        // loaded does create one.
        QVERIFY(!f.state().messages.contains(QStringLiteral("c2")));
    }

    void dismiss()
    {
        Loaded f;
        f.add(DismissPins{changesC1, at("2026-01-05T10:00:00Z")});
        f.add(DismissPins{changesC1});
        QCOMPARE(f.repo.requestTexts(),
                 QStringList({"dismissPins c1 2026-01-05T10:00:00.000Z", "dismissPins c1 -"}));
        // Both requests are open at once, so they are answered by index. The stored time is taken
        // from the reply and not from the event, and a reply without it clears the earlier value.
        f.repo.requests[0]->answer(obj({{"pinsDismissedAt", "2026-01-05T10:00:00Z"}}));
        f.settle();
        QCOMPARE(f.conversation(changesC1).pinsDismissedAt, at("2026-01-05T10:00:00Z"));
        f.repo.requests[1]->answer(Json::object());
        f.settle();
        QVERIFY(!f.conversation(changesC1).pinsDismissedAt);
    }
};

// Conversation settings follow two patterns: mute waits for the service, while chat pin, archive
// and draft change the state first and send the request alongside.
class TstMessengerBlocFlags : public QObject
{
    Q_OBJECT

private slots:
    void mute()
    {
        Loaded f;
        f.add(MuteConversation{changesC1, 60});
        f.add(MuteConversation{changesC1});
        QCOMPARE(f.repo.requestTexts(), QStringList({"mute c1 60", "mute c1 -"}));
        QVERIFY(!f.conversation(changesC1).isMuted); // only after success
        // The first request fails and the second succeeds, so the flag must come from the second
        // alone. Its reply carries no end time, which leaves the conversation muted without one.
        f.repo.requests[0]->fail();
        f.settle();
        QVERIFY(!f.conversation(changesC1).isMuted);
        f.repo.requests[1]->answer(Json::object());
        f.settle();
        QVERIFY(f.conversation(changesC1).isMuted);
        QVERIFY(!f.conversation(changesC1).mutedUntil);

        f.add(MuteConversation{changesC1, 60});
        f.lastRequest()->answer(obj({{"mutedUntil", "2026-01-05T11:00:00Z"}}));
        f.settle();
        QCOMPARE(f.conversation(changesC1).mutedUntil, at("2026-01-05T11:00:00Z"));

        f.add(UnmuteConversation{changesC1});
        // A null reply is enough here; unmuting clears both the flag and the end time left by the
        // timed mute.
        f.lastRequest()->answer(Json());
        f.settle();
        QVERIFY(!f.conversation(changesC1).isMuted);
        QVERIFY(!f.conversation(changesC1).mutedUntil);
    }

    // Chat pin and archive show at once and take back the remembered value on failure.
    void optimisticFlags_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::newRow("chat pin") << false;
        QTest::newRow("archive") << true;
    }
    void optimisticFlags()
    {
        QFETCH(bool, archive);
        Loaded f;
        // Lets one test body serve both settings: the row picks which time is read and which event
        // is sent.
        const auto field = [&f, archive] {
            const ConversationEntity c = f.conversation(changesC1);
            return archive ? c.archivedAt : c.chatPinnedAt;
        };
        const auto set = [&f, archive](bool on) {
            if (archive)
                f.add(SetConversationArchived{changesC1, on});
            else
                f.add(SetConversationPinned{changesC1, on});
        };
        set(true);
        // The time is stamped locally before the answer. It is taken from the fixture's clock, and
        // the milliseconds are multiplied by 1000 to compare with microseconds.
        QCOMPARE(field()->microsSinceEpoch(), f.clock.nowMs() * 1000);
        f.lastRequest()->answer(Json());
        f.settle();
        const std::optional<IsoDateTime> earlier = field();
        // Moves the clock on by a minute so that a rollback stamping the current time would differ
        // from one that restores the remembered value.
        f.clock.advance(60000);

        set(false);
        QVERIFY(!field());
        QCOMPARE(f.lastRequest()->request, archive ? QStringLiteral("setArchived c1 0") : QStringLiteral("setChatPinned c1 0"));
        f.lastRequest()->fail();
        f.settle();
        QCOMPARE(field(), earlier);

        // An unknown conversation: no change, the request still goes out.
        const int before = f.published;
        if (archive)
            f.add(SetConversationArchived{QStringLiteral("c9"), true});
        else
            f.add(SetConversationPinned{QStringLiteral("c9"), true});
        QCOMPARE(f.published, before);
        QVERIFY(f.lastRequest()->request.contains(QStringLiteral("c9")));
    }

    void conversationState()
    {
        Loaded f;
        f.add(ConversationStateReceived{obj({{"conversationId", "c1"}, {"draft", "d"},
                                             {"archivedAt", "2026-01-05T10:00:00Z"},
                                             {"chatPinnedAt", "2026-01-05T10:00:00Z"}})});
        ConversationEntity c = f.conversation(changesC1);
        QCOMPARE(c.draft, QStringLiteral("d"));
        QVERIFY(c.archivedAt && c.chatPinnedAt);

        // The push is a full snapshot, not a patch: the draft and the archive time are absent and
        // therefore cleared. A chatPinnedAt that is a number instead of a time text also counts as
        // unset.
        f.add(ConversationStateReceived{obj({{"conversationId", "c1"}, {"chatPinnedAt", 17}})});
        c = f.conversation(changesC1);
        QVERIFY(!c.draft && !c.archivedAt && !c.chatPinnedAt);

        const int before = f.published;
        // Without a conversation id there is nothing to apply it to, so nothing is published.
        f.add(ConversationStateReceived{obj({{"draft", "lost"}})});
        QCOMPARE(f.published, before);
    }

    void draft()
    {
        Loaded f;
        f.add(SaveDraft{changesC1, QStringLiteral("  hi  ")});
        // The state holds the trimmed text while the request carries it as typed, spaces included.
        // A draft of blanks alone is stored as no draft, but it is still sent.
        QCOMPARE(f.conversation(changesC1).draft, QStringLiteral("hi"));
        f.add(SaveDraft{changesC1, QStringLiteral("   ")});
        QVERIFY(!f.conversation(changesC1).draft);
        QCOMPARE(f.repo.requestTexts(), QStringList({"saveDraft c1 [  hi  ]", "saveDraft c1 [   ]"}));
        // The failed save is the older one, for "hi". There is no rollback, so it cannot bring
        // back a draft that has since been emptied.
        f.repo.requests[0]->fail();
        f.settle();
        QVERIFY(!f.conversation(changesC1).draft);
    }
};

class TstMessengerBlocDirectory : public QObject
{
    Q_OBJECT

private slots:
    void groupFollowUps_data()
    {
        // Each row gives an event, the request text it must produce and the reloads that must
        // follow a success. A role change reloads the members only, because the conversation list
        // is not affected by it.
        QTest::addColumn<MessengerEvent>("event");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QStringList>("followUps");
        const QStringList both{"LoadGroupMembers", "LoadConversations"};
        const QStringList list{"LoadConversations"};
        QTest::newRow("add") << MessengerEvent(AddGroupMembers{changesC1, {"a", "b"}}) << "addGroupMembers c1 a,b" << both;
        QTest::newRow("remove") << MessengerEvent(RemoveGroupMember{changesC1, "a"}) << "removeGroupMember c1 a" << both;
        QTest::newRow("role") << MessengerEvent(ChangeGroupRole{changesC1, "a", "ADMIN"}) << "changeGroupMemberRole c1 a ADMIN" << QStringList{"LoadGroupMembers"};
        QTest::newRow("info: name only") << MessengerEvent(UpdateGroupInfo{changesC1, QStringLiteral("N")}) << "updateGroupInfo c1 name=N" << list;
        // Unset optional fields are left out of the request: true, nothing and 7 give slowMode=1
        // and autoDeleteDays=7, with no entry for the middle one.
        QTest::newRow("settings") << MessengerEvent(UpdateGroupSettings{changesC1, true, std::nullopt, 7}) << "updateGroupInfo c1 slowMode=1,autoDeleteDays=7" << list;
        QTest::newRow("leave") << MessengerEvent(LeaveGroup{changesC1}) << "leaveGroup c1" << list;
        QTest::newRow("delete") << MessengerEvent(DeleteGroup{changesC1}) << "deleteGroup c1" << list;
    }
    void groupFollowUps()
    {
        QFETCH(MessengerEvent, event);
        QFETCH(QString, request);
        QFETCH(QStringList, followUps);
        Loaded f;
        f.add(event);
        QCOMPARE(f.repo.requestTexts(), QStringList({request}));
        f.lastRequest()->fail();
        f.settle();
        // The log includes the tested event itself, so one entry is skipped here and two after the
        // second attempt. A failed request must trigger no reload.
        QCOMPARE(f.log.kindsFrom(1), QStringList());
        f.add(event);
        f.lastRequest()->answer(Json());
        f.settle();
        QCOMPARE(f.log.kindsFrom(2), followUps);
        if (followUps.contains(QStringLiteral("LoadGroupMembers")))
            QCOMPARE(f.log.of<LoadGroupMembers>()[0].conversationId, changesC1);
    }

    void groupsAndMembers()
    {
        Loaded f;
        // The members of c1 have not been loaded yet, so the push reloads only the conversation
        // list. After the load below, the same kind of push refreshes the members too. The "other"
        // entry is the push itself.
        f.add(GroupEventReceived{QStringLiteral("group_member_added"), obj({{"conversationId", "c1"}})});
        QCOMPARE(f.log.kinds(), QStringList({"other", "LoadConversations"}));

        f.add(LoadGroupMembers{changesC1});
        f.repo.requestsFor("getGroupMembers").last()->answer(
            Json::array({obj({{"id", "g1"}, {"userId", "u2"}, {"role", "MEMBER"}})}));
        f.settle();
        QCOMPARE(f.state().groupMembers[changesC1].size(), 1);
        f.log.events.clear();
        f.add(GroupEventReceived{QStringLiteral("group_updated"), obj({{"conversationId", "c1"}})});
        QCOMPARE(f.log.kinds(), QStringList({"other", "LoadConversations", "LoadGroupMembers"}));

        // Creating: loading, then the new id and a reload; a failure shows its text.
        f.add(CreateGroup{QStringLiteral("G"), {QStringLiteral("u2")}});
        QVERIFY(f.state().isLoading);
        f.lastRequest()->answer(conv(QStringLiteral("g9")).toJson());
        f.settle();
        QVERIFY(!f.state().isLoading);
        QCOMPARE(f.state().newConversationId, QStringLiteral("g9"));
        f.add(StartConversationWith{QStringLiteral("u3")});
        f.lastRequest()->fail(QStringLiteral("nope"));
        f.settle();
        QCOMPARE(f.state().error, QStringLiteral("ApiException(500): nope"));
        // The failed start replaces the error but keeps the id from the earlier success.
        QCOMPARE(f.state().newConversationId, QStringLiteral("g9"));
    }

    void contactRequests()
    {
        Loaded f;
        f.add(LoadContactRequests{});
        f.lastRequest()->answer(Json::array({obj({{"id", "r1"}, {"status", "PENDING"}}),
                                             obj({{"id", "r2"}, {"senderId", "u2"}}),
                                             obj({{"id", "r3"}, {"status", "ACCEPTED"}})}));
        f.settle();
        // r1 is pending by its status and r2 because it has none; r3 is accepted and not counted.
        QCOMPARE(f.state().pendingContactRequests, 2);

        // A push for a known id moves it to the front, counted once.
        f.add(ContactRequestReceived{obj({{"id", "r3"}, {"status", "PENDING"}, {"note", "again"}})});
        QCOMPARE(f.state().contactRequests.size(), 3);
        QCOMPARE(stringAt(f.state().contactRequests[0], "note"), QStringLiteral("again"));
        QCOMPARE(f.state().pendingContactRequests, 3);

        // Accept: removed at once; no conversation id keeps newConversationId.
        f.add(AcceptContactRequest{QStringLiteral("r1")});
        // Removing r1 before the answer takes the count from 3 to 2.
        QCOMPARE(f.state().pendingContactRequests, 2);
        f.lastRequest()->answer(obj({{"ok", true}}));
        f.settle();
        QVERIFY(!f.state().newConversationId);
        f.add(AcceptContactRequest{QStringLiteral("r2")});
        f.lastRequest()->answer(obj({{"conversationId", "c5"}}));
        f.settle();
        QCOMPARE(f.state().newConversationId, QStringLiteral("c5"));
        // The sender (read from the loaded request) is a contact again; the first had none.
        QCOMPARE(f.contactsAdded, QStringList{QStringLiteral("u2")});

        // A refused answer brings the list back from the service and says why.
        f.log.events.clear();
        f.add(RejectContactRequest{QStringLiteral("r3")});
        // r3 was the last entry left after r1 and r2 were accepted, and it disappears before the
        // service has answered.
        QVERIFY(f.state().contactRequests.isEmpty());
        f.lastRequest()->fail(QStringLiteral("gone wrong"));
        f.settle();
        QCOMPARE(f.state().error, QStringLiteral("ApiException(500): gone wrong"));
        QCOMPARE(f.log.kinds().last(), QStringLiteral("LoadContactRequests"));

        // Accepted on the other side: three reloads, then the sent mark cleared.
        f.add(SendContactRequest{QStringLiteral("u7")});
        f.lastRequest()->answer(Json::object());
        f.settle();
        QCOMPARE(f.state().contactRequestSent, QStringLiteral("u7"));
        f.log.events.clear();
        f.add(ContactRequestAccepted{Json::object()});
        QCOMPARE(f.log.kinds(), QStringList({"other", "LoadConversations", "LoadSentContactRequests",
                                             "LoadContactRequests"}));
        QVERIFY(!f.state().contactRequestSent);
    }

    void refusals_data()
    {
        // The refusal text decides what happens. The two texts that mean a link already exists
        // open the conversation; others are shown as an error. The match respects case, so
        // "Already sent" does not count as "already sent".
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("opens");
        QTest::newRow("already contacts") << "Already contacts" << true;
        QTest::newRow("already sent") << "Request already sent" << true;
        QTest::newRow("capitalised") << "Already sent" << false;
        QTest::newRow("other") << "Blocked" << false;
    }
    void refusals()
    {
        QFETCH(QString, text);
        QFETCH(bool, opens);
        Loaded f;
        f.add(SendContactRequest{QStringLiteral("u7")});
        f.lastRequest()->fail(text);
        f.settle();
        const QList<StartConversationWith> starts = f.log.of<StartConversationWith>();
        QCOMPARE(starts.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(starts[0].userId, QStringLiteral("u7"));
        // The two outcomes exclude each other: either the conversation is started and no error is
        // set, or the error is set and nothing is started. A refused request leaves no sent mark
        // in either case.
        QCOMPARE(bool(f.state().error), !opens);
        QVERIFY(!f.state().contactRequestSent);
    }

    void search()
    {
        Loaded f;
        f.add(SearchUsers{QStringLiteral("al")});
        QCOMPARE(f.repo.requestTexts(), QStringList({"searchUsers al"}));
        QVERIFY(f.state().isLoading);
        f.lastRequest()->answer(Json::array({obj({{"id", "u5"}, {"email", "a@x"}})}));
        f.settle();
        QCOMPARE(f.state().searchResults.size(), 1);
        QVERIFY(!f.state().isLoading);

        f.add(SearchUsers{QStringLiteral("alx")});
        f.lastRequest()->fail();
        f.settle();
        // A failed search keeps the single result of the previous one and adds the error beside
        // it.
        QCOMPARE(f.state().searchResults.size(), 1);
        QVERIFY(f.state().error);

        f.add(SearchUsers{QStringLiteral("a")});
        // One letter is too short to search: the count stays at the two earlier requests and the
        // old results are cleared. Two letters, as in "al", are sent.
        QCOMPARE(f.repo.requests.size(), 2);
        QVERIFY(f.state().searchResults.isEmpty());
    }
};

class TstMessengerBlocCalls : public QObject
{
    Q_OBJECT

private slots:
    void invitationCards()
    {
        BlocFixture f;
        f.connectAs();
        f.add(CallInviteReceived{obj({{"conversationId", "c1"}, {"roomName", "r1"}, {"fromUserId", "u2"},
                                      {"fromUserName", "Ann"}, {"e2eeKey", "k"}})});
        f.add(MessageReceived{msg("m1", "c1", "u2", "hi")});
        f.add(CallInviteReceived{obj({{"conversationId", "c1"}, {"roomName", "r1"}})});
        // The card's id is built from the room name, so the second invitation to r1 replaces the
        // first card. The replacement goes to the end, behind m1, which arrived between the two.
        QCOMPARE(f.ids(changesC1), QStringList({"m1", "call_invite_r1"}));
        const MessageEntity card = f.state().messages[changesC1].last();
        QVERIFY(!card.senderName);
        QVERIFY(card.isSystem);
        const Json content = *parseJson(card.content);
        // The second invitation had no caller, so the fields are empty strings and Ann is not
        // carried over from the first. The comparison is on text, which makes the order of the
        // keys part of the check.
        QCOMPARE(dumpJson(content),
                 QStringLiteral(R"({"action":"call_invite","roomName":"r1","fromUserId":"","fromUserName":""})"));

        // No conversation id: the invitation, no card.
        const auto before = f.state().messages;
        f.add(CallInviteReceived{obj({{"roomName", "r2"}})});
        QVERIFY(f.state().pendingCallInvite);
        QVERIFY(f.state().messages == before);
    }

    void callNoticeFocus_data()
    {
        // The window is raised only when it lacks focus and the notice was shown. Focus does not
        // suppress the notice itself: the focused row still expects one.
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("noticeFails");
        QTest::addColumn<int>("raised");
        QTest::newRow("unfocused") << false << false << 1;
        QTest::newRow("focused") << true << false << 0;
        QTest::newRow("notice failed") << false << true << 0;
    }
    void callNoticeFocus()
    {
        QFETCH(bool, focused);
        QFETCH(bool, noticeFails);
        QFETCH(int, raised);
        BlocFixture f;
        f.focus.focused = focused;
        if (noticeFails)
            f.facility->failShow = QStringLiteral("no");
        f.add(CallInviteReceived{obj({{"roomName", "r1"}, {"fromUserName", "Ann"}})});
        f.settle();
        QCOMPARE(f.facility->shown.size(), noticeFails ? 0 : 1);
        if (!noticeFails)
            QVERIFY(f.facility->shown[0].startsWith(QStringLiteral("call:r1|")));
        QCOMPARE(f.focus.raised, raised);
    }

    void groupCallsAndAnalyst()
    {
        BlocFixture f;
        f.add(GroupCallStarted{changesC1, QStringLiteral("r1")});
        // A conversation has one active call, so the second start replaces r1 with r2. Ending it
        // twice is harmless: the second end finds no entry and publishes nothing.
        f.add(GroupCallStarted{changesC1, QStringLiteral("r2")});
        QCOMPARE(f.state().activeGroupCalls.value(changesC1), QStringLiteral("r2"));
        f.add(GroupCallEnded{changesC1});
        const int before = f.published;
        f.add(GroupCallEnded{changesC1});
        QCOMPARE(f.published, before);
        QVERIFY(f.state().activeGroupCalls.isEmpty());

        for (const char *piece : {"Hel", "lo", "!"})
            f.add(AnalystChunkReceived{changesC1, QString::fromLatin1(piece)});
        QCOMPARE(f.state().pendingAnalystText.value(changesC1), QStringLiteral("Hello!"));
        // The event names no conversation, so the text collected for c1 stays.
        f.add(AnalystPendingTextCleared{});
        QCOMPARE(f.state().pendingAnalystText.value(changesC1), QStringLiteral("Hello!"));

        f.add(AnalystSeamReceived{AnalystSeam{changesC1, QStringLiteral("m1"), {}, 5}});
        f.add(AnalystSeamReceived{AnalystSeam{changesC1, QStringLiteral("m1"), {}, 9}});
        // Seams are stored by message id, and the later one for m1 replaces the earlier: 9, not 5.
        QCOMPARE(f.state().analystSeams.value(QStringLiteral("m1")).durationMs, 9);
    }
};

ORVEL_TEST(TstMessengerBlocMessageChanges)
ORVEL_TEST(TstMessengerBlocPins)
ORVEL_TEST(TstMessengerBlocFlags)
ORVEL_TEST(TstMessengerBlocDirectory)
ORVEL_TEST(TstMessengerBlocCalls)
#include "tst_messenger_bloc_changes.moc"
