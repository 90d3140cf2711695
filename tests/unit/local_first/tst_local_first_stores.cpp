/*
 * Exercises the calendar, notes and contacts data sources against a BoxStore opened in a temporary
 * directory, with no server or repository in between. The tests write through a data source or put
 * raw JSON into the box beneath it, then read back through the data source, which pins the reading
 * rules as well as the round trip. Notes also take a fake clock, which lets the tombstone test
 * plant entries of exact ages. getAll and getById answer at once, but watchers deliver on a later
 * turn, so the watcher test has to run the event loop before it looks.
 */
#include "core/storage/box_store.h"
#include "core/storage/json_text_record.h"
#include "features/calendar/data/calendar_local_data_source.h"
#include "features/contacts/data/contacts_local_data_source.h"
#include "features/notes/data/notes_local_data_source.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/local_first/local_first_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Sets the three fields that sorting and lookup depend on and leaves the rest at their defaults.
// fromLatin1 turns one byte into one character, so names passed here should stay ASCII.
ContactItemEntity contact(const char *userId, const char *name, ContactStatus status)
{
    ContactItemEntity c;
    c.userId = QString::fromLatin1(userId);
    c.name = QString::fromLatin1(name);
    c.status = status;
    return c;
}

} // namespace

class TstLocalFirstStores : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempDataDir> m_dir;
    // Declared after m_dir because members are destroyed in reverse order: the store goes first,
    // then the directory it was opened on.
    std::unique_ptr<BoxStore> m_boxes;
    FakeClock m_clock;

private slots:
    void init()
    {
        // A store left from the previous test is closed before its directory is replaced on the
        // next line. With the two swapped, a store could still be open on a directory whose object
        // is already gone.
        m_boxes.reset();
        m_dir = std::make_unique<TempDataDir>();
        m_boxes = std::make_unique<BoxStore>(m_dir->path());
    }
    void cleanup()
    {
        // The same order as in init, store before directory.
        m_boxes.reset();
        m_dir.reset();
    }

    // A value that cannot be read is skipped by the list, absent by id, and never deleted by
    // a read (a later version of the client may read it).
    void corruptValuesSkippedAndKept()
    {
        CalendarLocalDataSource calendar(*m_boxes);
        NotesLocalDataSource notes(*m_boxes, m_clock);
        ContactsLocalDataSource contacts(*m_boxes);
        calendar.upsert(localEvent(QStringLiteral("good"), IsoDateTime::fromMsSinceEpoch(0)));
        notes.upsert(localNote(QStringLiteral("good"), QStringLiteral("c")));
        contacts.upsert(contact("good", "G", ContactStatus::accepted));
        // Json built from a C string holds that text as a JSON string and does not parse it. The
        // values are therefore text that is no JSON, an object with little more than an id, a
        // number where text belongs, and the text of an array.
        const Json corrupt[] = {Json("{not json"), Json(R"({"id":"bad","type":"MEETING"})"),
                                Json(42), Json("[1]")};
        for (const QString &name : {CalendarLocalDataSource::kBoxName, NotesLocalDataSource::kBoxName,
                                    ContactsLocalDataSource::kBoxName}) {
            // Restarts for each box, so bad0 to bad3 name the same kind of damage in all three.
            int i = 0;
            for (const Json &value : corrupt)
                m_boxes->box(name).put(QStringLiteral("bad%1").arg(i++), value);
        }
        QCOMPARE(calendar.getAll().size(), 1);
        QCOMPARE(notes.getAll().size(), 1);
        QCOMPARE(contacts.getAll().size(), 1);
        // Each store is asked for a different kind of damage: an incomplete object, text that does
        // not parse, and an array.
        QVERIFY(!calendar.getById(QStringLiteral("bad1")));
        QVERIFY(!notes.getById(QStringLiteral("bad0")));
        QVERIFY(!contacts.getById(QStringLiteral("bad3")));
        // One good value and four bad ones make 5. The check follows the reads above, so a read
        // that deleted what it could not parse would show here as a smaller box.
        for (const QString &name : {CalendarLocalDataSource::kBoxName, NotesLocalDataSource::kBoxName,
                                    ContactsLocalDataSource::kBoxName})
            QCOMPARE(m_boxes->box(name).size(), 5);
        // Removing what is not there is no error.
        calendar.remove(QStringLiteral("absent"));
        notes.remove(QStringLiteral("absent"));
        contacts.remove(QStringLiteral("absent"));
        // Writing an id again replaces it.
        calendar.upsert(localEvent(QStringLiteral("good"), IsoDateTime::fromMsSinceEpoch(0),
                                   QStringLiteral("second")));
        // The title proves the replacement and the count below proves that no second entry was
        // added under the same id.
        QCOMPARE(calendar.getById(QStringLiteral("good"))->title, QStringLiteral("second"));
        QCOMPARE(calendar.getAll().size(), 1);
    }

    // Each store's display order: events by start, notes newest first, contacts by status
    // then lower-cased name in code-unit order.
    void sortOrders()
    {
        CalendarLocalDataSource calendar(*m_boxes);
        // Neither the order of saving (late, early, mid) nor the order of ids (early, late, mid)
        // equals the expected one, so only sorting by start passes. 3'000'000'000 ms does not fit
        // a signed 32-bit integer; cut to that width it would turn negative and sort first.
        calendar.upsert(localEvent(QStringLiteral("late"), IsoDateTime::fromMsSinceEpoch(3'000'000'000)));
        calendar.upsert(localEvent(QStringLiteral("early"), IsoDateTime::fromMsSinceEpoch(1'000)));
        calendar.upsert(localEvent(QStringLiteral("mid"), IsoDateTime::fromMsSinceEpoch(86'400'000)));
        QCOMPARE(idsOf(calendar.getAll(), [](const auto &e) { return e.id; }),
                 QStringList({"early", "mid", "late"}));

        NotesLocalDataSource notes(*m_boxes, m_clock);
        // The last argument is the note's time in milliseconds. The newest note is saved in the
        // middle, so neither saving order nor its reverse gives the expected list.
        notes.upsert(localNote(QStringLiteral("old"), {}, false, 1'000));
        notes.upsert(localNote(QStringLiteral("new"), {}, false, 3'000));
        notes.upsert(localNote(QStringLiteral("mid"), {}, false, 2'000));
        QCOMPARE(idsOf(notes.getAll(), [](const auto &n) { return n.id; }),
                 QStringList({"new", "mid", "old"}));

        ContactsLocalDataSource contacts(*m_boxes);
        // Expected is incoming, then accepted, then pending, which puts "A" last despite its name.
        // The accepted pair shows the lower-casing: as written, "D" (0x44) would come before "b"
        // (0x62), but "d" comes after it.
        contacts.upsert(contact("1", "b", ContactStatus::accepted));
        contacts.upsert(contact("2", "A", ContactStatus::pending));
        contacts.upsert(contact("3", "c", ContactStatus::incoming));
        contacts.upsert(contact("4", "D", ContactStatus::accepted));
        QCOMPARE(idsOf(contacts.getAll(), [](const auto &c) { return c.name; }),
                 QStringList({"c", "b", "D", "A"}));
    }

    // The event list follows every change of the store: writes committed, a transaction's
    // writes seen inside it and gone once it is undone, a write to the box itself, and the box
    // deleted.
    void calendarListFollowsTheStore()
    {
        CalendarLocalDataSource calendar(*m_boxes);
        // Asks the data source afresh on each call and joins id and title, so an outdated title
        // under an unchanged id is caught as well as a missing event.
        const auto titles = [&calendar] {
            return idsOf(calendar.getAll(), [](const auto &e) { return e.id + u'=' + e.title; });
        };
        const auto at = [](qint64 ms) { return IsoDateTime::fromMsSinceEpoch(ms); };
        calendar.upsert(localEvent(QStringLiteral("a"), at(0), QStringLiteral("one")));
        QCOMPARE(titles(), QStringList{"a=one"});
        // The id and start stay the same and just the title differs: comparing keys or the number
        // of entries would not reveal this change.
        calendar.upsert(localEvent(QStringLiteral("a"), at(0), QStringLiteral("two")));
        QCOMPARE(titles(), QStringList{"a=two"});

        // The exception leaving the callback is what undoes the transaction. The list read inside
        // already holds "b", so anything the data source remembered from that read must be dropped
        // along with the write.
        try {
            m_boxes->transaction([&] {
                calendar.upsert(localEvent(QStringLiteral("b"), at(1)));
                QCOMPARE(titles(), (QStringList{"a=two", "b=local"}));
                throw std::runtime_error("undo");
            });
        } catch (const std::runtime_error &) {
        }
        QCOMPARE(titles(), QStringList{"a=two"});
        // An addition and a removal committed together; afterwards the list must show both
        // effects.
        m_boxes->transaction([&] {
            calendar.upsert(localEvent(QStringLiteral("b"), at(1)));
            calendar.remove(QStringLiteral("a"));
        });
        QCOMPARE(titles(), QStringList{"b=local"});

        // Bypasses the data source and writes the stored text form straight into the box. A list
        // refreshed just by the data source's own upsert and remove would miss "c".
        m_boxes->box(CalendarLocalDataSource::kBoxName)
            .put(QStringLiteral("c"), toJsonTextValue(localEvent(QStringLiteral("c"), at(2),
                                                                 QStringLiteral("direct"))));
        QCOMPARE(titles(), (QStringList{"b=local", "c=direct"}));
        m_boxes->deleteBox(CalendarLocalDataSource::kBoxName);
        QCOMPARE(titles(), QStringList{});
    }

    // A watcher gives the full list on the next turn (not inside the call), one new list per
    // turn with changes however many writes it held, and nothing once deleted.
    void watcherSnapshots()
    {
        CalendarLocalDataSource calendar(*m_boxes);
        calendar.upsert(localEvent(QStringLiteral("a"), IsoDateTime::fromMsSinceEpoch(0)));
        auto watcher = calendar.watchAll();
        // The spy is attached after watchAll has returned and still catches the first list, since
        // that is delivered on a later turn. The zero count on the next line pins this.
        QSignalSpy lists(watcher.get(), &BoxWatcher::updated);
        QCOMPARE(lists.size(), 0);
        QVERIFY(lists.wait(2000));
        QCOMPARE(watcher->value().size(), 1);

        calendar.upsert(localEvent(QStringLiteral("b"), IsoDateTime::fromMsSinceEpoch(1)));
        QVERIFY(lists.wait(2000));
        QCOMPARE(lists.size(), 2);
        QCOMPARE(idsOf(watcher->value(), [](const auto &e) { return e.id; }),
                 QStringList({"a", "b"}));

        // No event loop runs between these 20 upserts and the removal below, so the 21 writes
        // belong to one turn and must produce one list.
        for (int i = 0; i < 20; ++i)
            calendar.upsert(localEvent(QStringLiteral("burst%1").arg(i), IsoDateTime::fromMsSinceEpoch(2 + i)));
        calendar.remove(QStringLiteral("a"));
        QVERIFY(lists.wait(2000));
        // Gives a surplus list the chance to arrive before the count. The total is 3: the first
        // list, the one for "b", and one for the whole burst.
        QCoreApplication::processEvents();
        QCOMPARE(lists.size(), 3);
        // Two events plus 20 from the burst, less the removed "a", make 21.
        QCOMPARE(watcher->value().size(), 21);

        // An empty store gives one empty list to a new watcher.
        ContactsLocalDataSource contacts(*m_boxes);
        auto contactWatcher = contacts.watchAll();
        QSignalSpy contactLists(contactWatcher.get(), &BoxWatcher::updated);
        QVERIFY(contactLists.wait(2000));
        QVERIFY(contactWatcher->value().isEmpty());

        // Deleted: no more lists, and no crash when the box changes afterwards.
        auto *raw = watcher.get();
        int after = 0;
        // The connection belongs to the sender and ends with it. The raw pointer is good for this
        // call alone, because the reset below destroys its object.
        QObject::connect(raw, &BoxWatcher::updated, [&after] { ++after; });
        watcher.reset();
        calendar.upsert(localEvent(QStringLiteral("c"), IsoDateTime::fromMsSinceEpoch(5)));
        // Runs the event loop, so that an update put off by the upsert would be delivered and
        // counted.
        QTest::qWait(50);
        QCOMPARE(after, 0);
    }

    // Tombstones live 24 hours; older ones and ones that are not a time are deleted when
    // read.
    void tombstoneAges()
    {
        NotesLocalDataSource notes(*m_boxes, m_clock);
        QVERIFY(notes.tombstonedIds().isEmpty());
        Box &box = m_boxes->box(NotesLocalDataSource::kTombstonesBoxName);
        // Works in microseconds, 3'600'000'000 to the hour: 23 hours subtract 82'800'000'000 from
        // the fake clock's time.
        const auto hoursAgo = [this](double h) {
            return Json(toStd(IsoDateTime::fromMicrosSinceEpoch(
                                  IsoDateTime::fromQDateTime(m_clock.nowUtc()).microsSinceEpoch()
                                  - qint64(h * 3'600'000'000.0))
                                  .toIsoString()));
        };
        box.put(QStringLiteral("h23"), hoursAgo(23));
        // The boundary case: exactly 24 hours still counts as live. That holds only while the fake
        // clock reads the same here and in the tombstonedIds call below.
        box.put(QStringLiteral("h24"), hoursAgo(24));
        box.put(QStringLiteral("h25"), hoursAgo(25));
        box.put(QStringLiteral("text"), Json("not a date"));
        box.put(QStringLiteral("number"), Json(5));
        notes.markTombstone(QStringLiteral("now"));
        // This read does the cleaning as well, so it must come before the key count. Of the six
        // entries, "h25", "text" and "number" go, which leaves 3.
        const QSet<QString> live = notes.tombstonedIds();
        QCOMPARE(live, QSet<QString>({"h23", "h24", "now"}));
        QCOMPARE(box.keys().size(), 3);
        // The tombstone's time is stored as a JSON string in UTC, recognised by its closing "Z".
        QVERIFY(box.get(QStringLiteral("now"))->get<std::string>().ends_with("Z"));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its generated moc code has to be included after
// it, as the next line does.
ORVEL_TEST(TstLocalFirstStores)
#include "tst_local_first_stores.moc"
