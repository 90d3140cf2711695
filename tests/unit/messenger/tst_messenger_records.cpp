/*
 * Checks how the messenger's records are read from JSON, written back, compared, hashed, copied
 * and printed. The reading table starts from a smallest accepted record, patches it, and passes it
 * through fromJson and toJson; for messages and conversations the same input also goes as text
 * through the streaming readers, which must agree. The round-trip tests start from built entities
 * instead and pass them through JSON values and JSON text. A fixed time zone is held for the whole
 * run, because table rows build local times before the test bodies read them back.
 */
#include "features/messenger/domain/conversation_entity.h"
#include "features/messenger/domain/directory_records.h"
#include "features/messenger/domain/message_entity.h"
#include "features/messenger/domain/record_text_readers.h"
#include "support/test_registry.h"
#include "support/fixed_time_zone.h"
#include "unit/messenger/record_test_helpers.h"

#include <QTest>

using namespace orvel;
using orvel::test::errorOf;
using orvel::test::patched;

namespace {

// Gives the smallest JSON the named record accepts, so that a row in reading_data fails only for
// what its own patch changes. The keys left out here are the ones with defaults or null, which the
// rows with a "{}" patch check. An unmatched name gets the channel base; readBack is what stops on
// a name it does not know.
Json baseOf(const QString &record)
{
    if (record == u"MessageEntity")
        return Json::parse(R"({"id":"m1","conversationId":"c1","senderId":"u1","content":"hi",
                               "sentAt":"2026-03-01T10:20:30.123Z"})");
    if (record == u"ConversationEntity")
        return Json::parse(R"({"id":"c1","participantIds":["u1","u2"]})");
    if (record == u"GroupMemberEntity")
        return Json::parse(R"({"id":"gm1","userId":"u1","role":"ADMIN"})");
    if (record == u"UserSearchEntity")
        return Json::parse(R"({"id":"u1","email":"a@example.org"})");
    return Json::parse(R"({"id":"ch1"})"); // ChannelSummary, ChannelDetails
}

// Reads `json` as `record` and writes it back.
Json readBack(const QString &record, const Json &json)
{
    if (record == u"MessageEntity")
        return MessageEntity::fromJson(json).toJson();
    if (record == u"ConversationEntity")
        return ConversationEntity::fromJson(json).toJson();
    if (record == u"GroupMemberEntity")
        return GroupMemberEntity::fromJson(json).toJson();
    if (record == u"UserSearchEntity")
        return UserSearchEntity::fromJson(json).toJson();
    if (record == u"ChannelSummary")
        return ChannelSummary::fromJson(json).toJson();
    if (record == u"ChannelDetails")
        return ChannelDetails::fromJson(json).toJson();
    // A misspelt record name in a table aborts the run here. qFatal does not return, so the
    // function needs no value after it.
    qFatal("unknown record");
}

// Returns the keys in the order the object iterates them, without sorting. writesEveryKeyInOrder
// rests on this: a sorted result would hide a change in the order toJson writes.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << toQString(it.key());
    return keys;
}

// The text must be a date-time that parses, since the result is dereferenced without a test. A
// text ending in Z gives a UTC time, one without a zone a local time, and the two stay distinct
// when written and compared.
IsoDateTime at(const char *iso)
{
    return *IsoDateTime::parse(QString::fromLatin1(iso));
}

// Sets just the five fields a message cannot be read without, so the others keep their defaults.
// The time carries six fractional digits on purpose: a reader or writer that kept milliseconds
// would turn .123456 into .123 and fail the round trip.
MessageEntity minimalMessage()
{
    return MessageEntity{.id = QStringLiteral("m1"),
                         .conversationId = QStringLiteral("c1"),
                         .senderId = QStringLiteral("u1"),
                         .content = QStringLiteral("hi"),
                         .sentAt = at("2026-03-01T10:20:30.123456Z")};
}

// Gives each message field a value that differs from its default, so a field forgotten in toJson
// or fromJson shows up as an inequality in messageRoundTrip. A new field should be set here too,
// or the round trip cannot notice its loss.
MessageEntity fullMessage()
{
    MessageEntity m = minimalMessage();
    m.senderName = QStringLiteral("Ада");
    // A fraction of one microsecond checks that leading zeros survive: written as .1 it would come
    // back as a tenth of a second. Together with pinnedAt in July this covers two times of year in
    // local time.
    m.sentAt = at("2026-01-15T08:00:00.000001"); // local, winter
    m.fileUrl = QStringLiteral("https://files.example.org/a%20b.png");
    m.fileName = QStringLiteral("a b.png");
    // Larger than 32 bits can hold (about 4.29 billion), so a narrowing anywhere on the path
    // changes the value.
    m.fileSize = 1234567890123;
    m.fileType = QStringLiteral("image");
    m.s3Key = QStringLiteral("k/1");
    m.thumbnailSmallUrl = QStringLiteral("s");
    m.thumbnailMediumUrl = QStringLiteral("m");
    m.thumbnailLargeUrl = QStringLiteral("l");
    m.fileRecordId = QStringLiteral("f1");
    m.isDelivered = m.isRead = m.isSystem = m.isEdited = true;
    m.reactions = JsonObjectList(Json::parse(R"([{"emoji":"👍","userId":"u2"},{"x":1.5}])"));
    m.threadParentId = QStringLiteral("m0");
    m.threadReplyCount = 3;
    m.threadLastReplierAvatars = QStringList{}; // empty, not absent
    m.topicId = QStringLiteral("t1");
    // Mixes a fraction, a float with a whole value and a nested null. Equality treats 5.0 and 5 as
    // the same number, so a writer that dropped the ".0" is noticed only by the comparison of
    // dumped text in messageRoundTrip.
    m.metadata = JsonObject(Json::parse(R"({"waveform":[0.1,1],"n":5.0,"deep":{"a":[null]}})"));
    m.transport = QStringLiteral("mesh");
    m.pinnedAt = at("2026-07-01T12:34:56.789"); // local, summer
    m.pinnedById = QStringLiteral("u3");
    m.replyToId = QStringLiteral("m0");
    m.replyTo = ReplyPreviewEntity{.id = QStringLiteral("m0"),
                                   .senderId = QStringLiteral("u2"),
                                   .content = QStringLiteral("earlier"),
                                   .isDeleted = true};
    m.forwardedFrom = ForwardedFromEntity{.name = QStringLiteral("Bo")};
    // Not in sorted order, so a reader that sorted the ids would break the round trip; mention
    // order counts in equality.
    m.mentionedUserIds = {QStringLiteral("u2"), QStringLiteral("u1")};
    // The default is null, so a zero here checks that a count of nothing is not confused with an
    // unknown count.
    m.viewCount = 0;
    return m;
}

// The conversation counterpart of fullMessage: each field is set, and the optional ones with a
// falsy value (subscribersCount 0, isSubscribed false) must not collapse to null. UTC and local
// times are mixed so that both forms pass through the round trip. The designated initialisers have
// to follow the declaration order of the entity, or this does not compile.
ConversationEntity fullConversation()
{
    return ConversationEntity{
        .id = QStringLiteral("c1"),
        .participantIds = {QStringLiteral("u1"), QStringLiteral("u2")},
        .type = QStringLiteral("CHANNEL"),
        .name = QStringLiteral("News"),
        .avatarUrl = QStringLiteral("a"),
        .description = QStringLiteral("d"),
        .participantCount = 2,
        .myRole = QStringLiteral("OWNER"),
        .subscribersCount = 0,
        .isSubscribed = false,
        .lastMessageContent = QStringLiteral("last"),
        .lastMessageAt = at("2026-03-01T10:20:30.000001Z"),
        .lastMessageSenderId = QStringLiteral("u2"),
        .lastMessageSenderName = QStringLiteral("Bo"),
        .lastMessageIsSystem = true,
        .otherUserName = QStringLiteral("o"),
        .otherUserId = QStringLiteral("u2"),
        .otherUserAvatar = QStringLiteral("oa"),
        .otherUserStatus = QStringLiteral("away"),
        .otherUserLastSeen = at("2026-07-01T23:59:59.999"),
        .unreadCount = 4,
        .mentionCount = 1,
        .isMuted = true,
        .mutedUntil = at("2027-01-01T00:00:00Z"),
        .activeCallRoomName = QStringLiteral("room"),
        .slowMode = true,
        .topicsEnabled = true,
        .autoDeleteDays = 7,
        .pinnedCount = 2,
        .topPinned = PinnedPreviewEntity{.id = QStringLiteral("p1"),
                                         .content = QStringLiteral("pinned"),
                                         .senderName = QStringLiteral("Bo"),
                                         .sentAt = at("2026-02-01T10:00:00"),
                                         .pinnedAt = at("2026-02-02T10:00:00.5Z")},
        .pinsDismissedAt = at("2026-02-03T00:00:00Z"),
        .draft = QStringLiteral("unsent"),
        .draftAt = at("2026-02-04T00:00:00"),
        .archivedAt = at("2026-02-05T00:00:00Z"),
        .chatPinnedAt = at("2026-02-06T00:00:00"),
    };
}

} // namespace

// Qt Test pairs each slot ending in _data with the slot of the same name and runs the latter once
// per row. A failed QCOMPARE leaves the current function at once, so later checks for that row may
// rely on earlier ones having passed.
class TstMessengerRecords : public QObject
{
    Q_OBJECT

    // Local times must be written and read in a zone that is not UTC.
    std::unique_ptr<orvel::test::FixedTimeZone> m_zone;

private slots:
    // Qt Test calls this before any _data slot, so local times built in the tables and local times
    // parsed in the test bodies use the same zone. The zone object is held until cleanupTestCase,
    // after the last test.
    void initTestCase() { m_zone = std::make_unique<orvel::test::FixedTimeZone>(); }
    void cleanupTestCase() { m_zone.reset(); }

    // Each reading rule on each record: a value read and written back as expected, or the
    // whole record refused with an error that names the field and the JSON type, never the
    // value.
    void reading_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QByteArray>("expected"); // keys to compare in the written form
        // An empty error means the record must be read without one; a non-empty text must match
        // the thrown message exactly.
        QTest::addColumn<QString>("error");

        const QString msg = QStringLiteral("MessageEntity");
        auto ok = [](const char *name, const QString &record, const char *patch,
                     const char *expected) {
            QTest::newRow(name) << record << QByteArray(patch) << QByteArray(expected) << QString();
        };
        // The expected column is "{}" just to fill the row: reading() returns before looking at it
        // when an error is expected.
        auto bad = [](const char *name, const QString &record, const char *patch,
                      const char *error) {
            QTest::newRow(name) << record << QByteArray(patch) << QByteArray("{}")
                                << QString::fromUtf8(error);
        };

        // Shows which missing fields become null and which get a value: flags turn false, the
        // reply count 0, reactions and mentions an empty list, while the replier avatars and the
        // view count stay null because absence means something different there.
        ok("msg minimal defaults", msg, "{}",
           R"({"senderName":null,"fileSize":null,"isDelivered":false,"isRead":false,
               "isSystem":false,"isEdited":false,"reactions":[],"threadReplyCount":0,
               "threadLastReplierAvatars":null,"metadata":null,"pinnedAt":null,"replyTo":null,
               "forwardedFrom":null,"mentionedUserIds":[],"viewCount":null})");
        // The four required text fields, each tried absent and null. The "$absent" marker makes
        // patched remove the key instead of storing the text. qPrintable points into a temporary
        // that lives to the end of the statement, which is enough because bad copies the patch and
        // the error into the row.
        for (const char *key : {"id", "conversationId", "senderId", "content"}) {
            bad(qPrintable(QStringLiteral("msg %1 absent").arg(QLatin1String(key))), msg,
                qPrintable(QStringLiteral(R"({"%1":"$absent"})").arg(QLatin1String(key))),
                qPrintable(QStringLiteral("MessageEntity.%1: expected text, got absent")
                               .arg(QLatin1String(key))));
            // Null is refused like a missing key, but the message must tell the two apart.
            bad(qPrintable(QStringLiteral("msg %1 null").arg(QLatin1String(key))), msg,
                qPrintable(QStringLiteral(R"({"%1":null})").arg(QLatin1String(key))),
                qPrintable(QStringLiteral("MessageEntity.%1: expected text, got null")
                               .arg(QLatin1String(key))));
        }
        bad("msg sentAt absent", msg, R"({"sentAt":"$absent"})",
            "MessageEntity.sentAt: expected ISO-8601 date-time, got absent");
        bad("msg sentAt null", msg, R"({"sentAt":null})",
            "MessageEntity.sentAt: expected ISO-8601 date-time, got null");
        bad("msg id number", msg, R"({"id":7})", "MessageEntity.id: expected text, got number");
        bad("msg content object, value not echoed", msg, R"({"content":{"token":"s3cr3t"}})",
            "MessageEntity.content: expected text, got object");
        bad("msg senderName number", msg, R"({"senderName":1})",
            "MessageEntity.senderName: expected text, got number");
        bad("msg fileSize string", msg, R"({"fileSize":"12"})",
            "MessageEntity.fileSize: expected integer, got string");
        // Fractions are cut toward zero. The negative row below tells this from rounding down:
        // -12.9 must give -12, where a floor would give -13.
        ok("msg fileSize 12.9", msg, R"({"fileSize":12.9})", R"({"fileSize":12})");
        ok("msg fileSize -12.9", msg, R"({"fileSize":-12.9})", R"({"fileSize":-12})");
        // The largest signed 64-bit value must pass exactly. Taken through a double it would round
        // up to 9223372036854775808, which is the next row's value and out of range.
        ok("msg fileSize int64 max", msg, R"({"fileSize":9223372036854775807})",
           R"({"fileSize":9223372036854775807})");
        bad("msg fileSize above int64", msg, R"({"fileSize":9223372036854775808})",
            "MessageEntity.fileSize: expected integer, got number out of range");
        // This literal is parsed as a floating-point number, unlike the row above, so it takes
        // another path to the same error. The range has to be checked before converting, because
        // casting a double that does not fit to an integer is undefined in C++.
        bad("msg fileSize 1e19", msg, R"({"fileSize":1e19})",
            "MessageEntity.fileSize: expected integer, got number out of range");
        bad("msg fileSize -1e300", msg, R"({"fileSize":-1e300})",
            "MessageEntity.fileSize: expected integer, got number out of range");
        // For a field with a default, null reads the same as a missing key. A value of the wrong
        // type is still an error, as the isRead rows show: the text "true" is not turned into a
        // boolean.
        ok("msg threadReplyCount null", msg, R"({"threadReplyCount":null})",
           R"({"threadReplyCount":0})");
        ok("msg viewCount 0", msg, R"({"viewCount":0})", R"({"viewCount":0})");
        ok("msg isRead null", msg, R"({"isRead":null})", R"({"isRead":false})");
        bad("msg isRead text", msg, R"({"isRead":"true"})",
            "MessageEntity.isRead: expected boolean, got string");
        bad("msg isEdited 1", msg, R"({"isEdited":1})",
            "MessageEntity.isEdited: expected boolean, got number");
        // The expected form is compared as dumped text, so this also fails if the keys inside a
        // reaction are reordered or 5.0 is written as 5. The empty object shows that a reaction's
        // own fields are not checked, just that it is an object.
        ok("msg reactions kept as received", msg,
           R"({"reactions":[{"userId":"u2","emoji":"👍","at":5.0},{}]})",
           R"({"reactions":[{"userId":"u2","emoji":"👍","at":5.0},{}]})");
        // An error inside a list names the zero-based position of the first bad element, and the
        // expected type is the element's, not the list's.
        bad("msg reactions bare text", msg, R"({"reactions":["👍"]})",
            "MessageEntity.reactions[0]: expected object, got string");
        bad("msg reactions object", msg, R"({"reactions":{"emoji":"👍"}})",
            "MessageEntity.reactions: expected list of objects, got object");
        ok("msg avatars empty stays empty", msg, R"({"threadLastReplierAvatars":[]})",
           R"({"threadLastReplierAvatars":[]})");
        bad("msg avatars non-text element", msg, R"({"threadLastReplierAvatars":["a",1]})",
            "MessageEntity.threadLastReplierAvatars[1]: expected text, got number");
        ok("msg mentions order kept", msg, R"({"mentionedUserIds":["u3","u1"]})",
           R"({"mentionedUserIds":["u3","u1"]})");
        bad("msg mentions null element", msg, R"({"mentionedUserIds":["u3",null]})",
            "MessageEntity.mentionedUserIds[1]: expected text, got null");
        // The written form has at least three fractional digits, so whole seconds gain ".000";
        // non-zero microseconds, as in the "micros" row, extend it to six.
        ok("msg sentAt Z whole seconds", msg, R"({"sentAt":"2026-03-01T10:20:30Z"})",
           R"({"sentAt":"2026-03-01T10:20:30.000Z"})");
        ok("msg sentAt no zone stays local", msg, R"({"sentAt":"2026-03-01T10:20:30"})",
           R"({"sentAt":"2026-03-01T10:20:30.000"})");
        ok("msg sentAt micros", msg, R"({"sentAt":"2026-03-01T10:20:30.123456Z"})",
           R"({"sentAt":"2026-03-01T10:20:30.123456Z"})");
        // A time with an offset is converted to UTC and the offset itself is not kept: 10:20:30.1
        // less 5 hours 30 minutes is 04:50:30.100Z.
        ok("msg sentAt offset to UTC", msg, R"({"sentAt":"2026-03-01T10:20:30.1+05:30"})",
           R"({"sentAt":"2026-03-01T04:50:30.100Z"})");
        bad("msg sentAt not a date", msg, R"({"sentAt":"yesterday"})",
            "MessageEntity.sentAt: expected ISO-8601 date-time, got string");
        bad("msg sentAt number", msg, R"({"sentAt":1700000000000})",
            "MessageEntity.sentAt: expected ISO-8601 date-time, got number");
        ok("msg pinnedAt null", msg, R"({"pinnedAt":null})", R"({"pinnedAt":null})");
        // The text has the right shape but names a day that does not exist. It must be refused,
        // not rolled over into March, and the error gives the JSON type, string, without the text.
        bad("msg pinnedAt bad", msg, R"({"pinnedAt":"2026-02-30T00:00:00Z"})",
            "MessageEntity.pinnedAt: expected ISO-8601 date-time, got string");
        ok("msg replyTo only id", msg, R"({"replyTo":{"id":"m0"}})",
           R"({"replyTo":{"id":"m0","senderId":null,"senderName":null,"content":"",
               "fileType":null,"fileName":null,"isDeleted":false}})");
        // An error in a nested record is the outer field's name followed by the inner record's
        // complete message, so both levels can be found from the text.
        bad("msg replyTo without id", msg, R"({"replyTo":{"content":"x"}})",
            "MessageEntity.replyTo: ReplyPreviewEntity.id: expected text, got absent");
        bad("msg replyTo isDeleted wrong", msg, R"({"replyTo":{"id":"m0","isDeleted":"no"}})",
            "MessageEntity.replyTo: ReplyPreviewEntity.isDeleted: expected boolean, got string");
        bad("msg replyTo text", msg, R"({"replyTo":"m0"})",
            "MessageEntity.replyTo: expected object, got string");
        // An empty object is a forwarded-from entity whose fields are null, which differs from no
        // entity at all: the first is written as an object, the second as null.
        ok("msg forwardedFrom empty", msg, R"({"forwardedFrom":{}})",
           R"({"forwardedFrom":{"userId":null,"name":null,"messageId":null}})");
        bad("msg forwardedFrom name number", msg, R"({"forwardedFrom":{"name":5}})",
            "MessageEntity.forwardedFrom: ForwardedFromEntity.name: expected text, got number");
        ok("msg metadata unchanged", msg,
           R"({"metadata":{"z":1,"a":[1,2.5,{"x":null}],"transcript":"t"}})",
           R"({"metadata":{"z":1,"a":[1,2.5,{"x":null}],"transcript":"t"}})");
        bad("msg metadata array", msg, R"({"metadata":[1]})",
            "MessageEntity.metadata: expected object, got array");
        ok("msg other transport kept", msg, R"({"transport":"relay"})", R"({"transport":"relay"})");
        // A key that resembles a known one is not taken as an alias: replyToMessage must leave
        // replyTo null. That neither key is written back is checked by the key comparison in
        // reading().
        ok("msg unknown keys dropped", msg, R"({"extra":"x","replyToMessage":{"id":"q"}})",
           R"({"replyTo":null})");
        // The patch here is not an object, so it has to stand in for the whole record instead of
        // being merged into the base. The error then names the record with no field.
        bad("msg not an object", msg, R"(["m1"])", "MessageEntity: expected object, got array");

        const QString conv = QStringLiteral("ConversationEntity");
        ok("conv minimal defaults", conv, "{}",
           R"({"participantIds":["u1","u2"],"type":"DIRECT","participantCount":0,
               "subscribersCount":null,"isSubscribed":null,"lastMessageIsSystem":false,
               "unreadCount":0,"isMuted":false,"topPinned":null,"archivedAt":null})");
        // The list of participants is required, yet it may be empty, as a row below shows. Absent
        // and null are errors here, unlike the message's lists of reactions and mentions, which
        // default to empty.
        bad("conv participantIds absent", conv, R"({"participantIds":"$absent"})",
            "ConversationEntity.participantIds: expected list of texts, got absent");
        bad("conv participantIds null", conv, R"({"participantIds":null})",
            "ConversationEntity.participantIds: expected list of texts, got null");
        ok("conv participantIds empty", conv, R"({"participantIds":[]})",
           R"({"participantIds":[]})");
        bad("conv participantIds number", conv, R"({"participantIds":["u1",2]})",
            "ConversationEntity.participantIds[1]: expected text, got number");
        ok("conv type null", conv, R"({"type":null})", R"({"type":"DIRECT"})");
        // The type is kept as plain text, so a value this code has no name for survives reading
        // and writing unchanged instead of falling back to DIRECT.
        ok("conv type unknown kept", conv, R"({"type":"BROADCAST_V2"})",
           R"({"type":"BROADCAST_V2"})");
        bad("conv type number", conv, R"({"type":1})",
            "ConversationEntity.type: expected text, got number");
        ok("conv subscribersCount 12.9", conv, R"({"subscribersCount":12.9})",
           R"({"subscribersCount":12})");
        ok("conv isSubscribed false kept", conv, R"({"isSubscribed":false})",
           R"({"isSubscribed":false})");
        bad("conv unreadCount text", conv, R"({"unreadCount":"3"})",
            "ConversationEntity.unreadCount: expected integer, got string");
        bad("conv mutedUntil number", conv, R"({"mutedUntil":0})",
            "ConversationEntity.mutedUntil: expected ISO-8601 date-time, got number");
        ok("conv topPinned only id", conv, R"({"topPinned":{"id":"p1"}})",
           R"({"topPinned":{"id":"p1","content":"","senderName":null,"sentAt":null,
               "pinnedAt":null}})");
        bad("conv topPinned without id", conv, R"({"topPinned":{"content":"x"}})",
            "ConversationEntity.topPinned: PinnedPreviewEntity.id: expected text, got absent");
        bad("conv topPinned bad time", conv, R"({"topPinned":{"id":"p1","sentAt":"soon"}})",
            "ConversationEntity.topPinned: PinnedPreviewEntity.sentAt: expected ISO-8601 "
            "date-time, got string");

        const QString member = QStringLiteral("GroupMemberEntity");
        bad("member userId absent", member, R"({"userId":"$absent"})",
            "GroupMemberEntity.userId: expected text, got absent");
        bad("member role absent", member, R"({"role":"$absent"})",
            "GroupMemberEntity.role: expected text, got absent");
        ok("member other role kept", member, R"({"role":"MODERATOR"})",
           R"({"role":"MODERATOR","joinedAt":null})");
        // A space is accepted in place of the T, and seconds may be left out. The written form is
        // normalised: "10:20" becomes "10:20:00.000", with no Z because the input had no zone.
        ok("member joinedAt local", member, R"({"joinedAt":"2026-03-01 10:20"})",
           R"({"joinedAt":"2026-03-01T10:20:00.000"})");
        bad("member joinedAt not a date", member, R"({"joinedAt":"March"})",
            "GroupMemberEntity.joinedAt: expected ISO-8601 date-time, got string");

        const QString user = QStringLiteral("UserSearchEntity");
        bad("user email null", user, R"({"email":null})",
            "UserSearchEntity.email: expected text, got null");
        ok("user names absent", user, "{}",
           R"({"username":null,"firstName":null,"lastName":null,"email":"a@example.org"})");

        const QString summary = QStringLiteral("ChannelSummary");
        // An absent subscriber count is 0 and isSubscribed false in the channel records, whereas a
        // conversation keeps both as null. Sharing one rule between them would break one of the
        // two rows.
        ok("channel defaults", summary, "{}", R"({"subscribersCount":0,"isSubscribed":false})");
        ok("channel count 12.9", summary, R"({"subscribersCount":12.9})",
           R"({"subscribersCount":12})");
        bad("channel id absent", summary, R"({"id":"$absent"})",
            "ChannelSummary.id: expected text, got absent");
        bad("channel isSubscribed text", summary, R"({"isSubscribed":"yes"})",
            "ChannelSummary.isSubscribed: expected boolean, got string");
        const QString details = QStringLiteral("ChannelDetails");
        ok("details absent role", details, "{}",
           R"({"subscribersCount":0,"isSubscribed":false,"myRole":null,"publicUsername":null})");
        ok("details role kept", details, R"({"myRole":"SUBSCRIBER","publicUsername":"news"})",
           R"({"myRole":"SUBSCRIBER","publicUsername":"news"})");
    }
    void reading()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, patch);
        QFETCH(QByteArray, expected);
        QFETCH(QString, error);

        const Json input = patched(baseOf(record), patch);
        Json written;
        // errorOf gives the text of the error thrown by the lambda, or an empty string when it
        // finishes. If reading throws, the assignment never happens and written stays null.
        const QString got = errorOf([&] { written = readBack(record, input); });
        QCOMPARE(got, error);
        // The streaming reader of the hot records, from the same record as text: same verdict,
        // same written form.
        if (record == u"MessageEntity" || record == u"ConversationEntity") {
            // The streaming readers get the patched input, not the written form, so they face the
            // same wrong types, missing keys and unknown keys as fromJson did.
            const QByteArray text = dumpJsonBytes(input);
            Json streamed;
            QCOMPARE(errorOf([&] {
                         streamed = record == u"MessageEntity" ? readMessage(text).toJson()
                                                               : readConversation(text).toJson();
                     }),
                     error);
            // After an error streamed is still a default Json, which dumps as "null"; that is why
            // the expected text is "null" for refused rows. For accepted rows the dumps must match
            // to the character, key order and number form included.
            QCOMPARE(toQString(streamed.dump()), error.isEmpty() ? toQString(written.dump())
                                                                 : QStringLiteral("null"));
        }
        if (!error.isEmpty())
            return;
        // The written form has exactly the record's keys, unknown ones dropped.
        QCOMPARE(keysOf(written), keysOf(readBack(record, baseOf(record))));
        // Only the keys named in the row are compared, by dumped text, so 5.0 and 5 count as
        // different here. Indexing a key that was not written gives null, so the presence of keys
        // is pinned by writesEveryKeyInOrder and not by this loop.
        const Json want = Json::parse(expected.toStdString());
        for (auto it = want.begin(); it != want.end(); ++it)
            QCOMPARE(toQString(written[it.key()].dump()), toQString(it->dump()));
    }

    // Every key is written, in declaration order, absent values as null.
    void writesEveryKeyInOrder_data()
    {
        QTest::addColumn<Json>("written");
        QTest::addColumn<QString>("keys");
        // The keys column is one space-separated string, matched against the joined result of
        // keysOf, so a missing, extra or moved key all show in a single comparison. Adding a field
        // to a record means adding its key here at the same place. The values do not matter, which
        // is why entities with empty ids serve for several rows.
        QTest::newRow("MessageEntity")
            << minimalMessage().toJson()
            << "id conversationId senderId senderName content sentAt fileUrl fileName fileSize "
               "fileType s3Key thumbnailSmallUrl thumbnailMediumUrl thumbnailLargeUrl "
               "fileRecordId isDelivered isRead isSystem isEdited reactions threadParentId "
               "threadReplyCount threadLastReplierAvatars topicId metadata transport pinnedAt "
               "pinnedById replyToId replyTo forwardedFrom mentionedUserIds viewCount";
        QTest::newRow("ReplyPreviewEntity")
            << ReplyPreviewEntity{.id = QStringLiteral("m0")}.toJson()
            << "id senderId senderName content fileType fileName isDeleted";
        QTest::newRow("ForwardedFromEntity")
            << ForwardedFromEntity{}.toJson() << "userId name messageId";
        QTest::newRow("ConversationEntity")
            << ConversationEntity{.id = QStringLiteral("c1")}.toJson()
            << "id participantIds type name avatarUrl description participantCount myRole "
               "subscribersCount isSubscribed lastMessageContent lastMessageAt "
               "lastMessageSenderId lastMessageSenderName lastMessageIsSystem otherUserName "
               "otherUserId otherUserAvatar otherUserStatus otherUserLastSeen unreadCount "
               "mentionCount isMuted mutedUntil activeCallRoomName slowMode topicsEnabled "
               "autoDeleteDays pinnedCount topPinned pinsDismissedAt draft draftAt archivedAt "
               "chatPinnedAt";
        QTest::newRow("PinnedPreviewEntity")
            << PinnedPreviewEntity{.id = QStringLiteral("p1")}.toJson()
            << "id content senderName sentAt pinnedAt";
        QTest::newRow("GroupMemberEntity")
            << GroupMemberEntity{}.toJson()
            << "id userId role firstName lastName username avatarUrl joinedAt";
        QTest::newRow("UserSearchEntity")
            << UserSearchEntity{}.toJson() << "id username firstName lastName email avatarUrl";
        QTest::newRow("ChannelSummary")
            << ChannelSummary{}.toJson()
            << "id name description avatarUrl subscribersCount isSubscribed";
        QTest::newRow("ChannelDetails")
            << ChannelDetails{}.toJson()
            << "id name description avatarUrl subscribersCount isSubscribed myRole "
               "publicUsername";
    }
    void writesEveryKeyInOrder()
    {
        QFETCH(Json, written);
        QFETCH(QString, keys);
        QCOMPARE(keysOf(written).join(u' '), keys);
    }

    // What the caches write reads back equal: instants, microseconds, local/UTC flags,
    // absent versus empty, nested previews. Also through text, as the cache stores it.
    void messageRoundTrip_data()
    {
        QTest::addColumn<MessageEntity>("message");
        QTest::newRow("minimal, UTC micros") << minimalMessage();
        QTest::newRow("every field, local winter and summer") << fullMessage();
        MessageEntity old = minimalMessage();
        // A signed six-digit year together with a fraction before 1970. Counted from the epoch
        // such an instant is negative, and splitting it into seconds and fraction by rounding
        // toward zero would shift it.
        old.sentAt = at("-000044-03-15T12:00:00.5Z");
        old.pinnedAt = at("1969-12-31T23:59:59.999999");
        QTest::newRow("before the epoch") << old;
        MessageEntity far = minimalMessage();
        // A year above 9999 does not fit four digits and needs the sign and six digits both when
        // written and when read.
        far.sentAt = at("+012026-01-01T00:00:00.000001Z");
        QTest::newRow("six-digit year") << far;
    }
    void messageRoundTrip()
    {
        QFETCH(MessageEntity, message);
        QCOMPARE(MessageEntity::fromJson(message.toJson()), message);
        const auto text = parseJson(dumpJsonBytes(message.toJson()));
        QVERIFY(text);
        QCOMPARE(MessageEntity::fromJson(*text), message);
        // Stricter than the equality above it: operator== ignores key order in metadata and takes
        // 5 for 5.0, while equal dumps show that the text itself is stable across a store and a
        // load.
        QCOMPARE(MessageEntity::fromJson(*text).toJson().dump(), message.toJson().dump());
    }

    void conversationRoundTrip_data()
    {
        QTest::addColumn<ConversationEntity>("conversation");
        QTest::newRow("minimal") << ConversationEntity{.id = QStringLiteral("c1")};
        QTest::newRow("every field") << fullConversation();
        // Starts from the full record but swaps in a type with no special meaning here and a pin
        // with nothing but its id, so that the pin's empty content and null times pass through as
        // they are.
        ConversationEntity unknown = fullConversation();
        unknown.type = QStringLiteral("AI_INFORMER");
        unknown.topPinned = PinnedPreviewEntity{.id = QStringLiteral("p1")};
        QTest::newRow("other type, bare pin") << unknown;
    }
    void conversationRoundTrip()
    {
        QFETCH(ConversationEntity, conversation);
        QCOMPARE(ConversationEntity::fromJson(conversation.toJson()), conversation);
        const auto text = parseJson(dumpJsonBytes(conversation.toJson()));
        QVERIFY(text);
        QCOMPARE(ConversationEntity::fromJson(*text), conversation);
    }

    // Equality as the state holder needs it, and a hash that agrees with it: metadata and
    // reaction key order ignored, array order kept, 5 equal to 5.0 (but not to a float that
    // merely rounds to it), flags and list orders significant.
    void equalityAndHash_data()
    {
        QTest::addColumn<MessageEntity>("a");
        QTest::addColumn<MessageEntity>("b");
        QTest::addColumn<bool>("equal");

        const MessageEntity base = minimalMessage();
        auto withMeta = [&](const char *json) {
            MessageEntity m = base;
            m.metadata = JsonObject(Json::parse(json));
            return m;
        };
        // Like the helper above, copies the base and changes one field, so a row's verdict can
        // come from that field alone.
        auto withReactions = [&](const char *json) {
            MessageEntity m = base;
            m.reactions = JsonObjectList(Json::parse(json));
            return m;
        };
        auto withMentions = [&](QStringList ids) {
            MessageEntity m = base;
            m.mentionedUserIds = std::move(ids);
            return m;
        };

        QTest::newRow("metadata key order") << withMeta(R"({"a":1,"b":{"x":1,"y":2}})")
                                            << withMeta(R"({"b":{"y":2,"x":1},"a":1})") << true;
        QTest::newRow("metadata 5 and 5.0")
            << withMeta(R"({"n":5})") << withMeta(R"({"n":5.0})") << true;
        {
            MessageEntity signedFive = base;
            // The parser stores a non-negative integer as unsigned, while this one is built as
            // signed. The two must be equal and, since the row expects true, must also hash alike;
            // a hash that mixed in the stored number type would fail.
            signedFive.metadata = JsonObject(Json{{"n", qint64(5)}}); // signed, not unsigned
            QTest::newRow("metadata parsed and built 5")
                << withMeta(R"({"n":5})") << signedFive << true;
        }
        // A double cannot hold 9007199254740993 (2^53+1); the nearest is 9007199254740992.
        // Comparing by converting the integer to a double would therefore call these two equal.
        QTest::newRow("metadata 2^53+1 and its rounded float")
            << withMeta(R"({"n":9007199254740993})") << withMeta(R"({"n":9007199254740992.0})")
            << false;
        QTest::newRow("metadata 5 and 5.5")
            << withMeta(R"({"n":5})") << withMeta(R"({"n":5.5})") << false;
        QTest::newRow("metadata array order")
            << withMeta(R"({"w":[1,2]})") << withMeta(R"({"w":[2,1]})") << false;
        // A key present with null is not the same as a missing key, so the objects differ in size
        // and in content.
        QTest::newRow("metadata extra key")
            << withMeta(R"({"a":1})") << withMeta(R"({"a":1,"b":null})") << false;
        {
            MessageEntity none = base;
            QTest::newRow("metadata absent vs empty") << none << withMeta("{}") << false;
        }
        QTest::newRow("reaction key order")
            << withReactions(R"([{"emoji":"👍","userId":"u2"}])")
            << withReactions(R"([{"userId":"u2","emoji":"👍"}])") << true;
        QTest::newRow("reaction order")
            << withReactions(R"([{"emoji":"a"},{"emoji":"b"}])")
            << withReactions(R"([{"emoji":"b"},{"emoji":"a"}])") << false;
        QTest::newRow("mention order")
            << withMentions({QStringLiteral("u1"), QStringLiteral("u2")})
            << withMentions({QStringLiteral("u2"), QStringLiteral("u1")}) << false;
        {
            MessageEntity local = base;
            // The instant is unchanged and just the local/UTC form differs. That form decides
            // whether a Z is written, so treating the two as equal would hide a difference in the
            // stored text.
            local.sentAt = base.sentAt.toLocal();
            QTest::newRow("same instant, local vs UTC") << base << local << false;
            MessageEntity empty = base;
            empty.threadLastReplierAvatars = QStringList{};
            QTest::newRow("avatars absent vs empty") << base << empty << false;
            MessageEntity r1 = base, r2 = base;
            r1.replyTo = ReplyPreviewEntity{.id = QStringLiteral("m0")};
            r2.replyTo = ReplyPreviewEntity{.id = QStringLiteral("m0"), .isDeleted = true};
            QTest::newRow("nested preview differs") << r1 << r2 << false;
        }
        // Two separate calls build two separate sets of JSON values, so equality has to compare
        // contents; a check that stopped at shared storage, as copies have, would fail here.
        QTest::newRow("identical full") << fullMessage() << fullMessage() << true;
    }
    void equalityAndHash()
    {
        QFETCH(MessageEntity, a);
        QFETCH(MessageEntity, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        QCOMPARE(b == a, equal);
        // Hashes are compared just for equal pairs, since unequal messages may still collide. The
        // second check uses a seed, which has to reach both sides in the same way for nested
        // values too.
        if (equal) {
            QCOMPARE(qHash(a), qHash(b));
            QCOMPARE(qHash(a, 42), qHash(b, 42));
        }
    }

    // The state holder copies thousands of messages: copies share the JSON values and lists.
    void copiesShareTheirValues()
    {
        const MessageEntity a = fullMessage();
        const MessageEntity b = a;
        // Compares addresses, not contents: json() must hand out a reference to the shared value
        // for this to hold. Both messages are const, so nothing here triggers a detach of the
        // lists.
        QCOMPARE(&b.metadata->json(), &a.metadata->json());
        QCOMPARE(&b.reactions.json(), &a.reactions.json());
        QCOMPARE(b.mentionedUserIds.constData(), a.mentionedUserIds.constData());
    }

    // The text forms name the record and every field in order, absent ones as null.
    void textForms()
    {
        const QString conv =
            ConversationEntity{.id = QStringLiteral("c1"), .participantIds = {QStringLiteral("u1")}}
                .toString();
        // The text is given to QVERIFY2 so that a failure prints the actual form, which a bare
        // true-or-false check would not show.
        QVERIFY2(conv.startsWith(u"ConversationEntity(id: c1, participantIds: [u1], type: DIRECT, "
                                 u"name: null, "),
                 qPrintable(conv));
        QVERIFY(conv.endsWith(u", topPinned: null, pinsDismissedAt: null, draft: null, "
                              u"draftAt: null, archivedAt: null, chatPinnedAt: null)"));
        QVERIFY(minimalMessage().toString().startsWith(u"MessageEntity(id: m1, conversationId: "));
        // A nested record is printed in its own text form, with its name and fields, inside the
        // outer one.
        QVERIFY(fullMessage().toString().contains(
            u"replyTo: ReplyPreviewEntity(id: m0, senderId: u2, "));
        QVERIFY(ForwardedFromEntity{}.toString().startsWith(u"ForwardedFromEntity(userId: null"));
        // An empty id prints as nothing between the colon and the comma, while an absent optional
        // field prints as null, so the two can be told apart.
        QVERIFY(ChannelDetails{}.toString().startsWith(u"ChannelDetails(id: , "));
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
ORVEL_TEST(TstMessengerRecords)
#include "tst_messenger_records.moc"
