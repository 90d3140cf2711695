#include "core/media/picture_cache.h"
#include "support/faulty_disk.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QDirIterator>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

struct PictureLoad
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    bool fromCache = false;
};

// One view's load of `url`, through a manager of its own over the cache folder, as each
// start of the client (and each loading thread) makes one.
PictureLoad loadPicture(const QString &dir, const QString &url)
{
    QNetworkAccessManager manager;
    manager.setCache(new PictureDiskCache(dir, &manager));
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished())
        done.wait(15000);
    PictureLoad out;
    out.error = reply->error();
    out.body = reply->readAll();
    out.fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
    return out;
}

} // namespace

// The views' picture cache on disk: a picture is fetched once, across managers (views,
// restarts) and whatever the answer says of caching; a failed or cut answer, an error page and
// a picture the service says not to keep are never stored; after the lifetime the next view
// asks again; a picture replaced at its address is dropped on request.
class TstPictureCache : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

    QString stored(const Json &body)
    {
        const auto r = m_standIn.call(0, "POST", QStringLiteral("/__control/media/file"), body);
        return QString::fromStdString(r.body.value("url", ""));
    }
    int requestsFor(const QString &url)
    {
        int n = 0;
        const Json seen = m_standIn.call(0, "GET", QStringLiteral("/__control/media/requests")).body;
        for (const Json &r : seen)
            n += url.endsWith(QString::fromStdString(r.value("path", ""))) ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void init() { m_standIn.reset(0); }

    void fetchedOnce()
    {
        QTemporaryDir dir;
        const QString url = stored(Json{{"name", "photo.png"},
                                        {"png", {{"w", 64}, {"h", 48}, {"rgb", {200, 80, 40}}}},
                                        {"contentType", "image/png"}});
        const PictureLoad first = loadPicture(dir.path(), url);
        QCOMPARE(first.error, QNetworkReply::NoError);
        QVERIFY(first.body.startsWith("\x89PNG"));
        QVERIFY(!first.fromCache);
        for (int view = 0; view < 3; ++view) {
            const PictureLoad again = loadPicture(dir.path(), url);
            QCOMPARE(again.body, first.body);
            QVERIFY(again.fromCache);
        }
        QCOMPARE(requestsFor(url), 1);

        // Past the lifetime the next view asks again, and the answer starts a new one.
        {
            QNetworkDiskCache plain;
            plain.setCacheDirectory(dir.path());
            QNetworkCacheMetaData meta = plain.metaData(QUrl(url));
            QVERIFY(meta.isValid());
            QVERIFY(meta.expirationDate() >
                    QDateTime::currentDateTimeUtc().addDays(PictureDiskCache::kLifetimeDays - 1));
            meta.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(-1));
            plain.updateMetaData(meta);
        }
        QVERIFY(!loadPicture(dir.path(), url).fromCache);
        QCOMPARE(requestsFor(url), 2);
        QVERIFY(loadPicture(dir.path(), url).fromCache);
        QCOMPARE(requestsFor(url), 2);

        // A picture replaced at its address (a new avatar) is fetched anew.
        PictureDiskCache::evict(url, dir.path());
        QVERIFY(!loadPicture(dir.path(), url).fromCache);
        QCOMPARE(requestsFor(url), 3);
    }

    // A disk that refuses the end of a stored picture (at the flush): the entry was kept cut
    // and shown for its whole lifetime. The view still gets the picture from the network,
    // nothing is kept, and the next view with room fetches and keeps it whole.
    void refusedEntryNotKept()
    {
        QTemporaryDir dir;
        // Bytes that do not compress: the stored entry is as large as the picture.
        QByteArray noise(6000, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()),
                                              noise.size() / 4);
        const QString url = stored(Json{{"name", "noise.png"}, {"base64", noise.toBase64().toStdString()},
                                        {"contentType", "image/png"}});
        {
            FileSizeLimit limit(1500);
            const PictureLoad first = loadPicture(dir.path(), url);
            QCOMPARE(first.error, QNetworkReply::NoError);
            QCOMPARE(first.body.size(), 6000);
        }
        QDirIterator stored(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        QVERIFY2(!stored.hasNext(), qPrintable(stored.hasNext() ? stored.next() : QString()));
        const PictureLoad again = loadPicture(dir.path(), url);
        QVERIFY(!again.fromCache);
        QCOMPARE(again.body.size(), 6000);
        const PictureLoad third = loadPicture(dir.path(), url);
        QVERIFY(third.fromCache);
        QCOMPARE(third.body, again.body);
        QCOMPARE(requestsFor(url), 2);
    }

    // Nothing but a whole picture is kept: every view asks again. Qt may report a cut answer
    // as finished (its connection dropped between two reads), so what is kept is judged by
    // the answer's length and by the picture's own end; an answer ended in good order short
    // of its picture's end is what such a cut looks like every time.
    void onlyWholePicturesKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("cut") << "cut";
        QTest::newRow("chunked and cut") << "chunkedCut";
        QTest::newRow("chunked, ended short") << "endedShort";
        QTest::newRow("missing") << "missing";
    }
    void onlyWholePicturesKept()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString url;
        const Json picture{{"w", 400}, {"h", 300}, {"rgb", {10, 120, 200}}};
        if (kind == u"missing")
            url = m_standIn.baseUrl().toString() + QStringLiteral("/media-files/9/none.png");
        else if (kind == u"cut")
            url = stored(Json{{"name", "big.png"}, {"size", 300000}, {"cutAfter", 100000},
                              {"contentType", "image/png"}});
        else
            url = stored(Json{{"name", "big.png"}, {"png", picture}, {"cutAfter", 200}, {"noLength", true},
                              {"endEarly", kind == u"endedShort"}, {"contentType", "image/png"}});
        const PictureLoad first = loadPicture(dir.path(), url);
        // Qt's HTTP layer may itself send a cut request again: each view is counted apart.
        const int asked = requestsFor(url);
        QVERIFY(asked >= 1);
        const PictureLoad second = loadPicture(dir.path(), url);
        QVERIFY(!second.fromCache);
        QVERIFY(requestsFor(url) > asked);
        if (kind == u"missing")
            QVERIFY(first.error != QNetworkReply::NoError && second.error != QNetworkReply::NoError);
    }

    // A picture's own end, as far as its format tells.
    void formatEnds_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("whole");
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x');
        const QByteArray iend = QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12);
        QTest::newRow("png") << png + iend << true;
        QTest::newRow("png cut") << png << false;
        QTest::newRow("jpeg") << QByteArray("\xff\xd8\xff\xe0 data \xff\xd9") << true;
        QTest::newRow("jpeg cut") << QByteArray("\xff\xd8\xff\xe0 data") << false;
        QTest::newRow("gif") << QByteArray("GIF89a data;") << true;
        QTest::newRow("gif cut") << QByteArray("GIF89a data") << false;
        QByteArray webp = QByteArray("RIFF", 4) + QByteArray("\x0c\0\0\0", 4) + "WEBPVP8 data";
        QTest::newRow("webp") << webp << true;
        QTest::newRow("webp cut") << webp.chopped(1) << false;
        QTest::newRow("other") << QByteArray("plain bytes") << true;
        QTest::newRow("empty") << QByteArray() << true;
    }
    void formatEnds()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, whole);
        QCOMPARE(PictureDiskCache::endsAsItsFormat(file.left(16), file.right(16), file.size()), whole);
    }
};

ORVEL_TEST(TstPictureCache)

#include "tst_picture_cache.moc"
