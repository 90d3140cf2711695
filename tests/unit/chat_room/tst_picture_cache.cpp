#include "core/api/media_hosts.h"
#include "core/media/picture_access_manager.h"
#include "core/media/picture_cache.h"
#include "support/faulty_disk.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QBuffer>
#include <QDateTime>
#include <QDirIterator>
#include <QImage>
#include <QLocale>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <malloc.h>

using namespace orvel;
using namespace orvel::test;

namespace {

struct PictureLoad
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    bool fromCache = false;
    qint64 received = 0; // the last progress
};

// One view's load of `url` through a manager of its own over `cache`, as each thread that
// loads pictures (and each start of the client) makes one.
PictureLoad loadPicture(const std::shared_ptr<PictureCache> &cache, const QString &url,
                        qint64 ceiling = PictureCache::kMaxPictureBytes,
                        const std::function<void()> &whileLoading = {})
{
    PictureAccessManager manager(cache, ceiling);
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    PictureLoad out;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&](qint64 received, qint64) {
                         out.received = received;
                         if (whileLoading)
                             whileLoading();
                     });
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished())
        done.wait(20000);
    out.error = reply->error();
    out.body = reply->readAll();
    out.fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
    return out;
}

QStringList filesIn(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage colours(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x * y) % 256));
    return image;
}

QByteArray jpeg() { return encoded(colours(120, 80), "JPG"); }
QByteArray png() { return encoded(colours(60, 40), "PNG"); }
// A JPEG with a preview of itself inside (as EXIF carries one): the preview's own end marker
// stands long before the picture's.
QByteArray jpegWithPreview()
{
    const QByteArray preview = encoded(colours(16, 12), "JPG");
    const QByteArray payload = QByteArray("Exif\0\0", 6) + preview;
    QByteArray app1("\xff\xe1", 2);
    const int length = int(payload.size()) + 2;
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += payload;
    const QByteArray main = jpeg();
    return main.left(2) + app1 + main.mid(2);
}
// A phone's trailer after the end of image.
QByteArray trailer() { return QByteArray("SEFH") + QByteArray(3000, '\x5a') + "SEFT"; }
// One pixel, with the trailer byte ";" at its end.
const QByteArray kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x2c\x00\x00\x00"
                      "\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                      35);

QString httpDate(const QDateTime &at)
{
    return QLocale::c().toString(at.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")) +
           QStringLiteral(" GMT");
}

} // namespace

// The views' pictures on disk and their network access: a picture is kept only whole and
// fetched once while fresh, asked after with a conditional request once stale (shown from the
// kept copy on "not modified" or offline, changed when it changed), each body bounded as it
// arrives, one cache per folder bounded by what the folder holds.
class TstPictureCache : public QObject
{
    Q_OBJECT
    StandIn m_standIn;
    QDateTime m_now;

    QString stored(const Json &body)
    {
        const auto r = m_standIn.call(0, "POST", QStringLiteral("/__control/media/file"), body);
        return QString::fromStdString(r.body.value("url", ""));
    }
    Json requestsFor(const QString &url)
    {
        Json out = Json::array();
        const Json seen = m_standIn.call(0, "GET", QStringLiteral("/__control/media/requests")).body;
        for (const Json &r : seen)
            if (url.endsWith(QString::fromStdString(r.value("path", ""))))
                out.push_back(r);
        return out;
    }
    int countFor(const QString &url) { return int(requestsFor(url).size()); }
    // A cache over its own folder, on the test's clock.
    std::shared_ptr<PictureCache> cacheIn(const QTemporaryDir &dir)
    {
        auto cache = PictureCache::forFolder(dir.path());
        cache->setClock([this] { return m_now; });
        return cache;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
        // The stand-in is the service here: its pictures load.
        MediaHosts::instance().setServiceOrigins({m_standIn.baseUrl().toString()});
    }
    void cleanupTestCase() { MediaHosts::instance().setServiceOrigins({}); }
    void init()
    {
        m_standIn.reset(0);
        m_now = QDateTime::currentDateTimeUtc();
    }

    // A picture whose answer says nothing of its freshness was kept 30 days whatever it said,
    // so another person's new avatar at the same address never showed. It is fresh for the
    // answer's own span (its default when it gives none): within it no request, after it one
    // conditional request ("not modified": the kept copy, no body), across managers (threads,
    // restarts). "no-cache" asks at every view, "no-store" keeps nothing.
    void freshnessFollowsTheAnswer_data()
    {
        QTest::addColumn<Json>("headers");
        QTest::addColumn<int>("freshFor"); // seconds; -1: nothing kept
        const int span = PictureCache::kDefaultFreshSeconds;
        QTest::newRow("no freshness given") << Json::object() << span;
        QTest::newRow("max-age") << Json{{"Cache-Control", "public, max-age=60"}} << 60;
        QTest::newRow("expires") << Json{{"Expires", toStd(httpDate(QDateTime::currentDateTimeUtc().addSecs(120)))}} << 120;
        QTest::newRow("no-cache") << Json{{"Cache-Control", "no-cache"}} << 0;
        QTest::newRow("no-store") << Json{{"Cache-Control", "no-store"}} << -1;
    }
    void freshnessFollowsTheAnswer()
    {
        QFETCH(Json, headers);
        QFETCH(int, freshFor);
        QTemporaryDir dir;
        auto cache = cacheIn(dir);
        const QString url = stored(Json{{"name", "avatar.png"}, {"png", {{"w", 32}, {"h", 32}, {"rgb", {9, 90, 200}}}},
                                        {"contentType", "image/png"}, {"etag", true}, {"headers", headers}});
        const PictureLoad first = loadPicture(cache, url);
        QCOMPARE(first.error, QNetworkReply::NoError);
        QVERIFY(first.body.startsWith("\x89PNG"));
        QCOMPARE(cache->find(QUrl(url)).has_value(), freshFor >= 0);
        if (freshFor > 0) {
            m_now = m_now.addSecs(freshFor - 5);
            const PictureLoad within = loadPicture(cache, url);
            QVERIFY(within.fromCache);
            QCOMPARE(within.body, first.body);
            QCOMPARE(countFor(url), 1);
        }
        m_now = m_now.addSecs(10);
        const PictureLoad after = loadPicture(cache, url);
        QCOMPARE(after.body, first.body);
        const Json asked = requestsFor(url);
        QCOMPARE(int(asked.size()), 2);
        QCOMPARE(asked[1]["headers"].contains("if-none-match"), freshFor >= 0);
        QCOMPARE(asked[1].value("status", 0), freshFor >= 0 ? 304 : 200);
        QCOMPARE(after.fromCache, freshFor >= 0);
    }

    // A picture changed at the same address: shown changed once the span ran out; the view
    // before that still shows the kept one. Offline after the span, the kept copy is shown.
    void changedPictureShownAfterItsSpan()
    {
        QTemporaryDir dir;
        auto cache = cacheIn(dir);
        const QByteArray before = png();
        const QString url = stored(Json{{"name", "avatar.png"}, {"base64", before.toBase64().toStdString()},
                                        {"contentType", "image/png"}, {"etag", true}});
        QCOMPARE(loadPicture(cache, url).body, before);
        const QByteArray after = encoded(colours(30, 30).mirrored(), "PNG");
        stored(Json{{"name", "avatar.png"}, {"base64", after.toBase64().toStdString()},
                    {"contentType", "image/png"}, {"etag", true}, {"replaces", toStd(url)}});
        QCOMPARE(loadPicture(cache, url).body, before);
        m_now = m_now.addSecs(PictureCache::kDefaultFreshSeconds + 1);
        const PictureLoad changed = loadPicture(cache, url);
        QVERIFY(!changed.fromCache);
        QCOMPARE(changed.body, after);
        QCOMPARE(loadPicture(cache, url).body, after);
        QCOMPARE(countFor(url), 2);

        m_now = m_now.addSecs(PictureCache::kDefaultFreshSeconds + 1);
        // Every try: Qt's HTTP layer sends a dropped request once more by itself.
        m_standIn.drop(0, 5, QUrl(url).path());
        const PictureLoad offline = loadPicture(cache, url);
        QCOMPARE(offline.error, QNetworkReply::NoError);
        QVERIFY(offline.fromCache);
        QCOMPARE(offline.body, after);
    }

    // The reproduction that kept 93 bytes of a 579-byte PNG for 30 days: two loads of one
    // address at once, both answered without a length and cut. One load's cut write removed
    // the other's entry in progress and a fragment was stored as whole. Nothing is kept, and
    // the next view asks again.
    void concurrentCutLoadsKeepNothing()
    {
        QTemporaryDir dir;
        auto cache = cacheIn(dir);
        const QString url = stored(Json{{"name", "big.png"}, {"png", {{"w", 300}, {"h", 300}, {"rgb", {10, 120, 200}}}},
                                        {"cutAfter", 300}, {"noLength", true}, {"contentType", "image/png"}});
        PictureAccessManager thumbnail(cache), viewer(cache);
        std::unique_ptr<QNetworkReply> a(thumbnail.get(QNetworkRequest(QUrl(url))));
        std::unique_ptr<QNetworkReply> b(viewer.get(QNetworkRequest(QUrl(url))));
        QTRY_VERIFY_WITH_TIMEOUT(a->isFinished() && b->isFinished(), 20000);
        a.reset();
        b.reset();
        QVERIFY(!cache->find(QUrl(url)));
        QVERIFY2(filesIn(dir.path()).isEmpty(), qPrintable(filesIn(dir.path()).join(u' ')));
        const int asked = countFor(url);
        QVERIFY(!loadPicture(cache, url).fromCache);
        QVERIFY(countFor(url) > asked);
    }

    // Real photos were never kept (a JPEG with a trailer after its end, a PNG with data after
    // IEND, a GIF without its trailer): fetched at every view. An answer that announced its
    // length and delivered it is whole; the next view reaches the service not at all.
    // Without a length only the format tells, and a GIF without its trailer cannot be told
    // from a cut one.
    void wholeByItsLength_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("noLength");
        QTest::addColumn<bool>("kept");
        QTest::newRow("jpeg with a trailer") << jpeg() + trailer() << "image/jpeg" << false << true;
        QTest::newRow("png with data after IEND") << png() + "extra" << "image/png" << false << true;
        QTest::newRow("gif without its trailer") << kGif.chopped(1) << "image/gif" << false << true;
        QTest::newRow("jpeg with a trailer, no length") << jpeg() + trailer() << "image/jpeg" << true << true;
        QTest::newRow("gif without its trailer, no length") << kGif.chopped(1) << "image/gif" << true << false;
    }
    void wholeByItsLength()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, type);
        QFETCH(bool, noLength);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        auto cache = cacheIn(dir);
        const QString url = stored(Json{{"name", "photo.bin"}, {"base64", file.toBase64().toStdString()},
                                        {"contentType", toStd(type)}, {"noLength", noLength}});
        QCOMPARE(loadPicture(cache, url).body, file);
        const PictureLoad again = loadPicture(cache, url);
        QCOMPARE(again.body, file);
        QCOMPARE(again.fromCache, kept);
        QCOMPARE(countFor(url), kept ? 1 : 2);
    }

    // A picture's own end, for an answer without a length: expected from its type and its
    // head alike, reached at the top level of its structure.
    void formatEnds_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("whole");
        const QByteArray p = png();
        const QByteArray j = jpeg();
        const QByteArray preview = jpegWithPreview();
        QTest::newRow("png") << p << QByteArray("image/png") << true;
        QTest::newRow("png, data after IEND") << p + "extra" << QByteArray("image/png") << true;
        QTest::newRow("png cut in its data") << p.left(p.size() / 2) << QByteArray("image/png") << false;
        QTest::newRow("png cut in IEND's check") << p.chopped(2) << QByteArray("image/png") << false;
        QTest::newRow("jpeg") << j << QByteArray("image/jpeg") << true;
        QTest::newRow("jpeg with a trailer") << j + trailer() << QByteArray("image/jpeg; q=1") << true;
        QTest::newRow("jpeg cut in its scan") << j.left(j.size() - 40) << QByteArray("image/jpeg") << false;
        QTest::newRow("jpeg with a preview") << preview << QByteArray("image/jpeg") << true;
        // The preview's end marker is there, the picture's is not.
        QTest::newRow("jpeg cut after its preview") << preview.left(preview.size() - j.size() + 20)
                                                    << QByteArray("image/jpeg") << false;
        QTest::newRow("gif") << kGif << QByteArray("image/gif") << true;
        QTest::newRow("gif without its trailer") << kGif.chopped(1) << QByteArray("image/gif") << false;
        QByteArray webp = QByteArray("RIFF", 4) + QByteArray("\x0c\0\0\0", 4) + "WEBPVP8 data";
        QTest::newRow("webp") << webp << QByteArray("image/webp") << true;
        QTest::newRow("webp cut") << webp.chopped(1) << QByteArray("image/webp") << false;
        // What a load that lost its start keeps: no head of any format.
        QTest::newRow("fragment") << p.mid(40) << QByteArray("image/png") << false;
        QTest::newRow("png named a jpeg") << p << QByteArray("image/jpeg") << false;
        QTest::newRow("unknown") << QByteArray("plain bytes") << QByteArray("image/x-other") << false;
    }
    void formatEnds()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, type);
        QFETCH(bool, whole);
        QBuffer body(&file);
        body.open(QIODevice::ReadOnly);
        QCOMPARE(reachesFormatEnd(type, body), whole);
    }

    // A picture whose body never ends filled the disk and the memory (~20 MB/s, not given
    // back), and a huge announced length the memory. The fetch stops at the ceiling as the
    // bytes arrive; the view gets an error, nothing is on disk, and the memory stays near its
    // start all along.
    void ceilingStopsTheFetch_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("endless body") << false;
        QTest::newRow("huge announced length") << true;
    }
    void ceilingStopsTheFetch()
    {
        QFETCH(bool, announced);
        constexpr qint64 kCeiling = 4 * 1024 * 1024;
        QTemporaryDir dir;
        auto cache = cacheIn(dir);
        Json file{{"name", "endless.png"}, {"base64", png().left(64).toBase64().toStdString()},
                  {"contentType", "image/png"}, {"endless", true}};
        if (announced)
            file["announce"] = 1000000000000LL;
        const QString url = stored(file);
        const qint64 start = heapInUse();
        qint64 peak = start;
        const PictureLoad load = loadPicture(cache, url, kCeiling, [&] { peak = std::max(peak, heapInUse()); });
        QCOMPARE(load.error, QNetworkReply::UnknownContentError);
        QVERIFY(load.body.isEmpty());
        QVERIFY2(load.received <= kCeiling, qPrintable(QString::number(load.received)));
        QVERIFY2(filesIn(dir.path()).isEmpty(), qPrintable(filesIn(dir.path()).join(u' ')));
        QVERIFY2(peak - start < 8 * 1024 * 1024, qPrintable(QString::number(peak - start)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(heapInUse() - start < 2 * 1024 * 1024, qPrintable(QString::number(heapInUse() - start)));
    }

    // A disk that refuses the end of a picture: the view still gets the picture, nothing is
    // kept (no cut entry), and the next view with room keeps it whole.
    void refusedWriteKeepsNothing()
    {
        QTemporaryDir dir;
        auto cache = cacheIn(dir);
        QByteArray noise(6000, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        const QString url = stored(Json{{"name", "noise.png"}, {"base64", noise.toBase64().toStdString()},
                                        {"contentType", "image/png"}});
        {
            FileSizeLimit limit(1500);
            const PictureLoad first = loadPicture(cache, url);
            QCOMPARE(first.error, QNetworkReply::NoError);
            QCOMPARE(first.body, noise);
        }
        QVERIFY2(filesIn(dir.path()).isEmpty(), qPrintable(filesIn(dir.path()).join(u' ')));
        QVERIFY(!loadPicture(cache, url).fromCache);
        const PictureLoad third = loadPicture(cache, url);
        QVERIFY(third.fromCache);
        QCOMPARE(third.body, noise);
        QCOMPARE(countFor(url), 2);
    }

    // Nothing but a whole picture is kept: a cut answer (with or without a length, or one
    // that ends in good order short of its picture's end) and an error page are asked for
    // again at the next view.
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
        auto cache = cacheIn(dir);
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
        const PictureLoad first = loadPicture(cache, url);
        // Qt's HTTP layer may itself send a cut request again: each view is counted apart.
        const int asked = countFor(url);
        QVERIFY(asked >= 1);
        QVERIFY(!cache->find(QUrl(url)));
        const PictureLoad second = loadPicture(cache, url);
        QVERIFY(!second.fromCache);
        QVERIFY(countFor(url) > asked);
        if (kind == u"missing")
            QVERIFY(first.error != QNetworkReply::NoError && second.error != QNetworkReply::NoError);
    }

    // Several cache objects over one folder each counted only their own pictures against the
    // bound. One cache per folder, bounded by what the folder holds (what an earlier start
    // left counts too), the least recently used going first; an evicted picture (a replaced
    // avatar) is fetched anew; a cleared cache (sign-out) keeps no body still arriving.
    void oneBoundedCachePerFolder()
    {
        QTemporaryDir dir;
        QByteArray noise(100000, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        QStringList urls;
        for (int i = 0; i < 4; ++i)
            urls << stored(Json{{"name", QString("p%1.png").arg(i).toStdString()},
                                {"base64", noise.toBase64().toStdString()}, {"contentType", "image/png"}});
        {
            auto cache = cacheIn(dir);
            QCOMPARE(PictureCache::forFolder(dir.path() + QStringLiteral("/.")).get(), cache.get());
            cache->setMaxBytes(250000);
            for (int i = 0; i < 2; ++i)
                QVERIFY(!loadPicture(cache, urls[i]).fromCache);
        }
        // A later start: the folder already holds two pictures.
        auto cache = cacheIn(dir);
        cache->setMaxBytes(250000);
        QVERIFY(loadPicture(cache, urls[0]).fromCache); // used last: it stays
        QVERIFY(!loadPicture(cache, urls[2]).fromCache);
        qint64 held = 0;
        for (const QString &f : filesIn(dir.path()))
            held += QFileInfo(f).size();
        QVERIFY2(held <= 250000, qPrintable(QString::number(held)));
        QVERIFY(cache->find(QUrl(urls[0])));
        QVERIFY(!cache->find(QUrl(urls[1])));
        QVERIFY(cache->find(QUrl(urls[2])));

        PictureCache::evict(urls[0], dir.path());
        QVERIFY(!loadPicture(cache, urls[0]).fromCache);

        // Cleared while the service is still answering.
        m_standIn.delay(0, 400, 1, QUrl(urls[3]).path());
        PictureAccessManager manager(cache);
        std::unique_ptr<QNetworkReply> arriving(manager.get(QNetworkRequest(QUrl(urls[3]))));
        QTRY_COMPARE(recorded(m_standIn, 0, QUrl(urls[3]).path()).size(), size_t(1));
        QVERIFY(cache->clear());
        QTRY_VERIFY_WITH_TIMEOUT(arriving->isFinished(), 20000);
        QCOMPARE(arriving->readAll(), noise);
        arriving.reset();
        QVERIFY2(filesIn(dir.path()).isEmpty(), qPrintable(filesIn(dir.path()).join(u' ')));
    }
};

ORVEL_TEST(TstPictureCache)

#include "tst_picture_cache.moc"
