#include "core/utils/iso_date_time.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

class TstIsoDateTime : public QObject
{
    Q_OBJECT
private slots:
    // Accepted forms and the UTC/local flag they yield; catches a reader that is too strict
    // or that applies an offset the wrong way.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("utc");
        QTest::addColumn<QString>("written");
        QTest::newRow("utc ms") << "2026-03-01T10:20:30.123Z" << true << "2026-03-01T10:20:30.123Z";
        QTest::newRow("micros kept") << "2026-03-01T10:20:30.123456Z" << true
                                     << "2026-03-01T10:20:30.123456Z";
        QTest::newRow("beyond six dropped") << "2026-03-01T10:20:30.1234567Z" << true
                                            << "2026-03-01T10:20:30.123456Z";
        QTest::newRow("offset applied") << "2026-03-01T12:20:30+02:00" << true
                                        << "2026-03-01T10:20:30.000Z";
        QTest::newRow("negative offset no colon") << "2026-03-01T08:20:30-0200" << true
                                                  << "2026-03-01T10:20:30.000Z";
        QTest::newRow("compact") << "20260301T102030Z" << true << "2026-03-01T10:20:30.000Z";
        QTest::newRow("comma fraction, lower z") << "2026-03-01 10:20:30,5z" << true
                                                 << "2026-03-01T10:20:30.500Z";
        QTest::newRow("date only local") << "2026-03-01" << false << "2026-03-01T00:00:00.000";
        QTest::newRow("local") << "2026-03-01T10:20:30.000001" << false
                               << "2026-03-01T10:20:30.000001";
        QTest::newRow("hours only") << "2026-03-01T10Z" << true << "2026-03-01T10:00:00.000Z";
        QTest::newRow("six digit year") << "+012026-03-01T00:00:00Z" << true
                                        << "+012026-03-01T00:00:00.000Z";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, utc);
        QFETCH(QString, written);
        const auto t = IsoDateTime::parse(text);
        QVERIFY2(t.has_value(), qPrintable(text));
        QCOMPARE(t->isUtc(), utc);
        QCOMPARE(t->toIsoString(), written);
        // What was written reads back equal: instant, micros and flag.
        QCOMPARE(IsoDateTime::parse(t->toIsoString()), t);
    }

    void rejects_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *bad : {"", "2026", "2026-3-1", "2026-03-01T", "2026-03-01T10:20:30Zx",
                                "2026-13-01", "2026-02-30", "yesterday", "2026-03-01T25:00:00Z",
                                "2026-03-01T10:20:30 Z"})
            QTest::newRow(bad) << QString::fromLatin1(bad);
    }
    void rejects()
    {
        QFETCH(QString, text);
        QVERIFY(!IsoDateTime::parse(text).has_value());
    }

    // Same instant but another flag is not equal; the writer needs both.
    void flagTakesPartInEquality()
    {
        const auto utc = IsoDateTime::fromMsSinceEpoch(1'700'000'000'000, true);
        QVERIFY(!(utc == utc.toLocal()));
        QCOMPARE(utc.toLocal().msSinceEpoch(), utc.msSinceEpoch());
        QVERIFY(!utc.toLocal().toIsoString().endsWith(u'Z'));
    }

    // Times before the epoch must floor, not truncate, or the date is off by one.
    void beforeEpoch()
    {
        const auto t = IsoDateTime::parse(QStringLiteral("1969-12-31T23:59:59.999500Z"));
        QVERIFY(t);
        QCOMPARE(t->toIsoString(), QStringLiteral("1969-12-31T23:59:59.999500Z"));
        QCOMPARE(t->msSinceEpoch(), qint64(-1));
    }
};

ORVEL_TEST(TstIsoDateTime)
#include "tst_iso_date_time.moc"
