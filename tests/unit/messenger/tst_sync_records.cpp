/*
 * Checks how sync pages, read states, participant cursors and analyst records are read from JSON,
 * and how the helpers for unread marks, recipients, waveforms and transcripts pick their results.
 * Most tests are pairs: a _data method fills rows, and the method of the same name runs once for
 * each row. Readers refuse bad input by throwing; errorOf turns that into text, so one column can
 * expect either a summary or an error. Sync pages are read both from a parsed tree and straight
 * from bytes, and both ways must agree. One fixed time zone is held throughout, as times without
 * an offset depend on it.
 */
#include "core/utils/log_capture.h"
#include "features/messenger/domain/record_text_readers.h"
#include "features/messenger/domain/sync_records.h"
#include "support/test_registry.h"
#include "support/fixed_time_zone.h"
#include "unit/messenger/record_test_helpers.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace orvel;
using orvel::test::errorOf;

namespace {

// The parse result is dereferenced without a check, so the text has to be a valid date-time.
IsoDateTime syncAt(const char *iso)
{
    return *IsoDateTime::parse(QString::fromLatin1(iso));
}

QString describeSeam(const AnalystSeam &s)
{
    QStringList steps;
    for (const SeamStep &step : s.steps)
        steps << QStringLiteral("%1x%2").arg(step.kind).arg(step.count);
    // The three texts fill %1 to %3 in one pass; the second call then fills the lowest marker
    // left, %4. A seam with two steps reads like "c1/m1 searchx2,new-kindx1 1500ms".
    return QStringLiteral("%1/%2 %3 %4ms")
        .arg(s.conversationId, s.messageId, steps.join(u','))
        .arg(s.durationMs);
}

// Messages a and b with cursor x and more to come give "[a,b] x more". A missing cursor shows as
// "none", so an empty page reads "[] none end".
QString describePage(const SyncResult &r)
{
    QStringList ids;
    for (const MessageEntity &m : r.messages)
        ids << m.id;
    return QStringLiteral("[%1] %2 %3")
        .arg(ids.join(u','), r.nextCursor.value_or(QStringLiteral("none")),
             r.hasMore ? QStringLiteral("more") : QStringLiteral("end"));
}

// A short summary of what a reader made of `json`, or its error text.
QString readAs(const QString &record, const Json &json)
{
    // Stays empty when the record name matches no branch. The rows expect some text, so a misspelt
    // name fails its row and does not pass unnoticed.
    QString out;
    const QString error = errorOf([&] {
        if (record == u"ConversationReadState") {
            const auto r = ConversationReadState::fromJson(json);
            out = QStringLiteral("%1 %2").arg(r.conversationId).arg(r.unread);
        } else if (record == u"ParticipantCursor") {
            const auto r = ParticipantCursor::fromJson(json);
            out = r.userId + u' ' +
                  (r.lastReadAt ? r.lastReadAt->toIsoString() : QStringLiteral("none"));
        } else if (record == u"AnalystChunk") {
            const auto r = AnalystChunk::fromJson(json);
            out = r.conversationId + u' ' + r.text;
        } else if (record == u"AnalystSeam") {
            out = describeSeam(AnalystSeam::fromJson(json));
        } else if (record == u"SyncResult") {
            out = describePage(SyncResult::fromJson(json));
        }
    });
    return error.isEmpty() ? out : error;
}

// The time goes in as plain text and is not checked here, which lets a test build a message that
// the reader has to refuse.
Json message(const char *id, const char *sentAt = "2026-03-01T10:00:00Z")
{
    return Json{{"id", id},
                {"conversationId", "c1"},
                {"senderId", "u2"},
                {"content", "hi"},
                {"sentAt", sentAt}};
}

// Fills the entity directly and not through the JSON reader, so the tests of the helpers do not
// rest on parsing. The time goes through syncAt and has to be valid.
MessageEntity msg(const char *id, const char *sender, const char *sentAt, bool system = false)
{
    return MessageEntity{.id = QString::fromLatin1(id),
                         .conversationId = QStringLiteral("c1"),
                         .senderId = QString::fromLatin1(sender),
                         .content = QStringLiteral("x"),
                         .sentAt = syncAt(sentAt),
                         .isSystem = system};
}

MessageEntity withMetadata(const Json &metadata)
{
    MessageEntity m = msg("m1", "u2", "2026-03-01T10:00:00Z");
    m.metadata = JsonObject(metadata);
    return m;
}

} // namespace

class TstSyncRecords : public QObject
{
    Q_OBJECT

    std::unique_ptr<orvel::test::FixedTimeZone> m_zone;

private slots:
    // QTest calls these two slots by name, before the first test and after the last. The zone is
    // thus in force for all rows, including those that give a time without an offset.
    void initTestCase() { m_zone = std::make_unique<orvel::test::FixedTimeZone>(); }
    void cleanupTestCase() { m_zone.reset(); }

    // One malformed message must not fail the page (the cursor would never advance): it is
    // skipped with one log line that carries the error but none of the message's content.
    void syncSkipsMalformedMessage_data()
    {
        // Both rows read the same page with the same expectations. Only the way in differs: the
        // parsed tree, or the bytes it is dumped to.
        QTest::addColumn<bool>("streaming");
        QTest::newRow("tree") << false;
        QTest::newRow("streaming") << true;
    }
    void syncSkipsMalformedMessage()
    {
        // The time is the only broken field, so the error has to name sentAt. The content is
        // replaced with words that can be searched for in the log afterwards.
        Json bad = message("m2", "last tuesday");
        bad["content"] = "the private words";
        const Json page = {{"messages", Json::array({message("m1"), bad, message("m3")})},
                           {"nextCursor", "cur-2"},
                           {"hasMore", true}};
        QFETCH(bool, streaming);
        // Has to exist before the page is read, as the line to be caught is logged during the
        // read.
        LogCapture logs;
        const SyncResult result =
            streaming ? readSyncPage(dumpJsonBytes(page)) : SyncResult::fromJson(page);

        // The messages around the bad one keep their order, and the cursor and hasMore still come
        // through, so the next page can be asked for.
        QCOMPARE(result.messages.size(), 2);
        QCOMPARE(result.messages[0].id, QStringLiteral("m1"));
        QCOMPARE(result.messages[1].id, QStringLiteral("m3"));
        QCOMPARE(result.nextCursor, QStringLiteral("cur-2"));
        QVERIFY(result.hasMore);
        const QStringList lines = logs.startingWith(QStringLiteral("[messenger-sync] "));
        // The index counts places in the incoming array and not messages kept, so the second
        // element is 1. The error gives the kind of the value, "string", and not the value itself,
        // which is how the bad time stays out of the log. Comparing the whole list also rules out
        // a second line.
        QCOMPARE(lines, QStringList{QStringLiteral(
                            "[messenger-sync] skipped malformed message: SyncResult.messages[1]: "
                            "MessageEntity.sentAt: expected ISO-8601 date-time, got string")});
        QVERIFY(!logs.contains(QStringLiteral("private words")));
        QVERIFY(!logs.contains(QStringLiteral("tuesday")));
    }

    // Shapes of the sync page and of the read-state and analyst records: defaults, integer
    // parts, times checked even when dropped, and refusals that name the field.
    void readOnlyRecords_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, const char *record, const char *json, const char *want) {
            QTest::newRow(name) << QString::fromLatin1(record) << QByteArray(json)
                                << QString::fromUtf8(want);
        };
        // No field of a page is required: a missing list reads as empty, a missing cursor as none
        // and a missing hasMore as false. The next row wants the same for nulls.
        row("sync empty", "SyncResult", "{}", "[] none end");
        row("sync nulls", "SyncResult", R"({"messages":null,"nextCursor":null,"hasMore":null})",
            "[] none end");
        // A bare string in the list is skipped like a message that cannot be read. The empty
        // content and the date without a time of day do not stop m2 from being kept.
        row("sync non-object element skipped", "SyncResult",
            R"({"messages":["m1",{"id":"m2","conversationId":"c","senderId":"u","content":"",
                "sentAt":"2026-03-01"}],"hasMore":false})",
            "[m2] none end");
        // Skipping is for elements only. When the list itself, the cursor or hasMore has the wrong
        // type, the whole page is refused, as the rows below show.
        row("sync messages object", "SyncResult", R"({"messages":{}})",
            "SyncResult.messages: expected list of objects, got object");
        row("sync cursor number", "SyncResult", R"({"nextCursor":5})",
            "SyncResult.nextCursor: expected text, got number");
        row("sync hasMore text", "SyncResult", R"({"hasMore":"yes"})",
            "SyncResult.hasMore: expected boolean, got string");
        row("sync not an object", "SyncResult", "[]", "SyncResult: expected object, got array");

        // The fraction is cut off and not rounded: 3.7 unread becomes 3, not 4.
        row("read state 3.7", "ConversationReadState", R"({"conversationId":"c1","unread":3.7})",
            "c1 3");
        row("read state no unread", "ConversationReadState", R"({"conversationId":"c1"})", "c1 0");
        // A null unread counts as 0, just as an absent one does in the row above.
        row("read state time dropped", "ConversationReadState",
            R"({"conversationId":"c1","myLastReadAt":"2026-03-01T10:00:00Z","unread":null})",
            "c1 0");
        row("read state bad time", "ConversationReadState",
            R"({"conversationId":"c1","myLastReadAt":"garbage"})",
            "ConversationReadState.myLastReadAt: expected ISO-8601 date-time, got string");
        row("read state no id", "ConversationReadState", R"({"unread":1})",
            "ConversationReadState.conversationId: expected text, got absent");

        row("cursor null time", "ParticipantCursor", R"({"userId":"u1","lastReadAt":null})",
            "u1 none");
        // 10:00:00.25 at +01:00 is one hour earlier in UTC, so it prints as 09:00:00.250Z.
        row("cursor time", "ParticipantCursor",
            R"({"userId":"u1","lastReadAt":"2026-03-01T10:00:00.25+01:00"})",
            "u1 2026-03-01T09:00:00.250Z");
        row("cursor yesterday", "ParticipantCursor", R"({"userId":"u1","lastReadAt":"yesterday"})",
            "ParticipantCursor.lastReadAt: expected ISO-8601 date-time, got string");
        row("cursor no user", "ParticipantCursor", "{}",
            "ParticipantCursor.userId: expected text, got absent");

        row("chunk", "AnalystChunk", R"({"conversationId":"c1","text":"Hel"})", "c1 Hel");
        row("chunk without text", "AnalystChunk", R"({"conversationId":"c1"})",
            "AnalystChunk.text: expected text, got absent");

        // The count 2.9 is cut to 2. The kind is kept as the text it came as, so a kind like
        // "new-kind" needs no entry in a fixed list to be read.
        row("seam", "AnalystSeam",
            R"({"conversationId":"c1","messageId":"m1","steps":[{"kind":"search","count":2.9},
                {"kind":"new-kind","count":1}],"durationMs":1500})",
            "c1/m1 searchx2,new-kindx1 1500ms");
        // The duration is required here, while fromMetadata takes a missing one as 0. An empty
        // list of steps is no error in itself.
        row("seam without duration", "AnalystSeam",
            R"({"conversationId":"c1","messageId":"m1","steps":[]})",
            "AnalystSeam.durationMs: expected integer, got absent");
        row("seam step not an object", "AnalystSeam",
            R"({"conversationId":"c1","messageId":"m1","steps":["search"],"durationMs":1})",
            "AnalystSeam.steps[0]: expected object, got string");
        // The place in the list comes first and the step's own error after it, so the message
        // tells both which step is bad and which field.
        row("seam step without count", "AnalystSeam",
            R"({"conversationId":"c1","messageId":"m1","steps":[{"kind":"cmd"}],"durationMs":1})",
            "AnalystSeam.steps[0]: SeamStep.count: expected integer, got absent");
    }
    void readOnlyRecords()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QCOMPARE(readAs(record, Json::parse(json.toStdString())), expected);
        if (record == u"SyncResult") {
            // The streaming reader from the text: the same page or the same error.
            QString streamed;
            const QString error = errorOf([&] { streamed = describePage(readSyncPage(json)); });
            QCOMPARE(error.isEmpty() ? streamed : error, expected);
        }
    }

    // A list of participants reads in order; one bad element fails the list.
    void participantCursors()
    {
        const auto cursors = parseParticipantCursors(
            Json::parse(R"([{"userId":"u2"},{"userId":"u1","lastReadAt":"2026-03-01"}])"));
        QCOMPARE(cursors.size(), 2);
        QCOMPARE(cursors[0], (ParticipantCursor{.userId = QStringLiteral("u2")}));
        // A date alone reads as midnight, the same instant as that time written out without an
        // offset.
        QCOMPARE(cursors[1].lastReadAt, syncAt("2026-03-01T00:00:00"));
        QCOMPARE(errorOf([] { parseParticipantCursors(Json::parse(R"([{"userId":1}])")); }),
                 QStringLiteral("readState.participants[0]: ParticipantCursor.userId: expected "
                                "text, got number"));
        // Only the refusal of an object in place of a list is checked here, not its wording.
        QVERIFY(!errorOf([] { parseParticipantCursors(Json::object()); }).isEmpty());
    }

    // Analyst messages from history: no seam without usable steps, duration defaulting to 0,
    // and a broken step still refused.
    void seamFromMetadata_data()
    {
        QTest::addColumn<QByteArray>("metadata"); // empty: no metadata
        QTest::addColumn<QString>("expected");
        QTest::newRow("no metadata") << QByteArray() << "none";
        QTest::newRow("no steps") << QByteArray(R"({"durationMs":5})") << "none";
        // A steps value that is not a list counts as no steps and is passed over without an error.
        QTest::newRow("steps not a list") << QByteArray(R"({"steps":{"kind":"cmd"}})") << "none";
        QTest::newRow("steps empty") << QByteArray(R"({"steps":[],"durationMs":5})") << "none";
        // The ids in the result, c9 and m9, come from the arguments; the metadata holds neither.
        QTest::newRow("one step, no duration")
            << QByteArray(R"({"steps":[{"kind":"file","count":1}]})") << "c9/m9 filex1 0ms";
        QTest::newRow("duration 1500.9")
            << QByteArray(R"({"steps":[{"kind":"image","count":3}],"durationMs":1500.9})")
            << "c9/m9 imagex3 1500ms";
        // Once the list has an element, it is no longer passed over: a step that cannot be read is
        // an error, not "none".
        QTest::newRow("step not an object") << QByteArray(R"({"steps":[7]})")
                                            << "AnalystSeam.steps[0]: expected object, got number";
        QTest::newRow("duration text")
            << QByteArray(R"({"steps":[{"kind":"cmd","count":1}],"durationMs":"5"})")
            << "AnalystSeam.durationMs: expected integer, got string";
    }
    void seamFromMetadata()
    {
        QFETCH(QByteArray, metadata);
        QFETCH(QString, expected);
        // Empty text is not JSON and must not reach the parser. It stands for a message without
        // metadata, so the optional stays unset.
        std::optional<JsonObject> meta;
        if (!metadata.isEmpty())
            meta = JsonObject(Json::parse(metadata.toStdString()));
        QString got;
        const QString error = errorOf([&] {
            const auto seam =
                AnalystSeam::fromMetadata(QStringLiteral("c9"), QStringLiteral("m9"), meta);
            got = seam ? describeSeam(*seam) : QStringLiteral("none");
        });
        QCOMPARE(error.isEmpty() ? got : error, expected);
    }

    // The unread marker: own and system messages never count, a message sent exactly at the
    // read mark is read, and instants compare across zones.
    void firstUnread_data()
    {
        QTest::addColumn<QList<MessageEntity>>("messages");
        QTest::addColumn<QString>("lastReadAt"); // empty: none
        QTest::addColumn<QString>("expected");   // empty: none
        // Own and system messages come first, so a wrong rule for either would show as "own" or
        // "sys" in the result. Of the two that count, a is sent at 10:00:02 and b one microsecond
        // after 10:00:03.
        const QList<MessageEntity> list = {
            msg("own", "me", "2026-03-01T10:00:00Z"),
            msg("sys", "u2", "2026-03-01T10:00:01Z", true),
            msg("a", "u2", "2026-03-01T10:00:02Z"),
            msg("b", "u3", "2026-03-01T10:00:03.000001Z"),
        };
        // Without a mark nothing counts as read, so the answer is the first message from someone
        // else that is not a system one.
        QTest::newRow("no read mark") << list << QString() << "a";
        QTest::newRow("mark before all") << list << "2026-03-01T09:00:00Z"
                                         << "a";
        QTest::newRow("mark equal to a") << list << "2026-03-01T10:00:02Z"
                                         << "b";
        // The mark is at 10:00:03 and b at 10:00:03.000001. A comparison cut to milliseconds would
        // find them equal and take b as read.
        QTest::newRow("mark one micro before b") << list << "2026-03-01T10:00:03Z"
                                                 << "b";
        // 15:30:03.000001 less 5:30 is 10:00:03.000001 in UTC, the very instant of b, so nothing
        // is left unread.
        QTest::newRow("mark equal to b, other zone")
            << list << "2026-03-01T15:30:03.000001+05:30" << QString();
        // Text without an offset is local time in the fixed zone: 15:30:02 less 5:30 is 10:00:02
        // in UTC, when a was sent, so b is next.
        QTest::newRow("mark equal to a, local time")
            << list << "2026-03-01T15:30:02" /* +05:30 in winter */ << "b";
        QTest::newRow("only own and system")
            << QList<MessageEntity>{list[0], list[1]} << QString() << QString();
        QTest::newRow("empty") << QList<MessageEntity>{} << QString() << QString();
    }
    void firstUnread()
    {
        QFETCH(QList<MessageEntity>, messages);
        QFETCH(QString, lastReadAt);
        QFETCH(QString, expected);
        std::optional<IsoDateTime> mark;
        if (!lastReadAt.isEmpty())
            mark = IsoDateTime::parse(lastReadAt);
        const auto got = findFirstUnreadMessageId(mark, messages, QStringLiteral("me"));
        // A missing id is compared as an empty string. The messages in the rows all have ids, so
        // the two cannot be confused.
        QCOMPARE(got.value_or(QString()), expected);
    }

    // Only conversations one may post into: the four open types and channels one runs.
    void filterRecipientsKeepsPostable()
    {
        auto conv = [](const char *id, const char *type, std::optional<QString> role = {}) {
            return ConversationEntity{.id = QString::fromLatin1(id),
                                      .type = QString::fromLatin1(type),
                                      .myRole = std::move(role)};
        };
        // The role matters for channels only: g is kept with MEMBER while ch-member is dropped,
        // and OWNER does not let an unknown type in. A channel without a role is dropped too.
        // Types are matched with their case, so "direct" does not pass for DIRECT.
        const QList<ConversationEntity> all = {
            conv("d", "DIRECT"),
            conv("g", "GROUP", QStringLiteral("MEMBER")),
            conv("s", "SAVED"),
            conv("an", "AI_ANALYST"),
            conv("out", "AI_OUTBOUND"),
            conv("inf", "AI_INFORMER"),
            conv("ch-owner", "CHANNEL", QStringLiteral("OWNER")),
            conv("ch-admin", "CHANNEL", QStringLiteral("ADMIN")),
            conv("ch-member", "CHANNEL", QStringLiteral("MEMBER")),
            conv("ch-sub", "CHANNEL", QStringLiteral("SUBSCRIBER")),
            conv("ch-none", "CHANNEL"),
            conv("lower", "direct"),
            conv("new", "SOMETHING_ELSE", QStringLiteral("OWNER")),
        };
        QStringList kept;
        for (const ConversationEntity &c : filterRecipients(all))
            kept << c.id;
        // The list also fixes the order, which is that of the input. The extra brackets keep the
        // preprocessor from splitting the macro's argument at the commas.
        QCOMPARE(kept, (QStringList{QStringLiteral("d"), QStringLiteral("g"), QStringLiteral("s"),
                                    QStringLiteral("an"), QStringLiteral("ch-owner"),
                                    QStringLiteral("ch-admin")}));
    }

    // Waveform amplitudes: only finite numbers, clamped to 0..1, in order.
    void waveform_data()
    {
        QTest::addColumn<Json>("metadata"); // null: no metadata
        QTest::addColumn<QList<double>>("expected");
        // 0.5 stays, -1 is raised to 0 and 2 is lowered to 1, while the text and the null are
        // dropped, so five elements give three.
        QTest::newRow("mixed") << Json::parse(R"({"waveform":[0.5,-1,2,"x",null]})")
                               << QList<double>{0.5, 0, 1};
        QTest::newRow("integers") << Json::parse(R"({"waveform":[0,1,7]})")
                                  << QList<double>{0, 1, 1};
        // Built as a value because JSON text has no way to write infinity or NaN. Both are dropped
        // and not clamped: infinity does not become 1.
        QTest::newRow("not finite")
            << Json{{"waveform", {std::numeric_limits<double>::infinity(), std::nan(""), 0.25}}}
            << QList<double>{0.25};
        QTest::newRow("not a list") << Json::parse(R"({"waveform":"0.5"})") << QList<double>{};
        QTest::newRow("no metadata") << Json() << QList<double>{};
    }
    void waveform()
    {
        QFETCH(Json, metadata);
        QFETCH(QList<double>, expected);
        // A null row has to give a message whose metadata is unset, not one that carries a null,
        // so it goes round withMetadata.
        const MessageEntity m =
            metadata.is_null() ? msg("m1", "u2", "2026-03-01T10:00:00Z") : withMetadata(metadata);
        QCOMPARE(waveformOf(m), expected);
    }

    // The transcript is taken only when it is a text.
    void transcript()
    {
        QCOMPARE(transcriptOf(withMetadata(Json{{"transcript", "hello"}})),
                 QStringLiteral("hello"));
        // A number is not turned into text: 5 gives no transcript, the same as a message without
        // metadata.
        QCOMPARE(transcriptOf(withMetadata(Json{{"transcript", 5}})), std::nullopt);
        QCOMPARE(transcriptOf(msg("m1", "u2", "2026-03-01T10:00:00Z")), std::nullopt);
    }
};

ORVEL_TEST(TstSyncRecords)
#include "tst_sync_records.moc"
