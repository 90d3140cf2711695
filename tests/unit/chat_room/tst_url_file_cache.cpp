#include "core/api/media_hosts.h"
#include "core/media/url_file_cache.h"
#include "core/storage/whole_file.h"
#include "features/messenger/presentation/chat_room/chat_media.h"
#include "l10n/localization.h"
#include "support/faulty_disk.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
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

// The same for a task without a value.
QString outcome(QCoro::Task<> task)
{
    auto valued = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    return outcome<bool>(valued(std::move(task)));
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void placeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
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
    int requestsFor(const QString &url)
    {
        int n = 0;
        for (const Json &r : requests())
            n += url.endsWith(QString::fromStdString(r.value("path", ""))) ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        Localization::instance().setLocaleName(QStringLiteral("en"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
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
        // With the size its message gives, as the client asks: without it Qt may report this
        // cut answer (no length) as whole.
        QVERIFY(!outcome(cache.file(cutChunked, {}, 300000)).isEmpty());
        // What Qt makes of that cut when the race goes its way, every time: an answer that ends
        // in good order short of the size.
        const QString endsShort = stored(Json{{"name", "big3.bin"}, {"size", 300000}, {"cutAfter", 100000},
                                              {"noLength", true}, {"endEarly", true}});
        QVERIFY(!outcome(cache.file(endsShort, {}, 300000)).isEmpty());
        QVERIFY(!outcome(cache.file(m_standIn.baseUrl().toString() + QStringLiteral("/media-files/9/none.bin"))).isEmpty());
        QCOMPARE(QDir(cache.dir()).entryList(QDir::Files), QStringList());
        const qsizetype before = requests().size();
        for (const QString &url : {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://h.test/a"),
                                   QStringLiteral("/media-files/1/x"),
                                   m_standIn.baseUrl().toString().replace(u"://"_qs, u"://u:p@"_qs) + QStringLiteral("/media-files/1/x")})
            QVERIFY2(!outcome(cache.file(url)).isEmpty(), qPrintable(url));
        QCOMPARE(qsizetype(requests().size()), before);
    }

    // A host that answers with a redirect into the local network: the fetch followed it and
    // called a machine of the user's network. A redirect to a place media may load from is
    // still followed.
    void redirectsStayOffTheLocalNetwork()
    {
        MediaHosts::instance().setServiceOrigins({m_standIn.baseUrl().toString()});
        const auto forget = qScopeGuard([] { MediaHosts::instance().setServiceOrigins({}); });
        QTemporaryDir dir;
        UrlFileCache cache(dir.filePath(QStringLiteral("c")));
        const QString url = stored(Json{{"name", "note.txt"}, {"size", 1000}});
        const auto via = [&](const QString &to) {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("to"), to);
            QUrl redirect(m_standIn.baseUrl().toString() + QStringLiteral("/test/redirect"));
            redirect.setQuery(query);
            return redirect.toString();
        };
        QUrl local(url);
        local.setHost(QStringLiteral("localhost"));
        QVERIFY(!outcome(cache.file(via(local.toString()))).isEmpty());
        QCOMPARE(requestsFor(url), 0);
        QString path;
        QCOMPARE(outcome(cache.file(via(url)), &path), QString());
        QCOMPARE(QFileInfo(path).size(), qint64(1000));
        QCOMPARE(requestsFor(url), 1);
    }

    // A disk that refuses the end of a file only when the buffer is flushed: each write had
    // reported success, the flush at close was not looked at, and the cut file was kept and
    // opened as whole. Nothing is kept (what was there before stays, no temporary file is
    // left) and the next fetch with room keeps the whole file.
    void flushRefusedKeepsNothing_data()
    {
        QTest::addColumn<bool>("noLength");
        QTest::newRow("with length") << false;
        QTest::newRow("chunked") << true;
    }
    void flushRefusedKeepsNothing()
    {
        QFETCH(bool, noLength);
        QTemporaryDir dir;
        {
            // The fault itself: a buffered write reports all of it written.
            const QString probe = dir.filePath(QStringLiteral("probe.bin"));
            FileSizeLimit limit(1000);
            WholeFile file(probe);
            file.open();
            QVERIFY(file.write(QByteArray(4000, 'x')));
            QVERIFY_THROWS_EXCEPTION(FileNotKeptError, file.commit());
            QVERIFY(!QFileInfo::exists(probe));
        }
        const QString url = stored(Json{{"name", "doc.pdf"}, {"size", 4000}, {"noLength", noLength}});
        const QString path = dir.filePath(QStringLiteral("doc.pdf"));
        placeFile(path, "an older copy");
        QString error;
        {
            FileSizeLimit limit(1000);
            error = outcome(UrlFileCache::download(url, path));
        }
        QVERIFY(!error.isEmpty());
        QCOMPARE(bytesOf(path), QByteArrayLiteral("an older copy"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("doc.pdf")});
        QCOMPARE(outcome(UrlFileCache::download(url, path)), QString());
        QCOMPARE(QFileInfo(path).size(), qint64(4000));
        QCOMPARE(requestsFor(url), 2);
    }

    // A document whose answer is cut short (the connection drops, or a chunked answer ends in
    // good order before the size its message gives): the bubble says the download failed,
    // keeps nothing and the next click fetches again. A copy shorter than its message's size
    // (kept so by an earlier version) is fetched again, never opened.
    void documentKeptOnlyWhole_data()
    {
        QTest::addColumn<bool>("endEarly");
        QTest::newRow("connection drops") << false;
        QTest::newRow("answer ends early") << true;
    }
    void documentKeptOnlyWhole()
    {
        QFETCH(bool, endEarly);
        // The stand-in is the service here: documents load from its host.
        MediaHosts::instance().setServiceOrigins({m_standIn.baseUrl().toString()});
        const auto forget = qScopeGuard([] { MediaHosts::instance().setServiceOrigins({}); });
        QTemporaryDir dir;
        QStringList opened;
        auto env = std::make_shared<ChatMediaEnv>();
        env->tempDir = dir.path();
        env->download = [](QString url, QString path, UrlFileCache::Progress progress,
                           std::optional<qint64> expected) {
            return UrlFileCache::download(std::move(url), std::move(path), std::move(progress),
                                          UrlFileCache::kDefaultMaxBytes, expected);
        };
        env->openFile = [&](const QString &path) {
            opened << path;
            return true;
        };
        const QString cut = stored(Json{{"name", "cut.pdf"}, {"size", 100000}, {"cutAfter", 98304},
                                        {"noLength", true}, {"endEarly", endEarly}});
        DocumentOpener doc(env, cut, QStringLiteral("cut.pdf"), 100000);
        QSignalSpy failed(&doc, &DocumentOpener::failed);
        doc.open();
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 15000);
        QCOMPARE(failed[0][0].toString(), u"File download error");
        QVERIFY(!doc.downloading());
        QVERIFY(!QFileInfo::exists(doc.localPath()));
        QVERIFY(QDir(QFileInfo(doc.localPath()).absolutePath()).entryList(QDir::Files).isEmpty());
        // Counted, not fixed: a connection dropped before any byte reached the client is asked
        // again by the network layer itself.
        const int asked = requestsFor(cut);
        QVERIFY(asked >= 1);
        doc.open();
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 15000);
        QVERIFY(requestsFor(cut) > asked);
        QVERIFY(opened.isEmpty());

        const QString whole = stored(Json{{"name", "report.pdf"}, {"size", 100000}, {"noLength", true}});
        DocumentOpener report(env, whole, QStringLiteral("report.pdf"), 100000);
        placeFile(report.localPath(), QByteArray(98304, 'x'));
        report.open();
        QTRY_COMPARE_WITH_TIMEOUT(opened, QStringList{report.localPath()}, 15000);
        QCOMPARE(QFileInfo(report.localPath()).size(), qint64(100000));
        QCOMPARE(requestsFor(whole), 1);
        report.open();
        QTRY_COMPARE(opened.size(), 2);
        QCOMPARE(requestsFor(whole), 1);
    }

    // A message's size was a hard minimum: a file whose answer announced and delivered fewer
    // bytes than its message lists (the sender's client wrote that size) could never be
    // opened, played or saved; each try fetched it whole and threw "short". The answer's own
    // length decides, and the kept copy is judged by the same rule: the next use takes it
    // without a request.
    void answerLengthDecides_data()
    {
        QTest::addColumn<bool>("document");
        QTest::newRow("document") << true;
        QTest::newRow("file cache (players, viewer, save)") << false;
    }
    void answerLengthDecides()
    {
        QFETCH(bool, document);
        MediaHosts::instance().setServiceOrigins({m_standIn.baseUrl().toString()});
        const auto forget = qScopeGuard([] { MediaHosts::instance().setServiceOrigins({}); });
        QTemporaryDir dir;
        const QString url = stored(Json{{"name", "report.pdf"}, {"size", 90000}});
        const qint64 listed = 100000;
        if (document) {
            QStringList opened;
            auto env = std::make_shared<ChatMediaEnv>();
            env->tempDir = dir.path();
            env->download = [](QString url, QString path, UrlFileCache::Progress progress,
                               std::optional<qint64> expected) {
                return UrlFileCache::download(std::move(url), std::move(path), std::move(progress),
                                              UrlFileCache::kDefaultMaxBytes, expected);
            };
            env->openFile = [&](const QString &path) {
                opened << path;
                return true;
            };
            DocumentOpener doc(env, url, QStringLiteral("report.pdf"), listed);
            doc.open();
            QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 15000);
            QCOMPARE(QFileInfo(doc.localPath()).size(), qint64(90000));
            doc.open();
            QTRY_COMPARE(opened.size(), 2);
        } else {
            UrlFileCache cache(dir.filePath(QStringLiteral("c")));
            QString path;
            QCOMPARE(outcome(cache.file(url, {}, listed), &path), QString());
            QCOMPARE(QFileInfo(path).size(), qint64(90000));
            QString again;
            QCOMPARE(outcome(cache.file(url, {}, listed), &again), QString());
            QCOMPARE(again, path);
        }
        QCOMPARE(requestsFor(url), 1);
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
