#include "core/utils/file_replace.h"
#include "core/utils/whole_file_writer.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace orvel;
using namespace Qt::StringLiterals;

namespace {

using Access = WholeFileWriter::Access;

// The mode bits of a file, as the system holds them.
int modeOf(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

void place(const QString &path, const QByteArray &bytes, int mode)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file of the folder but the one named.
QStringList othersThan(const QString &folder, const QString &name)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(name);
    return files;
}

} // namespace

// The one writer of whole files: who may read the file at any moment, and that a file that is
// not kept changes nothing.
class TstWholeFileWriter : public QObject
{
    Q_OBJECT

private slots:
    // The client's own files are the user's alone from the temporary file's creation on (Qt's
    // save file made it with the umask's mode and narrowed it only later); a file the user saves
    // where they chose gets the mode files there get, or keeps the mode of the one it replaces.
    void accessFromTheFirstByte_data()
    {
        QTest::addColumn<int>("access");
        QTest::addColumn<int>("existing"); // the mode of a file already there; -1 none
        QTest::addColumn<int>("whileWriting");
        QTest::addColumn<int>("kept");
        QTest::newRow("private, new") << int(Access::Private) << -1 << 0600 << 0600;
        QTest::newRow("private, over a wider one") << int(Access::Private) << 0644 << 0600 << 0600;
        QTest::newRow("usual, new") << int(Access::Usual) << -1 << 0644 << 0644;
        QTest::newRow("usual, over its own mode") << int(Access::Usual) << 0640 << 0640 << 0640;
    }
    void accessFromTheFirstByte()
    {
        QFETCH(int, access);
        QFETCH(int, existing);
        QFETCH(int, whileWriting);
        QFETCH(int, kept);
        const mode_t before = ::umask(022);
        const auto restore = qScopeGuard([before] { ::umask(before); });
        QTemporaryDir folder;
        const QString path = folder.filePath(u"notes.txt"_s);
        if (existing >= 0)
            place(path, "before", existing);

        WholeFileWriter writer(path, Access(access));
        QVERIFY(writer.open());
        QVERIFY(writer.write("after"));
        const QStringList temporary = othersThan(folder.path(), u"notes.txt"_s);
        QCOMPARE(temporary.size(), 1);
        QCOMPARE(modeOf(folder.filePath(temporary.first())), whileWriting);
        QVERIFY2(writer.commit(5), qPrintable(writer.error()));
        QCOMPARE(bytesOf(path), QByteArrayLiteral("after"));
        QCOMPARE(modeOf(path), kept);
        QCOMPARE(othersThan(folder.path(), u"notes.txt"_s), QStringList());
    }

    // A file that is not kept leaves its place as it was and no temporary file behind: cut
    // short of its announced length, dropped, or left uncommitted.
    void notKeptChangesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("short") << u"short"_s;
        QTest::newRow("cancelled") << u"cancelled"_s;
        QTest::newRow("abandoned") << u"abandoned"_s;
    }
    void notKeptChangesNothing()
    {
        QFETCH(QString, how);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"data.bin"_s);
        place(path, "older", 0600);
        {
            WholeFileWriter writer(path, Access::Private);
            QVERIFY(writer.open());
            QVERIFY(writer.write(QByteArray(100 * 1024, 'x')));
            if (how == u"short") {
                QVERIFY(!writer.commit(200 * 1024));
                QVERIFY(writer.cameShort());
            } else if (how == u"cancelled") {
                writer.cancel();
                QVERIFY(!writer.commit());
            }
        }
        QCOMPARE(bytesOf(path), QByteArrayLiteral("older"));
        QCOMPARE(othersThan(folder.path(), u"data.bin"_s), QStringList());
    }

    // A copy to a place the user chose: whole and in that folder's usual mode; one that cannot
    // be written says why and leaves the place alone.
    void copyToAChosenPlace()
    {
        const mode_t before = ::umask(022);
        const auto restore = qScopeGuard([before] { ::umask(before); });
        QTemporaryDir folder;
        const QString source = folder.filePath(u"recording.m4a"_s);
        place(source, QByteArray(300 * 1024, 'r'), 0600);
        const QString target = folder.filePath(u"saved.m4a"_s);
        QCOMPARE(copyFileReplacing(source, target), QString());
        QCOMPARE(bytesOf(target), bytesOf(source));
        QCOMPARE(modeOf(target), 0644);

        const QString nowhere = folder.filePath(u"gone/saved.m4a"_s);
        QVERIFY(!copyFileReplacing(source, nowhere).isEmpty());
        QVERIFY(!QFile::exists(nowhere));
    }
};

ORVEL_TEST(TstWholeFileWriter)
#include "tst_whole_file_writer.moc"
