/*
 * Checks how an outbox record is written and read back, and how the queue lists, marks and
 * restores the records kept in its box. The first tests work on OutboxOp and JSON alone; the later
 * ones give each queue a temporary directory and a fake clock of its own. Some entries are put
 * into the box directly, past the queue, to show that what cannot be read is skipped and left as
 * it was.
 */
#include "core/storage/box_store.h"
#include "core/storage/outbox_queue.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using orvel::test::FakeClock;
using orvel::test::TempDataDir;

namespace {
// A pending create whose entity id comes from the given id, so "a" belongs to "n-a". The time must
// be valid text, because the parsed optional is dereferenced without a check.
OutboxOp makeOp(const QString &id, const QString &createdAt)
{
    OutboxOp op;
    op.opId = id;
    op.feature = QStringLiteral("notes");
    op.op = OutboxOpKind::create;
    op.entityId = QStringLiteral("n-") + id;
    op.payload = Json{{"title", "t"}};
    op.createdAt = *IsoDateTime::parse(createdAt);
    return op;
}
} // namespace

class TstOutboxQueue : public QObject
{
    Q_OBJECT
private slots:
    // Writing and reading back gives an equal record: UTC and local times, microseconds,
    // every optional set or null.
    void roundTrip()
    {
        OutboxOp full = makeOp(QStringLiteral("a"), QStringLiteral("2026-03-01T10:00:00.123456Z"));
        full.op = OutboxOpKind::delete_;
        // No "Z" and no offset, so this is a local time and has to come back as one; createdAt
        // above covers UTC.
        full.expectedUpdatedAt = IsoDateTime::parse(QStringLiteral("2026-03-01T09:00:00.5"));
        full.attempts = 3;
        full.status = OutboxOpStatus::failedConflict;
        full.lastAttemptAt = IsoDateTime::parse(QStringLiteral("2026-03-01T11:00:00.000001"));
        full.lastError = QStringLiteral("HTTP 500: x");
        full.serverData = Json{{"id", "n"}, {"nested", {{"b", 1}, {"a", Json::array({1, 2})}}}};
        const OutboxOp bare = makeOp(QStringLiteral("b"), QStringLiteral("2026-03-01T10:00:00Z"));
        // Each record is read back twice, once from the Json object and once through its text, so
        // that a loss in printing or parsing would show too.
        for (const OutboxOp &op : {full, bare}) {
            const Json j = op.toJson();
            QCOMPARE(OutboxOp::fromJson(j), op);
            QCOMPARE(OutboxOp::fromJson(*parseJson(dumpJson(j))), op);
        }
        const Json j = full.toJson();
        // The half second is written with three digits; the time below, which has a microsecond
        // part, needs all six. Neither gets a "Z", since both are local.
        QCOMPARE(QString::fromStdString(j["expectedUpdatedAt"].get<std::string>()),
                 QStringLiteral("2026-03-01T09:00:00.500"));
        QCOMPARE(QString::fromStdString(j["lastAttemptAt"].get<std::string>()),
                 QStringLiteral("2026-03-01T11:00:00.000001"));
        QCOMPARE(QString::fromStdString(j["op"].get<std::string>()), QStringLiteral("delete"));
        QStringList keys;
        for (auto it = j.begin(); it != j.end(); ++it)
            keys << QString::fromStdString(it.key());
        // Compared as a list, so the order of the keys is fixed as well as their names.
        QCOMPARE(keys, (QStringList{"opId", "feature", "op", "entityId", "payload",
                                    "expectedUpdatedAt", "attempts", "status", "createdAt",
                                    "lastAttemptAt", "lastError", "serverData"}));
        QVERIFY(full.toString().startsWith(QStringLiteral("OutboxOp(opId: a, feature: notes, op: ")));
        // Maps compare by content, not key order; equal records hash alike.
        OutboxOp reordered = full;
        // The keys are swapped on both levels and 1 is written as 1.0, yet the records must be
        // equal, and then their hashes have to match too.
        reordered.serverData = Json{{"nested", {{"a", Json::array({1.0, 2})}, {"b", 1}}}, {"id", "n"}};
        QCOMPARE(reordered, full);
        QCOMPARE(reordered.hash(), full.hash());
    }

    // The reading rules: defaults, truncation, and every broken rule makes the record
    // unreadable.
    void readingRules_data()
    {
        QTest::addColumn<QString>("patch"); // merged over a valid record
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("attempts");
        QTest::addColumn<int>("status");
        QTest::newRow("no status") << R"({"status":null})" << true << qint64(0) << 0;
        // For unreadable rows the last two columns are never looked at, as the test returns after
        // the exception.
        QTest::newRow("status done") << R"({"status":"done"})" << false << qint64(0) << 0;
        QTest::newRow("attempts 2.0") << R"({"attempts":2.0})" << true << qint64(2) << 0;
        // The fraction is cut off, not rounded: 2.9 gives 2.
        QTest::newRow("attempts 2.9") << R"({"attempts":2.9})" << true << qint64(2) << 0;
        // 1e300 is far beyond 64 bits, and a plain cast of it would be undefined in C++, so the
        // reading has to stop at the largest value.
        QTest::newRow("attempts huge") << R"({"attempts":1e300})" << true
                                       << std::numeric_limits<qint64>::max() << 0;
        // A number written as text is refused, not converted, while null in the next row falls
        // back to 0.
        QTest::newRow("attempts text") << R"({"attempts":"2"})" << false << qint64(0) << 0;
        QTest::newRow("attempts null") << R"({"attempts":null})" << true << qint64(0) << 0;
        QTest::newRow("inflight") << R"({"status":"inflight"})" << true << qint64(0) << 1;
        QTest::newRow("op unknown") << R"({"op":"upsert"})" << false << qint64(0) << 0;
        QTest::newRow("opId number") << R"({"opId":5})" << false << qint64(0) << 0;
        // The patch can only overwrite a key, not remove it, so this row tests a null entityId.
        QTest::newRow("entityId missing") << R"({"entityId":null})" << false << qint64(0) << 0;
        QTest::newRow("payload list") << R"({"payload":[1]})" << false << qint64(0) << 0;
        QTest::newRow("serverData text") << R"({"serverData":"x"})" << false << qint64(0) << 0;
        QTest::newRow("createdAt bad") << R"({"createdAt":"yesterday"})" << false << qint64(0) << 0;
        QTest::newRow("lastError number") << R"({"lastError":3})" << false << qint64(0) << 0;
        // Keys the reader does not know are ignored and do not spoil the record.
        QTest::newRow("unknown key") << R"({"extra":true})" << true << qint64(0) << 0;
    }
    void readingRules()
    {
        QFETCH(QString, patch);
        QFETCH(bool, readable);
        QFETCH(qint64, attempts);
        QFETCH(int, status);
        Json j = makeOp(QStringLiteral("x"), QStringLiteral("2026-01-01T00:00:00Z")).toJson();
        // Rows that do not set "attempts" thereby test the default of 0 for an absent key.
        j.erase("attempts");
        j.update(*parseJson(patch));
        if (!readable) {
            // The error has to come out as an exception of this type, not as a record filled with
            // defaults.
            QVERIFY_THROWS_EXCEPTION(JsonFormatError, OutboxOp::fromJson(j));
            return;
        }
        const OutboxOp op = OutboxOp::fromJson(j);
        QCOMPARE(op.attempts, attempts);
        QCOMPARE(int(op.status), status);
    }

    // Listing is by createdAt instant whatever the ids; unreadable entries are left out and
    // left untouched by marks and onBoot; marks create nothing.
    void queueOrderingAndUnreadable()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        FakeClock clock;
        OutboxQueue queue(store, clock);
        queue.enqueue(makeOp(QStringLiteral("a"), QStringLiteral("2026-01-01T10:00:00Z")));
        queue.enqueue(makeOp(QStringLiteral("z"), QStringLiteral("2026-01-01T09:59:59Z")));
        // 11:30 at +02:00 is 09:30 UTC, the earliest of the three, although its text sorts last.
        // The listing is therefore m, z, a, which matches neither the ids nor the order of entry.
        queue.enqueue(makeOp(QStringLiteral("m"), QStringLiteral("2026-01-01T11:30:00+02:00")));
        Box &box = store.box(OutboxQueue::kBoxName);
        // Two kinds of unreadable entry: this one is valid JSON but breaks the reading rules, and
        // the next is not JSON at all.
        box.put(QStringLiteral("bad"), Json(R"({"opId":"bad","status":"done"})"));
        box.put(QStringLiteral("garbage"), Json("{not json"));

        QStringList ids;
        for (const OutboxOp &op : queue.pending())
            ids << op.opId;
        QCOMPARE(ids, (QStringList{"m", "z", "a"}));

        // The entry exists but cannot be read, so the mark reports failure instead of writing a
        // new record over it.
        QVERIFY(!queue.markDead(QStringLiteral("bad"), QStringLiteral("x")));
        QVERIFY(!queue.markPending(QStringLiteral("absent"), 1, std::nullopt));
        queue.onBoot();
        // Compared as text, so even a rewrite with the same meaning would be noticed.
        QCOMPARE(box.get(QStringLiteral("bad"))->get<std::string>(),
                 std::string(R"({"opId":"bad","status":"done"})"));
        QVERIFY(!box.contains(QStringLiteral("absent")));
        // Three queued records plus two put in by hand; neither the failed marks nor onBoot added
        // or dropped one.
        QCOMPARE(box.size(), 5);
    }

    // Marks change only their fields; onBoot turns only in-flight records to pending,
    // attempts kept; enqueue with a stored id replaces it.
    void marksAndBoot()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        FakeClock clock;
        OutboxQueue queue(store, clock);
        const QStringList ids{"p", "i", "c", "d"};
        for (const QString &id : ids)
            queue.enqueue(makeOp(id, QStringLiteral("2026-01-01T10:00:00Z")));
        queue.markInflight(QStringLiteral("i"));
        // The returned record is the updated one. Its attempt time was set by markInflight just
        // before, since enqueue stored it without one.
        const auto inflight = queue.markPending(QStringLiteral("i"), 4, QStringLiteral("e"));
        QVERIFY(inflight->lastAttemptAt.has_value()); // markPending keeps lastAttemptAt
        // The attempt time is kept as local time, not UTC.
        QVERIFY(!inflight->lastAttemptAt->isUtc());
        // Back in flight, so that onBoot has one record to turn while p, c and d must stay as they
        // are.
        queue.markInflight(QStringLiteral("i"));
        queue.markConflict(QStringLiteral("c"), Json{{"v", 2}});
        queue.markDead(QStringLiteral("d"), QStringLiteral("gone"));

        queue.onBoot();
        QCOMPARE(queue.get(QStringLiteral("p"))->status, OutboxOpStatus::pending);
        const auto i = queue.get(QStringLiteral("i"));
        QCOMPARE(i->status, OutboxOpStatus::pending);
        // The 4 and the error "e" were set by markPending and must survive both the second
        // markInflight and onBoot.
        QCOMPARE(i->attempts, qint64(4));
        QCOMPARE(*i->lastError, QStringLiteral("e"));
        QCOMPARE(queue.get(QStringLiteral("c"))->status, OutboxOpStatus::failedConflict);
        // Marking a conflict does not count as an attempt.
        QCOMPARE(queue.get(QStringLiteral("c"))->attempts, qint64(0));
        QCOMPARE(queue.get(QStringLiteral("d"))->status, OutboxOpStatus::failedDead);

        // Same operation id as the stored "p" but another entity and time, so the whole record is
        // seen to change.
        OutboxOp replacement = makeOp(QStringLiteral("p"), QStringLiteral("2026-01-02T00:00:00Z"));
        replacement.entityId = QStringLiteral("other");
        queue.enqueue(replacement);
        QCOMPARE(queue.get(QStringLiteral("p"))->entityId, QStringLiteral("other"));
        // Still four, so the enqueue replaced "p" and added nothing. The conflicted and dead
        // records are counted too: pending() lists them whatever their status.
        QCOMPARE(queue.pending().size(), 4);
    }
};

ORVEL_TEST(TstOutboxQueue)
#include "tst_outbox_queue.moc"
