// The messenger state holder over the real data source, repository and stores, against the
// stand-in; and the desktop shell's controller over it.
#include "core/utils/log_capture.h"
#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/presentation/bloc/messenger_platform_adapters.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/dashboard/shell_fakes.h"
#include "unit/messenger_data/messenger_repository_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// A holder over one signed-in side; `connectEvents` counts the connect requests it got.
struct LiveHolder
{
    // Held by reference and owned by the test, so the stores outlive the holder and a second one
    // can be built over the same data.
    LiveSide &side;
    SyncCursorStorage cursor;
    int connectEvents = 0;
    // Full copies in the order of publishing, so a test can look at the very first state shown as
    // well as the latest.
    QList<MessengerState> published;
    // Declared last and therefore destroyed first, while the cursor, the counter and the list that
    // its callbacks use still exist.
    std::unique_ptr<MessengerBloc> bloc;

    LiveHolder(LiveSide &s, FakeClock &clock) : side(s), cursor(s.boxes)
    {
        side.boxes.box(SyncCursorStorage::kBoxName);
        // The callbacks here and below capture this object's address, so it must stay where it is
        // for as long as the state holder lives.
        MessengerBloc::Deps deps{*side.repo,
                                 side.cache,
                                 side.pending,
                                 side.queue,
                                 [this]() -> SyncCursorStorage & { return cursor; },
                                 [this] { side.remote->disconnect(); }};
        deps.readState = std::make_unique<DataSourceReadStateSource>(*side.remote);
        deps.dio = side.api->dio.get();
        deps.secureStorage = &side.vault.service;
        deps.clock = &clock;
        deps.onEvent = [this](const MessengerEvent &e) {
            if (std::holds_alternative<ConnectMessenger>(e))
                ++connectEvents;
        };
        // The dependencies are moved into the state holder, so each of them has to be set before
        // this line.
        bloc = std::make_unique<MessengerBloc>(std::move(deps));
        // The connection has no receiver object; it ends when the sending state holder is
        // destroyed.
        QObject::connect(bloc.get(), &MessengerBloc::stateChanged,
                         [this] { published << bloc->state(); });
    }
    // Closing comes before any member is destroyed, so a handler still waiting for an answer can
    // publish nothing into the list afterwards.
    ~LiveHolder() { bloc->close(); }

    const MessengerState &state() const { return bloc->state(); }
    QStringList ids(const QString &conversationId) const
    {
        QStringList out;
        // For an unknown conversation value() gives an empty list, so the result is empty and
        // asking adds no entry to the map.
        for (const MessageEntity &m : state().messages.value(conversationId))
            out << m.id;
        return out;
    }
};

// The desktop shell's controller over a live holder and its data source, signed in as "u1".
struct LiveShell
{
    MessengerBlocShellState messenger;
    RemoteDataSourceShellRealtime realtime;
    // Points at the two adapters above, so it comes after them: members are destroyed in reverse
    // order and the controller goes first.
    std::unique_ptr<DesktopShellController> controller;

    LiveShell(LiveHolder &holder, FakeClock &clock)
        : messenger(*holder.bloc), realtime(*holder.side.remote)
    {
        DesktopShellController::Deps deps;
        deps.messenger = &messenger;
        deps.realtime = &realtime;
        deps.clock = &clock;
        // The token is copied, so the controller keeps giving out the value it had when the shell
        // was built.
        const QString token = holder.side.tokens.token;
        deps.accessToken = [token] { return std::optional<QString>(token); };
        // Has to be the same user as the signed-in side's; the tests create both with "u1".
        deps.userId = [] { return std::optional<QString>(QStringLiteral("u1")); };
        deps.go = [](const QString &) {};
        deps.push = [](const QString &, const QVariantMap &) {};
        deps.unknownCallerName = [] { return QStringLiteral("User"); };
        // A fixed number in place of chance makes the retry delay the same on each run. The
        // refusal test depends on this when it advances the clock by exactly kRetryBaseMs.
        deps.random = [] { return 1.0; };
        controller = std::make_unique<DesktopShellController>(std::move(deps));
    }
};

void control(StandIn &s, const QString &path, const Json &body)
{
    // The check below returns only from this helper when it fails. The test is then marked as
    // failed, but the calling code goes on with its next line.
    const StandIn::Reply reply = s.call(0, "POST", QStringLiteral("/__control") + path, body);
    QCOMPARE(reply.status, 200);
}

int requestsTo(const StandIn &s, const QString &path)
{
    // Counts from the start of the request log and compares the whole path, so a caller interested
    // in new requests has to take a count beforehand.
    int n = 0;
    for (const Json &r : s.requests(0)) {
        if (stringAt(r, "path") == path)
            ++n;
    }
    return n;
}

} // namespace

class TstMessengerBlocLive : public QObject
{
    Q_OBJECT

private slots:
    // The shell connects the holder once; a cut transport comes back by itself, the shell
    // sends no second connect, and the reconnection steps run; an invitation opens the sheet
    // and declining it clears the invitation. No token reaches the log.
    void shellOverTheHolder()
    {
        LogCapture logs;
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        FakeClock clock;
        LiveSide side(standIn, QStringLiteral("u1"), clock);
        LiveHolder holder(side, clock);

        // Declared before the shell because the sheet factory keeps a reference to it. The guarded
        // pointers turn null when a sheet is deleted, so none of them is left dangling.
        QList<QPointer<FakeSheet>> sheets;
        LiveShell shell(holder, clock);
        DesktopShellController &controller = *shell.controller;
        const QString token = side.tokens.token;
        controller.setSheetFactory([&sheets](const QVariantMap &call) -> QObject * {
            auto *sheet = new FakeSheet(call);
            sheets << sheet;
            return sheet;
        });
        controller.setShown(true);
        controller.start();
        // Waiting for the stored cursor as well lets the first sync finish, so that it is not
        // counted as the reconnection's sync further down.
        QVERIFY(spinUntil([&] {
            return side.connects == 1 && holder.state().isConnected && holder.cursor.read().has_value();
        }));
        QCOMPARE(holder.connectEvents, 1);
        QCOMPARE(holder.state().currentUserId, QStringLiteral("u1"));

        const int syncsBefore = requestsTo(standIn, QStringLiteral("/messenger/sync"));
        control(standIn, QStringLiteral("/socket-drop"), Json{{"userId", "u1"}});
        QVERIFY(spinUntil([&] { return side.disconnects >= 1; }));
        // The pause before the socket tries again runs on the fake clock, so without this step the
        // second connection would not come.
        clock.advance(1000);
        QVERIFY(spinUntil([&] { return side.connects == 2; }));
        clock.advance(5000);
        QVERIFY(spinUntil(
            [&] { return requestsTo(standIn, QStringLiteral("/messenger/sync")) > syncsBefore; }));
        // Two connections but still one connect request: the transport came back by itself and the
        // shell did not ask again.
        QCOMPARE(holder.connectEvents, 1);

        // The key has a value that is easy to search for, so the check at the end can tell whether
        // the invitation's contents got into the log.
        standIn.emitEvent(0, QStringLiteral("u1"), QStringLiteral("call_invite"),
                          Json{{"conversationId", "c1"},
                               {"roomName", "room-1"},
                               {"fromUserId", "u2"},
                               {"fromUserName", "Bob"},
                               {"e2eeKey", "k-secret"}});
        // The same push has to reach both the shell, which opens a sheet, and the state holder,
        // which keeps the invitation, so the wait covers the two together.
        QVERIFY(spinUntil([&] { return sheets.size() == 1 && holder.state().pendingCallInvite; }));
        QCOMPARE(holder.ids(QStringLiteral("c1")), QStringList({"call_invite_room-1"}));
        // Declines through the controller and not with an event of the test's own, so the way back
        // from the shell to the state holder is covered too.
        controller.decline(sheets[0]);
        QVERIFY(spinUntil([&] { return !holder.state().pendingCallInvite; }));
        QVERIFY(holder.ids(QStringLiteral("c1")).isEmpty());

        QVERIFY(!logs.contains(token));
        QVERIFY(!logs.contains(QStringLiteral("k-secret")));
    }

    // A refusal met while reconnecting (the service restarting) used to stop live messages
    // until the client restarted, show the service's raw text, and keep what was typed
    // meanwhile pending. The shell says the connection is down, connects again after its
    // delay, and the message typed meanwhile reaches the service once.
    void refusalThenRetryDeliversWhatWaited()
    {
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        FakeClock clock;
        LiveSide side(standIn, QStringLiteral("u1"), clock);
        LiveHolder holder(side, clock);
        LiveShell shell(holder, clock);
        DesktopShellController &controller = *shell.controller;
        controller.start();
        QVERIFY(spinUntil([&] { return side.connects == 1 && !holder.state().isLoading; }));

        // Set before the drop so that it is in place for the next handshake. With a count of 1
        // only that one is refused, and the shell's later attempt gets through.
        control(standIn, QStringLiteral("/socket-refuse"),
                Json{{"message", "unavailable"}, {"count", 1}});
        control(standIn, QStringLiteral("/socket-drop"), Json{{"userId", "u1"}});
        QVERIFY(spinUntil([&] { return side.disconnects == 1; }));
        clock.advance(1000); // the socket's own reconnection, refused
        QVERIFY(spinUntil([&] { return controller.isRealtimeDown(); }));
        QVERIFY(!side.remote->isConnected());
        QVERIFY(side.remote->isRefused());

        const QString c1 = QStringLiteral("c1");
        holder.bloc->add(SendMessage{c1, QStringLiteral("typed while refused")});
        // With the connection refused the message is kept in the pending store, where it waits as
        // a single entry.
        QVERIFY(spinUntil([&] { return side.pending.getAll().size() == 1; }));

        clock.advance(DesktopShellController::kRetryBaseMs);
        // The refused handshake is not counted here, so this is the second successful connection
        // although it took three attempts.
        QVERIFY(spinUntil([&] { return side.connects == 2; }));
        QVERIFY(spinUntil([&] { return !controller.isRealtimeDown(); }));
        QVERIFY(spinUntil([&] { return side.pending.getAll().isEmpty(); }));
        // Counts by text in what the service stored, so a message sent twice would give 2 even
        // though the pending store is empty.
        int delivered = 0;
        for (const Json &m : storedMessages(standIn, c1))
            delivered += m.value("content", "") == "typed while refused" ? 1 : 0;
        QCOMPARE(delivered, 1);
        // The refusal's own words never reached the screens.
        for (const MessengerState &state : std::as_const(holder.published))
            QVERIFY(!state.socketError);
        const Json handshakes = standIn.call(0, "GET", QStringLiteral("/__control/socket-log"))
                                    .body["handshakes"];
        QStringList outcomes;
        for (const Json &h : handshakes)
            outcomes << toQString(h.value("outcome", ""));
        // In order: the first connect, the socket's own attempt that was refused, and the shell's
        // retry after its delay.
        QCOMPARE(outcomes, QStringList({"connected", "refused", "connected"}));
    }

    // The list in order; a long conversation page by page to its oldest message; a second
    // holder over the same stores shows it from the cache first, as far as the cache keeps it
    // (the newest 100, older pages included).
    void listPagesAndCache()
    {
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        // With 50 a page the 120 messages come as 50, 50 and 20, which gives the totals 50, 100
        // and 120 awaited below.
        control(standIn, QStringLiteral("/messenger/page-size"), Json{{"size", 50}});
        control(standIn, QStringLiteral("/messenger/seed-conversation"),
                Json{{"conversationId", "big"}, {"userId", "u1"}, {"otherUserId", "u2"},
                     {"count", 120}});
        FakeClock clock;
        LiveSide side(standIn, QStringLiteral("u1"), clock);
        const QString big = QStringLiteral("big");
        {
            LiveHolder holder(side, clock);
            holder.bloc->add(ConnectMessenger{side.tokens.token, QStringLiteral("u1")});
            QVERIFY(spinUntil([&] {
                return holder.state().conversations.size() == 3 && !holder.state().isLoading;
            }));
            QStringList order;
            for (const ConversationEntity &c : holder.state().conversations)
                order << c.id;
            QCOMPARE(order, QStringList({"big", "c1", "g1"}));

            holder.bloc->add(OpenConversation{big});
            QVERIFY(spinUntil([&] { return holder.ids(big).size() == 50; }));
            // Each page is awaited before the next is asked for, because the next request depends
            // on the cursor that came with the page before.
            for (int expected : {100, 120}) {
                holder.bloc->add(LoadMoreMessages{big});
                QVERIFY(spinUntil([&] { return holder.ids(big).size() == expected; }));
            }
            QCOMPARE(holder.ids(big).first(), QStringLiteral("big-m1"));
            QCOMPARE(holder.ids(big).last(), QStringLiteral("big-m120"));
            // Once the oldest message is loaded there is no next cursor, which marks the end of
            // the conversation.
            QVERIFY(spinUntil([&] { return !holder.state().nextCursors.value(big); }));
        }
        // The first holder was closed at the end of the block above. This one starts with an empty
        // state and does not connect, so what it shows first can only come from the stores they
        // share.
        LiveHolder second(side, clock);
        second.bloc->add(OpenConversation{big});
        QVERIFY(spinUntil([&] { return !second.published.isEmpty(); }));
        const MessengerState first = second.published.first();
        // The first publish has the cached messages and the loading flag together: the cache is on
        // screen while the page from the service is still on its way.
        QVERIFY(first.isLoading);
        // Of the 120 messages loaded before, the newest 100 are kept, big-m21 to big-m120.
        QCOMPARE(first.messages.value(big).size(), int(MessengerCacheService::kMessageCap));
        QCOMPARE(first.messages.value(big).last().id, QStringLiteral("big-m120"));
    }

    // What the stand-in stored while the client was cut off arrives by sync, each once.
    void syncAfterACut()
    {
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        FakeClock clock;
        LiveSide side(standIn, QStringLiteral("u1"), clock);
        LiveHolder holder(side, clock);
        const QString c1 = QStringLiteral("c1");
        holder.bloc->add(ConnectMessenger{side.tokens.token, QStringLiteral("u1")});
        holder.bloc->add(OpenConversation{c1});
        // The cursor must be stored before the cut, since the later sync starts from it, and the
        // opened conversation must have its first page.
        QVERIFY(spinUntil([&] {
            return side.connects == 1 && holder.cursor.read().has_value() &&
                   !holder.ids(c1).isEmpty() &&
                   !holder.state().isLoading;
        }));
        control(standIn, QStringLiteral("/socket-drop"), Json{{"userId", "u1"}});
        QVERIFY(spinUntil([&] { return side.disconnects >= 1; }));
        // Stored while the socket is down, so no push can deliver these. The conversation already
        // has three messages and the new ones become c1-m4 to c1-m6.
        control(standIn, QStringLiteral("/messenger/seed-conversation"),
                Json{{"conversationId", "c1"}, {"userId", "u1"}, {"otherUserId", "u2"},
                     {"count", 3}});
        clock.advance(1000);
        QVERIFY(spinUntil([&] { return side.connects == 2; }));
        const QStringList missed{"c1-m4", "c1-m5", "c1-m6"};
        // Checks only that the three have arrived; their order and number are checked at the end,
        // after the second cut.
        QVERIFY(spinUntil([&] {
            const QStringList ids = holder.ids(c1);
            return std::all_of(missed.cbegin(), missed.cend(),
                               [&](const QString &id) { return ids.contains(id); });
        }));
        // A second cut: only what is new arrives, each message once.
        control(standIn, QStringLiteral("/socket-drop"), Json{{"userId", "u1"}});
        QVERIFY(spinUntil([&] { return side.disconnects >= 2; }));
        control(standIn, QStringLiteral("/messenger/seed-conversation"),
                Json{{"conversationId", "c1"}, {"userId", "u1"}, {"otherUserId", "u2"},
                     {"count", 1}});
        clock.advance(1000);
        QVERIFY(spinUntil([&] { return holder.ids(c1).contains(QStringLiteral("c1-m7")); }));
        const QStringList ids = holder.ids(c1);
        // The second sync runs with these messages already in the state, so one that was delivered
        // or merged again would be counted twice.
        for (const QString &id : missed)
            QCOMPARE(ids.count(id), 1);
        QCOMPARE(ids.count(QStringLiteral("c1-m7")), 1);
        // The last four are c1-m4 to c1-m7. Starting four from the end and taking three leaves out
        // c1-m7 and gives the missed ones in order.
        QCOMPARE(ids.mid(ids.size() - 4, 3), missed);
    }
};

class TstMessengerBlocBadges : public QObject
{
    Q_OBJECT

private slots:
    // Missed calls and open invitations less what was seen; a body of the wrong shape or a
    // failed request counts 0 on its own.
    void counts_data()
    {
        // The first three columns set up a row and the last two are the expected counts. Qt Test
        // checks each value's type against its column, hence the explicit qint64 in the rows.
        QTest::addColumn<int>("seenMissed");
        QTest::addColumn<bool>("historyAsObject");
        QTest::addColumn<bool>("invitesFail");
        QTest::addColumn<qint64>("missed");
        QTest::addColumn<qint64>("invites");
        // 12 missed less 15 seen would be -3, and the count stops at 0. In the next row 12 less 10
        // leaves 2.
        QTest::newRow("12 seen 15") << 15 << false << false << qint64(0) << qint64(2);
        QTest::newRow("12 seen 10") << 10 << false << false << qint64(2) << qint64(2);
        // The list arrives wrapped in an object, so missed calls count 0, while the invitations
        // still give 2. The row after it is the reverse: the invitations fail and all 12 missed
        // calls remain.
        QTest::newRow("history an object") << 0 << true << false << qint64(0) << qint64(2);
        QTest::newRow("invitations fail") << 0 << false << true << qint64(12) << qint64(0);
    }
    void counts()
    {
        QFETCH(int, seenMissed);
        QFETCH(bool, historyAsObject);
        QFETCH(bool, invitesFail);
        QFETCH(qint64, missed);
        QFETCH(qint64, invites);
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        FakeClock clock;
        LiveSide side(standIn, QStringLiteral("u1"), clock);
        LiveHolder holder(side, clock);

        // Fourteen entries, of which h0 to h11 are missed and the last two are not, so the full
        // count is 12.
        Json entries = Json::array();
        for (int i = 0; i < 14; ++i)
            entries.push_back(Json{{"id", "h" + std::to_string(i)}, {"isMissed", i < 12}});
        control(standIn, QStringLiteral("/voice/call-history"), Json{{"entries", entries}});
        // The pending invitation and the one without a status both count as open and the declined
        // one does not, which gives 2.
        control(standIn, QStringLiteral("/calendar/invites"),
                Json{{"invites", Json::array({Json{{"id", "i1"}, {"status", "PENDING"}},
                                              Json{{"id", "i2"}},
                                              Json{{"id", "i3"}, {"status", "DECLINED"}}})}});
        // Replaces the normal history answer for one request, keeping status 200, so only the
        // shape of the body is wrong.
        if (historyAsObject)
            control(standIn, QStringLiteral("/answer"),
                    Json{{"method", "GET"}, {"path", "/voice/call-history"}, {"status", 200},
                         {"body", Json{{"items", entries}}}, {"count", 1}});
        if (invitesFail)
            control(standIn, QStringLiteral("/answer"),
                    Json{{"method", "GET"}, {"path", "/calendar/invites"}, {"status", 404},
                         {"body", Json::object()}, {"count", 5}});
        // Stored before the load is asked for, because the count is worked out from the value
        // found at that time.
        side.vault.service.setSeenMissedCalls(seenMissed);
        // Gives the contact request count a value of 1 beforehand, so the check at the end shows
        // that loading the other two counts leaves it alone.
        holder.bloc->add(ContactRequestReceived{Json{{"id", "r1"}}});
        holder.bloc->add(LoadBadgeCounts{});
        // One publish comes from the contact request and one from the counts. Both counts are read
        // right after the second, so they have to arrive in the same state.
        QVERIFY(spinUntil([&] { return holder.published.size() >= 2; }));
        QCOMPARE(holder.state().missedCallsCount, missed);
        QCOMPARE(holder.state().pendingCalendarInvites, invites);
        QCOMPARE(holder.state().pendingContactRequests, 1);
        // Looks at what was really asked for: the history request takes only the first page, with
        // at most 50 entries.
        for (const Json &r : standIn.requests(0)) {
            if (stringAt(r, "path") == QLatin1String("/voice/call-history"))
                QCOMPARE(stringAt(r, "rawQuery"), QStringLiteral("page=0&limit=50"));
        }
    }
};

ORVEL_TEST(TstMessengerBlocLive)
ORVEL_TEST(TstMessengerBlocBadges)
#include "tst_messenger_bloc_live.moc"
