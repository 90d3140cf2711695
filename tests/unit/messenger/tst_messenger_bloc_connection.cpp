// The messenger state holder's dispatch, connection, push wiring and sign-out reset.
#include "support/test_registry.h"
#include "unit/messenger/bloc_test_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;


// Drives the messenger state holder through BlocFixture, whose fake repository leaves each request
// waiting until a test answers it, so the tests decide when a handler resumes. Events go in either
// with add or as signals on the fake's streams; results are read from the published state, the
// event log and the calls the fake recorded. The holder's add only queues, while the fixture's own
// add also lets the handlers run, so state can be checked right after it. The groups cover event
// order, the turning of pushes into events, and connecting, reconnecting and signing out.
class TstMessengerBlocDispatch : public QObject
{
    Q_OBJECT

private slots:
    // Delivery is never immediate: code that adds an event runs on first, and an event a
    // handler adds starts only after that handler has reached its wait or its end.
    void eventsStartAfterTheAddingCode()
    {
        BlocFixture f;
        // Calls the holder's add directly, because the fixture's add would let the handler run at
        // once and hide the delay checked on the next line.
        f.bloc->add(LoadConversations{});
        QCOMPARE(f.repo.conversationCalls.size(), 0);
        BlocFixture::settle();
        QCOMPARE(f.repo.conversationCalls.size(), 1);

        // The receive handler adds LoadConversations while it publishes.
        qsizetype callsDuringPublish = -1;
        // Records only the first publish after the recorder is set to -1. Later publishes could
        // come after the nested load has started and would read 2.
        QObject::connect(f.bloc.get(), &MessengerBloc::stateChanged, [&] {
            if (callsDuringPublish < 0)
                callsDuringPublish = f.repo.conversationCalls.size();
        });
        f.repo.conversationCalls[0]->answer({conv("c1", 1)});
        BlocFixture::settle();
        // The answered load publishes too and fills the recorder with 1. Without arming it again,
        // the check below would pass on that old number and say nothing about the message.
        callsDuringPublish = -1;
        f.bloc->add(MessageReceived{msg("m1", "c1", "u2", "hi")});
        QCOMPARE(f.state().messages.size(), 0);
        BlocFixture::settle();
        // One call at the moment of publishing and two after settling: the load added by the
        // receive handler waited until that handler was done.
        QCOMPARE(callsDuringPublish, 1);
        QCOMPARE(f.repo.conversationCalls.size(), 2);
    }

    // Handlers start in the order their events were added.
    void fifo()
    {
        BlocFixture f;
        for (const char *id : {"a", "b", "c"})
            f.bloc->add(OpenConversation{QString::fromLatin1(id)});
        BlocFixture::settle();
        // None of the page requests is answered, so all three handlers are waiting together. The
        // joins and the requests both keep the order of adding, and no handler waits for an
        // earlier one to finish.
        QCOMPARE(f.repo.joined, QStringList({"a", "b", "c"}));
        QStringList asked;
        for (const auto &call : f.repo.pageCalls)
            asked << call->conversationId;
        QCOMPARE(asked, QStringList({"a", "b", "c"}));
    }

    // Two handlers waiting at once: each publish builds on the state after its wait, so
    // neither loses the other's change.
    void interleavedHandlersKeepEachOthersChanges()
    {
        BlocFixture f;
        f.add(OpenConversation{QStringLiteral("c1")});
        f.add(OpenConversation{QStringLiteral("c2")});
        QCOMPARE(f.repo.pageCalls.size(), 2);
        // Answers come in reverse order, so the handler that started second publishes first. If
        // the c1 handler had kept the state from before its wait, its later publish would put back
        // a state without m2.
        f.repo.pageCalls[1]->answer(page({msg("m2", "c2", "u2", "two")}));
        BlocFixture::settle();
        f.repo.pageCalls[0]->answer(page({msg("m1", "c1", "u2", "one")}));
        BlocFixture::settle();
        QCOMPARE(f.ids(QStringLiteral("c1")), QStringList({"m1"}));
        QCOMPARE(f.ids(QStringLiteral("c2")), QStringList({"m2"}));
        QVERIFY(!f.state().isLoading);
    }

    // An equal state is not published; after close nothing is.
    void equalStatesAndClose()
    {
        BlocFixture f;
        // A fresh state has no error and no new conversation to clear, so both events lead to a
        // state equal to the current one and the count stays at 0.
        f.add(ClearSocketError{});
        f.add(ClearNewConversation{});
        QCOMPARE(f.published, 0);
        f.add(SocketErrorReceived{QStringLiteral("oops")});
        QCOMPARE(f.published, 1);
        f.add(SocketErrorReceived{QStringLiteral("oops")});
        QCOMPARE(f.published, 1);

        f.add(OpenConversation{QStringLiteral("c1")});
        // Taken after the open, because opening may itself publish, and before the close, so that
        // whatever follows shows up as a difference.
        const int before = f.published;
        f.bloc->close();
        // The open handler was still waiting for this page when the holder closed. The late answer
        // wakes it, and its result must reach neither the listeners nor the state.
        f.repo.pageCalls[0]->answer(page({msg("m1", "c1", "u2", "one")}));
        BlocFixture::settle();
        QCOMPARE(f.published, before);
        QVERIFY(f.state().messages.isEmpty());
        // An event added after the close changes nothing, so the error is still the earlier "oops"
        // and not "late".
        f.add(SocketErrorReceived{QStringLiteral("late")});
        QCOMPARE(f.state().socketError, QStringLiteral("oops"));
    }

    // A failure that escapes a handler ends that handler only.
    void failureEndsOneHandler()
    {
        BlocFixture f;
        f.repo.throwOnConnect = true;
        LogCapture logs;
        f.add(ConnectMessenger{QStringLiteral("secret-token"), QStringLiteral("u1")});
        QVERIFY(!f.state().isConnected);
        QVERIFY(logs.contains(QStringLiteral("connect failed")));
        // The token travels inside the event whose handler fails, so the line that reports the
        // failure must not print the event's fields.
        QVERIFY(!logs.contains(QStringLiteral("secret-token")));
        // A second event after the failure shows that the queue goes on working and that later
        // handlers still start.
        f.add(SocketErrorReceived{QStringLiteral("still here")});
        QCOMPARE(f.state().socketError, QStringLiteral("still here"));
    }
};

// Sends signals on the fake repository's streams and looks at the events the holder adds in
// return. Most rows check only this translation; what the handlers then do with the events is left
// to other tests.
class TstMessengerBlocWiring : public QObject
{
    Q_OBJECT

private slots:
    // Each push becomes exactly one event with the right fields, or nothing when a required
    // key is missing or of the wrong type.
    void pushes()
    {
        BlocFixture f;
        // Connecting is what attaches the listeners to the repository's streams, so it has to come
        // before the first push.
        f.connectAs();
        FakeRepository &r = f.repo;
        // Push callbacks add their events at once; what those events' handlers add later is
        // not part of the row.
        const auto events = [&](auto emitter) {
            f.log.events.clear();
            emitter();
            // The copy is taken before settling, while the log holds only what the push callback
            // added. Settling afterwards runs the handlers now, so their events cannot land in the
            // next row, which starts by clearing the log.
            const QList<MessengerEvent> made = f.log.events;
            BlocFixture::settle();
            return made;
        };

        auto e = events([&] { emit r.messageStream(msg("m1", "c1", "u2", "hi")); });
        QCOMPARE(e.size(), 1);
        QCOMPARE(std::get<MessageReceived>(e[0]).message.id, QStringLiteral("m1"));

        const Json invite = obj({{"conversationId", "c1"}, {"roomName", "r1"}});
        e = events([&] { emit r.callInviteStream(invite); });
        QCOMPARE(e.size(), 1);
        // The payload is compared as a whole, since the event carries the pushed object on with
        // nothing taken out.
        QVERIFY(jsonDeepEqual(std::get<CallInviteReceived>(e[0]).payload, invite));

        // Updates: "id" required; flags of the wrong type count as absent.
        e = events([&] { emit r.messageUpdatedStream(obj({{"isRead", true}})); });
        QCOMPARE(e.size(), 0);
        // A number in "id" counts as no id at all, and without an id the whole update is dropped.
        e = events([&] { emit r.messageUpdatedStream(obj({{"id", 5}})); });
        QCOMPARE(e.size(), 0);
        e = events([&] {
            emit r.messageUpdatedStream(
                obj({{"id", "m1"}, {"isRead", true}, {"isEdited", "yes"}, {"content", "new"}}));
        });
        QCOMPARE(e.size(), 1);
        // "isEdited" holds the text "yes" and not a boolean, so it becomes an empty optional,
        // while the valid flag and content still get through. Comparing the whole event also
        // catches a value put in the wrong field.
        QCOMPARE(std::get<MessageUpdated>(e[0]),
                 (MessageUpdated{QStringLiteral("m1"), std::nullopt, true,
                                 QStringLiteral("new"), std::nullopt}));

        // Read marks: no ids, an empty list or no conversation make nothing.
        QCOMPARE(events([&] { emit r.messagesReadStream(obj({{"conversationId", "c1"}})); }).size(),
                 0);
        QCOMPARE(events([&] {
                     emit r.messagesReadStream(
                         obj({{"conversationId", "c1"}, {"messageIds", Json::array()}}));
                 }).size(),
                 0);
        QCOMPARE(events([&] {
                     emit r.messagesReadStream(obj({{"messageIds", Json::array({"m1"})}}));
                 }).size(),
                 0);
        // Inside the list a bad entry costs only itself: from "m1", 3 and "m2" the number is
        // dropped and the other two keep their order.
        e = events([&] {
            emit r.messagesReadStream(
                obj({{"conversationId", "c1"}, {"messageIds", Json::array({"m1", 3, "m2"})}}));
        });
        // QList::value gives a default event when the list is empty, so a push that made nothing
        // fails the check without an access out of range.
        QCOMPARE(std::get<MessagesRead>(e.value(0)).messageIds, QStringList({"m1", "m2"}));

        // The six group pushes, by name, in the table's order.
        const Json g = obj({{"conversationId", "g1"}});
        e = events([&] {
            emit r.groupUpdatedStream(g);
            emit r.groupMemberAddedStream(g);
            emit r.groupMemberRemovedStream(g);
            emit r.groupRoleChangedStream(g);
            emit r.groupCreatedStream(g);
            emit r.groupDeletedStream(g);
        });
        QStringList names;
        // std::get throws if the event holds another type, so reading the name also checks that
        // each push became a group event.
        for (const MessengerEvent &x : e)
            names << std::get<GroupEventReceived>(x).eventName;
        QCOMPARE(names, QStringList({"group_updated", "group_member_added",
                                     "group_member_removed", "group_role_changed",
                                     "group_created", "group_deleted"}));

        // Starting a group call needs the room as well as the conversation; with "conversationId"
        // alone there is no event.
        QCOMPARE(events([&] { emit r.groupCallStartedStream(obj({{"conversationId", "g1"}})); })
                     .size(),
                 0);
        e = events([&] {
            emit r.groupCallStartedStream(obj({{"conversationId", "g1"}, {"roomName", "r"}}));
        });
        QCOMPARE(std::get<GroupCallStarted>(e.value(0)).roomName, QStringLiteral("r"));
        // An end push that carries "groupCallId" is ignored, although its conversation id is
        // valid. The same push without that key makes the event in the next row.
        QCOMPARE(events([&] {
                     emit r.groupCallEndedStream(
                         obj({{"conversationId", "g1"}, {"groupCallId", "x"}}));
                 }).size(),
                 0);
        e = events([&] { emit r.groupCallEndedStream(obj({{"conversationId", "g1"}})); });
        QCOMPARE(std::get<GroupCallEnded>(e.value(0)).conversationId, QStringLiteral("g1"));
        // JSON null is a present key of the wrong type and is treated like a missing one.
        QCOMPARE(events([&] { emit r.groupCallEndedStream(obj({{"conversationId", nullptr}})); })
                     .size(),
                 0);

        e = events([&] { emit r.conversationStateStream(g); });
        QVERIFY(std::holds_alternative<ConversationStateReceived>(e.value(0)));
        e = events([&] {
            emit r.messagePinnedStream(g);
            emit r.messageUnpinnedStream(g);
            emit r.pinsClearedStream(g);
        });
        names.clear();
        for (const MessengerEvent &x : e)
            names << std::get<PinEventReceived>(x).eventName;
        QCOMPARE(names, QStringList({"message_pinned", "message_unpinned", "pins_cleared"}));

        // The message id alone is not enough; the event is made only when the conversation id
        // comes with it.
        QCOMPARE(events([&] { emit r.messageDeletedStream(obj({{"messageId", "m1"}})); }).size(),
                 0);
        e = events([&] {
            emit r.messageDeletedStream(obj({{"messageId", "m1"}, {"conversationId", "c1"}}));
        });
        QCOMPARE(std::get<MessageDeleted>(e.value(0)).messageId, QStringLiteral("m1"));

        // Typing: "isTyping" missing counts as false.
        QCOMPARE(events([&] { emit r.typingStream(obj({{"conversationId", "c1"}})); }).size(), 0);
        e = events([&] {
            emit r.typingStream(obj({{"conversationId", "c1"}, {"userId", "u2"},
                                     {"topicId", "t1"}}));
        });
        const TypingReceived typing = std::get<TypingReceived>(e.value(0));
        // Only the two ids are required here. The topic is passed on when present, and a missing
        // user name stays an empty optional and does not become an empty text.
        QVERIFY(!typing.isTyping);
        QCOMPARE(typing.topicId, QStringLiteral("t1"));
        QVERIFY(!typing.userName);

        e = events([&] { emit r.contactRequestStream(obj({{"id", "cr1"}})); });
        QVERIFY(std::holds_alternative<ContactRequestReceived>(e.value(0)));
        e = events([&] { emit r.contactAcceptedStream(obj({{"id", "cr1"}})); });
        QVERIFY(std::holds_alternative<ContactRequestAccepted>(e.value(0)));
        e = events([&] { emit r.socketErrorStream(QStringLiteral("Ошибка")); });
        QCOMPARE(std::get<SocketErrorReceived>(e.value(0)).message, QStringLiteral("Ошибка"));

        // Leaving out the conversation drops the push, but leaving out "reactions" does not: the
        // next row expects an event with an empty list.
        QCOMPARE(events([&] { emit r.reactionUpdatedStream(obj({{"messageId", "m1"}})); }).size(),
                 0);
        e = events([&] {
            emit r.reactionUpdatedStream(obj({{"messageId", "m1"}, {"conversationId", "c1"}}));
        });
        QVERIFY(std::get<ReactionUpdated>(e.value(0)).reactions.isEmpty());
        e = events([&] {
            emit r.reactionUpdatedStream(
                obj({{"messageId", "m1"},
                     {"conversationId", "c1"},
                     {"reactions", Json::array({obj({{"emoji", "x"}}), "junk"})}}));
        });
        // The list holds one object and the text "junk". The entry that is not an object is
        // skipped, which leaves 1 of 2.
        QCOMPARE(std::get<ReactionUpdated>(e.value(0)).reactions.size(), 1);

        e = events([&] { emit r.analystChunkStream(AnalystChunk{"c1", "Hel"}); });
        QCOMPARE(std::get<AnalystChunkReceived>(e.value(0)).text, QStringLiteral("Hel"));
        e = events([&] { emit r.analystSeamStream(AnalystSeam{.messageId = "m9"}); });
        QCOMPARE(std::get<AnalystSeamReceived>(e.value(0)).seam.messageId, QStringLiteral("m9"));

        const IsoDateTime t = IsoDateTime::fromMsSinceEpoch(5000);
        e = events([&] { emit r.meshMessageStream(MeshInboundMessage{"u2", "c1", "hi", t}); });
        // The pushed message names the user first and the conversation second, while the event has
        // them the other way round. Both are strings, so the compiler would accept a swap; this
        // comparison catches it.
        QCOMPARE(std::get<MeshMessageReceived>(e.value(0)),
                 (MeshMessageReceived{"c1", "u2", "hi", t}));
        e = events([&] {
            emit r.meshOutboundStream(MeshOutboundMessage{"mesh-out-1", "c1", "u2", "temp_1", "hi", t});
        });
        QCOMPARE(std::get<MeshMessageSent>(e.value(0)),
                 (MeshMessageSent{"mesh-out-1", "c1", "u2", "temp_1", "hi", t}));

        // The acknowledgement makes no event; it clears the in-flight mark at once.
        e = events([&] {
            emit r.messageAckedStream(obj({{"clientTempId", "temp_9"}, {"messageId", "s9"}}));
        });
        QCOMPARE(e.size(), 0);
        // The lookup goes from the server's id to the client's temporary one. The pair is recorded
        // although this test never sent a message as temp_9.
        QCOMPARE(f.bloc->ackedTempIds().tempIdFor(QStringLiteral("s9")), QStringLiteral("temp_9"));
    }

    // "call_answered" / "call_ended" dismiss only the pending invitation's own room.
    void callAnsweredElsewhere()
    {
        BlocFixture f;
        f.connectAs();
        // Unlike the helper in the previous test, this one settles before it counts, so the
        // dismissal's handler has run and the pending invitation can be checked straight after the
        // call.
        const auto dismissals = [&](auto emitter) {
            f.log.events.clear();
            emitter();
            BlocFixture::settle();
            return f.log.of<DismissCallInvite>().size();
        };
        // With no invitation pending there is no room to match, so even the room used later on
        // makes no dismissal.
        QCOMPARE(dismissals([&] { emit f.repo.callAnsweredStream(QStringLiteral("r1")); }), 0);
        f.add(CallInviteReceived{obj({{"conversationId", "c1"}, {"roomName", "r1"}})});
        QVERIFY(f.state().pendingCallInvite);
        QCOMPARE(dismissals([&] { emit f.repo.callAnsweredStream(QStringLiteral("r2")); }), 0);
        QCOMPARE(dismissals([&] { emit f.repo.callEndedStream(QStringLiteral("r2")); }), 0);
        QVERIFY(f.state().pendingCallInvite);
        // Now the room equals the pending one, and an ended call dismisses the invitation just as
        // an answered one would.
        QCOMPARE(dismissals([&] { emit f.repo.callEndedStream(QStringLiteral("r1")); }), 1);
        QVERIFY(!f.state().pendingCallInvite);
    }

    // Each connect replaces every listener: one push still makes one event.
    void repeatedConnectsKeepOneListener()
    {
        BlocFixture f;
        // If listeners piled up, five connects would turn one push into five events.
        for (int i = 0; i < 5; ++i)
            f.connectAs();
        // Comparing with the exact constant catches a listener that was left behind as well as one
        // that was not attached again.
        QCOMPARE(f.bloc->liveSubscriptionCount(), MessengerBloc::kSubscriptionCount);
        f.log.events.clear();
        emit f.repo.socketErrorStream(QStringLiteral("x"));
        emit f.repo.messageStream(msg("m1", "c1", "u2", "hi"));
        BlocFixture::settle();
        QCOMPARE(f.log.of<SocketErrorReceived>().size(), 1);
        QCOMPARE(f.log.of<MessageReceived>().size(), 1);
    }
};

// Follows the ordered steps around a connection: connect, socket loss and return, coming back to
// the foreground, disconnect and sign-out. The fixture counts reconciliations, disconnects and key
// fetches, so a step that is skipped or runs twice shows up.
class TstMessengerBlocConnect : public QObject
{
    Q_OBJECT

private slots:
    // The connect step in its order; a null user id keeps the known one and skips the resend.
    void connectSteps()
    {
        BlocFixture f;
        LogCapture logs;
        f.add(ConnectMessenger{QStringLiteral("tok-secret-1"), QStringLiteral("u1")});
        QCOMPARE(f.repo.tokens, QStringList({"tok-secret-1"}));
        QVERIFY(f.state().isConnected);
        QCOMPARE(f.state().currentUserId, QStringLiteral("u1"));
        QStringList kinds = f.log.kinds();
        // The log also holds the connect request that the test itself added. With it removed, the
        // first four entries are the ones the connect handler added, and later ones are left out
        // of the check.
        kinds.removeAll(QStringLiteral("Connect"));
        QCOMPARE(kinds.mid(0, 4), QStringList({"Sync", "LoadConversations",
                                               "LoadContactRequests", "LoadBadgeCounts"}));
        QCOMPARE(f.reconciles, 1);
        QVERIFY(!logs.contains(QStringLiteral("_resendPending skipped")));

        // The state keeps "u1", yet the resend is skipped: it goes by the user id given with the
        // connect request and not by the one already in the state.
        f.add(ConnectMessenger{QStringLiteral("tok-secret-2"), std::nullopt});
        QCOMPARE(f.state().currentUserId, QStringLiteral("u1"));
        QVERIFY(logs.contains(QStringLiteral("[MessengerBloc] _resendPending skipped: "
                                             "currentUserId unknown")));
        // Both tokens begin with the same text, so one search covers the two connects.
        QVERIFY(!logs.contains(QStringLiteral("tok-secret")));
    }

    // A socket "disconnect" clears the in-flight marks; a "connect" clears them, resends for
    // the subscribing user, fetches keys once per direct contact, syncs and reconciles.
    void reconnectionSteps()
    {
        BlocFixture f;
        f.keyServiceRegistered = true;
        f.connectAs(QStringLiteral("u1"));
        // The fake sends no acknowledgement for this message, so its in-flight mark stays set
        // until the disconnect below.
        f.add(SendMessage{QStringLiteral("c1"), QStringLiteral("hello")});
        QCOMPARE(f.bloc->inFlightTempIds().size(), 1);
        QCOMPARE(f.repo.sent.size(), 1);

        LogCapture logs;
        emit f.repo.disconnectStream(QStringLiteral("transport close"));
        // Checked without settling, because the marks are cleared inside the signal's callback and
        // not by a queued event.
        QVERIFY(f.bloc->inFlightTempIds().isEmpty());
        QVERIFY(logs.contains(
            QStringLiteral("[MessengerBloc] disconnect — clearing 1 in-flight tempIds")));

        // Contacts: two distinct direct ones (one failing), a repeat, a group, an empty id.
        QList<ConversationEntity> list;
        // Only c1 and c2 bring in a new contact: c3 repeats u2, g1 is a group and c4 has an empty
        // user id. The expected fetches are therefore "u2" and "bad", in list order.
        for (const auto &[id, type, other] :
             {std::tuple{"c1", "DIRECT", "u2"}, std::tuple{"c2", "DIRECT", "bad"},
              std::tuple{"c3", "DIRECT", "u2"}, std::tuple{"g1", "GROUP", "u3"},
              std::tuple{"c4", "DIRECT", ""}}) {
            ConversationEntity c = conv(QString::fromLatin1(id), 1);
            c.type = QString::fromLatin1(type);
            c.otherUserId = QString::fromLatin1(other);
            list << c;
        }
        // Answers the load that the connect started. The reconnection takes its contacts from the
        // conversations in the state, so the list has to be there first.
        f.repo.conversationCalls[0]->answer(list);
        BlocFixture::settle();

        f.log.events.clear();
        // The first connect has already synced and reconciled, so the log is cleared and this
        // count serves as the base for the reconnection alone.
        const int reconciles = f.reconciles;
        emit f.repo.reconnectStream();
        BlocFixture::settle();
        QVERIFY(logs.contains(QStringLiteral("[mesh-reconnect] socket reconnected — resending "
                                             "pending + refreshing contact keys")));
        QCOMPARE(f.repo.sent.size(), 2);
        // The resend reuses temp_1 and does not make a new temporary id, and the mark is set again
        // for the same id.
        QCOMPARE(f.repo.sent[1].clientTempId, QStringLiteral("temp_1"));
        QCOMPARE(f.bloc->inFlightTempIds(), QSet<QString>({"temp_1"}));
        QCOMPARE(f.keyFetches, QStringList({"u2", "bad"}));
        QVERIFY(logs.contains(
            QStringLiteral("[mesh-reconnect] fetchContactKeys(bad) still failing: no keys")));
        // The fetch for "bad" failed before this point, so one contact's failure does not stop the
        // sync or the reconciliation.
        QCOMPARE(f.log.of<SyncMessagesRequested>().size(), 1);
        QCOMPARE(f.reconciles, reconciles + 1);

        // No key service: no call and no line for that step.
        f.keyServiceRegistered = false;
        // The captured lines still hold the failure logged for "bad", which would make the last
        // check below fail.
        logs.clear();
        emit f.repo.reconnectStream();
        BlocFixture::settle();
        QCOMPARE(f.keyFetches.size(), 2);
        QVERIFY(!logs.contains(QStringLiteral("fetchContactKeys")));
    }

    // Back in the foreground: a sync and a reconciliation; other states do nothing.
    void resumed()
    {
        BlocFixture f;
        f.lifecycle.set(AppLifecycleState::Hidden);
        f.lifecycle.set(AppLifecycleState::Paused);
        BlocFixture::settle();
        // Nothing has connected in this test, so the log starts out empty and the steps on
        // resuming do not depend on an earlier connect.
        QVERIFY(f.log.events.isEmpty());
        QCOMPARE(f.reconciles, 0);
        f.lifecycle.set(AppLifecycleState::Resumed);
        BlocFixture::settle();
        QCOMPARE(f.log.of<SyncMessagesRequested>().size(), 1);
        QCOMPARE(f.reconciles, 1);
        f.bloc->close();
        f.lifecycle.set(AppLifecycleState::Resumed);
        BlocFixture::settle();
        QCOMPARE(f.reconciles, 1);
    }

    // The dismissal sweeps the call cards of every conversation in one publish; a
    // disconnect changes nothing but the flag.
    void dismissAndDisconnect()
    {
        BlocFixture f;
        f.connectAs();
        f.add(CallInviteReceived{Json{{"conversationId", "c1"}, {"roomName", "r1"}}});
        f.add(CallInviteReceived{Json{{"conversationId", "c2"}, {"roomName", "r2"}}});
        f.add(MessageReceived{msg("m1", "c1", "u2", "hi")});
        // Each invitation adds a card to its conversation's messages, with an id made from the
        // room: "r1" gives "call_invite_r1".
        QCOMPARE(f.ids(QStringLiteral("c1")), QStringList({"call_invite_r1", "m1"}));
        const int before = f.published;
        f.add(DismissCallInvite{});
        // Two cards in two conversations and the pending invitation all go in a single publish, so
        // listeners see no half-swept state.
        QCOMPARE(f.published, before + 1);
        QCOMPARE(f.ids(QStringLiteral("c1")), QStringList({"m1"}));
        QVERIFY(f.ids(QStringLiteral("c2")).isEmpty());
        QVERIFY(!f.state().pendingCallInvite);

        // Puts one more value into the state, so that a disconnect which reset more than the flag
        // would be noticed.
        f.add(SocketErrorReceived{QStringLiteral("s")});
        const MessengerState connected = f.state();
        f.add(DisconnectMessenger{});
        QCOMPARE(f.disconnects, 1);
        QVERIFY(!f.state().isConnected);
        QVERIFY(f.state() == connected.copyWith({.isConnected = false}));
    }

    // Sign-out: the initial state, and a late answer of the old account publishes nothing.
    void signOutReset()
    {
        BlocFixture f;
        f.connectAs();
        f.add(SendMessage{QStringLiteral("c1"), QStringLiteral("hello")});
        f.add(CallInviteReceived{Json{{"conversationId", "c1"}, {"roomName", "r1"}}});
        QVERIFY(f.repo.conversationCalls.size() >= 1);
        f.bloc->resetForSignOut();
        // Read straight after the call, with no settling: the reset is done by the time it returns
        // and does not wait in the event queue.
        QVERIFY(f.state() == MessengerState{});
        QVERIFY(f.bloc->inFlightTempIds().isEmpty());
        QCOMPARE(f.bloc->liveSubscriptionCount(), 0);
        // Taken after the reset, which may publish the initial state itself; only the old
        // account's late answer is measured from here.
        const int before = f.published;
        f.repo.conversationCalls[0]->answer({conv("old", 1)});
        BlocFixture::settle();
        QCOMPARE(f.published, before);
        QVERIFY(f.state().conversations.isEmpty());
        // The next account's load runs at once, not behind the old one.
        f.add(LoadConversations{});
        // The first call came from the connect and the second from this load, so the load cut off
        // by the reset does not hold back the next account's.
        QCOMPARE(f.repo.conversationCalls.size(), 2);
    }
};

// Each class needs its own registration. The include below is needed because classes with Q_OBJECT
// are declared in a source file, so their generated code has to be compiled into it.
ORVEL_TEST(TstMessengerBlocDispatch)
ORVEL_TEST(TstMessengerBlocWiring)
ORVEL_TEST(TstMessengerBlocConnect)
#include "tst_messenger_bloc_connection.moc"
