#include "support/test_registry.h"
#include "unit/local_first/local_first_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// "id:content" of every stored note, by id.
QString storedNotes(const NotesLocalDataSource &local)
{
    QStringList out;
    for (const auto &n : local.getAll())
        out << n.id + u':' + n.content;
    // getAll returns notes by time, newest first, while the tables are written by id; sorting the
    // text makes the comparison independent of times.
    out.sort();
    return out.join(u',');
}

// Goes through outboxOpStatusName, so the tables use the code's own spelling. A misspelled status
// ends the run, since qFatal does not return, instead of being tested as another one.
OutboxOpStatus statusNamed(const QString &name)
{
    for (auto s : {OutboxOpStatus::pending, OutboxOpStatus::inflight, OutboxOpStatus::failedConflict,
                   OutboxOpStatus::failedDead})
        if (outboxOpStatusName(s) == name)
            return s;
    qFatal("unknown status");
}

} // namespace

class TstNotesRepository : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    // Qt Test calls init before each data row as well as before each plain test.
    void init() { m_standIn.reset(0); }

    // Live queued operations, pending edits and recent tombstones protect a note; finished
    // or failed operations do not; without a network nothing but expired tombstones changes.
    void refresh_data()
    {
        QTest::addColumn<QString>("local");      // id[*pending]
        QTest::addColumn<QString>("server");     // id, "-" an object without id
        QTest::addColumn<QString>("queue");      // id:kind:status
        QTest::addColumn<QString>("tombstones"); // id@hours ago
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("tombstonesLeft");
        // Both notes stay although no list was received. Expiry needs just the clock, so the
        // 25-hour tombstone goes while the one-hour one stays.
        QTest::newRow("offline, expired tombstone purged")
            << "a,b*" << "a" << "" << "old@25,new@1" << true << "a:local,b:local" << "new";
        // Nothing is queued here, so the pending mark alone has to protect the text.
        QTest::newRow("pending edit keeps its text") << "a*" << "a" << "" << "" << false << "a:local" << "";
        QTest::newRow("queued create not overwritten")
            << "a*" << "a" << "a:create:pending" << "" << false << "a:local" << "";
        // The reverse case: the note is not marked pending and the queued operation alone protects
        // it.
        QTest::newRow("queued inflight update protects")
            << "a" << "a" << "a:update:inflight" << "" << false << "a:local" << "";
        QTest::newRow("deleted an hour ago stays out") << "" << "a" << "" << "a@1" << false << "" << "a";
        QTest::newRow("tombstone 23 h") << "" << "a" << "" << "a@23" << false << "" << "a";
        QTest::newRow("tombstone 25 h") << "" << "a" << "" << "a@25" << false << "a:server" << "";
        // "x" is written to the box as it stands. A time that cannot be read counts as expired:
        // the tombstone is purged and the server's note comes in.
        QTest::newRow("tombstone not a date") << "" << "a" << "" << "a@x" << false << "a:server" << "";
        QTest::newRow("dead op: replaced") << "a" << "a" << "a:update:failedDead" << "" << false << "a:server" << "";
        QTest::newRow("dead op: removed") << "a" << "" << "a:update:failedDead" << "" << false << "" << "";
        // The server does not list "a", which would normally remove it, but the waiting delete
        // keeps the local copy in place.
        QTest::newRow("live op: not removed") << "a" << "" << "a:delete:pending" << "" << false << "a:local" << "";
        // The fourth field names the feature. An operation on the same id in the calendar's queue
        // does not protect a note.
        QTest::newRow("other feature's op") << "a" << "" << "a:delete:pending:calendar" << "" << false << "" << "";
        QTest::newRow("unlisted removed") << "a,b" << "b" << "" << "" << false << "b:server" << "";
        // One unusable entry makes refresh leave the store as it was: "b" is not added, and "a" is
        // not removed though the server does not list it.
        QTest::newRow("object without id") << "a" << "b,-" << "" << "" << false << "a:local" << "";
    }
    void refresh()
    {
        QFETCH(QString, local);
        QFETCH(QString, server);
        QFETCH(QString, queue);
        QFETCH(QString, tombstones);
        QFETCH(bool, unreachable);
        QFETCH(QString, expected);
        QFETCH(QString, tombstonesLeft);
        LocalFirstStack s(unreachable ? refusingAddress() : candidate(m_standIn, 0));
        // The star is stripped from the id and passed on as the pending flag, so "b*" becomes the
        // pending note "b".
        for (const QString &item : local.split(u',', Qt::SkipEmptyParts))
            s.notesLocal.upsert(localNote(QString(item).remove(u'*'), QStringLiteral("local"),
                                          item.endsWith(u'*')));
        for (const QString &id : server.split(u',', Qt::SkipEmptyParts)) {
            Json note = serverNote(id, QStringLiteral("server"));
            if (id == u"-")
                note.erase("id");
            control(m_standIn, 0, QStringLiteral("/notes"), note);
        }
        for (const QString &item : queue.split(u',', Qt::SkipEmptyParts)) {
            const QStringList f = item.split(u':');
            const auto kind = f[1] == u"create"   ? OutboxOpKind::create
                              : f[1] == u"update" ? OutboxOpKind::update
                                                  : OutboxOpKind::delete_;
            // f.value falls back to "notes" when an item has no fourth field, as in
            // "a:update:inflight".
            s.queue.enqueue(queuedOp(f.value(3, QStringLiteral("notes")), kind, f[0], statusNamed(f[2])));
        }
        Box &tombs = s.boxes.box(NotesLocalDataSource::kTombstonesBoxName);
        for (const QString &item : tombstones.split(u',', Qt::SkipEmptyParts)) {
            const QString hours = item.section(u'@', 1);
            bool isNumber = false;
            const double h = hours.toDouble(&isNumber);
            // daysFromNow takes days, so 25 hours become about -1.04. Text that is no number is
            // stored unchanged to give an unreadable time.
            const QString at = isNumber ? s.daysFromNow(-h / 24).toIsoString() : hours;
            tombs.put(item.section(u'@', 0, 0), Json(toStd(at)));
        }
        // The offline row passes through here too: refresh has to finish even when the address
        // refuses connections.
        QVERIFY(finish(s.notes.refresh()));
        QCOMPARE(storedNotes(s.notesLocal), expected);
        QStringList left = tombs.keys();
        left.sort();
        QCOMPARE(left.join(u','), tombstonesLeft);
    }

    // With more notes than one page, every page is read and no note past the first page is
    // removed; a server note from the assistant keeps its source.
    void refreshReadsEveryPage()
    {
        LocalFirstStack s(candidate(m_standIn, 0));
        Json notes = Json::array();
        // The width of 3 pads the ids, from "n000" to "n449". Every note is also stored locally,
        // so if the first page were taken for the full list, the 250 notes after it would be
        // removed.
        for (int i = 0; i < 450; ++i) {
            Json n = serverNote(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("s"));
            if (i == 449)
                n["source"] = "ASSISTANT";
            notes.push_back(n);
            s.notesLocal.upsert(localNote(toQString(n["id"].get<std::string>()), QStringLiteral("s")));
        }
        control(m_standIn, 0, QStringLiteral("/notes/bulk"), Json{{"notes", notes}});
        // Drops what was recorded while seeding, so the offsets below come from refresh alone.
        m_standIn.clearRequests(0);
        QVERIFY(finish(s.notes.refresh()));
        QCOMPARE(s.notesLocal.getAll().size(), 450);
        // Entry 449 lies on the third page, which covers 400 to 449, so its source also shows that
        // the last page was stored.
        QCOMPARE(s.notesLocal.getById(QStringLiteral("n449"))->source, NoteSource::assistant);
        QStringList offsets;
        for (const Json &r : recorded(m_standIn, 0, QStringLiteral("/notes"))) {
            QCOMPARE_JSON(r["query"]["limit"], Json("200"));
            offsets << toQString(r["query"]["offset"].get<std::string>());
        }
        // The third page holds 50 notes, fewer than the limit of 200, so no request for offset 600
        // follows.
        QCOMPARE(offsets, QStringList({"0", "200", "400"}));
    }

    // With 50 full pages the list may go on: no more pages are read, and nothing local is
    // removed, since the list seen may be incomplete.
    void refreshStopsAfterFiftyPages()
    {
        LocalFirstStack s(candidate(m_standIn, 0));
        Json notes = Json::array();
        // Exactly enough to fill the last page allowed: 50 pages of 200 are 10'000 notes. A
        // shorter last page would mark the end of the list and make removals legitimate.
        for (int i = 0; i < NotesRepositoryImpl::kMaxPages * NotesRemoteDataSource::kPageSize; ++i)
            notes.push_back(serverNote(QStringLiteral("p%1").arg(i), QStringLiteral("s")));
        control(m_standIn, 0, QStringLiteral("/notes/bulk"), Json{{"notes", notes}});
        s.notesLocal.upsert(localNote(QStringLiteral("mine"), QStringLiteral("local")));
        m_standIn.clearRequests(0);
        QVERIFY(finish(s.notes.refresh()));
        QCOMPARE(int(recorded(m_standIn, 0, QStringLiteral("/notes")).size()), NotesRepositoryImpl::kMaxPages);
        // "mine" is neither pending nor queued, so after a complete list it would be removed like
        // the unlisted note in the table above.
        QVERIFY(s.notesLocal.getById(QStringLiteral("mine")));
    }
};

ORVEL_TEST(TstNotesRepository)
#include "tst_notes_repository.moc"
