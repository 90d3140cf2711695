/*
 * Checks that ISO-8601 text and IsoDateTime convert both ways: text becomes an instant with
 * microseconds and a UTC/local flag, and is written back in one canonical form. The larger checks
 * are tables: a _data function adds rows, and QtTest runs the function of the same name once for
 * each. One fixed time zone is held from before the first check until after the last, so the
 * expected local offsets do not depend on the machine running them.
 */
#include "core/utils/iso_date_time.h"
#include "support/test_registry.h"
#include "support/fixed_time_zone.h"

#include <QTest>
#include <memory>

using namespace orvel;

class TstIsoDateTime : public QObject
{
    Q_OBJECT

    // Local times are read and written in a zone that is not UTC (+05:30, +06:30 in summer).
    std::unique_ptr<orvel::test::FixedTimeZone> m_zone;

private slots:
    // QtTest calls this once before the first test function, so the zone is in place before a
    // local time is parsed.
    void initTestCase() { m_zone = std::make_unique<orvel::test::FixedTimeZone>(); }
    // Runs after the last test function and ends the zone here, not whenever the test object
    // happens to be destroyed.
    void cleanupTestCase() { m_zone.reset(); }

    // Accepted forms and the UTC/local flag they yield; catches a reader that is too strict
    // or that applies an offset the wrong way.
    void parse_data()
    {
        // The written column is the canonical output, so it may differ from the input in
        // separators, offset and number of fraction digits.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("utc");
        QTest::addColumn<QString>("written");
        QTest::newRow("utc ms") << "2026-03-01T10:20:30.123Z" << true << "2026-03-01T10:20:30.123Z";
        QTest::newRow("micros kept") << "2026-03-01T10:20:30.123456Z" << true
                                     << "2026-03-01T10:20:30.123456Z";
        // The seventh digit is cut, not rounded: .1234567 gives .123456, where rounding would give
        // .123457.
        QTest::newRow("beyond six dropped") << "2026-03-01T10:20:30.1234567Z" << true
                                            << "2026-03-01T10:20:30.123456Z";
        // An offset is subtracted to reach UTC: 12:20:30 at +02:00 is 10:20:30Z. The next row adds
        // two hours instead.
        QTest::newRow("offset applied") << "2026-03-01T12:20:30+02:00" << true
                                        << "2026-03-01T10:20:30.000Z";
        QTest::newRow("negative offset no colon") << "2026-03-01T08:20:30-0200" << true
                                                  << "2026-03-01T10:20:30.000Z";
        QTest::newRow("compact") << "20260301T102030Z" << true << "2026-03-01T10:20:30.000Z";
        // The fraction is a decimal part of a second, not a count of milliseconds: ",5" is 500 ms.
        QTest::newRow("comma fraction, lower z") << "2026-03-01 10:20:30,5z" << true
                                                 << "2026-03-01T10:20:30.500Z";
        // Without a time the result is local midnight, and the missing Z keeps it local when read
        // back.
        QTest::newRow("date only local") << "2026-03-01" << false << "2026-03-01T00:00:00.000";
        QTest::newRow("local") << "2026-03-01T10:20:30.000001" << false
                               << "2026-03-01T10:20:30.000001";
        QTest::newRow("hours only") << "2026-03-01T10Z" << true << "2026-03-01T10:00:00.000Z";
        QTest::newRow("six digit year") << "+012026-03-01T00:00:00Z" << true
                                        << "+012026-03-01T00:00:00.000Z";
        QTest::newRow("signed four digit year") << "+2026-03-01T00:00Z" << true
                                                << "2026-03-01T00:00:00.000Z";
        // In the basic form the last four digits are month and day, so 120260301 splits into
        // 12026, 03 and 01. Years above 9999 are written with a sign and six digits.
        QTest::newRow("five digit year, basic") << "120260301T10Z" << true
                                                << "+012026-03-01T10:00:00.000Z";
        QTest::newRow("mixed dashes") << "2026-0301T10:2030Z" << true
                                      << "2026-03-01T10:20:30.000Z";
        QTest::newRow("year 0") << "0000-01-01T00:00:00Z" << true << "0000-01-01T00:00:00.000Z";
        QTest::newRow("year -1") << "-000001-12-31T23:59:59.5Z" << true
                                 << "-000001-12-31T23:59:59.500Z";
        QTest::newRow("year 10000") << "10000-01-01T00:00:00Z" << true
                                    << "+010000-01-01T00:00:00.000Z";
        QTest::newRow("offset hours only") << "2026-03-01T15:50:30+05" << true
                                           << "2026-03-01T10:50:30.000Z";
        // 01:00 minus 5:30 is 19:30 on the day before, which also crosses into February.
        QTest::newRow("offset crossing the date") << "2026-03-01T01:00:00+05:30" << true
                                                  << "2026-02-28T19:30:00.000Z";
        QTest::newRow("micros written only when not 0") << "2026-03-01T10:20:30.120000Z" << true
                                                        << "2026-03-01T10:20:30.120Z";
        // The milliseconds are 0 here, but one microsecond is enough to make the writer use six
        // digits.
        QTest::newRow("one micro") << "2026-03-01T10:20:30.000001Z" << true
                                   << "2026-03-01T10:20:30.000001Z";
        QTest::newRow("local minutes only") << "2026-07-01 10:20" << false
                                            << "2026-07-01T10:20:00.000";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, utc);
        QFETCH(QString, written);
        const auto t = IsoDateTime::parse(text);
        // Stops the row before t is dereferenced, and prints the text that did not parse.
        QVERIFY2(t.has_value(), qPrintable(text));
        QCOMPARE(t->isUtc(), utc);
        QCOMPARE(t->toIsoString(), written);
        // What was written reads back equal: instant, micros and flag.
        QCOMPARE(IsoDateTime::parse(t->toIsoString()), t);
    }

    void rejects_data()
    {
        QTest::addColumn<QString>("text");
        // Near misses of the accepted forms: "+05" is a valid offset but "+5" is not, a lower-case
        // z passes but a lower-case t does not, and a fraction may follow seconds but not hours.
        // Hour 24 is refused both as a time and as an offset.
        for (const char *bad : {"", "2026", "2026-3-1", "2026-03-01T", "2026-03-01T10:20:30Zx",
                                "2026-13-01", "2026-02-30", "yesterday", "2026-03-01T25:00:00Z",
                                "2026-03-01T10:20:30 Z", "2026-03-01t10:20:30Z",
                                "1234567-01-01", "202-01-01", "2026-03-01T10.5Z",
                                "2026-03-01T10:20:30.Z", "2026-03-01T10:20:30+5",
                                "2026-03-01T10:20:30+05:60", "2026-03-01T10:60Z",
                                "2026-03-01T24:00:00Z", "2026-03-01T10:20:30+24:00",
                                " 2026-03-01", "2026-03-01 ", "2026-03-01T10:20:30ZZ",
                                "999999-01-01T00:00:00Z", "-999999-01-01"})
            QTest::newRow(bad) << QString::fromLatin1(bad);
        // Digits of other scripts match \d but are no ISO-8601 digits.
        QTest::newRow("arabic-indic digits") << QStringLiteral("٢٠٢٦-٠٣-٠١");
        // Only the year is fullwidth here, so a check that looks at just some of the digits would
        // miss it. These two rows need QStringLiteral, because fromLatin1() cannot carry such
        // characters.
        QTest::newRow("fullwidth digits") << QStringLiteral("２０２６-03-01");
    }
    void rejects()
    {
        QFETCH(QString, text);
        QVERIFY(!IsoDateTime::parse(text).has_value());
    }

    // Same instant but another flag is not equal; the writer needs both.
    void flagTakesPartInEquality()
    {
        // The second argument sets the UTC flag, so toLocal() below really changes it.
        const auto utc = IsoDateTime::fromMsSinceEpoch(1'700'000'000'000, true);
        QVERIFY(!(utc == utc.toLocal()));
        QCOMPARE(utc.toLocal().msSinceEpoch(), utc.msSinceEpoch());
        // The Z is what carries the flag in the text. If a local value were written with one, it
        // would read back as UTC.
        QVERIFY(!utc.toLocal().toIsoString().endsWith(u'Z'));
    }

    // A time without zone is a wall-clock time of the machine's zone, with that date's
    // offset (summer differs from winter), and is written back as wall-clock text. A time the
    // clocks skip in spring is read, shifted forward, not refused.
    void localTimesUseTheZoneOfTheirDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc");
        QTest::addColumn<QString>("written");
        // 12:00 minus the winter offset 5:30 is 06:30Z, and the single microsecond must survive
        // the conversion.
        QTest::newRow("winter") << "2026-01-15T12:00:00.000001" << "2026-01-15T06:30:00.000001Z"
                                << "2026-01-15T12:00:00.000001";
        // The same wall-clock time in July uses 6:30 and gives 05:30Z, so one offset for the whole
        // year would fail one of these two rows.
        QTest::newRow("summer") << "2026-07-15T12:00:00" << "2026-07-15T05:30:00.000Z"
                                << "2026-07-15T12:00:00.000";
        // 02:30 does not exist on this date. Read with the winter offset it is 21:00Z of the day
        // before, and that instant shown with the summer offset is 03:30.
        QTest::newRow("skipped hour") << "2026-03-29T02:30:00.5" << "2026-03-28T21:00:00.500Z"
                                      << "2026-03-29T03:30:00.500";
    }
    void localTimesUseTheZoneOfTheirDate()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        QFETCH(QString, written);
        const auto t = IsoDateTime::parse(text);
        QVERIFY(t);
        QVERIFY(!t->isUtc());
        QCOMPARE(t->toUtc().toIsoString(), utc);
        QCOMPARE(t->toIsoString(), written);
        // Parses the written text, not the input: for the skipped hour the two differ, yet both
        // must name the same instant.
        QCOMPARE(IsoDateTime::parse(written), t);
    }

    // Times before the epoch must floor, not truncate, or the date is off by one.
    void beforeEpoch()
    {
        // This is 500 microseconds before the epoch, held as -1 ms plus 500 microseconds.
        // Truncating toward zero would give 0 ms and move the date to 1970.
        const auto t = IsoDateTime::parse(QStringLiteral("1969-12-31T23:59:59.999500Z"));
        QVERIFY(t);
        QCOMPARE(t->toIsoString(), QStringLiteral("1969-12-31T23:59:59.999500Z"));
        QCOMPARE(t->msSinceEpoch(), qint64(-1));
    }
};

ORVEL_TEST(TstIsoDateTime)
#include "tst_iso_date_time.moc"
