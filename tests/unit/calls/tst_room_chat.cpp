#include "core/api/http_client.h"
#include "core/api/http_types.h"
#include "features/voice/data/room_chat_api.h"
#include "features/voice/domain/room_chat_history.h"
#include "features/voice/domain/room_chat_text.h"
#include "features/voice/presentation/controllers/call_chat_session.h"
#include "features/voice/presentation/controllers/room_chat_controller.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/calls/calls_test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorosignal.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// Ids that are not given leave their keys out of the packet, so a test can tell a packet without a
// clientMsgId from one that carries it. The sender defaults to a name other than the local "Me".
Json chatPacket(const char *text, std::optional<const char *> msgId = {},
                std::optional<const char *> clientMsgId = {}, const char *name = "Olga")
{
    Json p{{"type", "chat_message"}, {"text", text}, {"name", name}, {"ts", 1700000000000}};
    if (msgId)
        p["msgId"] = *msgId;
    if (clientMsgId)
        p["clientMsgId"] = *clientMsgId;
    return p;
}

// Stands for one already parsed entry of a history page. The time is the moment of the call, so
// tests must compare order by position and not by time.
RoomChatHistoryMessage pageMessage(const QString &text, const QString &msgId,
                                   std::optional<QString> clientMsgId = {}, bool own = false)
{
    return RoomChatHistoryMessage{msgId, text, u"Ann"_qs, QDateTime::currentDateTime(), own,
                                  clientMsgId};
}

// One string per row, in list order: the text, then "!" if the row is failed, then "#" and the
// msgId if it has one. A failed "hi" gives "hi!", and the same row confirmed as m1 gives "hi#m1".
QStringList texts(const RoomChatController &c)
{
    QStringList out;
    for (const RoomChatMessage &m : c.messages())
        out << m.text + (m.failed ? u"!"_qs : QString()) + (m.msgId ? u"#"_qs + *m.msgId : QString());
    return out;
}

// Reports every msgId as new, so a packet is not refused as already seen in the tests that use it.
const auto noDuplicates = [](const QString &) { return false; };

// Holds answers until released, so a test decides when each arrives.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Read when a call reaches the gate. Setting it back to false does not free a call that is
    // already waiting; that takes release(), while later calls go straight through.
    bool holding = false;
    void release() { emit released(); }
signals:
    void released();
};

// The chat client as the screen sees it: records every call, answers as told.
class FakeRoomChatApi final : public RoomChatApi
{
public:
    // Filled before the gate is tried, so a request that is still held is already in the log.
    QStringList calls;
    QList<RoomChatHistoryPage> pages; // answered in order; none left: an empty page
    // Read after the gate opens, so a test may still change the outcome of a post that is being
    // held.
    bool failSend = false;
    Gate gate;

    // The page is taken from the queue after the wait, not at the call, so what is queued at
    // release time decides the answer. The arguments come by value and so stay alive in the
    // coroutine across the suspension.
    QCoro::Task<RoomChatHistoryPage> fetchHistory(QString token, QString room,
                                                  std::optional<qint64> since) override
    {
        // A missing since is written as "-", which keeps a request for the whole history
        // ("since=-") apart from one that starts at 0 ("since=0").
        calls << u"GET %1 %2 since=%3"_qs.arg(room, token, since ? QString::number(*since) : u"-"_qs);
        if (gate.holding)
            co_await qCoro(&gate, &Gate::released);
        co_return pages.isEmpty() ? RoomChatHistoryPage{} : pages.takeFirst();
    }
    QCoro::Task<RoomChatSendResult> sendMessage(QString clientMsgId, QString token, QString name,
                                                QString room, QString text) override
    {
        calls << u"POST %1 %2 %3 %4 %5"_qs.arg(room, token, name, clientMsgId, text);
        if (gate.holding)
            co_await qCoro(&gate, &Gate::released);
        // Thrown inside the coroutine, so the error surfaces where the task is awaited and not at
        // the call itself.
        if (failSend)
            throw std::runtime_error("refused");
        // The server id is derived from the client id, so tests can foretell it: a message sent as
        // id1 is confirmed as srv-id1.
        co_return RoomChatSendResult{u"srv-"_qs + clientMsgId};
    }
};

} // namespace

// The chat's answers, text rule, one line's messages and the lines' fetch plans.
class TstRoomChatData : public QObject
{
    Q_OBJECT
private slots:
    void historyAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<qint64>("seq");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("no messages") << R"({"seq":4})" << QStringList() << qint64(4) << false;
        // Wrong types fall back to defaults and do not fail the parse: an object in place of the
        // list gives no messages, and seq as the string "9" gives 0, not 9.
        QTest::newRow("not a list") << R"({"messages":{"text":"x"},"seq":"9"})" << QStringList() << qint64(0) << false;
        // Of the five items one survives, trimmed from " hi " to "hi". The blank text, the bare
        // number, the numeric text and the item without text are dropped without harming their
        // neighbour. The string "true" does not count as truncated.
        QTest::newRow("blank and odd items")
            << R"({"messages":[{"text":"  "},7,{"text":" hi "},{"text":3},{"name":"x"}],"truncated":"true"})"
            << QStringList{u"hi"_qs} << qint64(0) << false;
        QTest::newRow("truncated true") << R"({"messages":[],"seq":2,"truncated":true})" << QStringList()
                                        << qint64(2) << true;
        // The number 1 is not taken for true either; the flag needs a JSON boolean.
        QTest::newRow("truncated 1") << R"({"truncated":1})" << QStringList() << qint64(0) << false;
    }
    void historyAnswers()
    {
        QFETCH(QString, answer);
        // The parse result is dereferenced directly, so the rows above must hold well-formed JSON
        // even where its shape is odd.
        const RoomChatHistoryPage page = parseRoomChatHistory(*parseJson(answer));
        QStringList got;
        for (const RoomChatHistoryMessage &m : page.messages)
            got << m.text;
        QFETCH(QStringList, texts);
        QFETCH(qint64, seq);
        QFETCH(bool, truncated);
        QCOMPARE(got, texts);
        QCOMPARE(page.seq, seq);
        QCOMPARE(page.truncated, truncated);
    }

    void messageDefaults()
    {
        // Taken before parsing, as the lower bound for the fallback time: a ts that is not a
        // number must give the current time, and the string "5" must not be read as five
        // milliseconds.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const auto bare = parseRoomChatMessage(Json{{"text", "a"}, {"own", "true"}, {"ts", "5"}, {"msgId", 3}});
        QVERIFY(bare);
        // An unusable msgId becomes an empty string that is present, while a missing clientMsgId
        // stays absent. Code that tests has_value() on the two therefore sees different things.
        QCOMPARE(bare->msgId, std::optional<QString>(QString()));
        QCOMPARE(bare->name, QString());
        QVERIFY(!bare->own);
        QVERIFY(!bare->clientMsgId);
        QVERIFY(bare->time.toMSecsSinceEpoch() >= before);
        const auto full = parseRoomChatMessage(Json{{"text", "b"}, {"own", true}, {"ts", 1700000000000},
                                                    {"msgId", "m1"}, {"name", " Ann "}, {"clientMsgId", "c1"}});
        QVERIFY(full->own);
        QCOMPARE(full->time.toMSecsSinceEpoch(), 1700000000000);
        QCOMPARE(full->name, u"Ann"_qs);
        QCOMPARE(full->clientMsgId, std::optional<QString>(u"c1"_qs));
        QCOMPARE(parseRoomChatSendResult(Json{{"msgId", "m9"}, {"seq", 3}}).msgId, u"m9"_qs);
        QCOMPARE(parseRoomChatSendResult(Json{{"msgId", 9}}).msgId, QString());
    }

    void textRule_data()
    {
        // The input column holds JSON text and not plain text, because the rule takes a JSON value
        // and must also cope with one that is not a string.
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString empty = u"The message is empty, nothing to send."_qs;
        const QString tooLong = u"The message is too long (500 characters max). Shorten it and send again."_qs;
        const QString emoji = u"😀"_qs; // two UTF-16 units
        QTest::newRow("500") << dumpJson(toStd(QString(500, u'a'))) << QString(500, u'a') << QString();
        QTest::newRow("501") << dumpJson(toStd(QString(501, u'a'))) << QString() << tooLong;
        // The limit counts UTF-16 units: 498 letters plus the emoji's two units make exactly 500
        // and pass.
        QTest::newRow("emoji at 500") << dumpJson(toStd(QString(498, u'a') + emoji)) << QString(498, u'a') + emoji
                                      << QString();
        // 499 letters plus two units make 501, so this is refused although a reader would count
        // 500 characters.
        QTest::newRow("emoji at 501") << dumpJson(toStd(QString(499, u'a') + emoji)) << QString() << tooLong;
        // Trimming comes before counting: 2 spaces, 500 letters and a newline are 503 units raw,
        // but 500 once trimmed.
        QTest::newRow("trimmed") << dumpJson(toStd(u"  "_qs + QString(500, u'b') + u"\n"_qs))
                                 << QString(500, u'b') << QString();
        QTest::newRow("blank") << R"("   ")" << QString() << empty;
        // A value that is not a string gets the same message as an empty text, not an error of its
        // own.
        QTest::newRow("not text") << "42" << QString() << empty;
    }
    void textRule()
    {
        QFETCH(QString, json);
        const RoomChatTextParse parse = parseRoomChatText(*parseJson(json));
        QFETCH(QString, text);
        QFETCH(QString, message);
        // An absent text and an empty one look the same here, so the last comparison ties
        // isValid() to whether a text is present at all.
        QCOMPARE(parse.text.value_or(QString()), text);
        QCOMPARE(parse.message.value_or(QString()), message);
        QCOMPARE(parse.isValid(), parse.text.has_value());
    }

    // The service's copy of an own message confirms it whether it comes before or after the
    // POST answer; a seen msgId without a matching clientMsgId is dropped.
    void ownMessageConfirmation()
    {
        // The packet and the POST answer travel separately, so both orders must end in the same
        // single row.
        for (const bool packetFirst : {true, false}) {
            RoomChatController c;
            // Watches the model's signals while the rows change and fails the test if they break
            // the item model contract, for instance if rows appear without an insert being
            // announced.
            QAbstractItemModelTester tester(&c, QAbstractItemModelTester::FailureReportingMode::QtTest);
            QVERIFY(c.addOwn(u"Me"_qs, u" hi "_qs, u"c1"_qs));
            // The row starts out failed, so confirming it has to clear the mark as well as set the
            // id; otherwise the list would read "hi!#m1".
            c.markFailed(u"c1"_qs);
            QSet<QString> seen;
            // Asking also records the id, so a second question about the same id answers true. m2
            // is new at its first packet, while m1 is seeded below and counts as seen from the
            // start.
            const auto duplicate = [&seen](const QString &id) {
                const bool was = seen.contains(id);
                seen.insert(id);
                return was;
            };
            seen.insert(u"m1"_qs); // the packet id was seen before
            if (packetFirst) {
                QVERIFY(c.handleIncomingPacket(chatPacket("hi", "m1", "c1"), u"—"_qs, duplicate));
                QVERIFY(c.reconcile(u"c1"_qs, u"m1"_qs));
            } else {
                QVERIFY(c.reconcile(u"c1"_qs, u"m1"_qs));
                QVERIFY(c.handleIncomingPacket(chatPacket("hi", "m1", "c1"), u"—"_qs, duplicate));
            }
            QCOMPARE(texts(c), QStringList{u"hi#m1"_qs});
            // Without a clientMsgId there is no own row to match, so the seen m1 is enough to
            // refuse it. The next two are refused for another type and for a blank text.
            QVERIFY(!c.handleIncomingPacket(chatPacket("again", "m1"), u"—"_qs, duplicate));
            QVERIFY(!c.handleIncomingPacket(Json{{"type", "note"}, {"text", "x"}}, u"—"_qs, duplicate));
            QVERIFY(!c.handleIncomingPacket(chatPacket("  "), u"—"_qs, duplicate));
            QVERIFY(c.handleIncomingPacket(chatPacket("nameless", "m2", {}, " "), u"Guest"_qs, duplicate));
            // A name of spaces counts as missing, so the fallback passed with the packet is shown
            // instead.
            QCOMPARE(c.messages().last().name, u"Guest"_qs);
            QVERIFY(!c.messages().last().own);
            // The three refused packets left no rows behind.
            QCOMPARE(texts(c), (QStringList{u"hi#m1"_qs, u"nameless#m2"_qs}));
        }
    }

    void ownMessageRules()
    {
        RoomChatController c;
        // A text that is blank after trimming gives no message back and adds no row.
        QVERIFY(!c.addOwn(u"Me"_qs, u"   "_qs, u"c0"_qs));
        const auto first = c.addOwn(u"Me"_qs, u"a"_qs, u"c1"_qs);
        QVERIFY(first && first->own && !first->msgId);
        // The same id again: nothing new; after a failure it is cleared in place.
        QVERIFY(c.addOwn(u"Me"_qs, u"a"_qs, u"c1"_qs));
        c.markFailed(u"c1"_qs);
        QCOMPARE(texts(c), QStringList{u"a!"_qs});
        // Created after markFailed, so the single change it counts below belongs to the retry
        // alone.
        QSignalSpy changed(&c, &QAbstractItemModel::dataChanged);
        const auto retried = c.addOwn(u"Me"_qs, u"a"_qs, u"c1"_qs);
        QVERIFY(retried && !retried->failed);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(texts(c), QStringList{u"a"_qs});
        // An answer for an id that no row carries is reported as false, and no row is made up for
        // it.
        QVERIFY(!c.reconcile(u"nope"_qs, u"m"_qs));
        QCOMPARE(c.unread(), 0);
    }

    void unreadAndOpen()
    {
        RoomChatController c;
        // Used further down to show that opening an already open chat emits nothing.
        QSignalSpy state(&c, &RoomChatController::stateChanged);
        c.handlePacket(chatPacket("x", "m1"), u"—"_qs);
        c.addOwn(u"Me"_qs, u"mine"_qs, u"c1"_qs);
        c.setHistory({pageMessage(u"p1"_qs, u"m2"_qs), pageMessage(u"p2"_qs, u"m3"_qs, u"c9"_qs, true)},
                     RoomChatMergeMode::Append);
        // Two of the four messages count: the live "x" and the appended "p1". "mine" and "p2" are
        // own messages and add nothing.
        QCOMPARE(c.unread(), 2);
        c.setOpen(true);
        QVERIFY(c.isOpen());
        QCOMPARE(c.unread(), 0);
        // While the chat is open an incoming message counts as read at once.
        c.handlePacket(chatPacket("y", "m4"), u"—"_qs);
        QCOMPARE(c.unread(), 0);
        const qsizetype before = state.size();
        c.setOpen(true); // nothing changes
        QCOMPARE(state.size(), before);
        c.setOpen(false);
        c.setHistory({pageMessage(u"p3"_qs, u"m5"_qs)}, RoomChatMergeMode::Prepend);
        QCOMPARE(c.unread(), 0); // only appended pages count
    }

    void historyMerges()
    {
        RoomChatController c;
        QAbstractItemModelTester tester(&c, QAbstractItemModelTester::FailureReportingMode::QtTest);
        c.handlePacket(chatPacket("live", "m3"), u"—"_qs);
        // The first page goes in front of what came live while it was being fetched, so the older
        // messages end up above "live".
        c.setHistory({pageMessage(u"old1"_qs, u"m1"_qs), pageMessage(u"old2"_qs, u"m2"_qs)},
                     RoomChatMergeMode::Prepend);
        QCOMPARE(texts(c), (QStringList{u"old1#m1"_qs, u"old2#m2"_qs, u"live#m3"_qs}));
        // A message already shown by its packet is not added again, with or without clientMsgId.
        c.setHistory({pageMessage(u"live"_qs, u"m3"_qs), pageMessage(u"new"_qs, u"m4"_qs)},
                     RoomChatMergeMode::Append);
        QCOMPARE(texts(c), (QStringList{u"old1#m1"_qs, u"old2#m2"_qs, u"live#m3"_qs, u"new#m4"_qs}));

        // Replace keeps unconfirmed own messages (failed ones too) after the page, unless the
        // page carries them.
        c.addOwn(u"Me"_qs, u"failed"_qs, u"cf"_qs);
        c.markFailed(u"cf"_qs);
        c.addOwn(u"Me"_qs, u"pending"_qs, u"cp"_qs);
        c.addOwn(u"Me"_qs, u"landed"_qs, u"cl"_qs);
        QSignalSpy reset(&c, &QAbstractItemModel::modelReset);
        c.setHistory({pageMessage(u"all1"_qs, u"m1"_qs), pageMessage(u"landed"_qs, u"m9"_qs, u"cl"_qs, true)},
                     RoomChatMergeMode::Replace);
        // Replacing is announced as one reset, so a view rebuilds once and does not follow row by
        // row.
        QCOMPARE(reset.size(), 1);
        // "landed" is on the page under its clientMsgId and takes the page's place and id m9.
        // "failed" and "pending" are not, so they follow in their old order. The confirmed rows
        // missing from the page, such as "new", are gone.
        QCOMPARE(texts(c), (QStringList{u"all1#m1"_qs, u"landed#m9"_qs, u"failed!"_qs, u"pending"_qs}));
        // An empty page changes nothing unless it replaces.
        c.setHistory({}, RoomChatMergeMode::Append);
        // Still the four rows from the replace above.
        QCOMPARE(c.count(), 4);
        c.setHistory({}, RoomChatMergeMode::Replace);
        QCOMPARE(texts(c), (QStringList{u"failed!"_qs, u"pending"_qs}));
        // A page message matched by clientMsgId confirms in place.
        c.setHistory({pageMessage(u"pending"_qs, u"m10"_qs, u"cp"_qs, true)}, RoomChatMergeMode::Append);
        QCOMPARE(texts(c), (QStringList{u"failed!"_qs, u"pending#m10"_qs}));
    }

    void fetchPlans()
    {
        RoomChatLines lines;
        RoomChatController *a = lines.select(u"a"_qs);
        // Selecting a room again must give back the same controller, or the rows and unread count
        // of that line would be lost on a switch. The pending chat is separate from both.
        QCOMPARE(lines.select(u"a"_qs), a);
        QVERIFY(lines.pending() != a);
        // With no seq recorded there is nothing to continue from, so the plan asks for the whole
        // history and puts it in front.
        QCOMPARE(lines.planFetch(u"a"_qs), (RoomChatFetchPlan{std::nullopt, RoomChatMergeMode::Prepend}));
        lines.recordSeq(u"a"_qs, 7);
        lines.recordSeq(u"a"_qs, 3);
        // The lower 3 came after 7 and was ignored: the recorded seq does not move backwards, so a
        // late answer cannot cause messages to be fetched twice.
        QCOMPARE(lines.planFetch(u"a"_qs), (RoomChatFetchPlan{7, RoomChatMergeMode::Append}));
        QCOMPARE(lines.planFetch(u"a"_qs).toString(), u"RoomChatFetchPlan(since: 7, mode: RoomChatMergeMode.append)"_qs);
        QCOMPARE(lines.planFetch(u"b"_qs).toString(), u"RoomChatFetchPlan(since: null, mode: RoomChatMergeMode.prepend)"_qs);
        lines.select(u"b"_qs);
        QVERIFY(lines.isActive(u"b"_qs) && !lines.isActive(u"a"_qs));
        QCOMPARE(lines.find(u"a"_qs), a);
        // Looking up an unknown room yields null, where select() would hand out a controller.
        QVERIFY(!lines.find(u"c"_qs));
    }
};

// The call screen's chat members over a fake chat client.
class TstRoomChatSession : public QObject
{
    Q_OBJECT

    struct Screen
    {
        // Declared ahead of the session because the ports point into these fields. Members are
        // destroyed in reverse order, so the session goes before the client and the values it
        // reads.
        FakeRoomChatApi api;
        std::optional<QString> room;
        QString token;
        bool hangingUp = false;
        int nextId = 0;
        // The ports capture this and read the fields when they are called, so a test can change
        // room, token or hangingUp at any moment. It also means a Screen must stay at its address.
        CallChatSession session{[this] {
            CallChatSession::Ports p;
            p.api = [this] { return &api; };
            p.roomName = [this] { return room; };
            p.token = [this] { return token; };
            p.localName = [] { return std::optional<QString>(u"Me"_qs); };
            p.mounted = [] { return true; };
            p.hangingUp = [this] { return hangingUp; };
            // Counts up within one Screen: the first id handed out is id1, then id2.
            p.newId = [this] { return u"id%1"_qs.arg(++nextId); };
            return p;
        }()};
        void onLine(const QString &r, const QString &t)
        {
            // Both fields are set before the line is selected, so the ports already answer for the
            // new line when the session reacts.
            room = r;
            token = t;
            session.selectLine(r, t);
        }
    };

private slots:
    void sending()
    {
        Screen s;
        // Blank: nothing shown, nothing sent.
        QCOMPARE(launch(s.session.send(u"  "_qs))->value, std::optional<bool>(false));
        // A current chat exists even before a line is chosen, so a message typed that early has
        // somewhere to go.
        QCOMPARE(s.session.current()->count(), 0);
        // No room token yet: shown at once and marked failed.
        QCOMPARE(launch(s.session.send(u"early"_qs))->value, std::optional<bool>(false));
        QCOMPARE(texts(*s.session.current()), QStringList{u"early!"_qs});
        QVERIFY(s.api.calls.isEmpty());

        s.onLine(u"r1"_qs, u"t1"_qs);
        QTRY_COMPARE(s.api.calls, QStringList{u"GET r1 t1 since=-"_qs});
        // Turned on after the history request has been seen, which leaves that request as the
        // first log entry; the posts are compared from the second entry on.
        s.api.failSend = true;
        QCOMPARE(launch(s.session.send(u"hello"_qs))->value, std::optional<bool>(false));
        // "early!" is not here: it stayed in the chat that was current before r1 was selected.
        QCOMPARE(texts(*s.session.current()), QStringList{u"hello!"_qs});
        // Retry clears the mark at once and posts with the same id; a second failure marks it
        // again.
        const QString id = s.session.current()->clientMsgIdAt(0);
        QVERIFY(!id.isEmpty());
        // Holding the post leaves a moment in which the mark is cleared and no answer has come.
        // Without it the second failure could restore the mark before the next comparison.
        s.api.gate.holding = true;
        s.session.retry(id);
        QCOMPARE(texts(*s.session.current()), QStringList{u"hello"_qs});
        s.api.gate.release();
        QTRY_COMPARE(texts(*s.session.current()), QStringList{u"hello!"_qs});
        const QString post = u"POST r1 t1 Me %1 hello"_qs.arg(id);
        // Two posts with the same clientMsgId, the first attempt and the retry, so the service can
        // recognise the message as one and the same.
        QCOMPARE(s.api.calls.mid(1), (QStringList{post, post}));
        s.api.gate.holding = false;
        s.api.failSend = false;
        s.session.retry(id);
        QTRY_COMPARE(texts(*s.session.current()), QStringList{u"hello#srv-"_qs + id});
    }

    // An answer that arrives after a line switch lands on the chat the message went into.
    void answerAfterLineSwitch()
    {
        for (const bool fails : {false, true}) {
            Screen s;
            s.onLine(u"r1"_qs, u"t1"_qs);
            RoomChatController *first = s.session.current();
            // Closed before sending, so the post to r1 is still in flight when the line changes to
            // r2.
            s.api.gate.holding = true;
            s.api.failSend = fails;
            auto sending = launch(s.session.send(u"hi"_qs));
            s.onLine(u"r2"_qs, u"t2"_qs);
            QVERIFY(s.session.current() != first);
            s.api.gate.release();
            QTRY_VERIFY(sending->done);
            // The message was this Screen's first, so it went out as id1 and is confirmed as
            // srv-id1.
            QCOMPARE(texts(*first), QStringList{fails ? u"hi!"_qs : u"hi#srv-id1"_qs});
            QCOMPARE(s.session.current()->count(), 0);
            if (fails) {
                // Retry works on the current line, so r1 is selected again first. Comparing
                // through the old pointer also shows that r1 got its former controller back.
                s.onLine(u"r1"_qs, u"t1"_qs);
                s.api.failSend = false;
                s.api.gate.holding = false;
                s.session.retry(u"id1"_qs);
                QTRY_COMPARE(texts(*first), QStringList{u"hi#srv-id1"_qs});
            }
        }
    }

    void catchUp()
    {
        Screen s;
        RoomChatHistoryPage first;
        first.seq = 5;
        first.messages = {pageMessage(u"a"_qs, u"m1"_qs)};
        s.api.pages = {first};
        s.onLine(u"r1"_qs, u"t1"_qs);
        QTRY_COMPARE(s.session.current()->count(), 1);
        // A packet's seq counts too.
        Json packet = chatPacket("b", "m2");
        // Higher than the page's 5, so the catch-up must ask from 6; asking from 5 would fetch "b"
        // a second time.
        packet["seq"] = 6;
        QVERIFY(s.session.handlePacket(packet, noDuplicates));
        s.session.current()->addOwn(u"Me"_qs, u"unsent"_qs, u"cx"_qs);

        // The service lost track: a truncated catch-up fetches everything and replaces.
        RoomChatHistoryPage truncated;
        truncated.truncated = true;
        truncated.seq = 9;
        RoomChatHistoryPage all;
        all.seq = 9;
        all.messages = {pageMessage(u"a"_qs, u"m1"_qs), pageMessage(u"b"_qs, u"m2"_qs),
                        pageMessage(u"c"_qs, u"m3"_qs)};
        // Answers are handed out in order: the first tells the session that its seq is of no use,
        // the second is the full history.
        s.api.pages = {truncated, all};
        s.api.calls.clear();
        s.session.catchUpAfterReconnect();
        QTRY_COMPARE(texts(*s.session.current()),
                     (QStringList{u"a#m1"_qs, u"b#m2"_qs, u"c#m3"_qs, u"unsent"_qs}));
        // First the normal catch-up from the last known seq, then a second request without one.
        QCOMPARE(s.api.calls, (QStringList{u"GET r1 t1 since=6"_qs, u"GET r1 t1 since=-"_qs}));
        QCOMPARE(s.session.lines().planFetch(u"r1"_qs).since, std::optional<qint64>(9));

        // An answer that arrives while hanging up changes nothing.
        s.api.pages = {all};
        // Held so that hangingUp can be set after the request has left and before its answer
        // arrives.
        s.api.gate.holding = true;
        s.session.catchUpAfterReconnect();
        s.hangingUp = true;
        s.api.gate.release();
        // There is no change to wait for, so the event loop simply runs for a while to let the
        // released answer come through.
        QTest::qWait(20);
        QCOMPARE(s.session.current()->count(), 4);
    }

    void toggling()
    {
        Screen s;
        QSignalSpy changed(&s.session, &CallChatSession::changed);
        s.onLine(u"r1"_qs, u"t1"_qs);
        s.session.handlePacket(chatPacket("x", "m1"), noDuplicates);
        QCOMPARE(s.session.current()->unread(), 1);
        // Opens the chat of the current line, which also clears its unread count from 1 to 0.
        s.session.toggle();
        QVERIFY(s.session.current()->isOpen());
        QCOMPARE(s.session.current()->unread(), 0);
        // Each line keeps its own open flag.
        s.onLine(u"r2"_qs, u"t2"_qs);
        QVERIFY(!s.session.current()->isOpen());
        s.onLine(u"r1"_qs, u"t1"_qs);
        QVERIFY(s.session.current()->isOpen());
        // A lower bound, so the test does not fix how many signals a single step emits.
        QVERIFY(changed.size() >= 4);
    }
};

// The chat client against the stand-in: only the room's media token opens the room's chat.
class TstRoomChatService : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

private slots:
    // One server process serves the whole class; the test resets its state before use.
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }

    void roomTokenOnly()
    {
        m_standIn.reset(0);
        const QString user = m_standIn.issueToken(0, u"u1"_qs);
        HttpClient client;
        client.setBaseUrl(m_standIn.baseUrl(0).toString());
        RoomChatApi api(client);
        // A room token from the members' join.
        HttpRequest join;
        join.method = "POST";
        join.path = u"/voice/rooms/chat-room/join"_qs;
        // The join is authorised with the user's own token, and its answer carries a different
        // one, the room token used for the chat below.
        setHeader(join.headers, "Authorization", "Bearer " + user.toUtf8());
        join.body = Json::object();
        auto joined = launch(client.send(join));
        QTRY_VERIFY(joined->done);
        QVERIFY2(joined->value, qPrintable(joined->error));
        const QString token = toQString(joined->value->data.at("token").get<std::string>());

        auto denied = launch(api.fetchHistory(user, u"chat-room"_qs));
        QTRY_VERIFY(denied->done);
        // A refusal arrives as an error on the launched task with no value, so the text is checked
        // for the status code.
        QVERIFY(!denied->value);
        QVERIFY2(denied->error.contains(u"401"_qs), qPrintable(denied->error));

        auto sent = launch(api.sendMessage(u"c1"_qs, token, u"Ann"_qs, u"chat-room"_qs, u"hello"_qs));
        QTRY_VERIFY(sent->done);
        QVERIFY2(sent->value, qPrintable(sent->error));
        QVERIFY(!sent->value->msgId.isEmpty());
        auto second = launch(api.sendMessage(u"c2"_qs, token, u"Ann"_qs, u"chat-room"_qs, u"again"_qs));
        // Must be finished before the history is read, or the second message might not be on the
        // page yet.
        QTRY_VERIFY(second->done);

        // The two posts have seq 1 and 2, so asking from 1 returns "again" alone: since is
        // exclusive.
        auto page = launch(api.fetchHistory(token, u"chat-room"_qs, 1));
        QTRY_VERIFY(page->done);
        QVERIFY2(page->value, qPrintable(page->error));
        QCOMPARE(page->value->messages.size(), 1);
        QCOMPARE(page->value->messages.first().text, u"again"_qs);
        QVERIFY(page->value->messages.first().own);
        QCOMPARE(page->value->seq, 2);

        m_standIn.call(0, "POST", u"/__control/room-chat/truncated"_qs, Json{{"on", true}});
        auto cut = launch(api.fetchHistory(token, u"chat-room"_qs, 0));
        QTRY_VERIFY(cut->done);
        QVERIFY(cut->value && cut->value->truncated);
    }
};

// Registers the classes with the test runner. The moc include at the end is needed because classes
// with Q_OBJECT are declared in this source file and not in a header.
ORVEL_TEST(TstRoomChatData)
ORVEL_TEST(TstRoomChatSession)
ORVEL_TEST(TstRoomChatService)
#include "tst_room_chat.moc"
