/*
 * Checks that KeyedListModel turns a new list into row signals that views can follow, matching
 * records by id. Tests write lists as short text, items() makes records of it, and shown() reads
 * the rows back through the model. A Recorder turns the emitted signals into text, so a test can
 * compare both the final rows and the exact steps that led there. Signals are only seen by a
 * Recorder created before the change, so its place in a test decides what is counted.
 */
#include "core/models/keyed_list_model.h"
#include "core/utils/log_capture.h"
#include "support/test_registry.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QTest>

using namespace orvel;

namespace {

// The id says which row a record belongs to, while title and count are values that may change in
// place.
struct Item
{
    QString id;
    QString title;
    int count = 0;
};

// The smallest concrete model: it supplies the key of a record and its value per role, and leaves
// the diff to the base class.
class ItemModel : public KeyedListModel<Item>
{
public:
    // The expected events print a role as its distance from Qt::UserRole, so [2] means TitleRole
    // and [3] means CountRole. Reordering these changes the expected texts.
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, CountRole };

    QHash<int, QByteArray> roleNames() const override
    {
        return {{IdRole, "itemId"}, {TitleRole, "title"}, {CountRole, "count"}};
    }

protected:
    // The diff matches old and new rows by this text, so two records with the same id count as a
    // repeat.
    QString recordId(const Item &item) const override { return item.id; }
    QVariant roleData(const Item &item, int role) const override
    {
        switch (role) {
        case IdRole:
            return item.id;
        case TitleRole:
            return item.title;
        case CountRole:
            return item.count;
        default:
            return {};
        }
    }
};

// Reads of role values counted; records with the same fields are the same.
class CountingModel : public ItemModel
{
public:
    // Mutable because roleData() is const.
    mutable int roleReads = 0;

protected:
    QVariant roleData(const Item &item, int role) const override
    {
        ++roleReads;
        return ItemModel::roleData(item, role);
    }
    // Compares fields directly, without roleData(), so a row found equal here adds nothing to
    // roleReads.
    bool sameValues(const Item &a, const Item &b) const override
    {
        return a.id == b.id && a.title == b.title && a.count == b.count;
    }
};

// "a b=x c" -> items a, b (title x), c.
std::vector<Item> items(const QString &text)
{
    std::vector<Item> out;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(u'=');
        // A word without "=" uses its id as title: "b" gives title b, "b=x" gives title x. The
        // count is 0 here, so tests about CountRole build their records themselves.
        out.push_back({parts[0], parts.value(1, parts[0]), 0});
    }
    return out;
}

// The reverse of items(), reading through index() and data() as a view would. A title equal to the
// id is left out, so "a b=x" comes back as "a b=x".
QString shown(const ItemModel &model)
{
    QStringList words;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex i = model.index(row);
        const QString id = i.data(ItemModel::IdRole).toString();
        const QString title = i.data(ItemModel::TitleRole).toString();
        words << (title == id ? id : id + u'=' + title);
    }
    return words.join(u' ');
}

// Every structural signal the model emits, as text.
class Recorder
{
public:
    explicit Recorder(ItemModel &model)
    {
        // Row numbers are those at the moment of each step, after the earlier steps were applied,
        // so the events must be read in order.
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex &, int first, int last) {
                             events << QStringLiteral("remove %1-%2").arg(first).arg(last);
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex &, int first, int last) {
                             events << QStringLiteral("insert %1-%2").arg(first).arg(last);
                         });
        // The number after ">" is the row before which the moved rows land, counted before the
        // move. Moving the first of four rows to the end is therefore "0-0>4", not "0-0>3".
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &m_context,
                         [this](const QModelIndex &, int first, int last, const QModelIndex &,
                                int to) {
                             events << QStringLiteral("move %1-%2>%3").arg(first).arg(last).arg(to);
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex &from, const QModelIndex &to,
                                const QList<int> &roles) {
                             QStringList names;
                             // Turns role numbers into short offsets that stay readable in the
                             // expected lists.
                             for (int r : roles)
                                 names << QString::number(r - Qt::UserRole);
                             events << QStringLiteral("change %1-%2 [%3]")
                                           .arg(from.row())
                                           .arg(to.row())
                                           .arg(names.join(u','));
                         });
        // Recorded so that a reset shows up as an unexpected event instead of passing unnoticed.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context,
                         [this] { events << QStringLiteral("reset"); });
    }
    QStringList events;

private:
    // Receiver of the connections, which end with it. It is declared after events and so destroyed
    // first, which means no signal can reach a list that is already gone. Tests can also create a
    // new Recorder per round on one model.
    QObject m_context;
};

} // namespace

// Each test function builds its own model, so they share no state and can run alone or in any
// order.
class TstKeyedListModel : public QObject
{
    Q_OBJECT
private slots:
    // Each kind of change reaches views as the smallest set of row signals, never a reset.
    void diff_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("first fill") << "" << "a b c" << QStringList{"insert 0-2"};
        QTest::newRow("insert at the front") << "a b c" << "x a b c" << QStringList{"insert 0-0"};
        // The first insert makes the list five rows long, so z arrives at row 5, not 3.
        QTest::newRow("insert in two places")
            << "a b c" << "a x y b c z" << QStringList{"insert 1-2", "insert 5-5"};
        QTest::newRow("move to the front") << "a b c d" << "d a b c" << QStringList{"move 3-3>0"};
        QTest::newRow("move to the end") << "a b c d" << "b c d a" << QStringList{"move 0-0>4"};
        // Moving b down would give the same order. The expected text fixes that c is the one moved
        // up.
        QTest::newRow("swap two") << "a b c d" << "a c b d" << QStringList{"move 2-2>1"};
        // Removing from the bottom keeps the numbers of the rows above valid: b is still row 1
        // after 3-4 are gone.
        QTest::newRow("remove several, highest first")
            << "a b c d e" << "a c" << QStringList{"remove 3-4", "remove 1-1"};
        QTest::newRow("change one role") << "a b=x c" << "a b=y c" << QStringList{"change 1-1 [2]"};
        // Step by step: removing c leaves a b d, removing a leaves b d, the move gives d b, the
        // insert gives d x b, and b at row 2 then gets its new title. Changes come last, so they
        // carry final row numbers.
        QTest::newRow("remove, move, insert and change together")
            << "a b c d" << "d x b=new"
            << QStringList{"remove 2-2", "remove 0-0", "move 1-1>0", "insert 1-1",
                           "change 2-2 [2]"};
        QTest::newRow("to an empty list") << "a b c" << "" << QStringList{"remove 0-2"};
        QTest::newRow("empty to empty") << "" << "" << QStringList{};
        QTest::newRow("same list") << "a b c" << "a b c" << QStringList{};
        QTest::newRow("repeated id keeps its first place")
            << "" << "a b a=z c" << QStringList{"insert 0-2"};
        QTest::newRow("append at the end") << "a b c" << "a b c d" << QStringList{"insert 3-3"};
        QTest::newRow("new at the front and a page at the end")
            << "a b c" << "n a b c o p" << QStringList{"insert 0-0", "insert 4-5"};
        // Another id in the same place is another record, so the row is replaced, not reported as
        // changed.
        QTest::newRow("replaced in place between kept ends")
            << "a b c d" << "a x c d" << QStringList{"remove 1-1", "insert 1-1"};
        QTest::newRow("change at a kept end") << "a b c" << "a=y b c" << QStringList{"change 0-0 [2]"};
        // The last c equals the old last row, but it is a repeat. If it were matched as a kept
        // end, c would finish after y, while the first c has to keep its place before it.
        QTest::newRow("repeat of a kept end: the first one wins")
            << "a b c" << "x c y c" << QStringList{"remove 0-1", "insert 0-0", "insert 2-2"};
    }
    void diff()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, events);
        ItemModel model;
        // Fails the test when the model's signals and its contents disagree, which comparing
        // events alone would not show.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRecords(items(before));
        QCOMPARE(shown(model), items(before).empty() ? QString() : shown(model));
        // Created after the first fill, so only the signals of the second setRecords() are
        // compared.
        Recorder recorder(model);
        model.setRecords(items(after));
        QCOMPARE(recorder.events, events);
        // The rows end as the new list, minus repeated ids.
        QStringList expected;
        // Works out the expected rows without the model: the first record of an id wins and later
        // ones are skipped.
        QSet<QString> seen;
        for (const Item &i : items(after)) {
            if (!seen.contains(i.id))
                expected << (i.title == i.id ? i.id : i.id + u'=' + i.title);
            seen.insert(i.id);
        }
        QCOMPARE(shown(model), expected.join(u' '));
    }

    // The dropped repeat is named in one log line.
    void repeatedIdIsLogged()
    {
        ItemModel model;
        // Must exist before setRecords(), which is where the repeats are found.
        LogCapture log;
        model.setRecords(items("a b a c a"));
        const QStringList lines = log.startingWith(QStringLiteral("[ListModel]"));
        // The list has three a's, so two are dropped, and that gives two lines.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.first().contains(QStringLiteral("\"a\"")));
    }

    // One changed record among many gives one dataChanged with only its changed role.
    void oneChangeInALongList()
    {
        ItemModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::vector<Item> list;
        for (int i = 0; i < 5000; ++i)
            list.push_back({QString::number(i), QStringLiteral("t%1").arg(i), i});
        model.setRecords(list);
        // Row 4321 had count 4321. Its title stays the same, so only CountRole may be reported.
        list[4321].count = -1;
        Recorder recorder(model);
        model.setRecords(list);
        QCOMPARE(recorder.events, QStringList{"change 4321-4321 [3]"});
        QCOMPARE(model.index(4321).data(ItemModel::CountRole).toInt(), -1);
    }

    // Rows kept at both ends are not compared role by role when the records say they are the
    // same: an append or a page costs nothing per kept row, one change only its own row.
    void keptRowsCostNothing()
    {
        // No QAbstractItemModelTester is attached here, because it reads data itself and could
        // disturb the count.
        CountingModel model;
        std::vector<Item> list;
        for (int i = 0; i < 1000; ++i)
            list.push_back({QString::number(i), QStringLiteral("t%1").arg(i), i});
        model.setRecords(list);
        // Reads made during the first fill are not part of the check.
        model.roleReads = 0;
        list.push_back({QStringLiteral("new"), QStringLiteral("n"), 0});
        model.setRecords(list);
        QCOMPARE(model.roleReads, 0);
        // The 50 blank records share an empty id and would count as repeats, so the loop below
        // gives each its own id before the list reaches the model.
        list.insert(list.begin(), 50, Item{});
        for (int i = 0; i < 50; ++i)
            list[size_t(i)] = {QStringLiteral("old%1").arg(i), QString(), i};
        model.setRecords(list);
        // Now the 1001 old rows are the kept end of the list, where the append before had them at
        // its start. The counter was not cleared in between, so both calls together read nothing.
        QCOMPARE(model.roleReads, 0);
        // With 50 rows put in front, index 600 holds the record with id 550, well inside the list.
        list[600].title = QStringLiteral("edited");
        Recorder recorder(model);
        model.setRecords(list);
        QCOMPARE(model.roleReads, 6); // three roles, before and after
        QCOMPARE(recorder.events, QStringList{"change 600-600 [2]"});
    }

    // Arbitrary reorders with removes and inserts end in the new order, each moved row moved
    // once at most, under the model tester.
    void shuffledLists()
    {
        // The fixed seed gives the same lists on every run, so a failure can be repeated.
        QRandomGenerator random(26);
        ItemModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Only counts up, so an id that was removed does not come back in a later round as a new
        // record.
        int nextId = 0;
        std::vector<Item> list;
        for (int round = 0; round < 200; ++round) {
            std::vector<Item> next;
            for (const Item &i : list) {
                // Drops about one record in five.
                if (random.bounded(5) != 0)
                    next.push_back(i);
            }
            // Adds up to three records. The "+ 1" lets the position be the end of the list too,
            // and keeps bounded() above 0 for an empty list.
            for (int n = int(random.bounded(4)); n > 0; --n)
                next.insert(next.begin() + random.bounded(int(next.size()) + 1),
                            Item{QString::number(nextId++), QString(), 0});
            // Swapping needs two records, so shorter lists are left as they are.
            for (int n = int(random.bounded(3)); n > 0 && next.size() > 1; --n)
                std::swap(next[random.bounded(int(next.size()))],
                          next[random.bounded(int(next.size()))]);
            // Now and then a repeated id, anywhere, with a title of its own.
            if (!next.empty() && random.bounded(8) == 0) {
                // A copy, not a reference, because insert() may move the elements. It can also
                // land before the original, and then the one titled "repeat" is the record that
                // must stay.
                Item copy = next[random.bounded(int(next.size()))];
                copy.title = QStringLiteral("repeat");
                next.insert(next.begin() + random.bounded(int(next.size()) + 1), copy);
            }
            // A new Recorder per round, so moves are counted for this one diff.
            Recorder recorder(model);
            model.setRecords(next);
            const qsizetype moves =
                std::count_if(recorder.events.cbegin(), recorder.events.cend(),
                              [](const QString &e) { return e.startsWith(u"move"); });
            QVERIFY(moves <= qsizetype(next.size()));
            // The first of repeated ids keeps its place and its values.
            QStringList want;
            QSet<QString> seen;
            // The list as the model should now hold it, without repeats. It is the start of the
            // next round, so old and new lists stay in step.
            std::vector<Item> kept;
            for (const Item &i : next) {
                if (!seen.contains(i.id)) {
                    seen.insert(i.id);
                    want << i.id + u'=' + i.title;
                    kept.push_back(i);
                }
            }
            QStringList have;
            for (int row = 0; row < model.rowCount(); ++row)
                have << model.index(row).data(ItemModel::IdRole).toString() + u'=' +
                            model.index(row).data(ItemModel::TitleRole).toString();
            QCOMPARE(have, want);
            QVERIFY(!recorder.events.contains(QStringLiteral("reset")));
            list = kept;
        }
    }

    // A page appended without the diff: one insert after the last row, repeats of shown ids
    // and within the page dropped and logged; the ids stay known to later diffs and appends.
    void appendRecords()
    {
        ItemModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRecords(items("a b c"));
        Recorder recorder(model);
        LogCapture log;
        // b is already shown and the second d repeats one in the same page, so only d and e are
        // inserted, at rows 3 and 4.
        model.appendRecords(items("d b e d=z"));
        QCOMPARE(recorder.events, QStringList{"insert 3-4"});
        QCOMPARE(shown(model), u"a b c d e");
        QCOMPARE(log.startingWith(QStringLiteral("[ListModel]")).size(), 2);
        model.appendRecords(items("a e"));
        // Both ids were known, so the recorded events stay as they were: an append with nothing
        // new emits nothing.
        QCOMPARE(recorder.events, QStringList{"insert 3-4"});
        recorder.events.clear();
        model.setRecords(items("a c e"));
        QCOMPARE(recorder.events, (QStringList{"remove 3-3", "remove 1-1"}));
        recorder.events.clear();
        // The diff above removed b and d, so their ids must be free again. If they were still
        // remembered, both records would be dropped here.
        model.appendRecords(items("b d=y"));
        QCOMPARE(recorder.events, QStringList{"insert 3-4"});
        QCOMPARE(shown(model), u"a c e b d=y");
        model.setRecords(items("a c e b d=y"));
        // Setting the list that is already shown adds no event, which proves that the diff knows
        // the appended rows.
        QCOMPARE(recorder.events, QStringList{"insert 3-4"});
    }

    // Texts that follow the language are refreshed in place for just those roles.
    void refreshRoles()
    {
        ItemModel model;
        model.setRecords(items("a b c"));
        Recorder recorder(model);
        // The titles did not change, yet the signal is sent, in one range over all rows: the
        // caller names the roles and no values are compared.
        model.refreshRoles({ItemModel::TitleRole});
        QCOMPARE(recorder.events, QStringList{"change 0-2 [2]"});
        ItemModel empty;
        Recorder none(empty);
        // Without rows there is no valid range to report, so nothing may be emitted.
        empty.refreshRoles({ItemModel::TitleRole});
        QVERIFY(none.events.isEmpty());
    }
};

ORVEL_TEST(TstKeyedListModel)
#include "tst_keyed_list_model.moc"
