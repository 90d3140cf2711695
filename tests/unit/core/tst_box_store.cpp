#include "core/storage/box_store.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace orvel;
using orvel::test::TempDataDir;

namespace {
// Writes straight into the database file, as another program (or damage) would.
void rawSql(const QString &dbPath, const QString &sql)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(dbPath);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
}
} // namespace

class TstBoxStore : public QObject
{
    Q_OBJECT
private slots:
    // Values of every JSON kind survive closing and reopening the database, key order and
    // integer/float kinds included.
    void survivesReopen()
    {
        TempDataDir dir;
        const Json doc = Json::parse(R"({"z":1,"a":5.0,"n":null,"l":[1,"x",{"b":true}]})");
        {
            BoxStore store(dir.path());
            Box &b = store.box(QStringLiteral("settings"));
            b.put(QStringLiteral("doc"), doc);
            b.put(QStringLiteral("text"), "héllo");
            b.put(QStringLiteral("gone"), 1);
            b.remove(QStringLiteral("gone"));
        }
        BoxStore store(dir.path());
        QVERIFY(store.boxExists(QStringLiteral("settings")));
        Box &b = store.box(QStringLiteral("settings"));
        QCOMPARE(b.keys(), (QStringList{QStringLiteral("doc"), QStringLiteral("text")}));
        QCOMPARE(b.get(QStringLiteral("doc"))->dump(), doc.dump());
        QCOMPARE(b.get(QStringLiteral("text"))->get<std::string>(), std::string("héllo"));
    }

    // A transaction that throws midway leaves both boxes as they were, on disk and in memory,
    // and sends no change signal.
    void transactionRollsBackAcrossBoxes()
    {
        TempDataDir dir;
        {
            BoxStore store(dir.path());
            Box &a = store.box(QStringLiteral("a"));
            Box &b = store.box(QStringLiteral("b"));
            a.put(QStringLiteral("k"), "old");
            QSignalSpy spyA(&a, &Box::changed);
            QSignalSpy spyB(&b, &Box::changed);
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.transaction([&] {
                a.put(QStringLiteral("k"), "new");
                a.put(QStringLiteral("k2"), 2);
                b.put(QStringLiteral("x"), 1);
                QCOMPARE(a.get(QStringLiteral("k"))->get<std::string>(), std::string("new"));
                throw std::runtime_error("midway");
            }));
            QCOMPARE(a.get(QStringLiteral("k"))->get<std::string>(), std::string("old"));
            QVERIFY(!a.contains(QStringLiteral("k2")));
            QVERIFY(b.isEmpty());
            QCOMPARE(spyA.count(), 0);
            QCOMPARE(spyB.count(), 0);
            QVERIFY(!store.inTransaction());
        }
        BoxStore store(dir.path());
        QCOMPARE(store.box(QStringLiteral("a")).keys(), QStringList{QStringLiteral("k")});
        QCOMPARE(store.box(QStringLiteral("a")).get(QStringLiteral("k"))->get<std::string>(),
                 std::string("old"));
        QVERIFY(store.box(QStringLiteral("b")).isEmpty());
    }

    // A nested transaction joins the outer one: its rollback undoes only its part when the
    // outer catches, and everything commits together; signals come after the commit.
    void nestedTransaction()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        Box &a = store.box(QStringLiteral("a"));
        QSignalSpy spy(&a, &Box::changed);
        store.transaction([&] {
            a.put(QStringLiteral("outer"), 1);
            try {
                store.transaction([&] {
                    a.put(QStringLiteral("inner"), 1);
                    throw std::runtime_error("inner");
                });
            } catch (const std::runtime_error &) {
            }
            store.transaction([&] { a.put(QStringLiteral("inner2"), 2); });
            QCOMPARE(spy.count(), 0);
        });
        QCOMPARE(a.keys(), (QStringList{QStringLiteral("inner2"), QStringLiteral("outer")}));
        QCOMPARE(spy.count(), 2);
    }

    // changed fires once per write, with the key, after it is readable.
    void changedOncePerWrite()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        Box &b = store.box(QStringLiteral("watched"));
        QStringList seen;
        connect(&b, &Box::changed, this, [&](const QString &key) {
            seen << key + u'=' + (b.contains(key) ? dumpJson(*b.get(key)) : QStringLiteral("-"));
        });
        b.put(QStringLiteral("k"), 1);
        b.put(QStringLiteral("k"), 2);
        b.remove(QStringLiteral("k"));
        b.remove(QStringLiteral("absent"));
        b.putAll({{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}});
        QCOMPARE(seen, (QStringList{"k=1", "k=2", "k=-", "x=1", "y=2"}));
    }

    // Deleting a box drops its table; its Box refuses writes until reopened.
    void deleteDropsTable()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        Box &b = store.box(QStringLiteral("temp"));
        b.put(QStringLiteral("k"), 1);
        store.deleteBox(QStringLiteral("temp"));
        QVERIFY(!store.boxExists(QStringLiteral("temp")));
        QVERIFY(!b.isOpen());
        QVERIFY_THROWS_EXCEPTION(BoxWriteError, b.put(QStringLiteral("k"), 2));
        Box &again = store.box(QStringLiteral("temp"));
        QCOMPARE(&again, &b);
        QVERIFY(again.isEmpty());
    }

    // Names that could change the SQL or reach outside the box table are refused before
    // any SQL runs.
    void refusesBadNames_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *n : {"A", "a-b", "x;drop", "", "../x", "a b", "box\"", "é"})
            QTest::newRow(n) << QString::fromUtf8(n);
    }
    void refusesBadNames()
    {
        QFETCH(QString, name);
        TempDataDir dir;
        BoxStore store(dir.path());
        QVERIFY_THROWS_EXCEPTION(InvalidBoxNameError, store.box(name));
        QVERIFY_THROWS_EXCEPTION(InvalidBoxNameError, store.deleteBox(name));
        QVERIFY_THROWS_EXCEPTION(InvalidBoxNameError, store.boxExists(name));
    }

    // A value that is not valid JSON makes the box unopenable (the owners' recovery cue).
    void invalidValueFailsOpening()
    {
        TempDataDir dir;
        {
            BoxStore store(dir.path());
            store.box(QStringLiteral("c")).put(QStringLiteral("k"), 1);
        }
        rawSql(dir.file(QStringLiteral("boxes.sqlite")),
               QStringLiteral("UPDATE box_c SET value = '{broken' WHERE key = 'k'"));
        BoxStore store(dir.path());
        QVERIFY_THROWS_EXCEPTION(BoxOpenError, store.box(QStringLiteral("c")));
        store.deleteBox(QStringLiteral("c"));
        QVERIFY(store.box(QStringLiteral("c")).isEmpty());
    }

    // A damaged database file is moved aside (not deleted) and a new one works.
    void damagedFileMovedAside()
    {
        TempDataDir dir;
        const QString db = dir.file(QStringLiteral("boxes.sqlite"));
        {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, 'x'));
        }
        BoxStore store(dir.path());
        store.box(QStringLiteral("fresh")).put(QStringLiteral("k"), 1);
        QCOMPARE(store.box(QStringLiteral("fresh")).get(QStringLiteral("k"))->get<int>(), 1);
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("boxes.sqlite.damaged-*")});
        QCOMPARE(aside.size(), 1);
        QFile moved(dir.file(aside.first()));
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), QByteArray(8192, 'x'));
    }

    // The database holds secrets: 0600 in a 0700 directory.
    void privateModes()
    {
        TempDataDir dir;
        const QString sub = dir.file(QStringLiteral("data"));
        BoxStore store(sub);
        store.box(QStringLiteral("m")).put(QStringLiteral("k"), 1);
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QCOMPARE(QFile::permissions(sub) & 0x7077, owner | QFileDevice::ExeOwner);
        QCOMPARE(QFile::permissions(store.databasePath()) & 0x7077, owner);
        QCOMPARE(QFile::permissions(store.databasePath() + QStringLiteral("-wal")) & 0x7077, owner);
    }
};

ORVEL_TEST(TstBoxStore)
#include "tst_box_store.moc"
