/*
 * Runs the whole client against a StandIn service and checks note, event, contact and task flows
 * through its real screens. A test seeds the service through control paths, signs in, optionally
 * after writing the local boxes, opens a screen from the activity bar and then clicks items found
 * by name. Results are read from the screen, the local stores and the service's records. Much of
 * the work is asynchronous, so most results are polled with a timeout. The service is reset before
 * each test, and the client and the process-wide singletons are cleared after it.
 */
#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "support/quick_find.h"
#include "support/test_registry.h"
#include "unit/local_first/local_first_support.h"

#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

// Notes, contacts and task items inside the whole client, signed in against the stand-in and
// reached by clicking through the activity bar.
class TstNotesContactsClient : public QObject
{
    Q_OBJECT
    StandIn m_standIn;
    // Built on m_standIn, so it has to be declared after it.
    ClientDriver m_ui{m_standIn};

    QQuickItem *find(const QString &name) { return m_ui.find(name); }
    // Present and visible (a closed popup's items leave the window).
    bool shown(const QString &name)
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    // The first item named `name` inside the item named `within`.
    QQuickItem *findIn(const QString &within, const QString &name)
    {
        // Marks and buttons carry the same name on every card or tile, so a search of the whole
        // window could return another card's. Gives null when the outer item is missing.
        QQuickItem *outer = find(within);
        return outer ? Client::findItem(outer, name) : nullptr;
    }
    // Invokes clicked by name without any mouse event, so the item's position and whatever covers
    // it play no part. On a null item the check returns from this helper alone; the test goes on
    // with a recorded failure.
    void click(QQuickItem *item)
    {
        QVERIFY(item);
        QMetaObject::invokeMethod(item, "clicked");
    }
    // A real mouse click in the middle of the item.
    void tap(const QString &name)
    {
        // The click goes through the window, so an item lying on top, such as a dialog's modal
        // layer, can take it.
        QQuickItem *item = find(name);
        QVERIFY2(item, qPrintable(name));
        clickAtCentre(m_ui.window(), item);
    }
    void screenshots(const QString &name) { m_ui.screenshots(name); }
    // Looks a record up by id in the service's own list and returns a copy, or a null Json when
    // there is none.
    Json standIn(const char *path, const QString &id)
    {
        for (const Json &r : m_standIn.call(0, "GET", QStringLiteral("/__control") + path).body)
            if (toQString(r.value("id", "")) == id)
                return r;
        return Json();
    }
    // A note or event on the stand-in, then changed there "from another device"; returns the
    // version the client knew before that change.
    QString seedChangedElsewhere(const char *path, Json record, const Json &change)
    {
        // Fixed stamps make the first version known in advance: the text returned below is what a
        // local edit names as its base.
        record["createdAt"] = "2025-10-01T00:00:00.000Z";
        record["updatedAt"] = "2025-10-01T00:00:00.000Z";
        control(m_standIn, 0, QString::fromLatin1(path), record);
        // The record has to exist before this edit, whose path is built from the record's id.
        control(m_standIn, 0, QString::fromLatin1(path) + u'/' + toQString(record["id"]) + "/edit", change);
        return QStringLiteral("2025-10-01T00:00:00.000Z");
    }

    // Signs in as u-demo; `prepare` writes the local boxes before the client starts.
    void startSignedIn(const std::function<void(BoxStore &)> &prepare = {})
    {
        m_ui.startSignedIn({.userId = QStringLiteral("u-demo"), .mailbox = true, .prepare = prepare});
    }
    void openActivity(const QString &route, const QString &screen)
    {
        // The bar appears only after start-up and sign-in, hence the long wait. If the screen does
        // not open, the message shows where the router ended up.
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("activity:") + route), 30000);
        tap(QStringLiteral("activity:") + route);
        QTRY_VERIFY2_WITH_TIMEOUT(find(screen), qPrintable(m_ui.router().location()), 30000);
    }

private slots:
    void initTestCase()
    {
        // Qt Quick Controls takes its style before the first QML that imports it is loaded, so
        // this comes before any client starts.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    // The service runs for the whole class, so records from the previous test have to be dropped
    // here.
    void init() { m_standIn.reset(0); }
    void cleanup()
    {
        // The client goes first, while the singletons it may use are still as it left them. A
        // start link, a lock or held items would otherwise carry over into the next test.
        m_ui.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // Offline edits of a note and an event meet newer versions on the service: after the
    // start-up drain both carry the mark and the banner; the dialog shows both versions;
    // "Закрыть" changes nothing, keepMine sends the client's text, acceptServer takes the
    // service's.
    void conflicts()
    {
        // The stamp is the same for each seeded record, so this one value serves both notes and
        // the event.
        const QString known = seedChangedElsewhere(
            "/notes", Json{{"id", "n1"}, {"title", "Shopping"}, {"content", "milk"}, {"source", "MANUAL"}},
            Json{{"content", "milk, eggs (phone)"}});
        seedChangedElsewhere("/notes",
                             Json{{"id", "n2"}, {"title", "Ideas"}, {"content", "draft"}, {"source", "MANUAL"}},
                             Json{{"content", "server ideas"}});
        // Today at 11:00 local time, so the event falls on the current day when the calendar
        // opens.
        const IsoDateTime start = IsoDateTime::fromQDateTime(
            QDateTime(QDate::currentDate(), QTime(11, 0)).toUTC());
        Json event = serverEvent(QStringLiteral("ev1"), start, QStringLiteral("Standup"));
        event["userId"] = "u-demo";
        seedChangedElsewhere("/calendar", event, Json{{"title", "Standup (moved)"}});

        // Each offline edit needs two parts: the changed record in its local store and a queued
        // operation that will send the change. Writing them before the client starts lets its
        // first drain find them.
        startSignedIn([&](BoxStore &boxes) {
            FakeClock clock;
            OutboxQueue queue(boxes, clock);
            NotesLocalDataSource notes(boxes, clock);
            for (const auto &[id, title, mine] :
                 {std::tuple("n1", "Shopping", "milk, bread"), std::tuple("n2", "Ideas", "my ideas")}) {
                NoteEntity n = localNote(QString::fromLatin1(id), QString::fromLatin1(mine), true);
                n.title = QString::fromLatin1(title);
                n.updatedAt = *IsoDateTime::parse(known);
                notes.upsert(n);
                OutboxOp op = queuedOp(QStringLiteral("notes"), OutboxOpKind::update, n.id,
                                       OutboxOpStatus::pending, Json{{"content", toStd(n.content)}});
                // Names the version the edit was based on. The service already holds a newer one,
                // so the drain meets a conflict and does not overwrite the other device's text.
                op.expectedUpdatedAt = n.updatedAt;
                queue.enqueue(op);
            }
            // The event gets the same two parts as the notes, with the title as the changed field.
            CalendarLocalDataSource calendar(boxes);
            CalendarEventEntity mine = localEvent(QStringLiteral("ev1"), start, QStringLiteral("Standup, mine"), true);
            mine.updatedAt = *IsoDateTime::parse(known);
            calendar.upsert(mine);
            OutboxOp op = queuedOp(QStringLiteral("calendar"), OutboxOpKind::update, QStringLiteral("ev1"),
                                   OutboxOpStatus::pending, Json{{"title", "Standup, mine"}});
            op.expectedUpdatedAt = mine.updatedAt;
            queue.enqueue(op);
        });

        openActivity(QStringLiteral("/dashboard/notes"), QStringLiteral("notesScreen"));
        // The whole condition is evaluated again on each try, so it covers the time before the
        // card exists and the time when its mark is still hidden.
        QTRY_VERIFY_WITH_TIMEOUT(findIn(QStringLiteral("noteCard_n1"), QStringLiteral("conflictMark"))
                                     && findIn(QStringLiteral("noteCard_n1"), QStringLiteral("conflictMark"))->isVisible(),
                                 15000);
        QTRY_VERIFY(find(QStringLiteral("conflictBanner"))->isVisible());
        // A note in conflict shows that mark in place of the pending one. The hidden item must
        // still exist in the card, because the result is used without a null check.
        QVERIFY(!findIn(QStringLiteral("noteCard_n1"), QStringLiteral("pendingMark"))->isVisible());
        screenshots(QStringLiteral("notes_conflict_list"));

        click(findIn(QStringLiteral("noteCard_n1"), QStringLiteral("conflictMark")));
        QTRY_VERIFY(shown(QStringLiteral("conflictKeepMine")));
        screenshots(QStringLiteral("notes_conflict_dialog"));
        click(find(QStringLiteral("conflictClose")));
        QTRY_VERIFY(!shown(QStringLiteral("conflictKeepMine")));
        // A polled check would pass at once here, since the text is expected to stay the same. The
        // pause gives a request sent by mistake time to arrive.
        QTest::qWait(500);
        QCOMPARE(stringAt(standIn("/notes", QStringLiteral("n1")), "content").value_or(QString()), u"milk, eggs (phone)");
        // Closing settles nothing, so the mark stays and the dialog can be opened again.
        QVERIFY(findIn(QStringLiteral("noteCard_n1"), QStringLiteral("conflictMark"))->isVisible());

        click(findIn(QStringLiteral("noteCard_n1"), QStringLiteral("conflictMark")));
        QTRY_VERIFY(shown(QStringLiteral("conflictKeepMine")));
        click(find(QStringLiteral("conflictKeepMine")));
        // The client's text replaces "milk, eggs (phone)" on the service.
        QTRY_COMPARE_WITH_TIMEOUT(stringAt(standIn("/notes", QStringLiteral("n1")), "content").value_or(QString()),
                                  u"milk, bread", 30000);

        click(findIn(QStringLiteral("noteCard_n2"), QStringLiteral("conflictMark")));
        QTRY_VERIFY(shown(QStringLiteral("conflictKeepMine")));
        click(find(QStringLiteral("conflictAcceptServer")));
        auto &notes = m_ui.registry().get<NotesLocalDataSource>();
        // Here the change goes the other way: the local "my ideas" gives way to the service's
        // text.
        QTRY_COMPARE_WITH_TIMEOUT(notes.getById(QStringLiteral("n2"))->content, u"server ideas", 30000);
        QVERIFY(!notes.getById(QStringLiteral("n2"))->conflictedWith);
        // The first note stops being pending once its resent edit has been confirmed.
        QTRY_VERIFY_WITH_TIMEOUT(!notes.getById(QStringLiteral("n1"))->localPending, 30000);
        // The banner on this screen counts notes alone: it goes although the event is still in
        // conflict.
        QTRY_VERIFY(!find(QStringLiteral("conflictBanner"))->isVisible());
        // A closing dialog's modal layer takes clicks until it has gone.
        QTRY_VERIFY(!shown(QStringLiteral("conflictKeepMine")));

        openActivity(QStringLiteral("/dashboard/calendar"), QStringLiteral("calendarScreen"));
        QTRY_VERIFY_WITH_TIMEOUT(findIn(QStringLiteral("eventCard_ev1"), QStringLiteral("conflictMark"))
                                     && findIn(QStringLiteral("eventCard_ev1"), QStringLiteral("conflictMark"))->isVisible(),
                                 10000);
        click(findIn(QStringLiteral("eventCard_ev1"), QStringLiteral("conflictMark")));
        QTRY_VERIFY(shown(QStringLiteral("conflictKeepMine")));
        screenshots(QStringLiteral("calendar_conflict_dialog"));
    }

    // The notes list with its spinner, the editor saving trimmed texts, and the contacts
    // screen accepting a request that then opens its conversation.
    void notesEditorAndContacts()
    {
        // A request from u3, who then appears as a tile on the contacts screen.
        control(m_standIn, 0, QStringLiteral("/contact-requests"),
                Json{{"id", "cr1"}, {"senderId", "u3"}, {"senderName", "Carol"}});
        startSignedIn();
        openActivity(QStringLiteral("/dashboard/notes"), QStringLiteral("notesScreen"));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("notesEmpty"))->isVisible(), 30000);
        QVERIFY(!find(QStringLiteral("notesSpinner"))->isVisible());

        click(find(QStringLiteral("fab_add")));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("noteEditScreen")), 30000);
        // The text is set as a property, without key events. Spaces and line breaks stand at both
        // ends to show that saving trims them; the space inside "Tickets, hotel" has to survive.
        find(QStringLiteral("noteTitleField"))->setProperty("text", QStringLiteral("  Trip plan  "));
        find(QStringLiteral("noteContentField"))->setProperty("text", QStringLiteral("\nTickets, hotel\n  "));
        screenshots(QStringLiteral("notes_editor"));
        click(find(QStringLiteral("saveNote")));
        // The editor must be gone from the window, not merely hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("noteEditScreen")), 30000);
        auto &notes = m_ui.registry().get<NotesLocalDataSource>();
        QTRY_COMPARE(notes.getAll().size(), 1);
        // The client makes the id itself, so it is read from the store and then used to find the
        // card and the service's copy.
        const NoteEntity made = notes.getAll().constFirst();
        QCOMPARE(made.title, u"Trip plan");
        QCOMPARE(made.content, u"Tickets, hotel");
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("noteCard_") + made.id), 30000);
        screenshots(QStringLiteral("notes_list"));
        // The note is stored locally first and reaches the service later under the same id, hence
        // the longer wait.
        QTRY_COMPARE_WITH_TIMEOUT(stringAt(standIn("/notes", made.id), "title").value_or(QString()), u"Trip plan", 30000);

        openActivity(QStringLiteral("/dashboard/contacts"), QStringLiteral("contactsScreen"));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("contactTile_u3")), 30000);
        screenshots(QStringLiteral("contacts"));
        click(findIn(QStringLiteral("contactTile_u3"), QStringLiteral("acceptRequest")));
        // This control path answers with an object that maps request ids to their states, unlike
        // the record lists that standIn searches.
        QTRY_VERIFY_WITH_TIMEOUT(
            stringAt(m_standIn.call(0, "GET", QStringLiteral("/__control/contact-requests")).body, "cr1") == u"accepted",
            10000);
        // Accepting turns the tile into a contact: the message button shows up and the pending
        // mark goes.
        QTRY_VERIFY_WITH_TIMEOUT(findIn(QStringLiteral("contactTile_u3"), QStringLiteral("messageContact"))
                                     && findIn(QStringLiteral("contactTile_u3"), QStringLiteral("messageContact"))->isVisible(),
                                 10000);
        QVERIFY(!findIn(QStringLiteral("contactTile_u3"), QStringLiteral("pendingMark"))->isVisible());
    }

    // A task item opens its sheet; marking a repeating task done from there completes that
    // occurrence on the service.
    void taskSheet()
    {
        // 15:00 local today, sent as UTC.
        const QDateTime due = QDateTime(QDate::currentDate(), QTime(15, 0)).toUTC();
        const QString dueText = due.toString(Qt::ISODateWithMs);
        control(m_standIn, 0, QStringLiteral("/tasks"),
                Json{{"id", "t9"}, {"title", "Water plants"}, {"due", toStd(dueText)},
                     {"description", "The big ones first"}, {"recurrence", {{"frequency", "daily"}}}});
        // The item's name ends in the UTC date of the occurrence, which can differ from the local
        // one: ten hours behind UTC, 15:00 on the 5th is 01:00 on the 6th, and the name carries
        // the 6th.
        const QString item = QStringLiteral("task:t9:") + dueText.left(10);
        startSignedIn();
        openActivity(QStringLiteral("/dashboard/calendar"), QStringLiteral("calendarScreen"));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("eventCard_") + item), 30000);
        click(find(QStringLiteral("eventCard_") + item));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("taskSheetDone")), 5000);
        // Lets the opening sheet settle before the screenshot.
        QTest::qWait(400);
        screenshots(QStringLiteral("calendar_task_sheet"));
        click(find(QStringLiteral("taskSheetDone")));
        // The list must hold exactly this one date: the occurrence is done, while the daily task
        // itself goes on.
        QTRY_VERIFY_WITH_TIMEOUT(standIn("/tasks", QStringLiteral("t9")).value("doneOccurrences", Json::array())
                                     == Json::array({toStd(dueText.left(10))}),
                                 10000);
    }
};

// As in the voice tests, the .moc include has to come after the class it describes.
ORVEL_TEST(TstNotesContactsClient)
#include "tst_notes_contacts_client.moc"
