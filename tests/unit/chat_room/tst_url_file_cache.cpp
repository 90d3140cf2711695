#include "core/media/url_file_cache.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// Runs a task on the event loop; the error text when it threw, else an empty string.
template <typename T> QString outcome(QCoro::Task<T> task, T *out = nullptr)
{
    bool done = false;
    QString error;
    auto run = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            T value = co_await std::move(t);
            if (out)
                *out = value;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            if (error.isEmpty())
                error = QStringLiteral("?");
        }
        done = true;
    };
    auto running = run(std::move(task));
    QDeadlineTimer deadline(20000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done ? error : QStringLiteral("timed out");
}

} // namespace

// The file cache by address against the stand-in: served locally the second time, no
// partial file after a cut, nothing sent for other schemes, no credentials, the client's
// User-Agent, and the size bound.
class TstUrlFileCache : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

    QString stored(const Json &body)
    {
        const auto r = m_standIn.call(0, "POST", QStringLiteral("/__control/media/file"), body);
        return QString::fromStdString(r.body.value("url", ""));
    }
    Json requests() { return m_standIn.call(0, "GET", QStringLiteral("/__control/media/requests")).body; }

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void init() { m_standIn.reset(0); }

    void fetchesOnceWithoutCredentials_data()
    {
        QTest::addColumn<bool>("noLength");
        QTest::newRow("with length") << false;
        QTest::newRow("without length") << true;
    }
    void fetchesOnceWithoutCredentials()
    {
        QFETCH(bool, noLength);
        QTemporaryDir dir;
        UrlFileCache cache(dir.filePath(QStringLiteral("c")));
        const QString url = stored(Json{{"name", "clip.mp4"}, {"size", 200000}, {"noLength", noLength}});
        QString path;
        QList<qint64> totals;
        QCOMPARE(outcome(cache.file(url, [&](qint64, qint64 total) { totals << total; }), &path), QString());
        QCOMPARE(QFileInfo(path).size(), qint64(200000));
        QVERIFY(path.endsWith(u".mp4"));
        QVERIFY(!totals.isEmpty());
        QCOMPARE(totals.last(), noLength ? qint64(-1) : qint64(200000));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QVERIFY(!(QFileInfo(QFileInfo(path).absolutePath()).permissions() & others));
        QVERIFY(!(QFileInfo(path).permissions() & others));
        QString again;
        QCOMPARE(outcome(cache.file(url), &again), QString());
        QCOMPARE(again, path);
        const Json seen = requests();
        QCOMPARE(seen.size(), size_t(1));
        QCOMPARE(QString::fromStdString(seen[0]["headers"].value("user-agent", "")), u"OrvelID/1.0");
        QVERIFY(!seen[0]["headers"].contains("authorization"));
        // Fetched anew on request.
        QCOMPARE(outcome(cache.fetchAnew(url), &again), QString());
        QCOMPARE(requests().size(), size_t(2));
    }

    // A cut connection and a missing file leave no file behind; other schemes send nothing.
    void failuresLeaveNothing()
    {
        QTemporaryDir dir;
        UrlFileCache cache(dir.filePath(QStringLiteral("c")));
        const QString cut = stored(Json{{"name", "big.bin"}, {"size", 300000}, {"cutAfter", 100000}});
        QVERIFY(!outcome(cache.file(cut)).isEmpty());
        const QString cutChunked = stored(Json{{"name", "big2.bin"}, {"size", 300000}, {"cutAfter", 100000}, {"noLength", true}});
        QVERIFY(!outcome(cache.file(cutChunked)).isEmpty());
        QVERIFY(!outcome(cache.file(m_standIn.baseUrl().toString() + QStringLiteral("/media-files/9/none.bin"))).isEmpty());
        QCOMPARE(QDir(cache.dir()).entryList(QDir::Files), QStringList());
        const qsizetype before = requests().size();
        for (const QString &url : {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://h.test/a"),
                                   QStringLiteral("/media-files/1/x"),
                                   m_standIn.baseUrl().toString().replace(u"://"_qs, u"://u:p@"_qs) + QStringLiteral("/media-files/1/x")})
            QVERIFY2(!outcome(cache.file(url)).isEmpty(), qPrintable(url));
        QCOMPARE(qsizetype(requests().size()), before);
    }

    // A file this client uploaded becomes the copy of its new address: a later request takes
    // it without a fetch (the sender saw its own picture only after fetching it back), private
    // like a fetched copy. Only web addresses take a copy.
    void adoptedUploadIsTheCopy()
    {
        QTemporaryDir dir;
        UrlFileCache cache(dir.filePath(QStringLiteral("c")));
        const QString local = dir.filePath(QStringLiteral("photo.png"));
        {
            QFile f(local);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("picture bytes");
        }
        const QString url = m_standIn.baseUrl().toString() + QStringLiteral("/files/f-1/photo.png");
        QCOMPARE(cache.existingCopy(url), QString());
        // The stand-in holds no such file: taking it without an error shows nothing was fetched.
        QVERIFY(cache.adopt(url, local));
        const QString copy = cache.existingCopy(url);
        QCOMPARE(copy, cache.pathFor(url));
        QString path;
        QCOMPARE(outcome(cache.file(url), &path), QString());
        QCOMPARE(path, copy);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArrayLiteral("picture bytes"));
        QVERIFY(!(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
        QVERIFY(!cache.adopt(QStringLiteral("file:///tmp/x.png"), local));
        QVERIFY(!cache.adopt(url, dir.filePath(QStringLiteral("missing.png"))));
        QCOMPARE(cache.existingCopy(QStringLiteral("/files/f-1/photo.png")), QString());
    }

    // Over the bound the oldest copies go, never the one just fetched.
    void boundRemovesOldest()
    {
        QTemporaryDir dir;
        UrlFileCache cache(dir.filePath(QStringLiteral("c")), 250000);
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            QString path;
            QCOMPARE(outcome(cache.file(stored(Json{{"name", QString("f%1.bin").arg(i).toStdString()}, {"size", 100000}})), &path), QString());
            paths << path;
            QFile f(path);
            f.open(QIODevice::ReadWrite);
            f.setFileTime(QDateTime::currentDateTime().addSecs(-100 + i * 10), QFileDevice::FileModificationTime);
        }
        QVERIFY(!QFileInfo::exists(paths[0]));
        QVERIFY(QFileInfo::exists(paths[1]));
        QVERIFY(QFileInfo::exists(paths[2]));
    }
};

ORVEL_TEST(TstUrlFileCache)

#include "tst_url_file_cache.moc"
