/*
 * Runs the messenger's local stores (pending messages, drafts, message and conversation caches,
 * sync cursor, saved conversation id) over a box store opened in a temporary directory. A test
 * opens the boxes through a service's init, goes through its public calls and compares what reads
 * back. Damage is imitated by writing around the services, either into a box by key or with SQL
 * into the database file while no store is open. The services share state only through the box
 * store, so a change made there directly has to show in their next answer. Init comes before the
 * first write for the services that have one, because pending messages and drafts ignore earlier
 * calls.
 */
#include "core/utils/outside_text.h"
#include "core/storage/box_store.h"
#include "core/utils/log_capture.h"
#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/data/pending_message_service.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/api/json_compare.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// Writes straight into the database file, as damage would.
void rawSql(const QString &dbPath, const QStringList &statements)
{
    {
        // The inner block ends the life of the handle and the query before removeDatabase runs; Qt
        // warns that a connection is still in use, and its queries stop working, if either one
        // outlives the removal.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("h20raw"));
        db.setDatabaseName(dbPath);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString &sql : statements)
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        db.close();
    }
    // Freeing the name lets the next data row add a connection under the same name without
    // replacing a live one.
    QSqlDatabase::removeDatabase(QStringLiteral("h20raw"));
}

// The init tasks finish without waiting; they are tasks only for the registry's sake.
void ready(QCoro::Task<> task)
{
    // The task is moved because a QCoro task cannot be copied; waitFor returns once it has
    // finished, so the boxes are open on the next line of the test.
    QCoro::waitFor(std::move(task));
}

// A null sentAt leaves the field out altogether, which is a different case from a text that is no
// date; pendingInSendOrder uses both.
Json record(const char *conversationId, const char *sentAt, const char *senderId = "u1")
{
    Json r = Json::object();
    r["conversationId"] = conversationId;
    r["content"] = "hello";
    if (sentAt)
        r["sentAt"] = sentAt;
    r["senderId"] = senderId;
    return r;
}

// A record without a readable value under the key shows as "?" instead of being skipped, so the
// list keeps its length and the gap is visible in a failed comparison. Passing "senderId" as the
// key checks owners in the same way.
QStringList storesIdsOf(const QList<Json> &records, const char *key = "id")
{
    QStringList out;
    for (const Json &r : records)
        out << stringAt(r, key).value_or(QStringLiteral("?"));
    return out;
}

// message(3) gives id "m3" and content "text 3" and nothing else. That is enough for getMessages,
// which hands out raw JSON, but not for readMessages, which needs a full record.
Json message(int n)
{
    return Json{{"id", "m" + std::to_string(n)}, {"content", "text " + std::to_string(n)}};
}

// Both ends are included: messages(1, 150) holds 150 entries, and a "from" above "to" gives an
// empty list.
QList<Json> messages(int from, int to)
{
    QList<Json> out;
    for (int i = from; i <= to; ++i)
        out << message(i);
    return out;
}

} // namespace

// Qt Test calls each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. The class has no members, so every test
// builds its own directory, store and services and none depends on another having run.
class TstMessengerStores : public QObject
{
    Q_OBJECT

private slots:
    // The resend walks the records in this order: sorting by random keys shuffles a
    // conversation's offline messages.
    void pendingInSendOrder()
    {
        // Declared before the store so that it is destroyed after it: the directory has to outlive
        // the database opened inside it.
        TempDataDir dir;
        BoxStore store(dir.path());
        PendingMessageService pending(store);
        ready(pending.init());
        // The record already carries an id that differs from its key. The key has to win, so this
        // one must read back as "temp_b" and not as "stale".
        Json withId = record("c1", "2026-01-05T10:00:02");
        withId["id"] = "stale";
        pending.save(QStringLiteral("temp_b"), withId);
        pending.save(QStringLiteral("temp_c"), record("c1", "2026-01-05T10:00:01"));
        // This one and temp_a2 below have the same time and are saved in reverse key order, so the
        // expected a2 before b2 can come neither from the time nor from the order of saving.
        pending.save(QStringLiteral("temp_b2"), record("c2", "2026-01-05T10:00:00"));
        pending.save(QStringLiteral("temp_a2"), record("c1", "2026-01-05T10:00:00"));
        // Neither of the next two has a usable time. They belong after the dated ones, in key
        // order, so temp_0 precedes temp_1 although it is saved later.
        pending.save(QStringLiteral("temp_1"), record("c1", "yesterday"));
        pending.save(QStringLiteral("temp_0"), record("c1", nullptr));
        // Damage that must not stop the others: not JSON text, and no text at all.
        store.box(PendingMessageService::kBoxName).put(QStringLiteral("temp_x"), Json("{oops"));
        store.box(PendingMessageService::kBoxName).put(QStringLiteral("temp_y"), Json(42));

        // By time: a2 and b2 at second 0, c at second 1, b at second 2, then the two without a
        // time. Sorting by key alone would put temp_0 first and temp_b before temp_c. The two
        // damaged entries are left out.
        QCOMPARE(storesIdsOf(pending.getAll()),
                 QStringList({"temp_a2", "temp_b2", "temp_c", "temp_b", "temp_0", "temp_1"}));
        // The filter keeps the same order and only takes out temp_b2, which belongs to c2.
        QCOMPARE(storesIdsOf(pending.getForConversation(QStringLiteral("c1"))),
                 QStringList({"temp_a2", "temp_c", "temp_b", "temp_0", "temp_1"}));
        QVERIFY(pending.getForConversation(QStringLiteral("nobody")).isEmpty());
        // The stored text keeps its own key order, with "id" added.
        const Json first = pending.getAll().constFirst();
        QCOMPARE_JSON(first, Json::parse(R"({"conversationId":"c1","content":"hello",
            "sentAt":"2026-01-05T10:00:00","senderId":"u1","id":"temp_a2"})"));

        pending.remove(QStringLiteral("temp_a2"));
        // Six readable records less the removed one; the damaged entries do not count.
        QCOMPARE(pending.getAll().size(), 5);
    }

    // A message sent before the user id was known would be evicted as another sender's.
    void pendingUnownedClaimed()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        PendingMessageService pending(store);
        ready(pending.init());
        // The sender "me" marks a message saved while the user id was unknown, and it is what
        // claimUnowned looks for.
        pending.save(QStringLiteral("temp_1"), record("c1", "2026-01-05T10:00:00", "me"));
        pending.save(QStringLiteral("temp_2"), record("c1", "2026-01-05T10:00:01", "u9"));
        pending.save(QStringLiteral("temp_3"), record("c2", "2026-01-05T10:00:02", "me"));

        // The result is the number of records rewritten: temp_1 and temp_3 change, while temp_2
        // belongs to "u9" and must stay that way.
        QCOMPARE(pending.claimUnowned(QStringLiteral("u1")), 2);
        // getAll sorts by sentAt, so the senders line up with temp_1, temp_2 and temp_3.
        QCOMPARE(storesIdsOf(pending.getAll(), "senderId"), QStringList({"u1", "u9", "u1"}));
        // Claiming is repeatable: after the first call no "me" is left, so the second one changes
        // nothing.
        QCOMPARE(pending.claimUnowned(QStringLiteral("u1")), 0);
        QCOMPARE(pending.claimUnowned(QString()), 0);
    }

    // Writes before the box is opened must not create or fill it behind the registry's back.
    void pendingInertBeforeInit()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        PendingMessageService pending(store);
        // Init is left out on purpose. The save has to be dropped quietly, and the existence check
        // below also proves that reading did not create the box.
        pending.save(QStringLiteral("temp_1"), record("c1", "2026-01-05T10:00:00"));
        QVERIFY(pending.getAll().isEmpty());
        QVERIFY(!store.boxExists(PendingMessageService::kBoxName));
        MessageDraftService drafts(store);
        drafts.saveDraft(QStringLiteral("c1"), QStringLiteral("hi"));
        QVERIFY(!drafts.getDraft(QStringLiteral("c1")));
    }

    // An unreadable box must not stop start-up: it is dropped and created anew, with a
    // warning; for the caches all three boxes go together.
    void damagedBoxRecreated_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("pending") << PendingMessageService::kBoxName;
        QTest::newRow("drafts") << MessageDraftService::kBoxName;
        // Only the messages box is damaged in this row. The conversations box stays readable,
        // which is how the test can tell that it is dropped along with the other.
        QTest::newRow("caches") << MessengerCacheService::kMessagesBox;
    }
    void damagedBoxRecreated()
    {
        QFETCH(QString, box);
        TempDataDir dir;
        {
            // This store creates the database file and one healthy conversation list, then closes
            // at the end of the block so that the SQL below does not work on a file held open by a
            // store.
            BoxStore first(dir.path());
            first.box(MessengerCacheService::kConversationsBox)
                .put(QStringLiteral("list"), Json("[]"));
        }
        // The table must not exist yet, since CREATE TABLE would fail; it does not, because the
        // first store touched only the conversations box. The name has to follow the store's own
        // "box_" plus box name, or the damage would land where no service looks.
        rawSql(dir.file(QStringLiteral("boxes.sqlite")),
               {QStringLiteral("CREATE TABLE box_%1 (key TEXT PRIMARY KEY, value TEXT)").arg(box),
                QStringLiteral("INSERT INTO box_%1 VALUES ('k', 'not json {')").arg(box)});

        BoxStore store(dir.path());
        // Capturing starts before any init, because the warning is logged while the box is being
        // opened.
        LogCapture log;
        PendingMessageService pending(store);
        MessageDraftService drafts(store);
        if (box == PendingMessageService::kBoxName) {
            ready(pending.init());
            pending.save(QStringLiteral("temp_1"), record("c1", "2026-01-05T10:00:00"));
            QCOMPARE(storesIdsOf(pending.getAll()), QStringList({"temp_1"}));
        } else if (box == MessageDraftService::kBoxName) {
            ready(drafts.init());
            drafts.saveDraft(QStringLiteral("c1"), QStringLiteral("hi"));
            QCOMPARE(drafts.getDraft(QStringLiteral("c1")), QStringLiteral("hi"));
        } else {
            ready(MessengerCacheService::init(store));
            MessengerCacheService cache(store);
            // The list was readable before init, so its absence shows that the healthy box was
            // dropped too.
            QVERIFY(!store.box(MessengerCacheService::kConversationsBox).contains(u"list"_qs));
            QVERIFY(!cache.getMessages(QStringLiteral("k")));
            cache.appendMessage(QStringLiteral("c1"), message(1));
            QCOMPARE(cache.getMessages(QStringLiteral("c1"))->size(), 1);
        }
        // The damaged row must be gone from the box itself, not merely hidden by the service.
        QVERIFY(!store.box(box).contains(u"k"_qs));
        bool warned = false;
        // One entry has to meet all three conditions: be a warning, name the damaged box and say
        // "unreadable". Other log lines are allowed.
        for (const auto &e : log.entries())
            warned |= e.type == QtWarningMsg && e.message.contains(box) &&
                      e.message.contains(u"unreadable");
        QVERIFY(warned);
    }

    // The cached lists read back as records straight from their stored text; a list with one
    // unreadable element, or a text that is no list, gives none (the service's answer follows).
    void cachedListsReadAsRecords()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        FakeClock clock;
        ready(MessengerCacheService::init(store));
        MessengerCacheService cache(store, clock);
        const QString c1 = QStringLiteral("c1");
        // Nothing cached answers "none", not an empty list, so a caller can tell a missing cache
        // from a conversation without messages.
        QVERIFY(!cache.readMessages(c1));
        QVERIFY(!cache.readConversations());

        QList<MessageEntity> sent;
        QList<Json> json;
        for (int i = 1; i <= 3; ++i) {
            // The times are whole seconds after the epoch given in microseconds, so i = 2 is
            // 2'000'000, two seconds.
            sent << MessageEntity{.id = QStringLiteral("m%1").arg(i),
                                  .conversationId = c1,
                                  .senderId = QStringLiteral("u1"),
                                  .content = QStringLiteral("text %1").arg(i),
                                  .sentAt = IsoDateTime::fromMicrosSinceEpoch(1'000'000LL * i),
                                  .metadata = JsonObject(Json{{"n", 1.0}, {"k", 1}})};
            json << sent.last().toJson();
        }
        cache.saveMessages(c1, json);
        // An empty optional never equals a list, so this line fails both when the read gives
        // nothing and when a field changes on the way through the stored text.
        QVERIFY(cache.readMessages(c1) == sent);
        cache.saveConversations({Json{{"id", "c1"}, {"participantIds", Json::array({"u1"})}}});
        QCOMPARE(cache.readConversations()->constFirst().participantIds, QStringList{u"u1"_qs});

        // The added message has only an id and content. getMessages still returns the list, while
        // readMessages gives up the three good records along with it rather than returning a list
        // with a hole.
        cache.appendMessage(c1, message(9));
        QVERIFY(cache.getMessages(c1));
        QVERIFY(!cache.readMessages(c1));
        // A text cut off in the middle of the array, written past the service, must answer "none"
        // as well.
        store.box(MessengerCacheService::kMessagesBox).put(c1, Json("[{}"));
        QVERIFY(!cache.readMessages(c1));
    }

    // Sign-out empties a store, or another part drops its box: nothing of the old account
    // may be answered from a copy, and the store must go on working.
    void clearAndDroppedBox_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::newRow("clear") << false;
        QTest::newRow("box dropped") << true;
    }
    void clearAndDroppedBox()
    {
        QFETCH(bool, drop);
        TempDataDir dir;
        BoxStore store(dir.path());
        FakeClock clock;
        PendingMessageService pending(store);
        MessageDraftService drafts(store);
        MessengerCacheService cache(store, clock);
        SyncCursorStorage cursor(store);
        SavedConversationIdCache saved(store);
        // The cache object already exists here: its init is static and works on the store, so it
        // may run before or after the object is built.
        ready(pending.init());
        ready(drafts.init());
        ready(MessengerCacheService::init(store));

        pending.save(QStringLiteral("temp_1"), record("c1", "2026-01-05T10:00:00"));
        drafts.saveDraft(QStringLiteral("c1"), QStringLiteral("draft"));
        cache.saveConversations({Json{{"id", "c1"}, {"participantIds", Json::array()}}});
        cache.saveMessages(QStringLiteral("c1"), messages(1, 2));
        cursor.write(QStringLiteral("cur-1"));
        saved.write(QStringLiteral("saved-1"));

        // Dropping goes through the store alone, so the services are not told. A service that
        // answered from a copy in memory would pass the "clear" row and fail this one.
        if (drop) {
            for (const QString &name :
                 {PendingMessageService::kBoxName, MessageDraftService::kBoxName,
                  MessengerCacheService::kConversationsBox, MessengerCacheService::kMessagesBox,
                  SyncCursorStorage::kBoxName, SavedConversationIdCache::kBoxName})
                store.deleteBox(name);
        } else {
            pending.clearAll();
            drafts.clear();
            cache.clearAll();
            cursor.clear();
            saved.clear();
        }
        QVERIFY(pending.getAll().isEmpty());
        QVERIFY(!drafts.getDraft(QStringLiteral("c1")));
        QVERIFY(!cache.getConversations());
        QVERIFY(!cache.getMessages(QStringLiteral("c1")));
        QVERIFY(!cursor.read());
        QVERIFY(!saved.read());

        // Init is not run again: a store that was opened once has to accept writes after its box
        // was cleared or deleted, unlike one that was never opened.
        pending.save(QStringLiteral("temp_2"), record("c1", "2026-01-05T10:00:00"));
        drafts.saveDraft(QStringLiteral("c1"), QStringLiteral("again"));
        cache.appendMessage(QStringLiteral("c1"), message(3));
        cursor.write(QStringLiteral("cur-2"));
        saved.write(QStringLiteral("saved-2"));
        QCOMPARE(storesIdsOf(pending.getAll()), QStringList({"temp_2"}));
        QCOMPARE(drafts.getDraft(QStringLiteral("c1")), QStringLiteral("again"));
        // Only m3 may appear. Finding m1 or m2 would mean that the append built on the list of the
        // old account.
        QCOMPARE(storesIdsOf(*cache.getMessages(QStringLiteral("c1"))), QStringList({"m3"}));
        QCOMPARE(cursor.read().value_or(QString()), QStringLiteral("cur-2"));
        QCOMPARE(saved.read().value_or(QString()), QStringLiteral("saved-2"));
    }

    // The cap keeps the newest 100 in order; an append of a known id replaces and moves it.
    void messageCacheCapAndAppend()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        ready(MessengerCacheService::init(store));
        MessengerCacheService cache(store);
        const QString c1 = QStringLiteral("c1");

        // 150 messages against a cap of 100 leave m51 to m150; the oldest 50 fall off the front.
        cache.saveMessages(c1, messages(1, 150));
        QStringList expected;
        for (int i = 51; i <= 150; ++i)
            expected << QStringLiteral("m%1").arg(i);
        QCOMPARE(storesIdsOf(*cache.getMessages(c1)), expected);

        // With the list full, adding m151 pushes out m51, so the range becomes m52 to m151.
        cache.appendMessage(c1, message(151));
        QCOMPARE(cache.getMessages(c1)->size(), 100);
        QCOMPARE(storesIdsOf(*cache.getMessages(c1)).constFirst(), QStringLiteral("m52"));
        QCOMPARE(storesIdsOf(*cache.getMessages(c1)).constLast(), QStringLiteral("m151"));

        // m60 is still inside the kept range. The append takes out the old entry and puts the
        // edited one last, so the size stays at 100 and nothing is pushed out at the front.
        Json edited = message(60);
        edited["content"] = "edited";
        cache.appendMessage(c1, edited);
        const QList<Json> after = *cache.getMessages(c1);
        QCOMPARE(after.size(), 100);
        QCOMPARE(storesIdsOf(after).count(u"m60"_qs), 1);
        QCOMPARE_JSON(after.constLast(), edited);

        // Appends in a row each see the one before.
        cache.appendMessage(QStringLiteral("c2"), message(1));
        cache.appendMessage(QStringLiteral("c2"), message(2));
        QCOMPARE(storesIdsOf(*cache.getMessages(QStringLiteral("c2"))), QStringList({"m1", "m2"}));
    }

    // What others wrote is cached only as far as it is ever shown at once: an 8 MB text, its
    // quote and a conversation's last message are cut (whole characters), ordinary ones kept.
    void cachedTextsAreCapped()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        ready(MessengerCacheService::init(store));
        MessengerCacheService cache(store);
        // The emoji takes two UTF-16 units, so the text is 8,388,609 units long. The cut falls far
        // before it, among plain letters, and keeps exactly kCachedTextUnits.
        const QString huge = QString(8 * 1024 * 1024 - 1, u'w') + QString::fromUcs4(U"\U0001F600");
        // One unit over the limit, with the emoji's first half as the last unit that would fit.
        // Keeping half a pair would leave broken text, so the result has to be one unit shorter
        // than the limit.
        const QString aligned = QString(kCachedTextUnits - 1, u'w') + QString::fromUcs4(U"\U0001F600");
        Json big = message(1);
        big["content"] = toStd(huge);
        big["replyTo"] = Json{{"id", "m0"}, {"content", toStd(huge)}};
        Json pair = message(2);
        pair["content"] = toStd(aligned); // the cut falls inside the pair
        cache.saveMessages(QStringLiteral("c1"), {big, pair, message(3)});
        const QList<Json> read = *cache.getMessages(QStringLiteral("c1"));
        QCOMPARE(read.size(), 3);
        QCOMPARE(toQString(read[0]["content"].get<std::string>()), huge.left(kCachedTextUnits));
        QCOMPARE(toQString(read[0]["replyTo"]["content"].get<std::string>()).size(), kCachedTextUnits);
        QCOMPARE(toQString(read[1]["content"].get<std::string>()), aligned.left(kCachedTextUnits - 1));
        QCOMPARE_JSON(read[2], message(3));

        // Only the start of a long text is read for the cut: whatever its characters' widths
        // in bytes, the kept part is the same as cutting the whole text.
        const QString wide = QString::fromUcs4(U"\u4e2d\u4e2d\u4e2d\u4e2d\U0001F600\u0436");
        // The pattern is 7 units long: four characters of 3 UTF-8 bytes, a pair of 4 bytes and one
        // character of 2 bytes. Shifting it by 0 to 6 letters moves the cut across each position
        // in it, including the middle of the pair.
        for (int offset = 0; offset < wide.size(); ++offset) {
            // Half the limit times 7 units is about three and a half times the limit, so the text
            // is cut at every offset.
            const QString text = QString(offset, u'w') + wide.repeated(kCachedTextUnits / 2);
            Json record = message(4);
            record["content"] = toStd(text);
            // Saving replaces the list of c3, so index 0 is the message of this round.
            cache.saveMessages(QStringLiteral("c3"), {record});
            QCOMPARE(toQString((*cache.getMessages(QStringLiteral("c3")))[0]["content"].get<std::string>()),
                     cutText(text, kCachedTextUnits));
        }

        Json conversation{{"id", "c1"}, {"lastMessageContent", toStd(huge)}};
        cache.saveConversations({conversation});
        QCOMPARE(toQString((*cache.getConversations())[0]["lastMessageContent"].get<std::string>()).size(),
                 kCachedTextUnits);
    }

    // Cached conversations: unreadable text answers none instead of throwing.
    void conversationCache()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        FakeClock clock;
        ready(MessengerCacheService::init(store));
        MessengerCacheService cache(store, clock);
        QVERIFY(!cache.getConversations());
        QVERIFY(!cache.getConversationById(QStringLiteral("c1")));

        // Two entries share an id and the middle one has a text where a list of participants
        // belongs. The raw list keeps all three; only the lookup by id has to deal with them.
        const QList<Json> list{
            Json::parse(R"({"id":"c1","participantIds":["u1"],"name":"first"})"),
            Json::parse(R"({"id":"c2","participantIds":"broken"})"),
            Json::parse(R"({"id":"c1","participantIds":["u1"],"name":"second"})")};
        cache.saveConversations(list);
        QCOMPARE(cache.getConversations()->size(), 3);
        // The time of saving is stored next to the list in the same box, in milliseconds of the
        // clock passed in. The fake clock is not advanced, so an exact comparison works.
        QCOMPARE(
            store.box(MessengerCacheService::kConversationsBox).get(u"timestamp"_qs)->get<qint64>(),
            clock.nowMs());
        // With a repeated id the first entry wins.
        QCOMPARE(cache.getConversationById(QStringLiteral("c1"))->name.value_or(QString()),
                 QStringLiteral("first"));
        // The entry is there but cannot be read as a conversation, so it gets the same answer as
        // the unknown id c9 below.
        QVERIFY(!cache.getConversationById(QStringLiteral("c2")));
        QVERIFY(!cache.getConversationById(QStringLiteral("c9")));

        store.box(MessengerCacheService::kConversationsBox)
            .put(QStringLiteral("list"), Json("[{\"id\":\"c1\""));
        QVERIFY(!cache.getConversations());
        QVERIFY(!cache.getConversationById(QStringLiteral("c1")));
        // This text is valid JSON and a list, but its elements are numbers and not records, so the
        // list as a whole is refused.
        store.box(MessengerCacheService::kConversationsBox)
            .put(QStringLiteral("list"), Json("[1,2]"));
        QVERIFY(!cache.getConversations());
    }

    // Mesh history reads in time order with undated records first; damage gives an empty list.
    void meshHistoryOrder()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        ready(MessengerCacheService::init(store));
        MessengerCacheService cache(store);
        // The 1960 record comes before the undated ones, which fits a missing or unreadable time
        // counting as the 1970 epoch. The two such records tie and keep their stored order,
        // "undated" before "garbled".
        const Json records = Json::parse(R"([
            {"id":"late","sentAt":"2026-01-05T10:00:02Z"},
            {"id":"early","sentAt":"2026-01-05T10:00:01Z"},
            {"id":"undated"},
            {"id":"garbled","sentAt":"not a time"},
            {"id":"old","sentAt":"1960-01-01T00:00:00Z"}])");
        Box &mesh = store.box(MessengerCacheService::kMeshBox);
        // The history is stored as one JSON string holding the dumped text, not as a JSON array,
        // under the prefix "mesh_history_" and the conversation id.
        mesh.put(QStringLiteral("mesh_history_c1"), Json(records.dump()));
        QCOMPARE(storesIdsOf(cache.getMeshMessagesFor(QStringLiteral("c1"))),
                 QStringList({"old", "undated", "garbled", "early", "late"}));
        // Unlike getMessages, this call answers an unknown conversation with an empty list, so the
        // caller has no "none" to handle.
        QVERIFY(cache.getMeshMessagesFor(QStringLiteral("c2")).isEmpty());
        mesh.put(QStringLiteral("mesh_history_c1"), Json("{broken"));
        QVERIFY(cache.getMeshMessagesFor(QStringLiteral("c1")).isEmpty());
    }

    // A blank draft must not linger; a real one keeps its spaces; an empty stored text is
    // no draft.
    void drafts()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        MessageDraftService drafts(store);
        ready(drafts.init());
        const QString key = QStringLiteral("c1:t1");
        drafts.saveDraft(key, QStringLiteral("  hello \n"));
        QCOMPARE(drafts.getDraft(key).value_or(QString()), QStringLiteral("  hello \n"));
        // Keys match exactly: a draft under "c1:t1" is not an answer for "c1".
        QVERIFY(!drafts.getDraft(QStringLiteral("c1")));
        // Saving only white space removes the earlier draft. The check on the box below makes sure
        // that the key is gone and not just filtered out on reading.
        drafts.saveDraft(key, QStringLiteral(" \t\n "));
        QVERIFY(!drafts.getDraft(key));
        QVERIFY(!store.box(MessageDraftService::kBoxName).contains(key));
        // Written straight into the box, since saveDraft would not store a blank text; this way
        // getDraft itself is tested with an empty value.
        store.box(MessageDraftService::kBoxName).put(key, Json(""));
        QVERIFY(!drafts.getDraft(key));
    }
};

ORVEL_TEST(TstMessengerStores)
#include "tst_messenger_stores.moc"
