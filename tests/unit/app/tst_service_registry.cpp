#include "core/modules/feature_module.h"
#include "core/modules/service_registry.h"
#include "support/test_registry.h"

#include <QPointer>
#include <QTest>

using namespace orvel;

namespace {
struct Service
{
    explicit Service(QStringList *log = nullptr, QString tag = {}) : log(log), tag(std::move(tag))
    {
        if (log)
            log->append(QStringLiteral("make ") + this->tag);
    }
    ~Service()
    {
        if (log)
            log->append(QStringLiteral("free ") + tag);
    }
    QStringList *log;
    QString tag;
};
struct Other
{
};
} // namespace

class TstServiceRegistry : public QObject
{
    Q_OBJECT
private slots:
    // The three lifetimes: eager and lazy hand out one object, a factory a new one each time.
    void lifetimes()
    {
        ServiceRegistry r;
        int built = 0;
        r.registerSingleton(std::make_unique<Service>(), QStringLiteral("eager"));
        r.registerLazySingleton<Service>([&] { ++built; return std::make_unique<Service>(); },
                                         QStringLiteral("lazy"));
        r.registerFactory<Other>([] { return std::make_unique<Other>(); });
        QCOMPARE(&r.get<Service>(QStringLiteral("eager")), &r.get<Service>(QStringLiteral("eager")));
        QCOMPARE(built, 0);
        Service *lazy = &r.get<Service>(QStringLiteral("lazy"));
        QCOMPARE(&r.get<Service>(QStringLiteral("lazy")), lazy);
        QCOMPARE(built, 1);
        auto a = r.create<Other>();
        auto b = r.create<Other>();
        QVERIFY(a && b && a.get() != b.get());
    }

    // Two named entries of one type are distinct; the unnamed one is a third key.
    void namedEntries()
    {
        ServiceRegistry r;
        r.registerSingleton(std::make_unique<Service>(nullptr, QStringLiteral("n")), QStringLiteral("notes"));
        r.registerSingleton(std::make_unique<Service>(nullptr, QStringLiteral("c")), QStringLiteral("calendar"));
        QCOMPARE(r.get<Service>(QStringLiteral("notes")).tag, QStringLiteral("n"));
        QCOMPARE(r.get<Service>(QStringLiteral("calendar")).tag, QStringLiteral("c"));
        QVERIFY(!r.isRegistered<Service>());
        QVERIFY_THROWS_EXCEPTION(NotRegisteredError, r.get<Service>());
    }

    // Asking whether something is registered builds nothing.
    void isRegisteredBuildsNothing()
    {
        ServiceRegistry r;
        int built = 0;
        r.registerLazySingleton<Service>([&] { ++built; return std::make_unique<Service>(); });
        r.registerFactory<Other>([&] { ++built; return std::make_unique<Other>(); });
        QVERIFY(r.isRegistered<Service>());
        QVERIFY(r.isRegistered<Other>());
        QCOMPARE(built, 0);
    }

    // An unknown lookup throws an error naming the type and the name.
    void unknownLookupThrows()
    {
        ServiceRegistry r;
        try {
            r.get<Service>(QStringLiteral("globalX"));
            QFAIL("no exception");
        } catch (const NotRegisteredError &e) {
            const QString what = QString::fromUtf8(e.what());
            QVERIFY2(what.contains(u"Service") && what.contains(u"globalX"), e.what());
        }
        QVERIFY_THROWS_EXCEPTION(NotRegisteredError, r.create<Other>());
    }

    // A lazy builder that throws is not cached: the next lookup builds again.
    void throwingLazyBuilderRetried()
    {
        ServiceRegistry r;
        int attempts = 0;
        r.registerLazySingleton<Service>([&] {
            if (++attempts == 1)
                throw std::runtime_error("first time");
            return std::make_unique<Service>();
        });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, r.get<Service>());
        Service &s = r.get<Service>();
        QCOMPARE(&r.get<Service>(), &s);
        QCOMPARE(attempts, 2);
    }

    // A key registered twice is refused and the first registration stays.
    void duplicateRefused()
    {
        QStringList log; // outlives the registry, whose instances write to it
        ServiceRegistry r;
        r.registerSingleton(std::make_unique<Service>(&log, QStringLiteral("first")));
        QVERIFY_THROWS_EXCEPTION(AlreadyRegisteredError,
                                 r.registerSingleton(std::make_unique<Service>(&log, QStringLiteral("second"))));
        QVERIFY_THROWS_EXCEPTION(AlreadyRegisteredError,
                                 r.registerFactory<Service>([] { return std::make_unique<Service>(); }));
        QCOMPARE(r.get<Service>().tag, QStringLiteral("first"));
        QVERIFY(log.contains(QStringLiteral("free second")));
    }

    // Instances go in reverse order of creation (lazy ones by when they were built);
    // removal releases the instance and allows registering again.
    void releaseOrderAndRemoval()
    {
        QStringList log;
        {
            ServiceRegistry r;
            r.registerSingleton(std::make_unique<Service>(&log, QStringLiteral("a")), QStringLiteral("a"));
            r.registerLazySingleton<Service>([&] { return std::make_unique<Service>(&log, QStringLiteral("lazy")); },
                                             QStringLiteral("lazy"));
            r.registerSingleton(std::make_unique<Service>(&log, QStringLiteral("b")), QStringLiteral("b"));
            r.get<Service>(QStringLiteral("lazy"));
            r.registerSingleton(std::make_unique<Service>(&log, QStringLiteral("gone")), QStringLiteral("gone"));
            r.unregister<Service>(QStringLiteral("gone"));
            QVERIFY(!r.isRegistered<Service>(QStringLiteral("gone")));
            r.registerFactory<Service>([] { return std::make_unique<Service>(); }, QStringLiteral("gone"));
            log.clear();
        }
        QCOMPARE(log, (QStringList{"free lazy", "free b", "free a"}));
    }

    // Reset hooks end work in flight: they must run while every instance still exists
    // (newest first) and only once, also when the destructor resets again.
    void resetHooksRunFirst()
    {
        QStringList log;
        {
            ServiceRegistry r;
            r.registerSingleton(std::make_unique<Service>(&log, QStringLiteral("a")));
            const auto there = [&] { return QString::number(int(r.isBuilt<Service>())); };
            r.addResetHook([&] { log << QStringLiteral("hook 1, a there: ") + there(); });
            r.addResetHook([&] { log << QStringLiteral("hook 2"); });
            log.clear();
            r.reset();
            QCOMPARE(log, (QStringList{"hook 2", "hook 1, a there: 1", "free a"}));
        }
        QCOMPARE(log.size(), 3);
    }

    // Every part made before its view-model moves to it, however many: a walk over the
    // owner's own list skipped every second part, which then died with the owner.
    void viewModelAdoptsEveryPart()
    {
        for (const int count : {1, 2, 3, 5}) {
            auto owner = std::make_unique<QObject>();
            QList<QPointer<QObject>> parts;
            for (int i = 0; i < count; ++i)
                parts.append(new QObject(owner.get()));
            std::unique_ptr<QObject> model = adoptingParts(std::make_unique<QObject>(), *owner);
            owner.reset();
            for (const QPointer<QObject> &part : parts) {
                QVERIFY2(part, qPrintable(QStringLiteral("a part of %1 died").arg(count)));
                QCOMPARE(part->parent(), model.get());
            }
            model.reset();
            for (const QPointer<QObject> &part : parts)
                QVERIFY(!part);
        }
    }
};

ORVEL_TEST(TstServiceRegistry)
#include "tst_service_registry.moc"
