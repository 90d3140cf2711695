/*
 * Pins down the JSON form of Envelope in both directions. The write test compares the exact bytes
 * from toUtf8 and then passes toJson back through fromJson. The read test is driven by a table:
 * each row holds raw JSON and its expected outcome, where a non-empty error text means fromJson
 * must throw MeshFormatError with exactly that text, and an empty one means the envelope must be
 * accepted. Accepted rows are also written out again, so reading and writing are checked against
 * each other.
 */
#include "features/mesh/data/protocol/envelope.h"
#include "features/mesh/data/protocol/mesh_errors.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using namespace orvel::mesh;

// QTest runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name. Q_OBJECT in a .cpp file is why the moc output has to be included at the end.
class TstMeshEnvelope : public QObject
{
    Q_OBJECT

private slots:
    // The wire text peers exchange: key order, "extra" only when present, times in UTC with
    // microseconds only when set; what is written reads back equal.
    void write()
    {
        Envelope text;
        text.type = QStringLiteral("text");
        text.convId = QStringLiteral("c1");
        text.clientId = QStringLiteral("temp_1");
        text.text = QStringLiteral("Привет \"q\"");
        // The offset is there on purpose: 12:00 at +02:00 is 10:00 UTC, which is what the expected
        // text below holds.
        text.sentAt = *IsoDateTime::parse(QStringLiteral("2026-03-01T12:00:00+02:00"));
        const QByteArray textJson =
            "{\"v\":1,\"type\":\"text\",\"convId\":\"c1\",\"clientId\":\"temp_1\","
            "\"text\":\"Привет \\\"q\\\"\",\"sentAt\":\"2026-03-01T10:00:00.000Z\"}";
        QCOMPARE(text.toUtf8(), textJson);
        // What is read back carries a UTC time, so the round trip is compared with a copy
        // converted to UTC and not with the +02:00 original.
        Envelope utc = text;
        utc.sentAt = text.sentAt.toUtc();
        QCOMPARE(Envelope::fromJson(text.toJson()), utc);

        Envelope call = text;
        call.type = QStringLiteral("call_end");
        // An empty text is still written as "text":"", unlike extra, which is left out when unset.
        call.text.clear();
        // 1'700'000'000 seconds give 2023-11-14T22:13:20Z, and the remaining 123'456 microseconds
        // give .123456.
        call.sentAt = IsoDateTime::fromMicrosSinceEpoch(1'700'000'000'123'456);
        call.extra = Json{{"call_id", 42}};
        const QByteArray callJson =
            "{\"v\":1,\"type\":\"call_end\",\"convId\":\"c1\",\"clientId\":\"temp_1\","
            "\"text\":\"\",\"sentAt\":\"2023-11-14T22:13:20.123456Z\",\"extra\":{\"call_id\":42}}";
        QCOMPARE(call.toUtf8(), callJson);
        QCOMPARE(Envelope::fromJson(call.toJson()), call);
    }

    // What the reader accepts and refuses, with the texts the messaging service logs.
    void read_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("sentAt");
        QTest::addColumn<bool>("hasExtra");
        const QByteArray tail =
            "\"type\":\"text\",\"convId\":\"c\",\"clientId\":\"x\",\"text\":\"t\"";
        // v is spliced in without quotes, so the caller picks its JSON type: 1 gives a number,
        // "\"1\"" a string. sentAt is quoted here, and more needs its own leading comma.
        const auto with = [&](const QByteArray &v, const QByteArray &sentAt,
                              const QByteArray &more = {}) {
            return "{\"v\":" + v + "," + tail + ",\"sentAt\":\"" + sentAt + "\"" + more + "}";
        };
        const QString wrong = QStringLiteral("Envelope: missing or wrong-typed field");
        QTest::newRow("offset read as UTC") << with("1", "2026-03-01T12:00:00+02:00") << QString()
                                            << "2026-03-01T10:00:00.000Z" << false;
        QTest::newRow("v 7 accepted") << with("7", "2026-03-01T10:00:00Z") << QString()
                                      << "2026-03-01T10:00:00.000Z" << false;
        QTest::newRow("extra object kept")
            << with("1", "2026-03-01T10:00:00.5Z", ",\"extra\":{\"a\":1}") << QString()
            << "2026-03-01T10:00:00.500Z" << true;
        // An extra of the wrong type counts as absent, while a wrong type in a required field
        // refuses the whole envelope.
        QTest::newRow("extra list dropped") << with("1", "2026-03-01T10:00:00Z", ",\"extra\":[1]")
                                            << QString() << "2026-03-01T10:00:00.000Z" << false;
        QTest::newRow("extra null dropped") << with("1", "2026-03-01T10:00:00Z", ",\"extra\":null")
                                            << QString() << "2026-03-01T10:00:00.000Z" << false;
        QTest::newRow("v as text")
            << with("\"1\"", "2026-03-01T10:00:00Z") << wrong << QString() << false;
        QTest::newRow("v as fraction")
            << with("1.5", "2026-03-01T10:00:00Z") << wrong << QString() << false;
        // 2^64 - 1 fits an unsigned 64-bit integer but not a signed one. The text is still valid
        // JSON, so the refusal has to come from fromJson and not from parseJson.
        QTest::newRow("v beyond 64 bits")
            << with("18446744073709551615", "2026-03-01T10:00:00Z") << wrong << QString() << false;
        QTest::newRow("text missing")
            << QByteArray("{\"v\":1,\"type\":\"text\",\"convId\":\"c\",\"clientId\":\"x\","
                          "\"sentAt\":\"2026-03-01T10:00:00Z\"}")
            << wrong << QString() << false;
        QTest::newRow("text null")
            << QByteArray("{\"v\":1,\"type\":\"text\",\"convId\":\"c\",\"clientId\":\"x\",\"text\":"
                          "null,\"sentAt\":\"2026-03-01T10:00:00Z\"}")
            << wrong << QString() << false;
        QTest::newRow("list, not object") << QByteArray("[1,2]") << wrong << QString() << false;
        QTest::newRow("sentAt not a time")
            << with("1", "yesterday") << QStringLiteral("Envelope: invalid sentAt timestamp")
            << QString() << false;
        // The shape is right but the day does not exist, so the date must be refused and not
        // rolled over into March.
        QTest::newRow("sentAt Feb 30")
            << with("1", "2026-02-30T10:00:00Z")
            << QStringLiteral("Envelope: invalid sentAt timestamp") << QString() << false;
    }
    void read()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        QFETCH(QString, sentAt);
        QFETCH(bool, hasExtra);
        const std::optional<Json> parsed = parseJson(json);
        QVERIFY(parsed);
        try {
            const Envelope e = Envelope::fromJson(*parsed);
            // Getting here in a row that expects an error means fromJson did not throw, so the row
            // fails.
            QVERIFY2(error.isEmpty(), "accepted");
            QCOMPARE(e.sentAt.toIsoString(), sentAt);
            QVERIFY(e.sentAt.isUtc());
            QCOMPARE(e.extra.has_value(), hasExtra);
            QCOMPARE(e.toJson().contains("extra"), hasExtra);
        } catch (const MeshFormatError &e) {
            // This also fails a row that should have been accepted, because its expected error is
            // empty.
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }
};

ORVEL_TEST(TstMeshEnvelope)
#include "tst_mesh_envelope.moc"
