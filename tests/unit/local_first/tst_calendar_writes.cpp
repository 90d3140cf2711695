#include "core/storage/box_store.h"
#include "support/test_registry.h"
#include "unit/local_first/local_first_support.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// "kind/status/attempts" of every queued operation, oldest first.
QString calendarQueued(const OutboxQueue &queue)
{
    // An empty queue gives an empty string, which rows use to say that nothing is left. pending()
    // also returns operations that are in flight or have failed with a conflict, so those show up
    // here too.
    QStringList out;
    for (const OutboxOp &op : queue.pending())
        out << QStringLiteral("%1/%2/%3").arg(outboxOpKindName(op.op), outboxOpStatusName(op.status))
                   .arg(op.attempts);
    return out.join(u',');
}

OutboxOpKind kindOf(const QString &name)
{
    // Any name other than create and update falls through to delete_; the rows below use only
    // those two.
    return name == u"create" ? OutboxOpKind::create
           : name == u"update" ? OutboxOpKind::update
                               : OutboxOpKind::delete_;
}

OutboxOpStatus statusOf(const QString &name)
{
    // Names not listed here, "pending" among them, give the pending status.
    if (name == u"inflight")
        return OutboxOpStatus::inflight;
    if (name == u"failedDead")
        return OutboxOpStatus::failedDead;
    if (name == u"failedConflict")
        return OutboxOpStatus::failedConflict;
    return OutboxOpStatus::pending;
}

CalendarEventChanges edit(const QString &title, const IsoDateTime &start)
{
    // Only these three fields are set. A description left unset keeps its stored value, but
    // updateNow still writes allDay as false and sends displayTime as null, which the tests below
    // rely on.
    CalendarEventChanges c;
    c.title = title;
    c.type = CalendarEventType::call;
    c.startAt = start;
    return c;
}

} // namespace

// The write side of the calendar: creations, edits merged into the queue, clears, conflict
// answers, atomic writes, and the invitation and task calls against the stand-in.
class TstCalendarWrites : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

private slots:
    // When this check fails, Qt Test skips all the test functions instead of letting them fail one
    // by one.
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    // Qt Test calls this before each data row as well, so no row sees requests or answers left by
    // another.
    void init() { m_standIn.reset(0); }

    // A new event without an id gets a UUID; the create carries the service's form.
    void createAssignsIdAndQueuesServerForm()
    {
        LocalFirstStack s(refusingAddress());
        CalendarEventEntity e = localEvent(QString(), s.daysFromNow(1), QStringLiteral("Standup"));
        e.description = QStringLiteral("notes");
        e.type = CalendarEventType::call;
        const CalendarEventEntity stored = s.calendar.createNow(e);
        // fromString gives a null UUID for text it cannot parse, so this proves both that an id
        // was assigned and that it is well formed.
        QVERIFY(!QUuid::fromString(stored.id).isNull());
        QVERIFY(stored.localPending);
        // The time comes from the stack's own clock, which a test moves with clock.advance, so an
        // exact comparison holds.
        QCOMPARE(stored.createdAt, s.now().toUtc());
        QCOMPARE(s.calendarLocal.getById(stored.id), stored);
        const QList<OutboxOp> ops = s.queue.pending();
        QCOMPARE(ops.size(), 1);
        QCOMPARE(ops[0].entityId, stored.id);
        QCOMPARE(ops[0].op, OutboxOpKind::create);
        QStringList keys;
        for (auto it = ops[0].payload->begin(); it != ops[0].payload->end(); ++it)
            keys << QString::fromStdString(it.key());
        // The order of the keys is part of the check. The id is not among them; it travels as the
        // operation's entityId.
        QCOMPARE(keys.join(u','), QStringLiteral("title,description,type,startAt,allDay,contactIds,createdBy"));
        QVERIFY(toQString((*ops[0].payload)["startAt"]).endsWith(u"Z"));
        QCOMPARE(toQString((*ops[0].payload)["type"]), u"CALL");
    }

    // What an edit does to what is already queued for the event.
    void editMergesIntoQueue_data()
    {
        // The attempts part is left out here because the test derives it from the status.
        QTest::addColumn<QString>("existing"); // kind/status, or empty
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("createTitle"); // the create's title afterwards, or empty
        QTest::newRow("nothing queued") << "" << "update/pending/0" << "";
        QTest::newRow("create waiting") << "create/pending" << "create/pending/0" << "second";
        // An edit goes into the create even while that is being sent, and its status stays
        // inflight; no separate update is queued.
        QTest::newRow("create being sent") << "create/inflight" << "create/inflight/0" << "second";
        // The operation starts with 9 attempts, so the expected 0 shows that reviving it also
        // resets the count.
        QTest::newRow("dead create revived") << "create/failedDead" << "create/pending/0" << "second";
        QTest::newRow("update waiting replaced") << "update/pending" << "update/pending/0" << "";
        // An update in flight is left alone and the first edit queues a new one behind it. The
        // second edit then replaces that waiting one, so two operations remain, not three.
        QTest::newRow("update being sent kept")
            << "update/inflight" << "update/inflight/0,update/pending/0" << "";
        QTest::newRow("conflicted update replaced") << "update/failedConflict" << "update/pending/0" << "";
    }
    void editMergesIntoQueue()
    {
        QFETCH(QString, existing);
        QFETCH(QString, expected);
        QFETCH(QString, createTitle);
        LocalFirstStack s(refusingAddress());
        CalendarEventEntity e = localEvent(QStringLiteral("e"), s.daysFromNow(1), QStringLiteral("old"));
        e.description = QStringLiteral("kept");
        s.calendarLocal.upsert(e);
        if (!existing.isEmpty()) {
            // "update/inflight" splits at the slash into kind "update" and status "inflight".
            OutboxOp op = queuedOp(QStringLiteral("calendar"), kindOf(existing.section(u'/', 0, 0)),
                                   QStringLiteral("e"), statusOf(existing.section(u'/', 1, 1)),
                                   Json{{"title", "old"}, {"description", "kept"}});
            op.attempts = op.status == OutboxOpStatus::failedDead ? 9 : 0;
            s.queue.enqueue(op);
        }
        // Two edits are made so that the second also meets what the first one queued. In the
        // "nothing queued" row the first adds an update and the second replaces it, leaving one.
        s.calendar.updateNow(QStringLiteral("e"), edit(QStringLiteral("first"), s.daysFromNow(2)));
        // Moving the clock gives the edits different times, so a version wrongly taken from either
        // edit would differ from e.updatedAt below.
        s.clock.advance(1000);
        const CalendarEventEntity edited =
            s.calendar.updateNow(QStringLiteral("e"), edit(QStringLiteral("second"), s.daysFromNow(2)));
        QCOMPARE(calendarQueued(s.queue), expected);
        QCOMPARE(edited.title, u"second");
        QCOMPARE(edited.description, std::optional<QString>(QStringLiteral("kept")));
        QVERIFY(edited.localPending);
        // The edit ends up in the newest operation: the create, or the last update when an older
        // one is still in flight.
        const OutboxOp last = s.queue.pending().constLast();
        // An empty createTitle marks the rows that end with an update.
        if (createTitle.isEmpty()) {
            // The version the edit started from, as stored, not the time of the edit.
            QCOMPARE(last.expectedUpdatedAt, std::optional<IsoDateTime>(e.updatedAt));
            // An update leaves out a description that was not edited, while a displayTime without
            // a value is still sent as null.
            QVERIFY(!last.payload->contains("description"));
            QVERIFY((*last.payload)["displayTime"].is_null());
        } else {
            // A create has to describe the whole event, so it carries the new title along with the
            // unedited description.
            QCOMPARE(toQString((*last.payload)["title"]), createTitle);
            QCOMPARE(toQString((*last.payload)["description"]), u"kept");
        }
    }

    // Explicit empty values clear locally and are sent as clears; an unknown id writes nothing.
    void editClearsValues()
    {
        LocalFirstStack s(refusingAddress());
        CalendarEventEntity e = localEvent(QStringLiteral("e"), s.daysFromNow(1));
        e.description = QStringLiteral("d");
        e.reminderAt = s.daysFromNow(0.5);
        e.recurrence = Json{{"frequency", "daily"}, {"interval", 1}};
        e.contactIds = {QStringLiteral("u1")};
        // Starts as true so that the false expected after the edit is a visible change.
        e.allDay = true;
        s.calendarLocal.upsert(e);
        CalendarEventChanges c = edit(QStringLiteral("t"), e.startAt);
        // Assigning an empty value means "clear this", unlike leaving the field unset, which means
        // "do not touch it".
        c.description = QString();
        c.reminderAt = std::optional<IsoDateTime>();
        c.recurrence = std::optional<Json>();
        c.contactIds = QStringList();
        const CalendarEventEntity edited = s.calendar.updateNow(QStringLiteral("e"), c);
        // The cleared description is stored as no value, although the payload below sends it as an
        // empty string.
        QVERIFY(!edited.description && !edited.reminderAt && !edited.recurrence);
        QVERIFY(edited.contactIds.isEmpty());
        QVERIFY(!edited.allDay);
        const Json payload = *s.queue.pending().constFirst().payload;
        // Comparing the whole text fixes the key order and the form of each clear: "" for the
        // description, null for the reminder and recurrence, [] for the contacts.
        QCOMPARE(dumpJson(payload),
                 QStringLiteral(R"({"title":"t","description":"","type":"CALL","startAt":"%1",)"
                                R"("allDay":false,"reminderAt":null,"displayTime":null,)"
                                R"("recurrence":null,"contactIds":[]})")
                     .arg(calendarUtcText(e.startAt)));

        bool threw = false;
        try {
            s.calendar.updateNow(QStringLiteral("missing"), c);
        } catch (const std::runtime_error &err) {
            threw = QString::fromUtf8(err.what()) == u"Event missing not in local store";
        }
        QVERIFY(threw);
        // Still the one update from the first edit, so the failed call queued nothing.
        QCOMPARE(s.queue.pending().size(), 1);
    }

    // The two answers to a conflict, with readable, version-less, empty and unreadable copies.
    void resolveConflict_data()
    {
        QTest::addColumn<bool>("keepMine");
        QTest::addColumn<QString>("copy"); // full, noVersion, empty, broken
        QTest::addColumn<bool>("withOp");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("expected"); // of the queued update, "-" none
        QTest::addColumn<bool>("conflicted");
        // Keeping the local event makes the conflicted update pending again and gives it the
        // version of the service's copy as the one it expects.
        QTest::newRow("keep, full") << true << "full" << true << "mine" << true << "update/pending/0"
                                    << "2025-11-01T00:00:00.000Z" << false;
        QTest::newRow("keep, no version") << true << "noVersion" << true << "mine" << true
                                          << "update/pending/0" << "-" << false;
        QTest::newRow("keep, empty copy") << true << "empty" << true << "mine" << true
                                          << "update/pending/0" << "-" << false;
        // With no operation queued, none is created, yet the event stays marked as pending. The
        // empty expected value skips the payload checks.
        QTest::newRow("keep, no operation") << true << "full" << false << "mine" << true << ""
                                            << "" << false;
        QTest::newRow("accept, full") << false << "full" << true << "theirs" << false << "" << ""
                                      << false;
        // An empty copy has nothing to take over, so the title stays "mine", but the conflict, the
        // pending mark and the operation all go.
        QTest::newRow("accept, empty copy") << false << "empty" << true << "mine" << false << ""
                                            << "" << false;
        // The copy cannot be turned into an event, so the call throws and must leave the event,
        // its conflict and the operation as they were.
        QTest::newRow("accept, unreadable") << false << "broken" << true << "mine" << true
                                            << "update/failedConflict/0" << "" << true;
    }
    void resolveConflict()
    {
        QFETCH(bool, keepMine);
        QFETCH(QString, copy);
        QFETCH(bool, withOp);
        QFETCH(QString, title);
        QFETCH(bool, pending);
        QFETCH(QString, queue);
        QFETCH(QString, expected);
        QFETCH(bool, conflicted);
        LocalFirstStack s(refusingAddress());
        CalendarEventEntity e = localEvent(QStringLiteral("e"), s.daysFromNow(1), QStringLiteral("mine"), true);
        Json server = serverEvent(QStringLiteral("e"), s.daysFromNow(3), QStringLiteral("theirs"),
                                  QStringLiteral("2025-11-01T00:00:00.000Z"));
        // Each variant damages one aspect of the copy: no version to expect, no content, or no
        // start time, which makes it unreadable when accepted.
        if (copy == u"noVersion")
            server.erase("updatedAt");
        else if (copy == u"empty")
            server = Json::object();
        else if (copy == u"broken")
            server.erase("startAt");
        e.conflictedWith = server;
        s.calendarLocal.upsert(e);
        if (withOp)
            s.queue.enqueue(queuedOp(QStringLiteral("calendar"), OutboxOpKind::update, QStringLiteral("e"),
                                     OutboxOpStatus::failedConflict, Json{{"title", "mine"}}));
        const auto resolution = keepMine ? ConflictResolution::keepMine : ConflictResolution::acceptServer;
        bool threw = false;
        try {
            s.calendar.resolveConflictNow(QStringLiteral("e"), resolution);
        } catch (const std::exception &) {
            threw = true;
        }
        QCOMPARE(threw, copy == u"broken");
        // Read back even after a throw, since the unreadable row has to prove that nothing
        // changed.
        const auto after = s.calendarLocal.getById(QStringLiteral("e"));
        QVERIFY(after);
        QCOMPARE(after->title, title);
        QCOMPARE(after->localPending, pending);
        QCOMPARE(bool(after->conflictedWith), conflicted);
        QCOMPARE(calendarQueued(s.queue), queue);
        if (!expected.isEmpty()) {
            const OutboxOp op = s.queue.pending().constFirst();
            QCOMPARE(toQString((*op.payload)["title"]), u"mine");
            QCOMPARE(op.expectedUpdatedAt ? op.expectedUpdatedAt->toIsoString() : QStringLiteral("-"),
                     expected);
        }
    }

    // A refused outbox write rolls the local write back with it, on disk too.
    void failedQueueWriteLeavesNothing()
    {
        LocalFirstStack s(refusingAddress());
        s.calendarLocal.upsert(localEvent(QStringLiteral("e"), s.daysFromNow(1), QStringLiteral("old")));
        // Seeded before writes are refused. A count of 1 below then shows both that nothing was
        // added and that this operation survived.
        s.queue.enqueue(queuedOp(QStringLiteral("notes"), OutboxOpKind::delete_, QStringLiteral("x")));
        QVERIFY(refuseOutboxWrites(s.boxes));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 s.calendar.createNow(localEvent(QStringLiteral("n"), s.daysFromNow(1))));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 s.calendar.updateNow(QStringLiteral("e"), edit(QStringLiteral("new"), s.daysFromNow(1))));
        // A second store opened on the same directory reads what was written to disk, not what the
        // first holds in memory.
        BoxStore reopened(QFileInfo(s.boxes.databasePath()).absolutePath());
        for (BoxStore *boxes : {&s.boxes, &reopened}) {
            QVERIFY(!boxes->box(CalendarLocalDataSource::kBoxName).contains(QStringLiteral("n")));
            QCOMPARE(int(boxes->box(OutboxQueue::kBoxName).size()), 1);
        }
        QCOMPARE(s.calendarLocal.getById(QStringLiteral("e"))->title, u"old");
    }

    // Against the service: a create edited before the drain arrives once with the edit; the
    // invitation answers send {} and the answered one leaves; a task unknown to the service
    // deletes fine.
    void standInRoundTrip()
    {
        LocalFirstStack s(candidate(m_standIn, 0));
        const CalendarEventEntity made =
            s.calendar.createNow(localEvent(QString(), s.daysFromNow(1), QStringLiteral("draft")));
        // The create is still waiting here, so the edit merges into it and the drain sends one
        // request with the final title.
        s.calendar.updateNow(made.id, edit(QStringLiteral("final"), s.daysFromNow(1)));
        QVERIFY(finish(s.replay.drain()));
        const auto events = m_standIn.call(0, "GET", QStringLiteral("/__control/calendar")).body;
        QCOMPARE(int(events.size()), 1);
        QCOMPARE(toQString(events[0]["title"]), u"final");
        QCOMPARE(toQString(events[0]["id"]), made.id);
        QCOMPARE(calendarQueued(s.queue), QString());

        // The slash in "i/1" checks that the id is escaped in the request path, where it must
        // appear as i%2F1.
        control(m_standIn, 0, QStringLiteral("/calendar/invites"),
                Json{{"invites", Json::array({Json{{"id", "i/1"}}, Json{{"id", "i2"}}})}});
        QVERIFY(finish(s.calendarRemote.maybeInvite(QStringLiteral("i/1"))));
        const Json sent = recorded(m_standIn, 0, QStringLiteral("/calendar/invites/i%2F1/maybe"));
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(toQString(sent[0].value("method", "")), u"PATCH");
        QCOMPARE(dumpJson(sent[0]["body"]), QStringLiteral("{}"));
        const auto left = finish(s.calendarRemote.getMyInvites());
        QCOMPARE(left.value->size(), 1);
        QCOMPARE(toQString((*left.value)[0]["id"]), u"i2");

        TaskRemoteDataSource tasks(*s.api.dio);
        QVERIFY(finish(tasks.remove(QStringLiteral("unknown"))));
        const auto task = finish(tasks.create(Json{{"title", "t"}, {"due", "2026-01-01T10:00:00.000Z"}}));
        QVERIFY(task.value);
        const QString taskId = toQString((*task.value)["id"]);
        // Without a given status the task ends up as done.
        QCOMPARE(toQString((*finish(tasks.setStatus(taskId, std::nullopt)).value)["status"]), u"done");
        QVERIFY(finish(tasks.remove(taskId)));
        // Removal accepts a task the service does not know, but a status change reports the 404;
        // this also proves the removal took effect.
        QCOMPARE(finish(tasks.setStatus(taskId, std::nullopt)).status(), 404);
    }
};

// The class is declared in a .cpp file, so its generated .moc has to be included after it.
ORVEL_TEST(TstCalendarWrites)
#include "tst_calendar_writes.moc"
