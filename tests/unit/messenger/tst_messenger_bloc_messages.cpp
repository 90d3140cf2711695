// The messenger state holder's conversation list, opening, older pages, sync, sending,
// receiving, resending and mesh handlers, over a fake repository and real stores.
#include "support/fixed_time_zone.h"
#include "support/test_registry.h"
#include "unit/messenger/bloc_test_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

const QString c1 = QStringLiteral("c1");

Json outboxRecord(const QString &conversationId, const QString &content, const QString &sender,
                  const std::optional<QString> &sentAt)
{
    PendingMessageRecord r;
    r.conversationId = conversationId;
    r.content = content;
    r.senderId = sender;
    r.sentAt = sentAt;
    return r.toJson();
}

QList<ConversationEntity> convs(std::initializer_list<const char *> ids)
{
    QList<ConversationEntity> out;
    int minute = 50;
    for (const char *id : ids)
        out << conv(QString::fromLatin1(id), minute--);
    return out;
}

QStringList idsOf(const QList<ConversationEntity> &list)
{
    QStringList out;
    for (const ConversationEntity &c : list)
        out << c.id;
    return out;
}

SyncResult syncPage(const QList<MessageEntity> &messages, std::optional<QString> next, bool more)
{
    return SyncResult{messages, next, more};
}

// The service's history of c1, oldest first: texts with two files in the middle, paged two at
// a time, newest first, each page naming the last message it holds as the next cursor.
struct History
{
    QList<MessageEntity> all;

    explicit History(int count)
    {
        for (int i = 1; i <= count; ++i) {
            MessageEntity m = msg(QStringLiteral("h%1").arg(i), c1, QStringLiteral("u2"),
                                  QStringLiteral("text %1").arg(i), i);
            if (i == 5 || i == 6) {
                m.content.clear();
                m.fileUrl = QStringLiteral("/files/%1/Договор %1.doc").arg(i);
                m.fileName = QStringLiteral("Договор %1.doc").arg(i);
            }
            all << m;
        }
    }
    void add() { all << msg(QStringLiteral("h%1").arg(all.size() + 1), c1, QStringLiteral("u2"),
                            QStringLiteral("late"), all.size() + 1); }
    QList<MessageEntity> since(int first) const { return all.mid(first - 1); }
    QStringList ids() const
    {
        QStringList out;
        for (const MessageEntity &m : all)
            out << m.id;
        return out;
    }
    Json pageAfter(const std::optional<QString> &cursor) const
    {
        const QList<MessageEntity> newestFirst(all.crbegin(), all.crend());
        qsizetype start = 0;
        for (qsizetype i = 0; cursor && i < newestFirst.size(); ++i)
            if (newestFirst.at(i).id == *cursor)
                start = i + 1;
        const QList<MessageEntity> slice = newestFirst.mid(start, 2);
        const bool more = start + 2 < newestFirst.size();
        return page(slice, more ? std::optional<QString>(slice.last().id) : std::nullopt);
    }
    // Answers a page request as the service would now.
    void answer(const std::shared_ptr<Call<Json>> &call) const
    {
        call->answer(pageAfter(call->cursor));
        BlocFixture::settle();
    }
    // Answers each page request as it comes, until none waits; how many were answered.
    int answerPending(BlocFixture &f) const
    {
        int n = 0;
        while (n < 200 && !f.repo.pageCalls.isEmpty() && !f.repo.pageCalls.last()->value &&
               !f.repo.pageCalls.last()->error) {
            answer(f.repo.pageCalls.last());
            ++n;
        }
        return n;
    }
    // Scrolls to the top: older pages until none is left.
    void loadAll(BlocFixture &f) const
    {
        for (int i = 0; i < 20 && f.state().nextCursors.value(c1); ++i) {
            f.add(LoadMoreMessages{c1});
            answerPending(f);
        }
    }
    void cache(BlocFixture &f, int first, int last) const
    {
        QList<Json> cached;
        for (const MessageEntity &m : all.mid(first - 1, last - first + 1))
            cached << m.toJson();
        f.cache.saveMessages(c1, cached);
    }
    QStringList range(int first, int last) const
    {
        return ids().mid(first - 1, last - first + 1);
    }
};

} // namespace

class TstMessengerBlocList : public QObject
{
    Q_OBJECT

private slots:
    // The cached list shows first only when nothing is shown yet and the cache holds some.
    void cacheFirst_data()
    {
        QTest::addColumn<QList<ConversationEntity>>("cached");
        QTest::addColumn<bool>("alreadyShown");
        QTest::addColumn<int>("publishes");
        QTest::newRow("cache, nothing shown: cached then server") << convs({"a", "b"}) << false
                                                                   << 2;
        QTest::newRow("empty cache: loading then server") << QList<ConversationEntity>() << false
                                                          << 2;
        QTest::newRow("list shown: loading then server") << convs({"a", "b"}) << true << 2;
    }
    void cacheFirst()
    {
        QFETCH(QList<ConversationEntity>, cached);
        QFETCH(bool, alreadyShown);
        QFETCH(int, publishes);
        BlocFixture f;
        QList<Json> json;
        for (const ConversationEntity &c : cached)
            json << c.toJson();
        f.cache.saveConversations(json);
        if (alreadyShown) {
            f.add(LoadConversations{});
            f.repo.conversationCalls.last()->answer(convs({"x"}));
            BlocFixture::settle();
        }
        QList<MessengerState> seen;
        QObject::connect(f.bloc.get(), &MessengerBloc::stateChanged,
                         [&] { seen << f.state(); });
        f.add(LoadConversations{});
        QVERIFY(!seen.isEmpty());
        QVERIFY(seen.first().isLoading);
        // Until the service answers the first time, nothing is known to be empty.
        QCOMPARE(seen.first().conversationsLoaded, alreadyShown);
        const bool cacheShown = !cached.isEmpty() && !alreadyShown;
        QCOMPARE(idsOf(seen.first().conversations),
                 cacheShown ? QStringList({"a", "b"})
                            : (alreadyShown ? QStringList({"x"}) : QStringList()));
        f.repo.conversationCalls.last()->answer(convs({"s2", "s1"}));
        BlocFixture::settle();
        QCOMPARE(seen.size(), publishes);
        QCOMPARE(idsOf(f.state().conversations), QStringList({"s2", "s1"}));
        QVERIFY(!f.state().isLoading);
        QVERIFY(f.state().conversationsLoaded);
        // The server's list is cached for the next start.
        QCOMPARE(f.cache.getConversations()->size(), 2);
    }

    // Running calls are learned from the list and never forgotten by a load.
    void groupCallsOnlyGrow()
    {
        BlocFixture f;
        f.add(LoadConversations{});
        ConversationEntity g = conv(QStringLiteral("g1"), 1);
        g.activeCallRoomName = QStringLiteral("room1");
        f.repo.conversationCalls.last()->answer({g});
        BlocFixture::settle();
        QCOMPARE(f.state().activeGroupCalls.value(QStringLiteral("g1")), QStringLiteral("room1"));
        g.activeCallRoomName.reset();
        f.add(LoadConversations{});
        f.repo.conversationCalls.last()->answer({g});
        BlocFixture::settle();
        QCOMPARE(f.state().activeGroupCalls.value(QStringLiteral("g1")), QStringLiteral("room1"));
    }

    // A failure never empties a shown list; `error` is set only when nothing is shown.
    void failures()
    {
        BlocFixture f;
        QVERIFY(!f.state().conversationsLoaded);
        f.add(LoadConversations{});
        f.repo.conversationCalls.last()->fail(QStringLiteral("down"));
        BlocFixture::settle();
        QCOMPARE(f.state().error, QStringLiteral("ApiException(500): down"));
        QVERIFY(!f.state().isLoading);
        QVERIFY(f.state().conversationsLoaded); // an empty list may now be shown as such

        f.add(LoadConversations{});
        f.repo.conversationCalls.last()->answer(convs({"a"}));
        BlocFixture::settle();
        QVERIFY(!f.state().error);
        f.add(SocketErrorReceived{QStringLiteral("unrelated")});
        f.add(LoadConversations{});
        f.repo.conversationCalls.last()->fail(QStringLiteral("again"));
        BlocFixture::settle();
        QVERIFY(!f.state().error);
        QCOMPARE(idsOf(f.state().conversations), QStringList({"a"}));
    }

    // Loads asked for during a load make one more run after it; the newer answer stands.
    void oneLoadAtATime()
    {
        BlocFixture f;
        f.add(LoadConversations{});
        f.add(LoadConversations{});
        f.add(LoadConversations{});
        QCOMPARE(f.repo.conversationCalls.size(), 1);
        f.repo.conversationCalls[0]->answer(convs({"old"}));
        BlocFixture::settle();
        QCOMPARE(f.repo.conversationCalls.size(), 2);
        f.repo.conversationCalls[1]->answer(convs({"new"}));
        BlocFixture::settle();
        QCOMPARE(f.repo.conversationCalls.size(), 2);
        QCOMPARE(idsOf(f.state().conversations), QStringList({"new"}));
        f.add(LoadConversations{});
        QCOMPARE(f.repo.conversationCalls.size(), 3);
    }
};

class TstMessengerBlocOpen : public QObject
{
    Q_OBJECT

private slots:
    // The page is merged with what only this device knows.
    void mergeWithLocalKnowledge()
    {
        const FixedTimeZone zone;
        BlocFixture f;
        f.connectAs();
        // Local: m1 read, a call card, an outbox record (one shown by the page already).
        MessageEntity read = msg("m1", "c1", "u2", "one", 1);
        f.add(MessageReceived{read});
        f.clock.setNow(f.clock.nowUtc().addSecs(3));
        f.add(CallInviteReceived{Json{{"conversationId", "c1"}, {"roomName", "r1"},
                                      {"e2eeKey", "k"}}});
        f.outbox.save(QStringLiteral("temp_a"),
                      outboxRecord(c1, QStringLiteral("pending"), QStringLiteral("u1"),
                                   QStringLiteral("2026-01-05T15:30:05.000")));
        f.outbox.save(QStringLiteral("temp_b"),
                      outboxRecord(c1, QStringLiteral("two"), QStringLiteral("u1"),
                                   std::nullopt));
        f.add(OpenConversation{c1});
        QCOMPARE(f.repo.joined, QStringList({"c1"}));
        MessageEntity serverRead = read;
        serverRead.isRead = false;
        f.repo.pageCalls.last()->answer(
            page({msg("m2", "c1", "u1", "two", 2), serverRead}, QStringLiteral("cur1")));
        BlocFixture::settle();
        QCOMPARE(f.ids(c1), QStringList({"m1", "m2", "call_invite_r1", "temp_a"}));
        QCOMPARE(f.state().nextCursors.value(c1), QStringLiteral("cur1"));
        QVERIFY(!f.state().isLoading);
        // Call cards never reach the disk: their content holds the room's key.
        QStringList cached;
        const QList<Json> stored = f.cache.getMessages(c1).value_or(QList<Json>());
        for (const Json &m : stored)
            cached << *stringAt(m, "id");
        QCOMPARE(cached, QStringList({"m1", "m2", "temp_a"}));
    }

    // Flags set locally never go back to false.
    void readFlagsNeverGoBack()
    {
        BlocFixture f;
        f.add(OpenConversation{c1});
        MessageEntity m = msg("m1", "c1", "u2", "one");
        m.isRead = true;
        m.isDelivered = true;
        f.repo.pageCalls.last()->answer(page({m}));
        BlocFixture::settle();
        f.add(OpenConversation{c1});
        m.isRead = false;
        m.isDelivered = false;
        f.repo.pageCalls.last()->answer(page({m}));
        BlocFixture::settle();
        const MessageEntity shown = f.state().messages.value(c1).value(0);
        QVERIFY(shown.isRead);
        QVERIFY(shown.isDelivered);
    }

    // The cache shows first on an empty state; a bad page element is skipped, not fatal.
    void cacheFirstAndBadElements()
    {
        BlocFixture f;
        f.cache.saveMessages(c1, {msg("m1", "c1", "u2", "cached").toJson()});
        QList<MessengerState> seen;
        QObject::connect(f.bloc.get(), &MessengerBloc::stateChanged,
                         [&] { seen << f.state(); });
        f.add(OpenConversation{c1});
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen[0].isLoading);
        QCOMPARE(seen[0].messages.value(c1).size(), 1);
        LogCapture logs;
        Json p = page({msg("m2", "c1", "u2", "new", 5)});
        p["messages"].push_back(Json{{"id", 7}});
        f.repo.pageCalls.last()->answer(p);
        BlocFixture::settle();
        QCOMPARE(f.ids(c1), QStringList({"m2"}));
        QCOMPARE(logs.startingWith(QStringLiteral("[MessengerBloc] skipped malformed message: "))
                     .size(),
                 1);
    }

    // A failure keeps what is shown plus the outbox; only with nothing to show is it an error.
    void openFailures()
    {
        BlocFixture f;
        f.add(OpenConversation{c1});
        f.repo.pageCalls.last()->fail(QStringLiteral("down"));
        BlocFixture::settle();
        QCOMPARE(f.state().error, QStringLiteral("ApiException(500): down"));
        f.outbox.save(QStringLiteral("temp_a"),
                      outboxRecord(c1, QStringLiteral("pending"), QStringLiteral("u1"),
                                   std::nullopt));
        f.add(OpenConversation{c1});
        f.repo.pageCalls.last()->fail(QStringLiteral("down"));
        BlocFixture::settle();
        QVERIFY(!f.state().error);
        QCOMPARE(f.ids(c1), QStringList({"temp_a"}));
    }

    // Older pages: one request at a time, nothing repeated, a failure retries the cursor.
    void olderPages()
    {
        BlocFixture f;
        f.add(LoadMoreMessages{c1});
        QCOMPARE(f.repo.pageCalls.size(), 0);
        f.add(OpenConversation{c1});
        f.repo.pageCalls.last()->answer(
            page({msg("m3", "c1", "u2", "3", 3), msg("m2", "c1", "u2", "2", 2)},
                 QStringLiteral("cur")));
        BlocFixture::settle();
        f.add(LoadMoreMessages{c1});
        f.add(LoadMoreMessages{c1});
        QCOMPARE(f.repo.pageCalls.size(), 2);
        QCOMPARE(f.repo.pageCalls.last()->cursor, QStringLiteral("cur"));
        QVERIFY(!f.repo.pageCalls.last()->topicId);
        f.repo.pageCalls.last()->fail();
        BlocFixture::settle();
        f.add(LoadMoreMessages{c1});
        QCOMPARE(f.repo.pageCalls.size(), 3);
        QCOMPARE(f.repo.pageCalls.last()->cursor, QStringLiteral("cur"));
        f.repo.pageCalls.last()->answer(
            page({msg("m2", "c1", "u2", "2", 2), msg("m1", "c1", "u2", "1", 1),
                  msg("m0", "c1", "u2", "0", 0)}));
        BlocFixture::settle();
        QCOMPARE(f.ids(c1), QStringList({"m0", "m1", "m2", "m3"}));
        QVERIFY(!f.state().nextCursors.value(c1));
        f.add(LoadMoreMessages{c1});
        QCOMPARE(f.repo.pageCalls.size(), 3);
    }

    // After a restart the cached list shows, the first page replaces it, and the catch-up
    // sync brings what came since the last run, older than that page: the list stays one run
    // of the history, and scrolling up shows every message in its place, the two files in
    // the middle included.
    void restartKeepsTheHistoryWhole()
    {
        const History history(10);
        BlocFixture f;
        f.cursor.write(QStringLiteral("s-last-run"));
        QList<Json> cached;
        for (const MessageEntity &m : history.since(3))
            cached << m.toJson();
        f.cache.saveMessages(c1, cached);
        f.add(OpenConversation{c1});
        QCOMPARE(f.ids(c1).size(), 8);
        history.answer(f.repo.pageCalls.last());
        QCOMPARE(f.ids(c1), history.range(3, 10));
        f.add(SyncMessagesRequested{});
        f.repo.syncCalls.last()->answer(syncPage(history.since(4), QStringLiteral("s-now"), false));
        BlocFixture::settle();
        QCOMPARE(f.ids(c1), history.range(3, 10));
        history.loadAll(f);
        QCOMPARE(f.ids(c1), history.ids());
        // Without older pages to come, a late one is put in its place.
        f.add(MessageReceived{withTime(msg("late", "c1", "u2", "x"), history.all[4].sentAt)});
        QCOMPARE(f.ids(c1).indexOf(QStringLiteral("late")), 5);
    }

    // After a start the cached history shows at once and stays above the first page, also
    // when messages came while away that the first page does not reach (older pages join the
    // two first). Scrolling up walks through the cached part at once, takes the service's copy
    // of what changed meanwhile and drops what it no longer has, then goes on above it. The
    // cache holds the pages seen, for the next start.
    void cachedHistoryStaysAboveTheFirstPage()
    {
        History history(16);
        BlocFixture f;
        history.cache(f, 5, 16);
        for (int i = 0; i < 4; ++i)
            history.add();
        history.all[7].content = QStringLiteral("edited while away"); // h8
        history.all.removeAt(9);                                       // h10
        const auto numbered = [](int first, int last) {
            QStringList out;
            for (int i = first; i <= last; ++i)
                out << QStringLiteral("h%1").arg(i);
            return out;
        };
        f.add(OpenConversation{c1});
        QCOMPARE(f.ids(c1), numbered(5, 16));
        // h19 h20, then h17 h18, then h15 h16, which the cache holds.
        QCOMPARE(history.answerPending(f), 3);
        QCOMPARE(f.ids(c1), numbered(5, 20));
        QCOMPARE(f.state().nextCursors.value(c1), QStringLiteral("h15"));

        // Scrolled up: the cached part is walked through at once (h14 to h5) with h10 gone,
        // and h4 comes above it.
        f.add(LoadMoreMessages{c1});
        QCOMPARE(history.answerPending(f), 5);
        QCOMPARE(f.ids(c1), history.range(4, 19));
        for (const MessageEntity &m : f.state().messages.value(c1))
            if (m.id == u"h8")
                QCOMPARE(m.content, QStringLiteral("edited while away"));
        history.loadAll(f);
        QCOMPARE(f.ids(c1), history.ids());
        // The next start shows all of it at once.
        QCOMPARE(f.cache.getMessages(c1)->size(), history.all.size());
    }

    // A history the first page cannot be joined to within a few pages is the pages' alone;
    // a topic's page never joins the conversation's list.
    void unjoinableHistory()
    {
        History history(30);
        BlocFixture f;
        history.cache(f, 1, 6);
        f.add(OpenConversation{c1});
        QCOMPARE(history.answerPending(f), 1 + MessengerBloc::kJoinPageLimit);
        QCOMPARE(f.ids(c1), history.range(19, 30));
        QCOMPARE(f.state().nextCursors.value(c1), QStringLiteral("h19"));

        f.add(OpenConversation{c1, QStringLiteral("t1")});
        QCOMPARE(history.answerPending(f), 1);
        QCOMPARE(f.ids(c1), history.range(29, 30));
    }

    // An older page answered after the room was opened again lands where it belongs: a first
    // page joined to the list keeps the list and its cursor, so the page goes on top; a first
    // page that replaced the list (too much came meanwhile to join them) has the page asked
    // again from the new list's end, never put before it with a hole between.
    void olderPageAfterAReopen()
    {
        History history(10);
        BlocFixture f;
        f.add(OpenConversation{c1});
        history.answer(f.repo.pageCalls.last());
        f.add(LoadMoreMessages{c1});
        std::shared_ptr<Call<Json>> inFlight = f.repo.pageCalls.last();
        history.add();
        f.add(OpenConversation{c1});
        history.answer(f.repo.pageCalls.last());
        QCOMPARE(f.ids(c1), QStringList({"h9", "h10", "h11"}));
        const qsizetype asked = f.repo.pageCalls.size();
        history.answer(inFlight);
        QCOMPARE(f.repo.pageCalls.size(), asked);
        QCOMPARE(f.ids(c1), QStringList({"h7", "h8", "h9", "h10", "h11"}));

        f.add(LoadMoreMessages{c1});
        inFlight = f.repo.pageCalls.last();
        for (int i = 0; i < 20; ++i)
            history.add();
        f.add(OpenConversation{c1});
        QCOMPARE(history.answerPending(f), 1 + MessengerBloc::kJoinPageLimit);
        QCOMPARE(f.ids(c1), history.range(20, 31));
        history.answer(inFlight);
        QCOMPARE(f.repo.pageCalls.last()->cursor, QStringLiteral("h20"));
        history.answer(f.repo.pageCalls.last());
        QCOMPARE(f.ids(c1), history.range(18, 31));
        history.loadAll(f);
        QCOMPARE(f.ids(c1), history.ids());
    }

    // Sync: the first run only stores the cursor; at most 10 pages; every message goes
    // through the receive path; a request meanwhile is dropped.
    void sync()
    {
        BlocFixture f;
        f.add(SyncMessagesRequested{});
        QCOMPARE(f.repo.syncCalls.size(), 1);
        QVERIFY(!f.repo.syncCalls[0]->cursor);
        f.repo.syncCalls[0]->answer(syncPage({msg("old", "c1", "u2", "x")}, "s0", true));
        BlocFixture::settle();
        QCOMPARE(f.cursor.read(), QStringLiteral("s0"));
        QVERIFY(f.state().messages.isEmpty());

        f.add(SyncMessagesRequested{});
        f.add(SyncMessagesRequested{});
        QCOMPARE(f.repo.syncCalls.size(), 2);
        // Every other page says more but names no cursor: the same cursor is asked again.
        QString expected = QStringLiteral("s0");
        for (int i = 1; i <= 10; ++i) {
            QCOMPARE(f.repo.syncCalls.size(), i + 1);
            QCOMPARE(f.repo.syncCalls.last()->cursor, expected);
            const bool named = i % 2 == 1;
            f.repo.syncCalls.last()->answer(syncPage(
                {msg(QStringLiteral("m%1").arg(i), c1, QStringLiteral("u2"), "t", i)},
                named ? std::optional<QString>(QStringLiteral("s%1").arg(i)) : std::nullopt,
                true));
            BlocFixture::settle();
            if (named)
                expected = QStringLiteral("s%1").arg(i);
        }
        QCOMPARE(f.repo.syncCalls.size(), 11);
        QCOMPARE(f.state().messages.value(c1).size(), 10);
        // The run is over: the next request starts a new one.
        f.add(SyncMessagesRequested{});
        QCOMPARE(f.repo.syncCalls.size(), 12);
        QCOMPARE(f.repo.syncCalls.last()->cursor, expected);
        QCOMPARE(f.cursor.read(), expected);
        f.repo.syncCalls.last()->fail();
        BlocFixture::settle();
        f.add(SyncMessagesRequested{});
        QCOMPARE(f.repo.syncCalls.size(), 13);
    }
};

class TstMessengerBlocSend : public QObject
{
    Q_OBJECT

private slots:
    // Optimistic entry first, then the record, the in-flight mark and the send; the
    // acknowledgement and the echo settle it.
    void stages()
    {
        const FixedTimeZone zone;
        BlocFixture f;
        f.connectAs();
        f.add(MessageReceived{msg("q1", "c1", "u2", "question")});
        f.repo.sent.clear();
        bool recordAtPublish = true;
        QObject::connect(f.bloc.get(), &MessengerBloc::stateChanged, [&] {
            recordAtPublish = !f.outbox.getAll().isEmpty();
        });
        SendMessage send{c1, QStringLiteral("hello")};
        send.replyToId = QStringLiteral("q1");
        send.waveform = QList<double>{0.5};
        f.add(send);
        QVERIFY(!recordAtPublish);
        const MessageEntity shown = f.state().messages.value(c1).last();
        QCOMPARE(shown.id, QStringLiteral("temp_1"));
        QCOMPARE(shown.senderId, QStringLiteral("u1"));
        QCOMPARE(shown.replyTo->content, QStringLiteral("question"));
        QVERIFY(!shown.sentAt.isUtc());
        const QList<Json> records = f.outbox.getAll();
        QCOMPARE(records.size(), 1);
        QCOMPARE(stringAt(records[0], "sentAt"), shown.sentAt.toIsoString());
        QVERIFY(!stringAt(records[0], "sentAt")->endsWith(u'Z'));
        QCOMPARE(f.bloc->inFlightTempIds(), QSet<QString>({"temp_1"}));
        QCOMPARE(f.repo.sent.size(), 1);
        QCOMPARE(f.repo.sent[0].clientTempId, QStringLiteral("temp_1"));
        QCOMPARE(f.repo.sent[0].waveform, QList<double>({0.5}));
        QCOMPARE(f.repo.sent[0].replyToId, QStringLiteral("q1"));

        emit f.repo.messageAckedStream(Json{{"clientTempId", "temp_1"}, {"messageId", "s1"}});
        QVERIFY(f.bloc->inFlightTempIds().isEmpty());
        QCOMPARE(f.outbox.getAll().size(), 1);
        // The service trimmed the text: the acknowledgement still ties the echo to its entry.
        f.add(MessageReceived{msg("s1", "c1", "u1", "hello ", 30)});
        QCOMPARE(f.ids(c1), QStringList({"q1", "s1"}));
        QVERIFY(f.outbox.getAll().isEmpty());
        QStringList cached;
        const QList<Json> stored = f.cache.getMessages(c1).value_or(QList<Json>());
        for (const Json &m : stored)
            cached << *stringAt(m, "id");
        QCOMPARE(cached, QStringList({"q1", "s1"}));
    }

    // A reply's copy from the service that names the quoted message without its preview
    // keeps the quote: the sender's from its optimistic entry, the receiver's from the loaded
    // message.
    void replyKeepsItsQuote()
    {
        BlocFixture f;
        f.connectAs();
        f.add(MessageReceived{msg("q1", "c1", "u2", "question")});
        SendMessage send{c1, QStringLiteral("answer")};
        send.replyToId = QStringLiteral("q1");
        f.add(send);
        QCOMPARE(f.state().messages.value(c1).last().replyTo->content, u"question");
        MessageEntity echo = msg("s1", "c1", "u1", "answer", 30);
        echo.replyToId = QStringLiteral("q1");
        f.add(MessageReceived{echo});
        QCOMPARE(f.ids(c1), QStringList({"q1", "s1"}));
        QVERIFY(f.state().messages.value(c1).last().replyTo);
        QCOMPARE(f.state().messages.value(c1).last().replyTo->id, u"q1");

        MessageEntity incoming = msg("s2", "c1", "u2", "and another", 40);
        incoming.replyToId = QStringLiteral("s1");
        f.add(MessageReceived{incoming});
        QCOMPARE(f.state().messages.value(c1).last().replyTo->content, u"answer");
        // A quoted message that is not loaded gives no made-up preview.
        MessageEntity far = msg("s3", "c1", "u2", "far back", 50);
        far.replyToId = QStringLiteral("old");
        f.add(MessageReceived{far});
        QVERIFY(!f.state().messages.value(c1).last().replyTo);
    }

    // Two equal texts, the second lost on the way: the first echo settles one entry only,
    // the second is resent after the reconnection and settles in turn.
    void twoEqualTexts()
    {
        BlocFixture f;
        f.connectAs();
        f.add(SendMessage{c1, QStringLiteral("ok")});
        f.add(SendMessage{c1, QStringLiteral("ok")});
        f.add(MessageReceived{msg("s1", "c1", "u1", "ok", 10)});
        QCOMPARE(f.ids(c1), QStringList({"temp_2", "s1"}));
        QCOMPARE(f.outbox.getAll().size(), 1);
        emit f.repo.disconnectStream(QStringLiteral("transport close"));
        f.repo.sent.clear();
        emit f.repo.reconnectStream();
        BlocFixture::settle();
        QCOMPARE(f.repo.sent.size(), 1);
        QCOMPARE(f.repo.sent[0].clientTempId, QStringLiteral("temp_2"));
        f.add(MessageReceived{msg("s2", "c1", "u1", "ok", 20)});
        QCOMPARE(f.ids(c1), QStringList({"s1", "s2"}));
        QVERIFY(f.outbox.getAll().isEmpty());
    }

    // Captionless pictures are told apart by their file.
    void picturesSettleOneByOne()
    {
        BlocFixture f;
        f.connectAs();
        for (const char *url : {"/f/1", "/f/2", "/f/3"}) {
            SendMessage send{c1, QString()};
            send.fileUrl = QString::fromLatin1(url);
            f.add(send);
        }
        const auto echo = [](const char *id, const char *url, int s) {
            MessageEntity m = msg(QString::fromLatin1(id), "c1", "u1", QString(), s);
            m.fileUrl = QString::fromLatin1(url);
            return MessageReceived{m};
        };
        f.add(echo("s2", "/f/2", 10));
        QCOMPARE(f.ids(c1), QStringList({"temp_1", "temp_3", "s2"}));
        f.add(echo("s1", "/f/1", 11));
        f.add(echo("s3", "/f/3", 12));
        QCOMPARE(f.ids(c1), QStringList({"s2", "s1", "s3"}));
        QVERIFY(f.outbox.getAll().isEmpty());
    }

    // Sent before the user id was known: shown as "me", claimed and resent at connect.
    void sentBeforeTheUserWasKnown()
    {
        BlocFixture f;
        f.add(SendMessage{c1, QStringLiteral("early")});
        QCOMPARE(f.state().messages.value(c1).value(0).senderId, QStringLiteral("me"));
        f.repo.sent.clear();
        f.connectAs(QStringLiteral("u1"));
        QCOMPARE(f.repo.sent.size(), 1);
        QCOMPARE(stringAt(f.outbox.getAll().value(0), "senderId"), QStringLiteral("u1"));
    }

    // A late sync page lands by its time, not below newer live messages.
    void receivedByTime()
    {
        BlocFixture f;
        f.add(MessageReceived{msg("live", "c1", "u2", "b", 20)});
        f.add(MessageReceived{msg("late", "c1", "u2", "a", 10)});
        f.add(MessageReceived{msg("live2", "c1", "u2", "c", 30)});
        f.add(MessageReceived{msg("late", "c1", "u2", "a", 10)});
        QCOMPARE(f.ids(c1), QStringList({"late", "live", "live2"}));
    }

    // The notice: not for own or system messages, a focused window or a muted chat.
    void notices_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("system");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("mutedMinutesAhead"); // -1 not muted, 0 no end
        QTest::addColumn<bool>("shown");
        QTest::newRow("other, unfocused") << "u2" << false << false << -1 << true;
        QTest::newRow("own") << "u1" << false << false << -1 << false;
        QTest::newRow("system") << "u2" << true << false << -1 << false;
        QTest::newRow("focused") << "u2" << false << true << -1 << false;
        QTest::newRow("muted without end") << "u2" << false << false << 0 << false;
        QTest::newRow("muted for a while") << "u2" << false << false << 30 << false;
        QTest::newRow("mute ended") << "u2" << false << false << -30 << true;
    }
    void notices()
    {
        QFETCH(QString, sender);
        QFETCH(bool, system);
        QFETCH(bool, focused);
        QFETCH(int, mutedMinutesAhead);
        QFETCH(bool, shown);
        BlocFixture f;
        f.connectAs();
        ConversationEntity c = conv(c1, 1);
        if (mutedMinutesAhead != -1) {
            c.isMuted = true;
            if (mutedMinutesAhead != 0)
                c.mutedUntil = IsoDateTime::fromQDateTime(
                    f.clock.nowUtc().addSecs(qint64(mutedMinutesAhead) * 60));
        }
        f.repo.conversationCalls.last()->answer({c});
        BlocFixture::settle();
        f.focus.focused = focused;
        MessageEntity m = msg("m1", "c1", sender, QStringLiteral("hello"));
        m.isSystem = system;
        m.senderName = QStringLiteral("Bob");
        f.add(MessageReceived{m});
        QCOMPARE(f.facility->shown,
                 shown ? QStringList({"chat:c1|Bob|hello"}) : QStringList());
    }

    // The notice's title: the sender's name; without one, the conversation's (the other
    // person of a direct chat, a group's name), never only the program's name when a name
    // is known.
    void noticeTitles_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("senderName");
        QTest::addColumn<QString>("title");
        QTest::newRow("sender named") << "DIRECT" << "Bob" << "Bob";
        QTest::newRow("direct, no sender name") << "DIRECT" << "" << "Olga Other";
        QTest::newRow("group, no sender name") << "GROUP" << "" << "Team";
        QTest::newRow("group, sender named") << "GROUP" << "Bob" << "Bob";
    }
    void noticeTitles()
    {
        QFETCH(QString, type);
        QFETCH(QString, senderName);
        QFETCH(QString, title);
        BlocFixture f;
        f.connectAs();
        ConversationEntity c = conv(c1, 1);
        c.type = type;
        c.name = QStringLiteral("Team");
        c.otherUserName = QStringLiteral("Olga Other");
        f.repo.conversationCalls.last()->answer({c});
        BlocFixture::settle();
        f.focus.focused = false;
        MessageEntity m = msg("m1", "c1", QStringLiteral("u2"), QStringLiteral("hello"));
        if (!senderName.isEmpty())
            m.senderName = senderName;
        f.add(MessageReceived{m});
        QCOMPARE(f.facility->shown, QStringList({QStringLiteral("chat:c1|") + title + QStringLiteral("|hello")}));
    }
};

class TstMessengerBlocResend : public QObject
{
    Q_OBJECT

private slots:
    // What the resend keeps, sends and evicts, with its lines, in send order.
    void resendTable()
    {
        const FixedTimeZone zone;
        BlocFixture f;
        const QDateTime now = f.clock.nowUtc();
        const auto local = [&](qint64 microsBack) {
            return IsoDateTime::fromMicrosSinceEpoch(
                       IsoDateTime::fromQDateTime(now).microsSinceEpoch() - microsBack, false)
                .toIsoString();
        };
        const qint64 week = MessengerBloc::kPendingMaxAgeMicros;
        f.outbox.save("temp_me", outboxRecord(c1, "by me", "me", local(3'000'000)));
        f.outbox.save("temp_other", outboxRecord(c1, "x", "u9", local(0)));
        f.outbox.save("temp_notime", outboxRecord(c1, "x", "u1", std::nullopt));
        f.outbox.save("temp_aged", outboxRecord(c1, "x", "u1", local(week + 1)));
        f.outbox.save("temp_week", outboxRecord(c1, "week", "u1", local(week)));
        Json noContent = outboxRecord(c1, "x", "u1", local(0));
        noContent["content"] = nullptr;
        f.outbox.save("temp_nocontent", noContent);
        f.outbox.save("temp_recent", outboxRecord(c1, "recent", "u1", local(1'000'000)));

        // An empty user id removes nothing.
        LogCapture logs;
        f.add(ConnectMessenger{QStringLiteral("t"), QString()});
        QCOMPARE(f.outbox.getAll().size(), 7);
        QVERIFY(f.repo.sent.isEmpty());

        f.connectAs(QStringLiteral("u1"));
        QStringList sent;
        for (const OutgoingMessage &m : f.repo.sent)
            sent << *m.clientTempId;
        // Send order: oldest first.
        QCOMPARE(sent, QStringList({"temp_week", "temp_me", "temp_recent"}));
        QStringList left;
        for (const Json &r : f.outbox.getAll())
            left << *stringAt(r, "id");
        left.sort();
        QCOMPARE(left, QStringList({"temp_me", "temp_nocontent", "temp_recent", "temp_week"}));
        QVERIFY(logs.contains(QStringLiteral("[MessengerBloc] Evict pending wrong/missing "
                                             "senderId: temp_other senderId=u9 current=u1")));
        QVERIFY(logs.contains(QStringLiteral("[MessengerBloc] Evict pending without sentAt "
                                             "(legacy pre-1.0.86 entry): temp_notime")));
        QVERIFY(logs.contains(QStringLiteral("[MessengerBloc] Evict aged pending: temp_aged "
                                             "age=7d")));
        QVERIFY(logs.contains(
            QStringLiteral("[MessengerBloc] Resend pending: temp_week convId=c1 age=10080m")));

        // Every reconnection sends what is still waiting.
        logs.clear();
        f.repo.sent.clear();
        emit f.repo.disconnectStream(QString());
        emit f.repo.reconnectStream();
        BlocFixture::settle();
        QCOMPARE(f.repo.sent.size(), 3);
    }
};

class TstMessengerBlocMesh : public QObject
{
    Q_OBJECT

private slots:
    void meshHandlers()
    {
        BlocFixture f;
        f.connectAs();
        f.add(SendMessage{c1, QStringLiteral("hi")});
        const IsoDateTime t = IsoDateTime::fromQDateTime(f.clock.nowUtc().addSecs(1));
        // An empty temporary id removes nothing.
        f.add(MeshMessageSent{"mesh-out-x", c1, "u2", QString(), "hi", t});
        QCOMPARE(f.ids(c1), QStringList({"temp_1", "mesh-out-x"}));
        f.add(MeshMessageSent{"mesh-out-1", c1, "u2", "temp_1", "hi", t.toUtc()});
        QCOMPARE(f.ids(c1).size(), 2);
        QVERIFY(!f.ids(c1).contains(QStringLiteral("temp_1")));
        // The server's echo of a text that went over the mesh is dropped, its send settled.
        emit f.repo.messageAckedStream(Json{{"clientTempId", "temp_1"}, {"messageId", "s1"}});
        f.add(MessageReceived{withTime(msg("s1", "c1", "u1", "hi"), t)});
        QVERIFY(!f.ids(c1).contains(QStringLiteral("s1")));
        QVERIFY(f.outbox.getAll().isEmpty());

        // Inbound: shown once; a server copy already shown keeps it out.
        const MeshMessageReceived in{c1, "u2", "yo", t};
        f.add(in);
        const int before = f.published;
        f.add(in);
        QCOMPARE(f.published, before);
        f.add(MessageReceived{withTime(msg("s9", "c1", "u3", "twin"), t)});
        f.add(MeshMessageReceived{c1, "u3", "twin", t});
        QCOMPARE(f.ids(c1).filter(QStringLiteral("mesh-in-u3")).size(), 0);
    }
};

ORVEL_TEST(TstMessengerBlocList)
ORVEL_TEST(TstMessengerBlocOpen)
ORVEL_TEST(TstMessengerBlocSend)
ORVEL_TEST(TstMessengerBlocResend)
ORVEL_TEST(TstMessengerBlocMesh)
#include "tst_messenger_bloc_messages.moc"
