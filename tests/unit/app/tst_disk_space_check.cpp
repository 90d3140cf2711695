#include "app/disk_space_check.h"
#include "support/test_registry.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTest>

using namespace orvel;

// The free-space check made before the window: where it looks and what it finds too little.
class TstDiskSpaceCheck : public QObject
{
    Q_OBJECT
private slots:
    // Mesa's shader cache is looked for where Mesa puts it: its own variable, else under
    // XDG_CACHE_HOME, else under HOME; beside the data and cache directories, once each.
    void places_data()
    {
        QTest::addColumn<QString>("mesaDir");
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own variable") << "/m" << "/x" << "/data,/cache,/shared,/m";
        QTest::newRow("XDG_CACHE_HOME")
            << "" << "/x" << "/data,/cache,/shared,/x/mesa_shader_cache";
        QTest::newRow("HOME") << "" << "" << "/data,/cache,/shared,/h/.cache/mesa_shader_cache";
        QTest::newRow("one place once") << "/cache" << "" << "/data,/cache,/shared";
    }
    void places()
    {
        QFETCH(QString, mesaDir);
        QFETCH(QString, xdg);
        QFETCH(QString, expected);
        const QHash<QString, QString> env{{"MESA_SHADER_CACHE_DIR", mesaDir},
                                          {"XDG_CACHE_HOME", xdg},
                                          {"HOME", QStringLiteral("/h")}};
        const QStringList found = DiskSpaceCheck::places(
            QStringLiteral("/data"), QStringLiteral("/cache"), QStringLiteral("/shared"),
            [&](const char *name) { return env.value(QString::fromLatin1(name)); });
        QCOMPARE(found.join(u','), expected);
    }

    // The place with the least room is reported only below the margin; a place whose room
    // cannot be read does not hide a low one, and alone counts as roomy.
    void lowest_data()
    {
        QTest::addColumn<qint64>("dataRoom"); // -1: unreadable
        QTest::addColumn<qint64>("mesaRoom");
        QTest::addColumn<QString>("expected"); // "path=bytes", or empty
        const qint64 margin = DiskSpaceCheck::kMarginBytes;
        QTest::newRow("roomy") << margin << margin * 4 << "";
        QTest::newRow("renderer cache low") << margin * 4 << qint64(1 << 20) << "/mesa=1048576";
        QTest::newRow("least of two low") << qint64(10) << qint64(20) << "/data=10";
        QTest::newRow("just under")
            << margin - 1 << margin << "/data=" + QString::number(margin - 1);
        QTest::newRow("unreadable beside low") << qint64(-1) << qint64(5) << "/mesa=5";
        QTest::newRow("nothing readable") << qint64(-1) << qint64(-1) << "";
    }
    void lowest()
    {
        QFETCH(qint64, dataRoom);
        QFETCH(qint64, mesaRoom);
        QFETCH(QString, expected);
        const QHash<QString, qint64> room{{QStringLiteral("/data"), dataRoom},
                                          {QStringLiteral("/mesa"), mesaRoom}};
        const auto low = DiskSpaceCheck::lowest(
            {QStringLiteral("/data"), QStringLiteral("/mesa")},
            [&](const QString &path) -> std::optional<qint64> {
                const qint64 bytes = room.value(path, -1);
                return bytes < 0 ? std::nullopt : std::optional<qint64>(bytes);
            });
        QCOMPARE(low ? low->path + u'=' + QString::number(low->freeBytes) : QString(), expected);
    }

    // A directory not made yet (a first start) is read on the volume that will hold it.
    void roomOfADirectoryNotMadeYet()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto room = DiskSpaceCheck::freeBytesOf(dir.filePath(QStringLiteral("a/b/c")));
        QVERIFY(room.has_value());
        QVERIFY(*room > 0);
    }
};

ORVEL_TEST(TstDiskSpaceCheck)
#include "tst_disk_space_check.moc"
