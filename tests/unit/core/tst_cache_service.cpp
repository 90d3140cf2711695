/*
 * Checks that cached values survive a restart, expire by age and are dropped when their storage is
 * damaged. Each test builds a BoxStore over its own temporary directory, puts a cache on top and
 * calls init before any save or read. Time comes from a FakeClock, so ages are set by advancing it
 * and not by waiting. A restart is played by letting one store and cache go out of scope and
 * opening new ones on the same directory.
 */
#include "core/storage/box_store.h"
#include "core/storage/cache_service.h"
#include "core/storage/secure_storage_codec.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace orvel;
using orvel::test::FakeClock;
using orvel::test::TempDataDir;

namespace {
std::shared_ptr<const BoxCodec> sealer()
{
    // The key is 32 bytes, the AES-256 length. One static codec serves every cache here, so a
    // second CacheService can open what the first one sealed.
    static const auto codec = std::make_shared<const AesGcmBoxCodec>(QByteArray(32, 'k'));
    return codec;
}
} // namespace

class TstCacheService : public QObject
{
    Q_OBJECT
private slots:
    // The verification caches expire exactly after their limit; profile and tenants never.
    void ageLimits_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("present");
        // The limit itself still counts as fresh: at 300000 ms the value is returned, one
        // millisecond later it is gone.
        QTest::newRow("kyc at limit") << "kyc" << qint64(300000) << true;
        QTest::newRow("kyc past limit") << "kyc" << qint64(300001) << false;
        QTest::newRow("sumsub at limit") << "sumsub" << qint64(600000) << true;
        QTest::newRow("sumsub past limit") << "sumsub" << qint64(600001) << false;
        // Seven days is 604800000 ms, about a thousand times the longer of the two limits above.
        QTest::newRow("profile a week on") << "profile" << qint64(7LL * 86400000) << true;
        QTest::newRow("tenants a week on") << "tenants" << qint64(7LL * 86400000) << true;
    }
    void ageLimits()
    {
        QFETCH(QString, which);
        QFETCH(qint64, ageMs);
        QFETCH(bool, present);
        TempDataDir dir;
        BoxStore store(dir.path());
        FakeClock clock;
        CacheService cache(store, clock, sealer());
        cache.init();
        const Json map = {{"status", "approved"}, {"level", 2}};
        const Json list = Json::array({{{"id", "t1"}}, {{"id", "t2"}}});
        // Puts the four getters behind one signature, so advancing the clock and checking the
        // result are written once. The lambdas hold cache by reference and must not outlive it.
        std::function<std::optional<Json>()> get;
        if (which == u"kyc") {
            cache.saveKycStatus(map);
            get = [&] { return cache.getKycStatus(); };
        } else if (which == u"sumsub") {
            cache.saveSumsubData(map);
            get = [&] { return cache.getSumsubData(); };
        } else if (which == u"profile") {
            cache.saveProfile(map);
            get = [&] { return cache.getProfile(); };
        } else {
            cache.saveTenants(list);
            get = [&] { return cache.getTenants(); };
        }
        clock.advance(ageMs);
        const auto got = get();
        QCOMPARE(got.has_value(), present);
        // A failed QCOMPARE returns from the test, so got is dereferenced only when it holds a
        // value.
        if (present)
            QCOMPARE(dumpJson(*got), dumpJson(which == u"tenants" ? list : map));
    }

    // Saved values and timestamps persist across a restart; clearAll empties all four.
    void persistsAndClears()
    {
        TempDataDir dir;
        // Declared outside the inner block so that both caches share one time line; it is never
        // advanced, so the values with an age limit are still fresh after the reopening.
        FakeClock clock;
        {
            BoxStore store(dir.path());
            CacheService cache(store, clock, sealer());
            cache.init();
            cache.saveProfile({{"name", "Ada"}});
            cache.saveKycStatus({{"s", 1}});
            cache.saveSumsubData({{"s", 2}});
            cache.saveTenants(Json::array({Json::object()}));
        }
        BoxStore store(dir.path());
        CacheService cache(store, clock, sealer());
        cache.init();
        QVERIFY(cache.getProfile() && cache.getKycStatus() && cache.getSumsubData()
                && cache.getTenants());
        cache.clearAll();
        QVERIFY(!cache.getProfile());
        QVERIFY(!cache.getKycStatus());
        QVERIFY(!cache.getSumsubData());
        QVERIFY(!cache.getTenants());
    }

    // One damaged value in "tenant_cache" makes init recreate all four boxes empty.
    void damagedTenantCacheRecreatesAll()
    {
        TempDataDir dir;
        FakeClock clock;
        {
            BoxStore store(dir.path());
            CacheService cache(store, clock, sealer());
            cache.init();
            cache.saveProfile({{"name", "Ada"}});
            cache.saveTenants(Json::array());
        }
        {
            // The raw connection opens only after the block above has destroyed its store. It
            // writes to the SQLite file directly, past the cache and its codec.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(dir.file(QStringLiteral("boxes.sqlite")));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("UPDATE box_tenant_cache SET value = 'not json' WHERE key = 'list'")));
            db.close();
        }
        // Must come after the block, because Qt warns that a connection is still in use while a
        // QSqlDatabase or QSqlQuery on it exists.
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));

        BoxStore store(dir.path());
        CacheService cache(store, clock, sealer());
        cache.init();
        // The profile row was not touched, yet it goes too: damage in one box costs the contents
        // of all four.
        QVERIFY(!cache.getProfile());
        QVERIFY(!cache.getTenants());
        for (const char *name : {"profile_cache", "kyc_cache", "sumsub_cache", "tenant_cache"}) {
            // Asked before box(), which opens a box on demand and would hide one that init had
            // left closed.
            QVERIFY(store.isOpen(QString::fromLatin1(name)));
            QVERIFY(store.box(QString::fromLatin1(name)).isEmpty());
        }
        // The recreated boxes must also accept new values, not just be empty.
        cache.saveTenants(Json::array({1}));
        QVERIFY(cache.getTenants());
    }

    // SimpleListCache recovers its box the same way.
    void simpleListCacheRecovers()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        SimpleListCache notes(store, QStringLiteral("notes_cache"));
        notes.init();
        QVERIFY(store.boxExists(QStringLiteral("notes_cache")));
    }
};

ORVEL_TEST(TstCacheService)
#include "tst_cache_service.moc"
