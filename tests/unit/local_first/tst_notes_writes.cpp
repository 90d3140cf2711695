/*
 * Checks what a local change to a note leaves behind in the note store, the outbox queue and the
 * tombstones, before anything reaches a server. The stacks point at an address that refuses
 * connections, and the tests call the repository's methods ending in Now, whose effects can be
 * read as soon as they return. A case seeds a note and queued operations, runs its changes, then
 * compares the queue and the store as short strings. Those strings contain payloads as JSON text,
 * so the order of keys in an expected payload matters. The conflict count is the exception: it
 * comes from a watcher and needs the event loop.
 */
#include "core/storage/box_store.h"
#include "support/test_registry.h"
#include "unit/local_first/local_first_support.h"

#include <QFileInfo>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Matches against the names the outbox itself gives its statuses; a name that fits none ends the
// run instead of yielding a default.
OutboxOpStatus notesStatusOf(const QString &name)
{
    for (auto s : {OutboxOpStatus::pending, OutboxOpStatus::inflight, OutboxOpStatus::failedConflict,
                   OutboxOpStatus::failedDead})
        if (outboxOpStatusName(s) == name)
            return s;
    qFatal("unknown status");
}

// Whatever is neither "create" nor "update" becomes a delete, so the tables must spell those two
// exactly.
OutboxOpKind notesKindOf(const QString &name)
{
    return name == u"create" ? OutboxOpKind::create
           : name == u"update" ? OutboxOpKind::update
                               : OutboxOpKind::delete_;
}

// "kind/status payload" of every queued notes operation, oldest first.
QString notesQueued(const OutboxQueue &queue)
{
    QStringList out;
    // Despite its name, pending() also returns operations that are being sent or have failed,
    // which is why the status is part of the text. The arg call with three values fills the places
    // in one pass, so a "%1" inside a payload would stay as it is.
    for (const OutboxOp &op : queue.pending())
        out << QStringLiteral("%1/%2 %3")
                   .arg(outboxOpKindName(op.op), outboxOpStatusName(op.status),
                        op.payload ? dumpJson(*op.payload) : QStringLiteral("-"));
    return out.join(u',');
}

// "id:title:content[*]" of every stored note (* pending), by id.
QString stored(const NotesLocalDataSource &local)
{
    QStringList out;
    for (const NoteEntity &n : local.getAll())
        out << n.id + u':' + n.title + u':' + n.content + (n.localPending ? QStringLiteral("*") : QString());
    // Puts the text in order of id, whatever display order getAll uses.
    out.sort();
    return out.join(u',');
}

} // namespace

// The write side of notes: what creations, edits and deletions leave in the store, the queue
// and the tombstones; conflict answers; the conflict count; atomic writes.
class TstNotesWrites : public QObject
{
    Q_OBJECT

private slots:
    // The note "n" starts stored (not pending, updatedAt known to the service) unless the
    // script creates it; "queue" seeds operations of it before the script runs.
    void writes_data()
    {
        QTest::addColumn<bool>("seedNote");
        QTest::addColumn<QString>("queue");  // kind:status[:title] of "n"
        QTest::addColumn<QString>("script"); // steps: edit:title:content ("-" not given), delete
        QTest::addColumn<QString>("expectedQueue");
        QTest::addColumn<QString>("expectedLocal");
        QTest::addColumn<bool>("tombstone");

        // The update carries just the field that was given, while the stored note keeps its
        // content "c" beside the new title.
        QTest::newRow("one edit of a known note")
            << true << "" << "edit:a:-" << R"(update/pending {"title":"a"})" << "n:a:c*" << false;
        QTest::newRow("second edit replaces the first update")
            << true << "" << "edit:a:-;edit:-:b" << R"(update/pending {"content":"b"})" << "n:a:b*"
            << false;
        // An operation already being sent may reach the server as it is, so the edit is queued as
        // a second update and leaves the first untouched. The seeded one has no payload and prints
        // as "-".
        QTest::newRow("update being sent stays beside the new one")
            << true << "update:inflight" << "edit:a:-"
            << R"(update/inflight -,update/pending {"title":"a"})" << "n:a:c*" << false;
        // The server has not seen the note yet, so both edits end up in the one create. "x" is
        // overwritten by "z", and "y" survives because the second edit gives no content.
        QTest::newRow("edits merge into an unsent create")
            << true << "create:pending:t" << "edit:x:y;edit:z:-"
            << R"(create/pending {"title":"z","content":"y","source":"MANUAL"})" << "n:z:y*" << false;
        // The edit puts the refused create back to pending. The merge starts from the queued
        // payload, whose content was seeded empty, and not from the stored note, whose content is
        // "c".
        QTest::newRow("edit of a refused create sends it again")
            << true << "create:failedDead:t" << "edit:x:-"
            << R"(create/pending {"title":"x","content":"","source":"MANUAL"})" << "n:x:c*" << false;
        // The create never left, so it and the update after it are dropped and no delete is
        // queued. A tombstone is still written.
        QTest::newRow("delete of an unsent create sends nothing")
            << true << "create:pending:t;update:pending" << "delete" << "" << "" << true;
        // The create may still arrive at the server, so it is kept and a delete is queued behind
        // it.
        QTest::newRow("delete after a create being sent")
            << true << "create:inflight:t" << "delete" << R"(create/inflight {"title":"t","content":"","source":"MANUAL"},delete/pending -)"
            << "" << true;
        // The waiting update is pointless once the note goes and is dropped. The one being sent
        // stays, and the delete follows it.
        QTest::newRow("delete of a known note drops its updates")
            << true << "update:pending;update:inflight" << "delete" << "update/inflight -,delete/pending -"
            << "" << true;
        // A missing local copy does not stop the delete: it is queued and the tombstone written
        // all the same.
        QTest::newRow("delete of a note not stored here")
            << false << "" << "delete" << "delete/pending -" << "" << true;
    }
    void writes()
    {
        QFETCH(bool, seedNote);
        QFETCH(QString, queue);
        QFETCH(QString, script);
        QFETCH(QString, expectedQueue);
        QFETCH(QString, expectedLocal);
        QFETCH(bool, tombstone);
        LocalFirstStack s(refusingAddress());
        const QString id = QStringLiteral("n");
        if (seedNote)
            s.notesLocal.upsert(localNote(id, QStringLiteral("c")));
        qint64 ms = 1'760'000'000'000;
        for (const QString &item : queue.split(u';', Qt::SkipEmptyParts)) {
            const QStringList p = item.split(u':');
            std::optional<Json> payload;
            // A third part is the title of a create, as in "create:pending:t". Items with two
            // parts get no payload.
            if (p.size() > 2)
                payload = Json{{"title", toStd(p[2])}, {"content", ""}, {"source", "MANUAL"}};
            OutboxOp op = queuedOp(QStringLiteral("notes"), notesKindOf(p[0]), id, notesStatusOf(p[1]), payload);
            // Seeds lie one millisecond apart in the order of the table, so their order by age is
            // the order written there.
            op.createdAt = IsoDateTime::fromMsSinceEpoch(ms++);
            s.queue.enqueue(op);
        }
        // This note and the stored one come from separate localNote calls, so the check relies on
        // that helper giving the same updatedAt each time.
        const IsoDateTime version = localNote(id, {}).updatedAt;
        // A step that is not "edit" runs as a delete. Splitting an empty script still yields one
        // empty step, so a row without steps would delete the note.
        for (const QString &step : script.split(u';')) {
            const QStringList p = step.split(u':');
            if (p[0] == u"edit") {
                // Keeps a field that is not given apart from one set to empty text: "-" becomes
                // nullopt, while "" would be passed on as a value.
                const auto given = [](const QString &v) {
                    return v == u"-" ? std::nullopt : std::optional<QString>(v);
                };
                s.notes.updateNow(id, given(p[1]), given(p[2]));
            } else {
                s.notes.removeNow(id);
            }
        }
        QCOMPARE(notesQueued(s.queue), expectedQueue);
        QCOMPARE(stored(s.notesLocal), expectedLocal);
        QCOMPARE(s.notesLocal.tombstonedIds().contains(id), tombstone);
        // In these rows the updates still pending at the end were queued by the script and not by
        // the seeding, so they must carry the version of the stored note.
        for (const OutboxOp &op : s.queue.pending()) {
            QCOMPARE(op.feature, u"notes");
            // An update names the version the local copy had; an edit does not move it.
            if (op.op == OutboxOpKind::update && op.status == OutboxOpStatus::pending)
                QCOMPARE(op.expectedUpdatedAt, std::optional(version));
        }
        // After a delete the note is gone and there is no version to check.
        if (auto note = s.notesLocal.getById(id))
            QCOMPARE(note->updatedAt, version);
    }

    // A creation stores the pending note and its create together, with the caller's source.
    void createQueuesCreate()
    {
        LocalFirstStack s(refusingAddress());
        const NoteEntity made = s.notes.createNow(QStringLiteral("T"), QStringLiteral("C"),
                                                  NoteSource::assistant);
        QVERIFY(made.localPending);
        QCOMPARE(made.createdAt, made.updatedAt);
        // Compares the whole entity, so what createNow returns must be exactly what a later read
        // gives.
        QCOMPARE(s.notesLocal.getById(made.id), std::optional(made));
        QCOMPARE(notesQueued(s.queue), R"(create/pending {"title":"T","content":"C","source":"ASSISTANT"})");
        // The operation refers to the note by the id createNow returned, which ties the create to
        // the local copy.
        QCOMPARE(s.queue.pending().constFirst().entityId, made.id);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 s.notes.updateNow(QStringLiteral("missing"), QStringLiteral("x"), {}));
    }

    void resolveConflict_data()
    {
        QTest::addColumn<bool>("keepMine");
        QTest::addColumn<QString>("copyUpdatedAt"); // "-" absent
        QTest::addColumn<bool>("withOp");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("expectedQueue");
        QTest::addColumn<QString>("expectedVersion"); // of the re-queued update, "-" none

        const QString v = QStringLiteral("2025-11-01T10:00:00.000Z");
        // The server's copy replaces the local title, the pending mark goes, and the operation
        // that failed with the conflict leaves the queue.
        QTest::newRow("accept server") << false << v << true << "theirs" << false << "" << "";
        QTest::newRow("accept server, copy without version")
            << false << "-" << true << "mine" << false << "" << "";
        // The failed operation becomes pending again with its own payload, and its expected
        // version is now that of the server's copy instead of the one the conflict arose from.
        QTest::newRow("keep mine re-queues with the server's version")
            << true << v << true << "mine" << true << R"(update/pending {"title":"mine"})" << v;
        // With no updatedAt in the copy the operation is still sent again, but without an expected
        // version.
        QTest::newRow("keep mine, copy without version")
            << true << "-" << true << "mine" << true << R"(update/pending {"title":"mine"})" << "-";
        QTest::newRow("keep mine without an operation only clears the mark")
            << true << v << false << "mine" << true << "" << "";
    }
    void resolveConflict()
    {
        QFETCH(bool, keepMine);
        QFETCH(QString, copyUpdatedAt);
        QFETCH(bool, withOp);
        QFETCH(QString, title);
        QFETCH(bool, pending);
        QFETCH(QString, expectedQueue);
        QFETCH(QString, expectedVersion);
        LocalFirstStack s(refusingAddress());
        const QString id = QStringLiteral("n");
        // The titles differ on purpose, "mine" here and "theirs" in the copy, so the final title
        // tells which side was taken.
        NoteEntity note = localNote(id, QStringLiteral("c"), true);
        note.title = QStringLiteral("mine");
        Json copy = serverNote(id, QStringLiteral("server text"));
        copy["title"] = "theirs";
        // Removing the key differs from storing an empty value: the copy then has no updatedAt at
        // all.
        if (copyUpdatedAt == u"-")
            copy.erase("updatedAt");
        else
            copy["updatedAt"] = toStd(copyUpdatedAt);
        note.conflictedWith = copy;
        s.notesLocal.upsert(note);
        if (withOp)
            s.queue.enqueue(queuedOp(QStringLiteral("notes"), OutboxOpKind::update, id,
                                     OutboxOpStatus::failedConflict, Json{{"title", "mine"}}));

        s.notes.resolveConflictNow(id, keepMine ? ConflictResolution::keepMine
                                                : ConflictResolution::acceptServer);
        const auto after = s.notesLocal.getById(id);
        QVERIFY(after);
        QCOMPARE(after->title, title);
        QCOMPARE(after->localPending, pending);
        QVERIFY(!after->conflictedWith);
        QCOMPARE(notesQueued(s.queue), expectedQueue);
        // constFirst needs a list that is not empty, so the version is checked only in rows that
        // expect an operation.
        if (!expectedQueue.isEmpty()) {
            const auto version = s.queue.pending().constFirst().expectedUpdatedAt;
            // Both sides are converted to UTC and printed the same way, so equal instants match
            // however they were written. "-" stands for a missing version on either side.
            QCOMPARE(version ? version->toUtc().toIsoString() : QStringLiteral("-"),
                     expectedVersion == u"-" ? expectedVersion
                                             : IsoDateTime::parse(expectedVersion)->toUtc().toIsoString());
        }
    }

    // A note without a conflict is left alone; an unreadable copy fails before any change.
    void resolveConflictEdges()
    {
        LocalFirstStack s(refusingAddress());
        s.notesLocal.upsert(localNote(QStringLiteral("plain"), QStringLiteral("c"), true));
        s.queue.enqueue(queuedOp(QStringLiteral("notes"), OutboxOpKind::update, QStringLiteral("plain"),
                                 OutboxOpStatus::failedConflict));
        // The note holds no server copy, so the call changes nothing, even though a conflicted
        // operation for it is waiting.
        s.notes.resolveConflictNow(QStringLiteral("plain"), ConflictResolution::acceptServer);
        QCOMPARE(s.queue.pending().size(), 1);
        QVERIFY(s.notesLocal.getById(QStringLiteral("plain"))->localPending);

        NoteEntity broken = localNote(QStringLiteral("b"), QStringLiteral("c"), true);
        // The version is readable but createdAt is a number instead of text, so the failure comes
        // while the copy is being read as a note.
        broken.conflictedWith = Json{{"updatedAt", "2025-11-01T10:00:00.000Z"}, {"createdAt", 5}};
        s.notesLocal.upsert(broken);
        s.queue.enqueue(queuedOp(QStringLiteral("notes"), OutboxOpKind::update, QStringLiteral("b"),
                                 OutboxOpStatus::failedConflict));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 s.notes.resolveConflictNow(QStringLiteral("b"),
                                                            ConflictResolution::acceptServer));
        // Both operations, the one for "plain" and the one for "b", are still queued, and "b"
        // keeps its copy so the conflict can be answered again.
        QCOMPARE(s.queue.pending().size(), 2);
        QVERIFY(s.notesLocal.getById(QStringLiteral("b"))->conflictedWith);
    }

    // The count follows the store: one snapshot per turn that changed it.
    void conflictCountFollowsStore()
    {
        LocalFirstStack s(refusingAddress());
        NoteEntity a = localNote(QStringLiteral("a"), QStringLiteral("c"));
        // An empty object already counts as a conflict: what matters is that a copy is present,
        // not what it holds.
        a.conflictedWith = Json::object();
        s.notesLocal.upsert(a);
        s.notesLocal.upsert(localNote(QStringLiteral("b"), QStringLiteral("c")));
        auto watcher = s.notes.watchConflictCount();
        QList<int> seen;
        // Collects the whole history and not just the latest count. A surplus or repeated snapshot
        // would stay in the list and make the later comparisons fail.
        QObject::connect(watcher.get(), &BoxWatcher::updated, [&] { seen << watcher->value(); });
        // Keeps running the event loop until the values match or time runs out, since the count
        // arrives on a later turn.
        QTRY_COMPARE(seen, QList<int>{1});
        NoteEntity b = localNote(QStringLiteral("b"), QStringLiteral("c"));
        b.conflictedWith = Json{{"title", "x"}};
        s.notesLocal.upsert(b);
        QTRY_COMPARE(seen, (QList<int>{1, 2}));
        s.notes.resolveConflictNow(QStringLiteral("a"), ConflictResolution::keepMine);
        QTRY_COMPARE(seen, (QList<int>{1, 2, 1}));
    }

    // A refused outbox write rolls the note and the tombstone back with it, on disk too.
    void failedQueueWriteLeavesNothing()
    {
        LocalFirstStack s(refusingAddress());
        s.notesLocal.upsert(localNote(QStringLiteral("n"), QStringLiteral("old")));
        // Seeded before the refusal is switched on, because afterwards this write would fail too.
        // It also gives the outbox a known size of 1.
        s.queue.enqueue(queuedOp(QStringLiteral("calendar"), OutboxOpKind::delete_, QStringLiteral("x")));
        QVERIFY(refuseOutboxWrites(s.boxes));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 s.notes.createNow(QStringLiteral("t"), QStringLiteral("c"),
                                                   NoteSource::manual));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 s.notes.updateNow(QStringLiteral("n"), QStringLiteral("t"),
                                                   QStringLiteral("new")));
        QVERIFY_THROWS_EXCEPTION(std::exception, s.notes.removeNow(QStringLiteral("n")));
        // A second store on the same directory reads what really reached the disk, while s.boxes
        // shows what the running store believes. BoxStore takes a directory, hence the parent of
        // the database file.
        BoxStore reopened(QFileInfo(s.boxes.databasePath()).absolutePath());
        for (BoxStore *boxes : {&s.boxes, &reopened}) {
            // A surviving creation would make this 2 and a surviving removal 0; the tombstone line
            // below catches the other half of a removal.
            QCOMPARE(int(boxes->box(NotesLocalDataSource::kBoxName).size()), 1);
            QCOMPARE(int(boxes->box(NotesLocalDataSource::kTombstonesBoxName).size()), 0);
            QCOMPARE(int(boxes->box(OutboxQueue::kBoxName).size()), 1);
        }
        // The failed edit would not change any of the sizes, so the note's content and pending
        // mark are checked themselves.
        QCOMPARE(s.notesLocal.getById(QStringLiteral("n"))->content, u"old");
        QVERIFY(!s.notesLocal.getById(QStringLiteral("n"))->localPending);
    }
};

ORVEL_TEST(TstNotesWrites)
#include "tst_notes_writes.moc"
