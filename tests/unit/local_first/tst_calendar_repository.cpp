#include "core/storage/box_store.h"
#include "support/test_registry.h"
#include "unit/local_first/local_first_support.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// "id:title" of every stored event, by start.
QString storedEvents(const CalendarLocalDataSource &local)
{
    QStringList out;
    for (const auto &e : local.getAll())
        out << e.id + u':' + e.title;
    return out.join(u',');
}

// "feature/kind/entity/status/attempts" of every queued operation, oldest first.
QString queued(const OutboxQueue &queue, bool withAttempts = true)
{
    QStringList out;
    for (const OutboxOp &op : queue.pending()) {
        QString item = QStringLiteral("%1/%2/%3/%4").arg(op.feature, outboxOpKindName(op.op),
                                                         op.entityId, outboxOpStatusName(op.status));
        if (withAttempts)
            item += u'/' + QString::number(op.attempts);
        out << item;
    }
    return out.join(u',');
}

// Makes SQLite refuse some writes to a box, through a second connection to its database:
// `trigger` is the body after "CREATE TRIGGER refuse BEFORE INSERT ON <box table> ".
bool refuseInserts(const QString &databasePath, const QString &table, const QString &trigger)
{
    const QString name = QStringLiteral("trigger-connection");
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        made = db.open() && QSqlQuery(db).exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"")
                                               + table + QStringLiteral("\" ") + trigger);
    }
    QSqlDatabase::removeDatabase(name);
    return made;
}

} // namespace

class TstCalendarRepository : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

    void seed(const Json &event) { control(m_standIn, 0, QStringLiteral("/calendar"), event); }

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void init() { m_standIn.reset(0); }

    // What a refresh keeps, brings and removes: removal only inside the window (its first
    // instant included) and only for entries without unsent changes; queued deletions keep
    // an event out whatever their state; a broken answer or no answer writes nothing.
    void refresh_data()
    {
        QTest::addColumn<QString>("local");  // id@days[*pending], comma separated
        QTest::addColumn<QString>("server"); // id@days, "-" an object without id, "!" unreadable
        QTest::addColumn<QString>("queue");  // id:kind:status
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("gone inside window") << "a@-1" << "" << "" << false << "";
        QTest::newRow("start exactly 30 days back") << "a@-30" << "" << "" << false << "";
        QTest::newRow("before the window kept") << "a@-30.001" << "" << "" << false << "a:local";
        QTest::newRow("100 days ahead kept") << "a@100" << "" << "" << false << "a:local";
        QTest::newRow("server copy stored") << "" << "a@2" << "" << false << "a:server";
        QTest::newRow("server copy replaces") << "a@2" << "a@2" << "" << false << "a:server";
        QTest::newRow("pending local kept") << "a@2*" << "a@2" << "" << false << "a:local";
        QTest::newRow("pending local not removed") << "a@2*" << "" << "" << false << "a:local";
        QTest::newRow("queued delete pending") << "" << "a@2,b@3" << "a:delete:pending" << false << "b:server";
        QTest::newRow("queued delete dead") << "" << "a@2" << "a:delete:failedDead" << false << "";
        QTest::newRow("delete of other feature") << "" << "a@2" << "a:delete:pending:notes" << false << "a:server";
        QTest::newRow("object without id") << "x@1" << "a@2,-" << "" << false << "x:local";
        QTest::newRow("unreadable object: what came before, no removals")
            << "x@1" << "a@2,!,b@3" << "" << false << "x:local,a:server";
        QTest::newRow("unreachable") << "x@1,y@2*" << "a@2" << "" << true << "x:local,y:local";
    }
    void refresh()
    {
        QFETCH(QString, local);
        QFETCH(QString, server);
        QFETCH(QString, queue);
        QFETCH(bool, unreachable);
        QFETCH(QString, expected);
        LocalFirstStack s(unreachable ? refusingAddress() : candidate(m_standIn, 0));
        const auto parse = [&s](const QString &item) {
            const QString id = item.section(u'@', 0, 0);
            const QString rest = item.section(u'@', 1);
            const double days = QString(rest).remove(u'*').toDouble();
            return std::tuple(id, s.daysFromNow(days), rest.endsWith(u'*'));
        };
        for (const QString &item : local.split(u',', Qt::SkipEmptyParts)) {
            const auto [id, start, pending] = parse(item);
            s.calendarLocal.upsert(localEvent(id, start, QStringLiteral("local"), pending));
        }
        for (const QString &item : server.split(u',', Qt::SkipEmptyParts)) {
            if (item == u"-") {
                Json noId = serverEvent(QStringLiteral("x"), s.daysFromNow(1));
                noId.erase("id");
                seed(noId);
                continue;
            }
            if (item == u"!") {
                Json unreadable = serverEvent(QStringLiteral("bad"), s.daysFromNow(1));
                unreadable["updatedAt"] = "soon";
                seed(unreadable);
                continue;
            }
            const auto [id, start, pending] = parse(item);
            seed(serverEvent(id, start));
        }
        for (const QString &item : queue.split(u',', Qt::SkipEmptyParts)) {
            const QStringList f = item.split(u':');
            const auto status = f[2] == u"failedDead" ? OutboxOpStatus::failedDead : OutboxOpStatus::pending;
            s.queue.enqueue(queuedOp(f.value(3, QStringLiteral("calendar")), OutboxOpKind::delete_,
                                     f[0], status));
        }
        QVERIFY(finish(s.calendar.refresh()));
        QCOMPARE(storedEvents(s.calendarLocal), expected);
    }

    // A write that fails in the middle of a refresh undoes only its own chunk of 100: the
    // chunks before it stay, on disk as in memory, and nothing after it is written. Readers
    // hear of the kept chunk once, with every key it wrote, and nothing of the undone one.
    void refreshFailingWriteKeepsEarlierChunks()
    {
        LocalFirstStack s(candidate(m_standIn, 0));
        QStringList ids;
        for (int i = 0; i < 250; ++i) {
            ids << QStringLiteral("e%1").arg(i, 3, 10, QChar(u'0'));
            seed(serverEvent(ids.last(), s.daysFromNow(1)));
        }
        s.calendarLocal.getAll(); // creates the table
        QVERIFY(refuseInserts(s.boxes.databasePath(), QStringLiteral("box_calendar_events_local"),
                              QStringLiteral("WHEN NEW.key = 'e150' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        QSignalSpy announced(&s.boxes.box(CalendarLocalDataSource::kBoxName), &Box::keysChanged);
        QVERIFY(finish(s.calendar.refresh()));
        QCOMPARE(announced.count(), 1);
        QStringList written = announced[0][0].toStringList();
        written.sort();
        QCOMPARE(written, ids.mid(0, 100));
        const QList<CalendarEventEntity> stored = s.calendarLocal.getAll();
        QCOMPARE(stored.size(), 100);
        QCOMPARE(stored.first().id, QStringLiteral("e000"));
        QCOMPARE(stored.last().id, QStringLiteral("e099"));
        BoxStore reopened(QFileInfo(s.boxes.databasePath()).absolutePath());
        QCOMPARE(int(reopened.box(CalendarLocalDataSource::kBoxName).size()), 100);
    }

    // The request names the window around the repository's clock, from and to as UTC texts.
    void refreshAsksForTheWindow()
    {
        LocalFirstStack s(candidate(m_standIn, 0));
        QVERIFY(finish(s.calendar.refresh()));
        const Json requests = recorded(m_standIn, 0, QStringLiteral("/calendar"));
        QCOMPARE(int(requests.size()), 1);
        QCOMPARE_JSON(requests[0]["query"]["from"], Json("2025-12-06T10:00:00.000Z"));
        QCOMPARE_JSON(requests[0]["query"]["to"], Json("2026-04-05T10:00:00.000Z"));
    }

    // Deleting: an event the service never got leaves nothing queued; a known one drops its
    // updates and queues exactly one deletion; other features' operations with the same id
    // stay; a failing last write leaves queue and store exactly as they were.
    void remove_data()
    {
        QTest::addColumn<QString>("queue"); // feature:kind[:inflight], for entity "e"
        QTest::addColumn<bool>("failLastWrite");
        QTest::addColumn<QString>("expectedQueue");
        QTest::addColumn<bool>("stored");
        QTest::newRow("queued create") << "calendar:create,calendar:update" << false << "" << false;
        QTest::newRow("known to the service")
            << "calendar:update,calendar:update" << false << "calendar/delete/e/pending/0" << false;
        QTest::newRow("earlier delete stays")
            << "calendar:delete" << false << "calendar/delete/e/pending/0,calendar/delete/e/pending/0"
            << false;
        QTest::newRow("contacts op with the same id")
            << "contacts:update" << false << "contacts/update/e/pending/0,calendar/delete/e/pending/0"
            << false;
        QTest::newRow("contacts create with the same id")
            << "contacts:create" << false << "contacts/create/e/pending/0,calendar/delete/e/pending/0"
            << false;
        QTest::newRow("create being sent")
            << "calendar:create:inflight,calendar:update" << false
            << "calendar/create/e/inflight/0,calendar/delete/e/pending/0" << false;
        QTest::newRow("last write fails")
            << "calendar:update,notes:update" << true
            << "calendar/update/e/pending/0,notes/update/e/pending/0" << true;
    }
    void remove()
    {
        QFETCH(QString, queue);
        QFETCH(bool, failLastWrite);
        QFETCH(QString, expectedQueue);
        QFETCH(bool, stored);
        LocalFirstStack s(refusingAddress());
        s.calendarLocal.upsert(localEvent(QStringLiteral("e"), s.daysFromNow(1)));
        qint64 n = 0;
        for (const QString &item : queue.split(u',', Qt::SkipEmptyParts)) {
            const QString kind = item.section(u':', 1, 1);
            OutboxOp op = queuedOp(item.section(u':', 0, 0),
                                   kind == u"create"   ? OutboxOpKind::create
                                   : kind == u"update" ? OutboxOpKind::update
                                                       : OutboxOpKind::delete_,
                                   QStringLiteral("e"),
                                   item.section(u':', 2) == u"inflight" ? OutboxOpStatus::inflight
                                                                         : OutboxOpStatus::pending);
            op.createdAt = IsoDateTime::fromMsSinceEpoch(1'700'000'000'000 + n++);
            s.queue.enqueue(op);
        }
        if (failLastWrite) {
            // A second connection makes every new outbox record fail inside SQLite.
            QVERIFY(refuseInserts(s.boxes.databasePath(), QStringLiteral("box_outbox_v1"),
                                  QStringLiteral("BEGIN SELECT RAISE(ABORT, 'refused'); END")));
            QVERIFY(!finish(s.calendar.remove(QStringLiteral("e"))));
        } else {
            QVERIFY(finish(s.calendar.remove(QStringLiteral("e"))));
        }
        QCOMPARE(queued(s.queue), expectedQueue);
        QCOMPARE(bool(s.calendarLocal.getById(QStringLiteral("e"))), stored);
        // Memory and disk agree after the rollback.
        BoxStore reopened(QFileInfo(s.boxes.databasePath()).absolutePath());
        QCOMPARE(int(reopened.box(OutboxQueue::kBoxName).size()), int(s.queue.pending().size()));
        QCOMPARE(reopened.box(CalendarLocalDataSource::kBoxName).contains(QStringLiteral("e")), stored);
    }

    // The conflict count starts with the store's count and follows its changes.
    void conflictCountFollowsChanges()
    {
        LocalFirstStack s(candidate(m_standIn, 0));
        CalendarEventEntity conflicted = localEvent(QStringLiteral("c1"), s.daysFromNow(1));
        conflicted.conflictedWith = Json{{"id", "c1"}, {"title", "theirs"}};
        s.calendarLocal.upsert(conflicted);
        s.calendarLocal.upsert(localEvent(QStringLiteral("plain"), s.daysFromNow(2)));
        auto counts = s.calendar.watchConflictCount();
        QSignalSpy spy(counts.get(), &BoxWatcher::updated);
        QVERIFY(spy.wait(2000));
        QCOMPARE(counts->value(), 1);
        conflicted.id = QStringLiteral("c2");
        s.calendarLocal.upsert(conflicted);
        QVERIFY(spy.wait(2000));
        QCOMPARE(counts->value(), 2);
        // A refresh with nothing on the service removes both (not pending, inside the window).
        QVERIFY(finish(s.calendar.refresh()));
        QVERIFY(spy.wait(2000));
        QCOMPARE(counts->value(), 0);
    }

    // Edited offline while the service's copy moved on: refreshes keep the local version
    // before the drain and after the drain's 409 left the update failedConflict, for events
    // and notes alike.
    void offlineEditsSurviveConflicts()
    {
        LocalFirstStack s(candidate(m_standIn, 0));
        const QString newer = QStringLiteral("2025-11-01T00:00:00.000Z");
        seed(serverEvent(QStringLiteral("e1"), s.daysFromNow(1), QStringLiteral("theirs"), newer));
        control(m_standIn, 0, QStringLiteral("/notes"), serverNote(QStringLiteral("n1"), QStringLiteral("theirs"), newer));
        s.calendarLocal.upsert(localEvent(QStringLiteral("e1"), s.daysFromNow(1), QStringLiteral("mine"), true));
        s.notesLocal.upsert(localNote(QStringLiteral("n1"), QStringLiteral("mine"), true));
        const auto expectedOld = IsoDateTime::parse(QStringLiteral("2025-10-01T00:00:00.000Z"));
        OutboxOp eventUpdate = queuedOp(QStringLiteral("calendar"), OutboxOpKind::update,
                                        QStringLiteral("e1"), OutboxOpStatus::pending,
                                        Json{{"title", "mine"}});
        eventUpdate.expectedUpdatedAt = expectedOld;
        OutboxOp noteUpdate = queuedOp(QStringLiteral("notes"), OutboxOpKind::update,
                                       QStringLiteral("n1"), OutboxOpStatus::pending,
                                       Json{{"content", "mine"}});
        noteUpdate.expectedUpdatedAt = expectedOld;
        s.queue.enqueue(eventUpdate);
        s.queue.enqueue(noteUpdate);

        const auto check = [&s] {
            QCOMPARE(storedEvents(s.calendarLocal), QStringLiteral("e1:mine"));
            QCOMPARE(s.notesLocal.getById(QStringLiteral("n1"))->content, QStringLiteral("mine"));
        };
        QVERIFY(finish(s.calendar.refresh()));
        QVERIFY(finish(s.notes.refresh()));
        check();
        QVERIFY(finish(s.replay.drain()));
        QStringList states = queued(s.queue, false).split(u',');
        states.sort();
        QCOMPARE(states.join(u','),
                 QStringLiteral("calendar/update/e1/failedConflict,notes/update/n1/failedConflict"));
        QVERIFY(finish(s.calendar.refresh()));
        QVERIFY(finish(s.notes.refresh()));
        check();
    }
};

ORVEL_TEST(TstCalendarRepository)
#include "tst_calendar_repository.moc"
