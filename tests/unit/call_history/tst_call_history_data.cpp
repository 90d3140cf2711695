/*
 * Checks how call-history data becomes what the user reads: server JSON and mesh records are
 * parsed into entries or rows, merged by start time, cached as raw JSON and formatted as durations
 * and dates. The table tests feed JSON built by the helpers through the parsers and compare
 * titles, ids and flags, with a rejected server entry carried as text instead of an exception. A
 * fixed reading time replaces the clock, so expected start times are exact. The date lines depend
 * on the locale set before each test, and the cache test depends on whether the cache was opened
 * before a save.
 */
#include "core/storage/box_store.h"
#include "features/call_history/data/call_history_cache_service.h"
#include "features/call_history/domain/call_entry.h"
#include "features/call_history/domain/call_formatters.h"
#include "features/shared_media/domain/audio_message_player.h"
#include "l10n/localization.h"
#include "support/fixed_time_zone.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Passed to the parser as the time of reading. An entry without a usable start gets exactly this
// value, so startTimes can compare for equality rather than within a tolerance.
const QDateTime kNow(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC);

// Turns the parser's JsonFormatError into its message, so a table row can expect a failure as
// easily as a title. An exception of another type is not caught here and leaves the test function.
std::variant<CallEntry, QString> read(const Json &json)
{
    try {
        // The chat knows one person's name.
        const CallEntry::KnownName known = [](const QString &id) {
            // An empty string means the name is not known. For "u-x" the lookup adds nothing, and
            // the id itself stays as the title.
            return id == u"u-long" ? QStringLiteral("Lena Long") : QString();
        };
        return CallEntry::fromJson(json, kNow, known);
    } catch (const JsonFormatError &e) {
        return QString::fromUtf8(e.what());
    }
}

// Leaves out the keys that were not given. A null name means a missing displayName, while "" and 5
// are written as they are and reach the parser as an empty and a wrongly typed name.
Json person(const Json &name, const char *userId = nullptr, const char *avatar = nullptr)
{
    Json p = Json::object();
    if (!name.is_null())
        p["displayName"] = name;
    if (userId)
        p["userId"] = userId;
    if (avatar)
        p["avatarUrl"] = avatar;
    return p;
}

// Unlike person(), a missing name stays in the record as an explicit null. There is no
// activatedAt, so the call counts as never active until a test adds that key.
Json meshRecord(quint64 callId, const char *key, const Json &peerName = nullptr)
{
    return Json{{"callId", callId},
                {"peerDevicePkBase64", key},
                {"peerName", peerName},
                {"isOutgoing", true},
                {"startedAt", "2026-03-05T10:00:00Z"},
                {"durationSec", 30},
                {"endReason", "hangup"}};
}

} // namespace

// Call-history entries, mesh rows, the merge, the cache and the formatters.
class TstCallHistoryData : public QObject
{
    Q_OBJECT

private slots:
    // The date lines expected in dateLines are English and need this locale. The fallback titles
    // and duration units are expected in Russian even so.
    void init() { Localization::instance().setLocaleName(QStringLiteral("en")); }
    void cleanupTestCase() { Localization::instance().setLocaleName(QStringLiteral("ru")); }

    // Titles, avatars and flags of server entries; a key of the wrong kind fails the entry.
    void readingTable_data()
    {
        QTest::addColumn<Json>("entry");
        QTest::addColumn<QString>("title"); // empty: the entry is unreadable
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<QString>("flags"); // summary, recording, twin summary, transcript turns
        const Json ai{{"withAi", true}};
        QTest::newRow("AI without participants") << ai << "AI-ассистент" << "" << "---0";
        QTest::newRow("AI with one participant")
            << Json{{"withAi", true}, {"participants", Json::array({person("Anna", "u1", "https://a/1.png")})}}
            << "Anna" << "https://a/1.png" << "---0";
        // The middle participant has no displayName at all, yet keeps its place in the joined
        // title as the placeholder instead of being dropped.
        QTest::newRow("names joined")
            << Json{{"participants", Json::array({person("Anna"), person(nullptr), person("Boris")})}}
            << "Anna, Неизвестный, Boris" << "" << "---0";
        QTest::newRow("no participants") << Json::object() << "Неизвестный" << "" << "---0";
        // A service that does not know the name answers the id: the chat's name stands in.
        QTest::newRow("id as the name") << Json{{"participants", Json::array({person("u-long", "u-long")})}}
                                        << "Lena Long" << "" << "---0";
        QTest::newRow("no name, known") << Json{{"participants", Json::array({person(nullptr, "u-long")})}}
                                        << "Lena Long" << "" << "---0";
        QTest::newRow("id unknown to the chat") << Json{{"participants", Json::array({person("u-x", "u-x")})}}
                                                << "u-x" << "" << "---0";
        // U+202E makes the text after it run right to left, so "gnp.exe" would be displayed as
        // "exe.png". The expected title has the character removed and the rest unchanged.
        QTest::newRow("override in a name")
            << Json{{"participants", Json::array({person("Bob \u202Egnp.exe", "u2")})}}
            << "Bob gnp.exe" << "" << "---0";
        QTest::newRow("one nameless") << Json{{"participants", Json::array({person("")})}}
                                      << "Неизвестный" << "" << "---0";
        // An empty summary text does not set the summary flag, but the recording beside it still
        // counts, so the two are judged separately.
        QTest::newRow("recording without summary")
            << Json{{"meetingSummary", Json{{"summary", ""}, {"recordingUrl", "https://r/1.mp3"}}}}
            << "Неизвестный" << "" << "-R-0";
        QTest::newRow("summary and recording")
            << Json{{"meetingSummary", Json{{"summary", "Done"}, {"recordingUrl", "https://r"}}}}
            << "Неизвестный" << "" << "SR-0";
        // Spaces alone are not a summary, so the T flag stays off although the key is present and
        // not empty.
        QTest::newRow("blank twin summary") << Json{{"aiTwinSummary", "   "}} << "Неизвестный" << ""
                                            << "---0";
        // The transcript holds two elements, 5 and one object. The number is skipped without
        // failing the entry, so one turn is counted and the flags end in "T1".
        QTest::newRow("twin summary and transcript")
            << Json{{"aiTwinSummary", "Took a message"},
                    {"aiTwinTranscript", Json::array({5, Json{{"role", "assistant"}, {"text", "Hi"}}})}}
            << "Неизвестный" << "" << "--T1";
        // A transcript of the wrong kind is read as having no turns. That is more lenient than
        // participants, where an object in place of the list makes the entry unreadable.
        QTest::newRow("transcript an object")
            << Json{{"aiTwinTranscript", Json{{"role", "assistant"}}}} << "Неизвестный" << "" << "---0";
        QTest::newRow("nulls are absent")
            << Json{{"isMissed", nullptr}, {"durationSec", nullptr}, {"participants", nullptr}}
            << "Неизвестный" << "" << "---0";
        // From this row on the title column is empty, which marks an expected failure. The other
        // columns are not looked at for these rows.
        QTest::newRow("isMissed a text") << Json{{"isMissed", "yes"}} << "" << "" << "";
        QTest::newRow("duration a fraction") << Json{{"durationSec", 1.5}} << "" << "" << "";
        QTest::newRow("participants an object") << Json{{"participants", Json::object()}} << ""
                                                << "" << "";
        QTest::newRow("isOutgoing a number") << Json{{"isOutgoing", 1}} << "" << "" << "";
        // The wrong type sits one level down, inside the participant list, and still fails the
        // whole entry rather than just that participant.
        QTest::newRow("participant name a number")
            << Json{{"participants", Json::array({person(5)})}} << "" << "" << "";
        // A number fails the entry, while a text that is no date is accepted and replaced by the
        // time of reading, as startTimes shows.
        QTest::newRow("startedAt a number") << Json{{"startedAt", 5}} << "" << "" << "";
    }
    void readingTable()
    {
        QFETCH(Json, entry);
        QFETCH(QString, title);
        QFETCH(QString, avatar);
        QFETCH(QString, flags);
        const auto result = read(entry);
        if (title.isEmpty()) {
            QVERIFY(std::holds_alternative<QString>(result));
            return;
        }
        // Must come before std::get below, which throws if the variant holds the error text. On
        // failure the parser's message is printed; the inner check keeps std::get<QString> from
        // throwing should the message be built for a readable entry.
        QVERIFY2(std::holds_alternative<CallEntry>(result), qPrintable(std::holds_alternative<QString>(result) ? std::get<QString>(result) : QString()));
        const CallEntry &e = std::get<CallEntry>(result);
        QCOMPARE(e.title, title);
        // A missing avatar and an empty one compare equal here, so the table can write "" for
        // both.
        QCOMPARE(e.avatarUrl.value_or(QString()), avatar);
        // Packs four facts into one text, so a mismatch shows them together. A summary with a
        // recording, no twin summary and no transcript gives "SR-0"; a missing transcript and an
        // empty one both count as 0.
        const QString got = QString(e.hasSummary ? u'S' : u'-') + (e.hasRecording ? u'R' : u'-') +
                            (e.hasAiTwinSummary() ? u'T' : u'-') +
                            QString::number(e.aiTwinTranscript ? e.aiTwinTranscript->size() : 0);
        QCOMPARE(got, flags);
        QVERIFY(!e.isMesh);
    }

    // A missing or malformed start is the time of reading, so it sorts first.
    void startTimes()
    {
        QCOMPARE(std::get<CallEntry>(read(Json::object())).startedAt, kNow);
        QCOMPARE(std::get<CallEntry>(read(Json{{"startedAt", "soon"}})).startedAt, kNow);
        QCOMPARE(std::get<CallEntry>(read(Json{{"startedAt", "2026-03-01T08:00:00Z"}})).startedAt,
                 QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
    }

    // Mesh rows: short key from the device key, the missed rule, the hex id.
    void meshRows_data()
    {
        QTest::addColumn<Json>("record");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("missed");
        // The key is 32 bytes long: four recognisable ones followed by 28 bytes of 0x01. The title
        // shows just the first four as hex, "0a1b2c3d", and call id 255 becomes "mesh-ff".
        const QString key = QString::fromLatin1(
            QByteArray::fromHex("0a1b2c3d").append(QByteArray(28, '\x01')).toBase64());
        QTest::newRow("unnamed") << meshRecord(255, qPrintable(key)) << "mesh-ff"
                                 << "Mesh-устройство 0a1b2c3d" << false;
        // The text cannot be decoded as base64, so the title falls back to its first eight
        // characters, "not-base".
        QTest::newRow("not base64") << meshRecord(1, "not-base64!") << "mesh-1"
                                    << "Mesh-устройство not-base" << false;
        // "AQI=" decodes to the two bytes 01 02. A key shorter than four bytes is shown whole, as
        // "0102", and id 16 becomes "mesh-10".
        QTest::newRow("short key") << meshRecord(16, "AQI=") << "mesh-10" << "Mesh-устройство 0102"
                                   << false;
        QTest::newRow("named") << meshRecord(2, "AQI=", "Pavel") << "mesh-2" << "Pavel" << false;
        // The rows above also lack activatedAt but ended with "hangup" and are not missed. Never
        // having been active is therefore not enough; the end reason decides as well.
        Json timeout = meshRecord(3, "AQI=");
        timeout["endReason"] = "inviteTimeout";
        QTest::newRow("never active, timed out") << timeout << "mesh-3" << "Mesh-устройство 0102"
                                                 << true;
        // This call became active five seconds after its start, and with that it is not missed
        // although its end reason is a rejection.
        Json rejected = meshRecord(4, "AQI=");
        rejected["endReason"] = "rejectedByCallee";
        rejected["activatedAt"] = "2026-03-05T10:00:05Z";
        QTest::newRow("active, then rejected") << rejected << "mesh-4" << "Mesh-устройство 0102"
                                               << false;
    }
    void meshRows()
    {
        QFETCH(Json, record);
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(bool, missed);
        const auto parsed = MeshCallRecord::fromJson(record);
        // Parsing can yield nothing, so this has to hold before the result is dereferenced in the
        // next statement.
        QVERIFY(parsed);
        const HistoryDisplayRow row = displayRowFromMesh(*parsed);
        QCOMPARE(row.id, id);
        QCOMPARE(row.title, title);
        QCOMPARE(row.isMissed, missed);
        QVERIFY(!row.conversationId);
    }

    // The peer's user id comes from the device key when the record lacks it, then the direct
    // conversation gives name and avatar.
    void meshPeers()
    {
        // Two steps lead from a record to a name: device key to user id, then user id to direct
        // conversation. Either may answer with nothing, which leaves the title to the short key.
        MeshPeerLookup lookup;
        lookup.userOfDevice = [](const QString &key) -> std::optional<QString> {
            if (key == u"AQI=")
                return u"u-pavel"_qs;
            return std::nullopt;
        };
        lookup.directWith = [](const QString &userId) -> std::optional<MeshPeerLookup::Direct> {
            if (userId == u"u-pavel")
                return MeshPeerLookup::Direct{u"c1"_qs, u"Pavel P"_qs, u"https://p/a.png"_qs};
            return std::nullopt;
        };
        const CallEntry known = callEntryFromMesh(*MeshCallRecord::fromJson(meshRecord(1, "AQI=")), lookup);
        QCOMPARE(known.userId.value_or(QString()), u"u-pavel"_qs);
        QCOMPARE(known.title, u"Pavel P"_qs);
        QCOMPARE(known.avatarUrl.value_or(QString()), u"https://p/a.png"_qs);
        // The lookup hands over "c1", yet the entry's conversationId stays empty: name and avatar
        // are taken from the direct conversation, its id is not.
        QVERIFY(known.isMesh && !known.conversationId && !known.withAi);
        // "AQE=" decodes to 01 01, a device the lookup does not know. Without a user id the second
        // step has nothing to ask for, and the title becomes the short key 0101.
        const CallEntry unknown = callEntryFromMesh(*MeshCallRecord::fromJson(meshRecord(2, "AQE=")), lookup);
        QVERIFY(!unknown.userId);
        QCOMPARE(unknown.title, u"Mesh-устройство 0101"_qs);
    }

    // Newest first; equal start times keep server entries before mesh ones, each in order.
    void mergeOrder()
    {
        auto server = [](const char *id, const char *at) {
            return CallEntry::fromJson(Json{{"id", id}, {"startedAt", at}}, kNow);
        };
        const QList<CallEntry> serverEntries{server("s1", "2026-03-05T10:00:00Z"),
                                             server("s2", "2026-03-05T11:00:00Z"),
                                             server("s3", "2026-03-05T10:00:00Z")};
        // Starts an hour before the other mesh record, which shares its 10:00 start with s1 and
        // s3. The result thus covers both a tie and a plain time difference.
        Json older = meshRecord(7, "AQI=");
        older["startedAt"] = "2026-03-05T09:00:00Z";
        const QList<MeshCallRecord> mesh{*MeshCallRecord::fromJson(meshRecord(5, "AQI=")),
                                         *MeshCallRecord::fromJson(older)};
        QStringList ids;
        for (const CallEntry &e : mergeEntries(serverEntries, mesh, {}))
            ids << e.id;
        // s2 leads with 11:00. The three entries of 10:00 keep their input order, server before
        // mesh, which a sort that reorders equal elements would not guarantee.
        QCOMPARE(ids, (QStringList{"s2", "s1", "s3", "mesh-5", "mesh-7"}));
    }

    // The cache keeps raw pages and the room; a corrupt or closed box reads as nothing.
    void cache()
    {
        // The cache refers to the boxes and the boxes are opened on the directory's path, so the
        // three are declared in this order and destroyed in reverse.
        TempDataDir dir;
        BoxStore boxes(dir.path());
        CallHistoryCacheService cache(boxes);
        QVERIFY(!cache.getHistory());
        QVERIFY(finish(cache.saveHistory({Json{{"id", "a"}}})));
        QVERIFY(finish(cache.init()));
        QVERIFY(!cache.getHistory()); // the write before opening was skipped
        QVERIFY(finish(cache.saveHistory({Json{{"id", "a"}}, Json{{"id", "b"}}})));
        QCOMPARE(cache.getHistory()->size(), 2);
        QVERIFY(finish(cache.savePersonalRoom(Json{{"code", "c"}, {"link", "l"}})));
        QCOMPARE(dumpJson(cache.getPersonalRoom().value_or(Json())), u"{\"code\":\"c\",\"link\":\"l\"}"_qs);

        // The box holds a JSON text inside a string value, not the array itself. This one parses,
        // but its elements are numbers rather than entry objects, so the history as a whole reads
        // as absent.
        boxes.box(CallHistoryCacheService::kBoxName).put(u"history"_qs, Json("[1, 2]"));
        QVERIFY(!cache.getHistory());
        boxes.box(CallHistoryCacheService::kBoxName).put(u"history"_qs, Json("{not json"));
        QVERIFY(!cache.getHistory());
        // The text is valid JSON of the wrong kind: a room has to be an object.
        boxes.box(CallHistoryCacheService::kBoxName).put(u"personal_room"_qs, Json("[]"));
        QVERIFY(!cache.getPersonalRoom());
        cache.clear();
        QVERIFY(!cache.getHistory() && !cache.getPersonalRoom());
    }

    void durations_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QString>("minutes");
        // Below a minute the call form drops the minutes while the recording form keeps them, "0с"
        // against "0м 00с".
        QTest::newRow("0") << qint64(0) << "0с" << "0м 00с" << "0 мин";
        QTest::newRow("45") << qint64(45) << "45с" << "0м 45с" << "0 мин";
        QTest::newRow("59") << qint64(59) << "59с" << "0м 59с" << "0 мин";
        QTest::newRow("60") << qint64(60) << "1м 00с" << "1м 00с" << "1 мин";
        QTest::newRow("65") << qint64(65) << "1м 05с" << "1м 05с" << "1 мин";
        QTest::newRow("3599") << qint64(3599) << "59м 59с" << "59м 59с" << "59 мин";
        QTest::newRow("3600") << qint64(3600) << "1ч 00м" << "1ч 00м" << "60 мин";
        // 3725 seconds are 1 hour, 2 minutes and 5 seconds. From an hour on both forms drop the
        // seconds, and the meeting form rounds down to whole minutes without hours: 3725 / 60
        // gives 62.
        QTest::newRow("3725") << qint64(3725) << "1ч 02м" << "1ч 02м" << "62 мин";
    }
    void durations()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, call);
        QFETCH(QString, recording);
        QFETCH(QString, minutes);
        QCOMPARE(formatCallDuration(seconds), call);
        QCOMPARE(formatRecordingLength(seconds), recording);
        QCOMPARE(formatMeetingMinutes(seconds), minutes);
        // Play time is given in milliseconds, and the expected text wraps the minutes at 60. For
        // 3725 seconds that is 62 % 60 = 2 minutes and 5 seconds, "02:05", with the hour not
        // shown.
        QCOMPARE(formatPlayTime(seconds * 1000),
                 QStringLiteral("%1:%2").arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                     .arg(seconds % 60, 2, 10, QLatin1Char('0')));
    }

    // Date lines in a zone other than UTC: the history's day rule against the calendar rule.
    void dateLines()
    {
        FixedTimeZone zone;
        const auto local = [](int y, int m, int d, int h, int min) {
            return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
        };
        const QDateTime monthEnd = local(2026, 3, 31, 23, 50);
        const QDateTime firstMorning = local(2026, 4, 1, 8, 0);
        // The two moments are neighbouring days in different months. The history line prints the
        // full date there, while the detail line follows the calendar and says yesterday; within
        // one month, as below, the history line says yesterday too.
        QCOMPARE(callDateLine(monthEnd, firstMorning), u"31.03.2026, 23:50"_qs);
        QCOMPARE(detailDateLine(monthEnd, firstMorning), u"Yesterday, 23:50"_qs);
        QCOMPARE(callDateLine(local(2026, 3, 14, 23, 50), local(2026, 3, 15, 8, 0)),
                 u"Yesterday, 23:50"_qs);
        QCOMPARE(callDateLine(local(2026, 3, 15, 7, 5), local(2026, 3, 15, 8, 0)),
                 u"Today, 07:05"_qs);
        QCOMPARE(callDateLine(local(2026, 3, 3, 9, 5), local(2026, 3, 15, 8, 0)),
                 u"03.03.2026, 09:05"_qs);
        // The card writes the day without a leading zero, the month with one, and no year.
        QCOMPARE(summaryCardDate(local(2026, 3, 5, 14, 7)), u"5.03 14:07"_qs);
        // The same instant given in UTC is shown in local time.
        QCOMPARE(summaryCardDate(local(2026, 3, 5, 14, 7).toUTC()), u"5.03 14:07"_qs);
    }
};

// A Q_OBJECT class declared in a .cpp file needs its generated .moc included after the class,
// otherwise its meta-object code is not compiled in and linking fails.
ORVEL_TEST(TstCallHistoryData)
#include "tst_call_history_data.moc"
