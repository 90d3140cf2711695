/*
 * Checks the rules that turn a message into what its bubble shows, by calling the bubble functions
 * and content parsers directly, with no window or server. Most tests come in pairs: a function
 * ending in _data fills a table, and Qt Test runs the function of the same name once per row. The
 * helpers at the top build messages with fixed ids and times, so each row states only what matters
 * to it. Expected words are English because the language is set once before the first test, and
 * tests that depend on the local day pin the time zone themselves. The swipe test drives an object
 * with state and counts its signals.
 */
#include "features/dashboard/presentation/desktop_shell_controller.h"
#include "features/messenger/presentation/chat_room/message_bubble_logic.h"
#include "features/messenger/presentation/chat_room/swipe_reply.h"
#include "l10n/localization.h"
#include "support/fixed_time_zone.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

// Lets the enum travel through the QVariant-based columns of the data tables. The macro has to
// stand at global scope, outside the anonymous namespace, and before the first addColumn or QFETCH
// that names the type.
Q_DECLARE_METATYPE(orvel::ContentKind)
Q_DECLARE_METATYPE(orvel::DeliveryMark)

namespace {

IsoDateTime at(const char *text)
{
    // The parse result is dereferenced without a check, so a caller must pass a literal that
    // parses as an ISO time.
    return *IsoDateTime::parse(QString::fromLatin1(text));
}

MessageEntity message(const QString &id, const QString &sender, const char *sentAt = "2026-01-05T10:00:00Z")
{
    // Fields not named here keep the entity's own defaults, and tests set others on the returned
    // copy. The default send time, 10:00 UTC on 5 January 2026, is the moment the cursors in the
    // delivery rows are placed around, so changing it changes what those rows mean.
    return MessageEntity{.id = id, .conversationId = QStringLiteral("c1"), .senderId = sender,
                         .content = QStringLiteral("hi"), .sentAt = at(sentAt)};
}

// Type and name are optional so that a row can tell a missing value from an empty one. The default
// address has no extension, which leaves the decision to the type or the name unless a row passes
// its own address.
MessageEntity withFile(std::optional<QString> type, std::optional<QString> name,
                       QString url = QStringLiteral("https://cdn.example/f"))
{
    MessageEntity m = message(QStringLiteral("m"), QStringLiteral("u2"));
    m.fileUrl = url;
    m.fileType = type;
    m.fileName = name;
    return m;
}

const AppLocalizations &texts()
{
    // Returns the texts of the process-wide current language, so the result depends on
    // initTestCase having chosen English.
    return Localization::instance().current();
}

} // namespace

// The rules a bubble draws by: kinds, marks, reactions, runs, days, contact cards, system
// lines, the call route of an invitation card and the swipe to reply.
class TstBubbleRules : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all the tests. Expected strings such as "Today", "Contact" and "Message
    // deleted" would not match under another language.
    void initTestCase() { Localization::instance().setLocaleName(QStringLiteral("en")); }

    // The first matching rule decides; a file's content never makes it a poll or a card.
    void contentKinds_data()
    {
        // Every row must stream its values in the order and with the exact types of these columns,
        // and the QFETCH names in the test must match the column names.
        QTest::addColumn<MessageEntity>("m");
        QTest::addColumn<bool>("bot");
        QTest::addColumn<ContentKind>("kind");
        MessageEntity system = message(QStringLiteral("s"), QStringLiteral("u2"));
        // The same flagged message is used twice below: it is a system line in an ordinary chat
        // but bot content in a bot chat, so the bot flag outranks the system flag.
        system.isSystem = true;
        MessageEntity poll = message(QStringLiteral("p"), QStringLiteral("u2"));
        poll.content = QStringLiteral("[POLL]{}");
        MessageEntity card = message(QStringLiteral("k"), QStringLiteral("u2"));
        card.content = QStringLiteral("[CONTACT]{\"name\":\"Ann\"}");
        // With no type given, the name a.png makes this an image. The poll marker in its content
        // must not be looked at once there is a file.
        MessageEntity filePoll = withFile(std::nullopt, QStringLiteral("a.png"));
        filePoll.content = QStringLiteral("[POLL]x");
        // An unchanged copy of the card, used with the bot flag on. It stays a contact card, while
        // plain text with the same flag becomes bot content, so the card marker has to be tested
        // before the bot fallback.
        MessageEntity botCard = card;
        QTest::newRow("system line") << system << false << ContentKind::SystemLine;
        QTest::newRow("system in a bot chat") << system << true << ContentKind::BotContent;
        QTest::newRow("video note") << withFile(QStringLiteral("video_note"), std::nullopt) << false << ContentKind::VideoNote;
        QTest::newRow("image") << withFile(QStringLiteral("image"), std::nullopt) << false << ContentKind::Image;
        // No type is set, so the upper-case extension of the name alone has to yield a video.
        QTest::newRow("video") << withFile(std::nullopt, QStringLiteral("clip.MOV")) << false << ContentKind::Video;
        QTest::newRow("audio") << withFile(QStringLiteral("audio"), std::nullopt) << false << ContentKind::Audio;
        QTest::newRow("document") << withFile(QStringLiteral("document"), QStringLiteral("a.pdf")) << false << ContentKind::Document;
        QTest::newRow("poll") << poll << false << ContentKind::Poll;
        QTest::newRow("contact card") << card << false << ContentKind::ContactCard;
        QTest::newRow("card in a bot chat") << botCard << true << ContentKind::ContactCard;
        QTest::newRow("bot content") << message(QStringLiteral("b"), QStringLiteral("u2")) << true << ContentKind::BotContent;
        QTest::newRow("text") << message(QStringLiteral("t"), QStringLiteral("u2")) << false << ContentKind::Text;
        QTest::newRow("[POLL] on a file") << filePoll << false << ContentKind::Image;
    }
    void contentKinds()
    {
        QFETCH(MessageEntity, m);
        QFETCH(bool, bot);
        QFETCH(ContentKind, kind);
        QCOMPARE(bubble::contentKind(m, bot), kind);
    }

    // The text sent with a picture or video stands under it (it was shown nowhere); the file's
    // name is not repeated as one, and other kinds have none.
    void captions()
    {
        MessageEntity picture = withFile(QStringLiteral("image"), QStringLiteral("photo.png"));
        picture.content = QStringLiteral("Photo with caption");
        QCOMPARE(bubble::captionOf(picture, ContentKind::Image), u"Photo with caption");
        // The kind passed in decides, not the type stored on the message: the same picture has a
        // caption when asked as an image or a video and none when asked as a document.
        QCOMPARE(bubble::captionOf(picture, ContentKind::Video), u"Photo with caption");
        QCOMPARE(bubble::captionOf(picture, ContentKind::Document), QString());
        // Content equal to the file's name counts as no caption, or the bubble would print the
        // name under the picture.
        picture.content = QStringLiteral("photo.png");
        QCOMPARE(bubble::captionOf(picture, ContentKind::Image), QString());
        picture.content.clear();
        QCOMPARE(bubble::captionOf(picture, ContentKind::Image), QString());
    }

    // The name (else the address) decides without a known type; queries and case do not
    // hide the extension; audio needs its type.
    void effectiveFileTypes_data()
    {
        QTest::addColumn<MessageEntity>("m");
        QTest::addColumn<QString>("type");
        // The query contains a dot of its own. Taking whatever follows the last dot of the whole
        // address would give "b", so the extension must come from the path, where PNG is matched
        // without regard to case.
        QTest::newRow("PNG with a query") << withFile(std::nullopt, std::nullopt, QStringLiteral("https://cdn.example/up/Photo.PNG?sig=a.b")) << "image";
        // The name says jpeg and the address says bin; the name is asked first, so the result is
        // an image.
        QTest::newRow("name over address") << withFile(std::nullopt, QStringLiteral("shot.jpeg"), QStringLiteral("https://x/f.bin")) << "image";
        QTest::newRow("PDF") << withFile(std::nullopt, QStringLiteral("report.pdf")) << "document";
        // An m4a extension is not enough to make audio: the stored type is document, and document
        // it stays.
        QTest::newRow("M4A without audio type") << withFile(QStringLiteral("document"), QStringLiteral("voice.m4a")) << "document";
        QTest::newRow("no name, no extension") << withFile(std::nullopt, std::nullopt, QStringLiteral("https://cdn.example/blob")) << "document";
        // The reverse case: a stored audio type wins over a name ending in pdf.
        QTest::newRow("audio type") << withFile(QStringLiteral("audio"), QStringLiteral("x.pdf")) << "audio";
        QTest::newRow("webm video") << withFile(std::nullopt, QStringLiteral("a.webm")) << "video";
    }
    void effectiveFileTypes()
    {
        QFETCH(MessageEntity, m);
        QFETCH(QString, type);
        QCOMPARE(bubble::effectiveFileType(m), type);
    }

    // Clock until acknowledged, one check until someone else's cursor reaches the send time
    // (or the message says read), two then; the user's own cursor never counts. Video notes
    // have no read state.
    void deliveryMarks_data()
    {
        QTest::addColumn<MessageEntity>("m");
        QTest::addColumn<QList<ParticipantCursor>>("cursors");
        QTest::addColumn<DeliveryMark>("mark");
        const MessageEntity mine = message(QStringLiteral("m1"), QStringLiteral("me"));
        MessageEntity pending = mine;
        // The temp_ prefix of the id marks a message as not yet acknowledged. The row using it
        // adds another user's cursor from the following day, which must not turn the clock into a
        // read mark.
        pending.id = QStringLiteral("temp_1");
        MessageEntity flagged = mine;
        flagged.isRead = true;
        // Builds a cursor with a time. Rows that need a participant who has no cursor time
        // construct it directly with nullopt.
        const auto cursor = [](const char *user, const char *time) {
            return ParticipantCursor{QString::fromLatin1(user), at(time)};
        };
        QTest::newRow("temp") << pending << QList<ParticipantCursor>{cursor("u2", "2026-01-06T00:00:00Z")} << DeliveryMark::Pending;
        QTest::newRow("acknowledged") << mine << QList<ParticipantCursor>{} << DeliveryMark::Sent;
        QTest::newRow("read by flag") << flagged << QList<ParticipantCursor>{} << DeliveryMark::Read;
        // A cursor exactly at the send time already counts as read, so the comparison includes
        // equality; the next row, one second earlier, stays at one check.
        QTest::newRow("cursor at sentAt") << mine << QList<ParticipantCursor>{cursor("u2", "2026-01-05T10:00:00Z")} << DeliveryMark::Read;
        QTest::newRow("cursor before sentAt") << mine << QList<ParticipantCursor>{cursor("u2", "2026-01-05T09:59:59Z")} << DeliveryMark::Sent;
        // 13:00 at +03:00 is 10:00 UTC, the send time itself. Moments are compared, not the clock
        // figures as written.
        QTest::newRow("cursor in another zone") << mine << QList<ParticipantCursor>{cursor("u2", "2026-01-05T13:00:00+03:00")} << DeliveryMark::Read;
        QTest::newRow("own cursor only") << mine << QList<ParticipantCursor>{cursor("me", "2026-01-06T00:00:00Z")} << DeliveryMark::Sent;
        // One reader is enough in a group. The user's own cursor is skipped, u2 at 09:00 is too
        // early and u3 has no time, but u4 at 11:00 is past 10:00, so the mark is read.
        QTest::newRow("group, one of three") << mine
            << QList<ParticipantCursor>{cursor("me", "2026-01-06T00:00:00Z"), cursor("u2", "2026-01-05T09:00:00Z"), ParticipantCursor{QStringLiteral("u3"), std::nullopt}, cursor("u4", "2026-01-05T11:00:00Z")}
            << DeliveryMark::Read;
        // A video note shows no read state: two plain checks once acknowledged.
        MessageEntity note = flagged;
        // Copied from the message flagged as read, so the row shows that even the flag and a later
        // cursor together cannot lift a video note to read.
        note.fileUrl = QStringLiteral("https://cdn.example/n.mp4");
        note.fileType = QStringLiteral("video_note");
        MessageEntity pendingNote = note;
        // The temporary id is checked before the video note rule, so an unacknowledged note still
        // shows the clock.
        pendingNote.id = QStringLiteral("temp_2");
        QTest::newRow("video note, read") << note << QList<ParticipantCursor>{cursor("u2", "2026-01-06T00:00:00Z")} << DeliveryMark::Delivered;
        QTest::newRow("video note, pending") << pendingNote << QList<ParticipantCursor>{} << DeliveryMark::Pending;
        QTest::newRow("group, none yet") << mine
            << QList<ParticipantCursor>{cursor("u2", "2026-01-05T09:00:00Z"), ParticipantCursor{QStringLiteral("u3"), std::nullopt}}
            << DeliveryMark::Sent;
    }
    void deliveryMarks()
    {
        QFETCH(MessageEntity, m);
        QFETCH(QList<ParticipantCursor>, cursors);
        QFETCH(DeliveryMark, mark);
        QCOMPARE(bubble::deliveryMark(m, true, cursors, QStringLiteral("me")), mark);
        // Each row is asked again with the second argument false: then there is no mark at all,
        // whatever the id, the read flag or the cursors say.
        QCOMPARE(bubble::deliveryMark(m, false, cursors, QStringLiteral("me")), DeliveryMark::None);
    }

    // Before the user's id is known only a pending message is the user's own.
    void ownMessages()
    {
        MessageEntity m = message(QStringLiteral("temp_9"), QStringLiteral("me"));
        QVERIFY(bubble::isMine(m, std::nullopt));
        // Once the user's id is known the sender decides, and the temp_ prefix no longer makes the
        // message the user's own.
        QVERIFY(!bubble::isMine(m, QStringLiteral("u2")));
        m.id = QStringLiteral("m9");
        QVERIFY(!bubble::isMine(m, std::nullopt));
        QVERIFY(bubble::isMine(m, QStringLiteral("me")));
    }

    // Grouped by emoji in order of first appearance; a chip is own when its users hold the
    // viewer; missing values group under the empty text.
    void reactionGroups()
    {
        // Four reactions fall into three groups: the first two share an emoji, the third has its
        // own, and the last has no emoji and lands under the empty text.
        const JsonObjectList reactions(Json::array({
            Json{{"emoji", "👍"}, {"userId", "A"}},
            Json{{"emoji", "👍"}, {"userId", "B"}},
            Json{{"emoji", "❤"}, {"userId", "A"}},
            Json{{"userId", "C"}},
        }));
        const QList<ReactionGroup> byA = bubble::reactionGroups(reactions, QStringLiteral("A"));
        // A failed QCOMPARE leaves the test function, so this check also keeps the indexing below
        // within the list.
        QCOMPARE(byA.size(), 3);
        QCOMPARE(byA[0], (ReactionGroup{QStringLiteral("👍"), {QStringLiteral("A"), QStringLiteral("B")}, true}));
        QCOMPARE(byA[1], (ReactionGroup{QStringLiteral("❤"), {QStringLiteral("A")}, true}));
        QCOMPARE(byA[2], (ReactionGroup{QString(), {QStringLiteral("C")}, false}));
        const QList<ReactionGroup> byC = bubble::reactionGroups(reactions, QStringLiteral("C"));
        QVERIFY(!byC[0].own && !byC[1].own);
        QVERIFY(byC[2].own);
        // With no known viewer no chip may be marked as own, here tried on the group that holds A
        // and B.
        QVERIFY(!bubble::reactionGroups(reactions, std::nullopt)[0].own);
    }

    // Runs end with a new sender, a system line or a new local day; in analyst chats only
    // the change between system and user lines does.
    void runFlags_data()
    {
        QTest::addColumn<QList<MessageEntity>>("list");
        QTest::addColumn<bool>("analyst");
        QTest::addColumn<QString>("expected"); // per message: first-of-day, show name, last
        // +05:30: 18:29 UTC is 23:59 local, 18:31 UTC is 00:01 the next day.
        const auto m = [](const char *id, const char *sender, const char *time, bool system = false) {
            // Short form for the rows: id, sender and time, plus a system flag that is off unless
            // given.
            MessageEntity e = message(QString::fromLatin1(id), QString::fromLatin1(sender), time);
            e.isSystem = system;
            return e;
        };
        // Local times are 23:30, 23:59 and 00:01. The first opens the day and the run (110), the
        // second ends the run because its successor is on the next day (001), and the third opens
        // a new day as a run of one (111).
        QTest::newRow("one sender across local midnight")
            << QList<MessageEntity>{m("a", "u2", "2026-01-05T18:00:00Z"), m("b", "u2", "2026-01-05T18:29:00Z"), m("c", "u2", "2026-01-05T18:31:00Z")}
            << false << "110 001 111";
        // The last three share a sender, but the system line between them breaks the run on both
        // sides, so each is a run of its own (011). Only the first message opens the day.
        QTest::newRow("senders and a system line")
            << QList<MessageEntity>{m("a", "u2", "2026-01-05T10:00:00Z"), m("b", "u3", "2026-01-05T10:01:00Z"), m("c", "u3", "2026-01-05T10:02:00Z", true), m("d", "u3", "2026-01-05T10:03:00Z")}
            << false << "111 011 011 011";
        // The first two system lines join into 110 and 001. The user's line then stands alone, and
        // the system line after it starts a fresh run although its sender is the same as before.
        QTest::newRow("analyst: system lines form one run")
            << QList<MessageEntity>{m("a", "bot", "2026-01-05T10:00:00Z", true), m("b", "bot", "2026-01-05T10:01:00Z", true), m("c", "me", "2026-01-05T10:02:00Z"), m("d", "bot", "2026-01-05T10:03:00Z", true)}
            << true << "110 001 011 011";
        QTest::newRow("analyst: new day still splits")
            << QList<MessageEntity>{m("a", "bot", "2026-01-05T18:00:00Z", true), m("b", "bot", "2026-01-05T18:31:00Z", true)}
            << true << "111 111";
    }
    void runFlags()
    {
        QFETCH(QList<MessageEntity>, list);
        QFETCH(bool, analyst);
        QFETCH(QString, expected);
        // Has to exist before the first runFlags call and stay alive through the loop, since the
        // day borders in the rows are worked out for this zone and not for the machine's.
        FixedTimeZone zone;
        QStringList got;
        for (qsizetype i = 0; i < list.size(); ++i) {
            // The ends of the list have no neighbour and pass a null pointer, which must read as a
            // border: the first message opens a run and the last one closes it.
            const RunFlags f = bubble::runFlags(list[i], i > 0 ? &list[i - 1] : nullptr,
                                                i + 1 < list.size() ? &list[i + 1] : nullptr, analyst);
            // The flags are cast to int so that each message prints as three digits, for example
            // 110, and a mismatch can be read straight from the failure output.
            got << QStringLiteral("%1%2%3").arg(int(f.firstOfDay)).arg(int(f.showSenderName)).arg(int(f.isLastInGroup));
        }
        QCOMPARE(got.join(u' '), expected);
    }

    // Today and yesterday by name; this year without the year, other years with it.
    void dayLabels_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("label");
        QTest::newRow("today") << QDate(2026, 1, 1) << QDate(2026, 1, 1) << "en" << "Today";
        // Yesterday is judged by calendar distance, before the year is compared. Otherwise 31
        // December seen on 1 January would come out with its year.
        QTest::newRow("yesterday over the year") << QDate(2025, 12, 31) << QDate(2026, 1, 1) << "en" << "Yesterday";
        QTest::newRow("this year") << QDate(2026, 3, 7) << QDate(2026, 5, 1) << "en" << "7 March";
        QTest::newRow("last year") << QDate(2025, 12, 30) << QDate(2026, 1, 1) << "en" << "30 December 2025";
        QTest::newRow("next year") << QDate(2027, 2, 1) << QDate(2026, 5, 1) << "en" << "1 February 2027";
        // The expected text is taken from QLocale itself, so the row follows the month form in
        // Qt's own locale data instead of a spelling fixed here.
        QTest::newRow("russian month") << QDate(2026, 3, 7) << QDate(2026, 5, 1) << "ru" << QLocale(QStringLiteral("ru")).toString(QDate(2026, 3, 7), QStringLiteral("d MMMM"));
    }
    void dayLabels()
    {
        QFETCH(QDate, day);
        QFETCH(QDate, today);
        QFETCH(QString, locale);
        QFETCH(QString, label);
        // The language comes in twice: words like "Yesterday" from the texts, month names from the
        // locale. In the Russian row the texts are still English.
        QCOMPARE(bubble::dayLabel(day, today, QLocale(locale), texts()), label);
    }

    // 00:30 local on 1 January is that local day, not the UTC one before it.
    void localDayOfEarlyMorning()
    {
        FixedTimeZone zone;
        // 19:00 UTC plus 5:30 is 00:30 on the next day, so the local date is already in the new
        // year. The second check covers a time written without a zone.
        QCOMPARE(bubble::localDay(at("2025-12-31T19:00:00Z")), QDate(2026, 1, 1));
        QCOMPARE(bubble::localDay(at("2026-01-01T00:30:00")), QDate(2026, 1, 1));
    }

    // A card needs one JSON object of text-or-null values after the marker.
    void contactCards_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tappable");
        QTest::newRow("full") << R"([CONTACT]{"name":"Ann","userId":"u7","avatar":""})" << true << "Ann" << true;
        // A null avatar is accepted, and a card without a user id still decodes; it only has
        // nothing to open, so it is not tappable.
        QTest::newRow("no userId") << R"([CONTACT]{"name":"Ann","avatar":null})" << true << "Ann" << false;
        // A null name falls back to the generic word, and the user id keeps the card tappable.
        QTest::newRow("null name") << R"([CONTACT]{"name":null,"userId":"u7"})" << true << "Contact" << true;
        QTest::newRow("broken JSON") << R"([CONTACT]{"name":"Ann")" << false << "" << false;
        QTest::newRow("not an object") << R"([CONTACT]["Ann"])" << false << "" << false;
        // One value of the wrong type rejects the whole card, not just that field.
        QTest::newRow("number id") << R"([CONTACT]{"name":"Ann","userId":7})" << false << "" << false;
        QTest::newRow("no marker") << R"({"name":"Ann"})" << false << "" << false;
    }
    void contactCards()
    {
        QFETCH(QString, content);
        QFETCH(bool, decodes);
        QFETCH(QString, name);
        QFETCH(bool, tappable);
        const std::optional<ContactCard> card = ContactCard::decode(content);
        QCOMPARE(card.has_value(), decodes);
        // When decoding is expected to fail, the name and tappable columns are mere fillers, and
        // there is no card to read them from.
        if (!card)
            return;
        QCOMPARE(card->shownName(texts()), name);
        QCOMPARE(card->isTappable(), tappable);
    }

    // Each known action in words; anything else shows the content as it is.
    void systemTexts_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("text");
        QTest::newRow("group created") << R"({"action":"group_created"})" << "Group created";
        QTest::newRow("member added") << R"({"action":"member_added","target":"Ann"})" << "Ann joined";
        QTest::newRow("member left") << R"({"action":"member_left","actor":"Bob"})" << "Bob left";
        // A missing actor becomes empty text, which leaves the sentence with its leading space. A
        // null actor, in the pinned row below, is treated the same way.
        QTest::newRow("member left without actor") << R"({"action":"member_left"})" << " left";
        QTest::newRow("member removed") << R"({"action":"member_removed","target":"Cy"})" << "Cy was removed";
        QTest::newRow("role changed, role as stored") << R"({"action":"role_changed","target":"Ann","role":"ADMIN"})" << "Ann is now ADMIN";
        QTest::newRow("message pinned") << R"({"action":"message_pinned","actor":null})" << " pinned a message";
        QTest::newRow("unknown action") << R"({"action":"party"})" << R"({"action":"party"})";
        QTest::newRow("no action") << R"({"actor":"Ann"})" << R"({"actor":"Ann"})";
        QTest::newRow("not JSON") << "Пропущенный звонок" << "Пропущенный звонок";
        QTest::newRow("JSON array") << R"(["group_created"])" << R"(["group_created"])";
        // A known action does not help when a value has the wrong type: the content is shown raw
        // instead of a sentence with a gap.
        QTest::newRow("wrong-typed value") << R"({"action":"member_added","target":5})" << R"({"action":"member_added","target":5})";
    }
    void systemTexts()
    {
        QFETCH(QString, content);
        QFETCH(QString, text);
        const SystemMessageContent s = SystemMessageContent::parse(content, texts());
        // Raw fallbacks are of kind Text as well, so the kind alone does not tell a recognised
        // action from unknown content.
        QCOMPARE(s.kind, SystemMessageContent::Kind::Text);
        QCOMPARE(s.text, text);
    }

    // Russian and English missed-call texts are recognised whatever the language.
    void missedCalls()
    {
        // The current texts are English, yet the Russian wording is recognised. The symbol in
        // front here and the words after it in the next line show that the phrase need not be the
        // whole content.
        QVERIFY(bubble::isMissedCall(QStringLiteral("📞 Пропущенный звонок"), texts()));
        QVERIFY(bubble::isMissedCall(QStringLiteral("Missed call from Ann"), texts()));
        QVERIFY(!bubble::isMissedCall(QStringLiteral("Call ended"), texts()));
    }

    // Accept: every value percent-encoded as one query value, "callee" only for a name, the
    // key only in memory; a card with a wrong-typed value is no card.
    void acceptRoutes_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("conversationId");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QVariantMap>("extra");
        // The room "r 1&x=2#f" must arrive as r%201%26x%3D2%23f: a bare & would start another
        // parameter and a bare # would cut the rest off as a fragment. The conversation id is
        // encoded the same way, and the key travels in the extra map under "e2ee".
        QTest::newRow("reserved characters, key and name")
            << R"({"action":"call_invite","roomName":"r 1&x=2#f","fromUserName":"Ann & Bo?","fromUserId":"u2","e2eeKey":"k+/="})"
            << "c/1?"
            << "/dashboard/voice?room=r%201%26x%3D2%23f&convId=c%2F1%3F&incoming=1&callee=Ann%20%26%20Bo%3F"
            << QVariantMap{{QStringLiteral("e2ee"), QStringLiteral("k+/=")}};
        // An empty caller name counts as none, so callee is left out, and without a key the extra
        // map stays empty.
        QTest::newRow("no key, no name")
            << R"({"action":"call_invite","roomName":"room-1","fromUserName":""})" << "c1"
            << "/dashboard/voice?room=room-1&convId=c1&incoming=1" << QVariantMap{};
        // A missing room name does not drop the parameter: room stays in the address with an empty
        // value.
        QTest::newRow("no room name")
            << R"({"action":"call_invite","fromUserName":"Ann"})" << "c1"
            << "/dashboard/voice?room=&convId=c1&incoming=1&callee=Ann" << QVariantMap{};
    }
    void acceptRoutes()
    {
        QFETCH(QString, content);
        QFETCH(QString, conversationId);
        QFETCH(QString, location);
        QFETCH(QVariantMap, extra);
        const SystemMessageContent invite = SystemMessageContent::parse(content, texts());
        QCOMPARE(invite.kind, SystemMessageContent::Kind::CallInvite);
        const CallRoute route = bubble::acceptRoute(invite, conversationId);
        QCOMPARE(route.location, location);
        QCOMPARE(route.extra, extra);
        // Keeps the key out of the address in every row, since a location can end up in history or
        // logs while the extra map is handed over separately.
        QVERIFY(!route.location.contains(u"e2ee"));
    }
    void inviteWithWrongTypeIsRaw()
    {
        // Only the key has the wrong type, yet the whole invitation falls back to plain text, so
        // no accept route is built from half-read data.
        const QString content = QStringLiteral(R"({"action":"call_invite","roomName":"r","e2eeKey":42})");
        const SystemMessageContent s = SystemMessageContent::parse(content, texts());
        QCOMPARE(s.kind, SystemMessageContent::Kind::Text);
        QCOMPARE(s.text, content);
    }

    // Quotes: deleted, trimmed text, then the file forms.
    void quotePreviews_data()
    {
        QTest::addColumn<ReplyPreviewEntity>("reply");
        QTest::addColumn<QString>("preview");
        // Deletion is checked first: the content is still present in this row and must not appear
        // in the quote.
        QTest::newRow("deleted") << ReplyPreviewEntity{.id = "q", .content = "x", .isDeleted = true} << "Message deleted";
        QTest::newRow("text") << ReplyPreviewEntity{.id = "q", .content = "  hi  "} << "hi";
        QTest::newRow("picture") << ReplyPreviewEntity{.id = "q", .fileType = "image", .fileName = "a.png"} << "🖼 a.png";
        // A voice message is shown by its symbol alone, while a document without a name, in the
        // next row, gets a generic word.
        QTest::newRow("voice") << ReplyPreviewEntity{.id = "q", .fileType = "audio"} << "🎤";
        QTest::newRow("file without name") << ReplyPreviewEntity{.id = "q", .fileType = "document"} << "📎 File";
        // No type is given here; a file name by itself is enough to choose the file form.
        QTest::newRow("file") << ReplyPreviewEntity{.id = "q", .fileName = "a.pdf"} << "📎 a.pdf";
    }
    void quotePreviews()
    {
        QFETCH(ReplyPreviewEntity, reply);
        QFETCH(QString, preview);
        QCOMPARE(bubble::quotePreview(reply, texts()), preview);
    }

    // Pictures load only from http(s) addresses; profile routes take the id as one segment.
    void addresses()
    {
        QCOMPARE(bubble::loadableImageUrl(QStringLiteral("https://cdn.example/a.png")),
                 QUrl(QStringLiteral("https://cdn.example/a.png")));
        // The scheme is matched without regard to case.
        QVERIFY(!bubble::loadableImageUrl(QStringLiteral("HTTP://cdn.example/a.png")).isEmpty());
        // Besides foreign schemes the list holds a path with no scheme, an empty text and an https
        // address without a host; each must give an empty URL. The loop variable doubles as the
        // failure message.
        for (const char *bad : {"file:///etc/passwd", "qrc:/x.png", "javascript:alert(1)",
                                "/files/a.png", "data:image/png;base64,AA", "", "https://"})
            QVERIFY2(bubble::loadableImageUrl(QString::fromLatin1(bad)).isEmpty(), bad);
        QCOMPARE(bubble::profileLocation(QStringLiteral("u/1?x")), u"/dashboard/user/u%2F1%3Fx");
        // Percent-encoding leaves dots as they are, so ".." would survive as a path segment that
        // climbs up a level. It is refused with an empty location, as is an empty id.
        QVERIFY(bubble::profileLocation(QStringLiteral("..")).isEmpty());
        QVERIFY(bubble::profileLocation(QString()).isEmpty());
    }

    // 50 releases without a reply; 60 arms once and replies; back below 56 still replies;
    // dragging left from rest does nothing and the offset stops at 72.
    void swipeToReply_data()
    {
        // The moves are steps added to the offset, not positions: 60 followed by -20 ends at 40.
        // The peak column is the highest offset seen on the way.
        QTest::addColumn<QList<qreal>>("moves");
        QTest::addColumn<bool>("replies");
        QTest::addColumn<qreal>("peak");
        QTest::newRow("50") << QList<qreal>{20, 30} << false << qreal(50);
        QTest::newRow("60") << QList<qreal>{30, 30} << true << qreal(60);
        QTest::newRow("60 then back to 40") << QList<qreal>{60, -20} << true << qreal(60);
        QTest::newRow("left from rest") << QList<qreal>{-30, -10} << false << qreal(0);
        // The steps add up to 100, but the offset must not go beyond 72.
        QTest::newRow("past the end") << QList<qreal>{50, 50} << true << qreal(72);
    }
    void swipeToReply()
    {
        QFETCH(QList<qreal>, moves);
        QFETCH(bool, replies);
        QFETCH(qreal, peak);
        SwipeReply swipe;
        // Both spies have to be attached before the first move, or a signal sent during it would
        // not be counted.
        QSignalSpy armed(&swipe, &SwipeReply::armed);
        QSignalSpy replied(&swipe, &SwipeReply::replied);
        qreal highest = 0;
        for (qreal dx : moves) {
            swipe.update(dx);
            // The peak is recorded after each move because end() puts the offset back to zero.
            highest = std::max(highest, swipe.offset());
        }
        QCOMPARE(highest, peak);
        swipe.end();
        QCOMPARE(replied.count(), replies ? 1 : 0);
        // Arming is counted too: a drag that crosses the point signals it once, even when it then
        // moves back or runs into the limit.
        QCOMPARE(armed.count(), replies ? 1 : 0);
        QCOMPARE(swipe.offset(), qreal(0));
        QVERIFY(!swipe.triggered());

        // A cancelled gesture only resets.
        swipe.update(70);
        // 70 is far enough to reply had the drag ended normally, so an unchanged reply count shows
        // that cancel() sends nothing. The armed count is not compared again, as this move may arm
        // the swipe anew.
        swipe.cancel();
        QCOMPARE(replied.count(), replies ? 1 : 0);
    }
};

// Hands the class to the test registry. The moc include after it is needed because a Q_OBJECT
// class defined in a .cpp file gets its meta-object code there, and that code must see the full
// class first.
ORVEL_TEST(TstBubbleRules)
#include "tst_bubble_rules.moc"
