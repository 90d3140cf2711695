#include "core/storage/box_store.h"
#include "support/faulty_disk.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <map>
#include <sqlite3.h>

using namespace orvel;
using orvel::test::FaultyDisk;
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

    // A commit the disk refuses (the writes were taken, the commit's own write fails) throws
    // and leaves memory as before, with no signal; the store stays usable for the next write.
    void refusedCommitRollsBack()
    {
        TempDataDir dir;
        auto disk = std::make_unique<FaultyDisk>();
        {
            BoxStore store(dir.path());
            Box &a = store.box(QStringLiteral("a"));
            a.put(QStringLiteral("k"), "old");
            QSignalSpy spy(&a, &Box::keysChanged);
            QVERIFY_THROWS_EXCEPTION(BoxWriteError, store.transaction([&] {
                a.put(QStringLiteral("k"), "new");
                a.put(QStringLiteral("k2"), 2);
                disk->writeResult = SQLITE_FULL;
            }));
            disk->writeResult = SQLITE_OK;
            QVERIFY(!store.inTransaction());
            QCOMPARE(a.get(QStringLiteral("k"))->get<std::string>(), std::string("old"));
            QVERIFY(!a.contains(QStringLiteral("k2")));
            QCOMPARE(spy.count(), 0);
            store.transaction([&] { a.put(QStringLiteral("k3"), 3); });
            QCOMPARE(spy.count(), 1);
        }
        disk.reset();
        BoxStore store(dir.path());
        QCOMPARE(store.box(QStringLiteral("a")).keys(), (QStringList{"k", "k3"}));
    }

    // A box first opened inside a transaction that a full disk refused: its table went with
    // the rollback. Once the disk takes writes again the same box object (held since) and a
    // fresh lookup write to it, also inside a nested transaction, and it survives a reopen.
    void boxMadeInARefusedTransaction()
    {
        TempDataDir dir;
        auto disk = std::make_unique<FaultyDisk>();
        {
            BoxStore store(dir.path());
            store.box(QStringLiteral("a")).put(QStringLiteral("k"), 1);
            Box *held = nullptr;
            disk->writeResult = SQLITE_FULL;
            try {
                store.transaction([&] {
                    held = &store.box(QStringLiteral("fresh"));
                    held->put(QStringLiteral("x"), 1);
                });
                QFAIL("the full disk took the write");
            } catch (const BoxWriteError &e) {
                QCOMPARE(storeFailureOf(e), StoreFailure::diskFull);
            }
            disk->writeResult = SQLITE_OK;
            QVERIFY(held && held->isEmpty());
            held->put(QStringLiteral("x"), 2);
            store.transaction([&] {
                store.transaction(
                    [&] { store.box(QStringLiteral("fresh")).put(QStringLiteral("y"), 3); });
            });
        }
        disk.reset();
        BoxStore store(dir.path());
        QCOMPARE(store.box(QStringLiteral("fresh")).keys(), (QStringList{"x", "y"}));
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

    // keysChanged comes once per commit and box with every key written (a part rolled back
    // names none), and every box's list comes before any single key's signal: a reader told
    // of one key may read the other box and must find it marked as changed.
    void keysChangedOncePerCommit()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        Box &a = store.box(QStringLiteral("a"));
        Box &b = store.box(QStringLiteral("b"));
        QStringList heard;
        for (Box *box : {&a, &b}) {
            connect(box, &Box::keysChanged, this, [&heard, box](const QStringList &keys) {
                heard << box->name() + u':' + keys.join(u',');
            });
            connect(box, &Box::changed, this,
                    [&heard, box](const QString &key) { heard << box->name() + u'.' + key; });
        }
        store.transaction([&] {
            a.put(QStringLiteral("k1"), 1);
            b.put(QStringLiteral("x"), 1);
            try {
                store.transaction([&] {
                    a.put(QStringLiteral("undone"), 1);
                    throw std::runtime_error("inner");
                });
            } catch (const std::runtime_error &) {
            }
            a.put(QStringLiteral("k2"), 2);
            a.put(QStringLiteral("k1"), 3);
        });
        QCOMPARE(heard, (QStringList{"a:k1,k2,k1", "b:x", "a.k1", "a.k2", "a.k1", "b.x"}));
        heard.clear();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.transaction([&] {
            a.put(QStringLiteral("k3"), 1);
            throw std::runtime_error("all of it");
        }));
        a.put(QStringLiteral("k4"), 4);
        b.clear();
        QCOMPARE(heard, (QStringList{"a:k4", "a.k4", "b:x", "b.x"}));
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
        for (const char *n : {"A", "a-b", "x;drop", "", "../x", "a b", "box\"", "é", "a\n"})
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

    // What a write puts on disk is byte for byte what earlier versions wrote (the JSON text
    // of the value), so stores written before and after read alike; text the JSON library
    // cannot write is refused before anything is stored.
    void storedTextAsBefore_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("text"); // a JSON string holding the bytes, else JSON to parse
        QTest::newRow("record text")
            << QByteArray("{\"id\":\"e1\",\"title\":\"a \\\"b\\\"\",\"n\":null}") << true;
        QTest::newRow("escapes")
            << QByteArray("tab\t nl\n cr\r bs\b ff\f \x01 \x1f" " del\x7f \\ /") << true;
        QTest::newRow("utf-8") << QByteArray("é ß 日本 😀 \xe2\x80\xa8") << true;
        QTest::newRow("empty text") << QByteArray() << true;
        QTest::newRow("object") << QByteArray("{\"z\":1,\"a\":\"x\\\"y\",\"l\":[1.5,true,null]}")
                                << false;
        QTest::newRow("number") << QByteArray("-12") << false;
    }
    void storedTextAsBefore()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, text);
        const Json value = text ? Json(bytes.toStdString()) : Json::parse(bytes.toStdString());
        TempDataDir dir;
        {
            BoxStore store(dir.path());
            store.box(QStringLiteral("b")).put(QStringLiteral("k"), value);
            QCOMPARE(store.readRaw(QStringLiteral("b")).at(QStringLiteral("k")), dumpJson(value));
        }
        BoxStore store(dir.path());
        QCOMPARE(store.box(QStringLiteral("b")).get(QStringLiteral("k"))->dump(), value.dump());

        Box &b = store.box(QStringLiteral("b"));
        for (const char *bad : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80"}) {
            QVERIFY_THROWS_EXCEPTION(Json::type_error, b.put(QStringLiteral("k"), Json(std::string(bad))));
            QCOMPARE(b.get(QStringLiteral("k"))->dump(), value.dump());
        }
        QCOMPARE(store.readRaw(QStringLiteral("b")).at(QStringLiteral("k")), dumpJson(value));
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

    // Boxes read in the background open together on the store's thread with what disk
    // holds; reaching one before the read is done waits for it instead of finding it empty;
    // an unreadable value recreates the whole group; a box deleted before the read is taken
    // in stays deleted; a store that goes while reading leaves nothing behind.
    void preloadOpensInTheBackground_data()
    {
        QTest::addColumn<QString>("step");
        for (const char *step : {"event loop", "early read", "broken value", "early delete",
                                 "store gone"})
            QTest::newRow(step) << QString::fromLatin1(step);
    }
    void preloadOpensInTheBackground()
    {
        QFETCH(QString, step);
        TempDataDir dir;
        const QString a = QStringLiteral("history_a"), b = QStringLiteral("history_b"),
                      fresh = QStringLiteral("history_new");
        {
            BoxStore store(dir.path());
            std::vector<std::pair<QString, Json>> many;
            for (int i = 0; i < 2000; ++i)
                many.emplace_back(QStringLiteral("k%1").arg(i), Json{{"n", i}});
            store.box(a).putAll(many);
            store.box(b).put(QStringLiteral("only"), "one");
        }
        if (step == u"broken value")
            rawSql(dir.file(QStringLiteral("boxes.sqlite")),
                   QStringLiteral("UPDATE box_history_b SET value = '{broken' WHERE key = 'only'"));
        auto store = std::make_unique<BoxStore>(dir.path());
        store->preloadRecreating({a, b, fresh});
        QVERIFY(store->isPreloading(a));
        QVERIFY(!store->isOpen(a));
        if (step == u"store gone") {
            store.reset();
            QCoreApplication::processEvents();
            return;
        }
        if (step == u"early read") {
            QCOMPARE(store->box(a).size(), 2000);
            QVERIFY(!store->isPreloading(b));
            QVERIFY(store->isOpen(b));
        } else if (step == u"early delete") {
            store->deleteBox(a);
            QCoreApplication::processEvents();
            QVERIFY(!store->boxExists(a));
            QVERIFY(store->box(a).isEmpty());
            return;
        } else {
            QTRY_VERIFY(!store->isPreloading(a));
            QVERIFY(store->isOpen(a) && store->isOpen(b) && store->isOpen(fresh));
        }
        QVERIFY(store->boxExists(fresh));
        if (step == u"broken value") {
            QVERIFY(store->box(a).isEmpty());
            QVERIFY(store->box(b).isEmpty());
            return;
        }
        QCOMPARE(store->box(a).size(), 2000);
        QCOMPARE(store->box(a).get(QStringLiteral("k1999"))->dump(), std::string(R"({"n":1999})"));
        QCOMPARE(store->box(b).get(QStringLiteral("only"))->get<std::string>(), std::string("one"));
        // Writes after the read reach disk as with any opened box.
        store->box(b).put(QStringLiteral("more"), 2);
        store.reset();
        BoxStore again(dir.path());
        QCOMPARE(again.box(b).size(), 2);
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

    // An intact store moved aside (device id, keys, session and unsent changes lost) because
    // it was locked past the busy wait, the disk was full or failing, or its folder read-only;
    // or a truly damaged one kept. Only damage moves the file; the rest leave it and explain.
    void openingFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("movedAside");
        QTest::addColumn<QString>("explained"); // part of the message shown to the user
        QTest::newRow("locked past the busy wait") << "locked" << false << "in use by another";
        QTest::newRow("disk full") << "full" << false << "is full";
        QTest::newRow("disk I/O error") << "io" << false << "cannot be read or written";
        QTest::newRow("read-only folder") << "readonly" << false << "cannot be opened for writing";
        QTest::newRow("corrupt page") << "corrupt" << true << "";
        QTest::newRow("not a database") << "notadb" << true << "";
    }
    void openingFailures()
    {
        QFETCH(QString, fault);
        QFETCH(bool, movedAside);
        QFETCH(QString, explained);
        TempDataDir dir;
        const QString db = dir.file(QStringLiteral("boxes.sqlite"));
        {
            BoxStore store(dir.path());
            Box &keep = store.box(QStringLiteral("keep"));
            std::vector<std::pair<QString, Json>> many;
            for (int i = 0; i < 200; ++i)
                many.emplace_back(QStringLiteral("k%1").arg(i), Json(std::string(100, 'v')));
            keep.putAll(many);
        }
        QFile file(db);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray before = file.readAll();
        file.close();

        std::unique_ptr<FaultyDisk> disk;
        QSqlDatabase holder;
        if (fault == u"locked") {
            holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(db);
            QVERIFY(holder.open());
            QSqlQuery q(holder);
            QVERIFY(q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("DELETE FROM box_keep WHERE key = 'k1'")));
        } else if (fault == u"corrupt" || fault == u"notadb") {
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Page 2 onwards (the box's table) or the header itself.
            file.seek(fault == u"corrupt" ? 4096 : 0);
            file.write(QByteArray(fault == u"corrupt" ? 4096 : 100, '\xA5'));
            file.close();
            QVERIFY(file.open(QIODevice::ReadOnly));
            before = file.readAll();
            file.close();
        } else {
            disk = std::make_unique<FaultyDisk>();
            if (fault == u"full")
                disk->shmMapResult = SQLITE_FULL;
            else if (fault == u"io")
                disk->readResult = SQLITE_IOERR_READ;
            else
                disk->refuseSideFiles = true;
        }

        QString error;
        try {
            BoxStore store(dir.path(), 100);
            QVERIFY(movedAside);
            QVERIFY(store.box(QStringLiteral("keep")).isEmpty());
        } catch (const BoxStoreUnavailableError &e) {
            error = QString::fromUtf8(e.what());
        }
        disk.reset();
        if (holder.isValid()) {
            QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        }

        const QStringList aside =
            QDir(dir.path()).entryList({QStringLiteral("boxes.sqlite.damaged-*")});
        if (movedAside) {
            QCOMPARE(error, QString());
            QCOMPARE(aside.size(), 1);
            QFile moved(dir.file(aside.first()));
            QVERIFY(moved.open(QIODevice::ReadOnly));
            QCOMPARE(moved.readAll(), before);
            return;
        }
        QVERIFY2(error.contains(explained), qPrintable(error));
        QVERIFY(error.contains(db));
        QVERIFY(aside.isEmpty());
        // Everything is still there once the cause is gone.
        BoxStore again(dir.path());
        QCOMPARE(again.box(QStringLiteral("keep")).size(), 200);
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
