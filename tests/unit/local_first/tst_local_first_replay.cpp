#include "support/test_registry.h"
#include "unit/local_first/local_first_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

// What the replay handlers leave locally against the stand-in: the service's version and
// the cleared mark, the mark kept while more waits, the conflict copy, an edit made during
// a send, and a settled contact acceptance.
class TstLocalFirstReplay : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

    Json standInRecord(const char *path, const QString &id)
    {
        for (const Json &r : m_standIn.call(0, "GET", QStringLiteral("/__control") + path).body)
            if (toQString(r.value("id", "")) == id)
                return r;
        return Json();
    }

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void init() { m_standIn.reset(0); }

    // A replayed create leaves the entity with the service's version and no mark; an edit
    // queued behind it keeps the mark until it too is sent, and names the version the
    // create produced (no needless 409).
    void createAndFollowUp_data()
    {
        QTest::addColumn<bool>("calendar");
        QTest::newRow("notes") << false;
        QTest::newRow("calendar") << true;
    }
    void createAndFollowUp()
    {
        QFETCH(bool, calendar);
        LocalFirstStack s(candidate(m_standIn, 0));
        const char *path = calendar ? "/calendar" : "/notes";
        const auto local = [&](const QString &id) {
            if (calendar) {
                const auto e = s.calendarLocal.getById(id);
                return std::pair(e->localPending, e->updatedAt);
            }
            const auto n = s.notesLocal.getById(id);
            return std::pair(n->localPending, n->updatedAt);
        };
        QString id;
        if (calendar) {
            id = s.calendar.createNow(localEvent(QString(), s.daysFromNow(1), QStringLiteral("a"))).id;
        } else {
            id = s.notes.createNow(QStringLiteral("a"), QStringLiteral("b"), NoteSource::manual).id;
        }
        QVERIFY(finish(s.replay.drain()));
        QCOMPARE(s.queue.pending().size(), 0);
        const QString created = toQString(standInRecord(path, id)["updatedAt"]);
        QCOMPARE(local(id), std::pair(false, *IsoDateTime::parse(created)));

        // A second edit made while the first is being sent names the created version too.
        for (const QString &title : {QStringLiteral("b"), QStringLiteral("c")}) {
            if (calendar) {
                CalendarEventChanges c;
                c.title = title;
                c.startAt = s.daysFromNow(1);
                s.calendar.updateNow(id, c);
            } else {
                s.notes.updateNow(id, title, std::nullopt);
            }
            if (title == u"b")
                s.queue.markInflight(s.queue.pending().constFirst().opId);
        }
        QCOMPARE(s.queue.pending().size(), 2);
        // Replay the first alone: the second still waits, so the mark stays.
        // Both were queued at the same fake time: the one being sent is the first.
        OutboxOp first;
        for (const OutboxOp &op : s.queue.pending())
            if (op.status == OutboxOpStatus::inflight)
                first = op;
        OutboxReplayHandler &handler = calendar ? static_cast<OutboxReplayHandler &>(s.calendarHandler)
                                                : s.notesHandler;
        const auto r1 = finish(handler.replay(first));
        QVERIFY(r1.value && std::holds_alternative<OutboxReplaySuccess>(*r1.value));
        s.queue.remove(first.opId);
        const QString afterFirst = toQString(standInRecord(path, id)["updatedAt"]);
        QCOMPARE(local(id), std::pair(true, *IsoDateTime::parse(afterFirst)));

        QVERIFY(finish(s.replay.drain()));
        QVERIFY2(s.queue.pending().isEmpty(), qPrintable(s.queue.pending().value(0).toString()));
        const Json last = standInRecord(path, id);
        QCOMPARE(toQString(last["title"]), u"c");
        QCOMPARE(local(id), std::pair(false, *IsoDateTime::parse(toQString(last["updatedAt"]))));
    }

    // A refused update leaves the service's copy on the entity (an empty one when the answer
    // held none) and the conflict count follows.
    void conflictSetsCopy_data()
    {
        QTest::addColumn<bool>("calendar");
        QTest::newRow("notes") << false;
        QTest::newRow("calendar") << true;
    }
    void conflictSetsCopy()
    {
        QFETCH(bool, calendar);
        LocalFirstStack s(candidate(m_standIn, 0));
        const QString id = QStringLiteral("x1");
        const IsoDateTime start = s.daysFromNow(1);
        if (calendar) {
            control(m_standIn, 0, QStringLiteral("/calendar"), serverEvent(id, start, QStringLiteral("old")));
            s.calendarLocal.upsert(localEvent(id, start, QStringLiteral("old")));
        } else {
            control(m_standIn, 0, QStringLiteral("/notes"), serverNote(id, QStringLiteral("old")));
            s.notesLocal.upsert(localNote(id, QStringLiteral("old")));
        }
        control(m_standIn, 0, calendar ? QStringLiteral("/calendar/x1/edit") : QStringLiteral("/notes/x1/edit"),
                Json{{"title", "elsewhere"}});
        if (calendar) {
            CalendarEventChanges c;
            c.title = QStringLiteral("mine");
            c.startAt = start;
            s.calendar.updateNow(id, c);
        } else {
            s.notes.updateNow(id, QStringLiteral("mine"), std::nullopt);
        }
        auto count = calendar ? s.calendar.watchConflictCount() : s.notes.watchConflictCount();
        QVERIFY(finish(s.replay.drain()));
        const OutboxOp op = s.queue.pending().constFirst();
        QCOMPARE(op.status, OutboxOpStatus::failedConflict);
        const std::optional<Json> copy = calendar ? s.calendarLocal.getById(id)->conflictedWith
                                                  : s.notesLocal.getById(id)->conflictedWith;
        QVERIFY(copy);
        QCOMPARE(toQString((*copy)["title"]), u"elsewhere");
        QTRY_COMPARE(count->value(), 1);
    }

    // An accepted request clears the contact's mark and takes the conversation the service
    // opened; a request the service already settled clears the mark too.
    void acceptanceSettlesContact()
    {
        LocalFirstStack s(candidate(m_standIn, 0));
        control(m_standIn, 0, QStringLiteral("/contact-requests"),
                Json{{"id", "cr9"}, {"senderId", "u7"}, {"senderName", "Gleb"}});
        control(m_standIn, 0, QStringLiteral("/contact-requests"), Json{{"id", "cr8"}, {"status", "accepted"}});
        for (const auto &[user, request] : {std::pair("u7", "cr9"), std::pair("u8", "cr8")}) {
            ContactItemEntity c;
            c.userId = QString::fromLatin1(user);
            c.name = QStringLiteral("n");
            c.status = ContactStatus::incoming;
            c.requestId = QString::fromLatin1(request);
            s.contactsLocal.upsert(c);
            QVERIFY(finish(s.contacts.acceptContactRequest(*c.requestId, c.userId)));
            QVERIFY(s.contactsLocal.getById(c.userId)->localPending);
        }
        QTRY_VERIFY(s.queue.pending().isEmpty() && !s.replay.isDraining());
        const auto gleb = s.contactsLocal.getById(QStringLiteral("u7"));
        QCOMPARE(gleb->status, ContactStatus::accepted);
        QVERIFY(!gleb->localPending);
        QCOMPARE(gleb->conversationId, std::optional(QStringLiteral("c-cr9")));
        QVERIFY(!s.contactsLocal.getById(QStringLiteral("u8"))->localPending);
        QVERIFY(!s.contactsLocal.getById(QStringLiteral("u8"))->conversationId);
    }

    // Accept then reject before the service answers: only the rejection waits, and the
    // declined contact is gone at once.
    void latestAnswerWins()
    {
        LocalFirstStack s(refusingAddress());
        ContactItemEntity c;
        c.userId = QStringLiteral("u5");
        c.name = QStringLiteral("n");
        c.status = ContactStatus::incoming;
        c.requestId = QStringLiteral("r5");
        s.contactsLocal.upsert(c);
        QVERIFY(finish(s.contacts.acceptContactRequest(QStringLiteral("r5"), c.userId)));
        QVERIFY(finish(s.contacts.rejectContactRequest(QStringLiteral("r5"), c.userId)));
        QVERIFY(!s.contactsLocal.getById(c.userId));
        QTRY_VERIFY(!s.replay.isDraining());
        const QList<OutboxOp> left = s.queue.pending();
        QCOMPARE(left.size(), 1);
        QCOMPARE(dumpJson(*left[0].payload), QStringLiteral(R"({"action":"reject"})"));
        QCOMPARE(left[0].entityId, u"r5");
        QCOMPARE(left[0].op, OutboxOpKind::update);
    }
};

ORVEL_TEST(TstLocalFirstReplay)
#include "tst_local_first_replay.moc"
