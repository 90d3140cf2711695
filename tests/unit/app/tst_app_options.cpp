/*
 * Feeds argument lists, program name first, to the parser and looks at what comes back: the
 * addresses, the data directory derived from them, and an error text that is empty on success.
 */
#include "app/app_options.h"
#include "support/test_registry.h"

#include <QDir>
#include <QTest>

using namespace orvel;

class TstAppOptions : public QObject
{
    Q_OBJECT
private slots:
    // Repeated --api-base keeps order; --data-dir wins; a dev base gets its own directory so
    // the built-in service's data never meets another host.
    void parsesAndResolves()
    {
        auto o = AppOptions::parse({"orvel-id", "--api-base", "http://127.0.0.1:4010",
                                    "--api-base", "http://127.0.0.1:4011", "--media-base",
                                    "http://127.0.0.1:4020"});
        QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
        QCOMPARE(o.apiBases.size(), 2);
        QCOMPARE(o.apiBases[1].port(), 4011);
        // The first API base names the directory, its host and port joined by an underscore.
        // Neither the second base nor the media base changes it.
        QVERIFY(o.resolveDataDir().endsWith(QStringLiteral("dev-127.0.0.1_4010")));

        auto withDir = AppOptions::parse({"orvel-id", "--data-dir", "/tmp/x", "--api-base",
                                          "http://h:1"});
        QCOMPARE(withDir.resolveDataDir(), QStringLiteral("/tmp/x"));
        QVERIFY(!AppOptions::parse({"orvel-id"}).resolveDataDir().contains(u"dev-"));
    }

    void rejects_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("not a url") << QStringList{"orvel-id", "--api-base", "nonsense"};
        // This one is a well-formed URL, so it must be refused for its scheme, unlike the row
        // above.
        QTest::newRow("ftp") << QStringList{"orvel-id", "--api-base", "ftp://h/"};
        QTest::newRow("unknown") << QStringList{"orvel-id", "--bogus"};
    }
    void rejects()
    {
        QFETCH(QStringList, args);
        // Only the presence of an error is checked, so its wording may change freely.
        QVERIFY(!AppOptions::parse(args).error.isEmpty());
    }
};

ORVEL_TEST(TstAppOptions)
#include "tst_app_options.moc"
