/*
 * Feeds JSON texts to two sets of record readers, one building a tree and one streaming, and fails
 * on any difference in outcome. sameVerdicts_data supplies the texts, most of them made by
 * appending keys to one minimal message, and sameVerdicts runs each through compareAll; a row may
 * also pin the exact answer of the message reader. A separate test places texts right against
 * protected memory to catch reads beyond their end. The time zone is fixed for the whole run.
 */
#include "features/messenger/domain/record_text_readers.h"
#include "support/fixed_time_zone.h"
#include "support/messenger_tree_readers.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <sys/mman.h>
#include <unistd.h>

using namespace orvel;
using tree_readers::Comparison;

// The texts below are out of moc's sight: its lexer loses track in some raw strings.
#ifndef Q_MOC_RUN
namespace {

// Left without its closing brace so that readerMessage() can append more keys. On its own it is
// not valid JSON.
const QByteArray kMessage = R"({"id":"m1","conversationId":"c1","senderId":"u1","content":"hi",)"
                            R"("sentAt":"2026-03-01T10:20:30.123Z")";

// A message with `rest` added before its closing brace.
QByteArray readerMessage(const QByteArray &rest = {})
{
    // rest has to bring its own leading comma. It comes after the five basic keys, so naming one
    // of them again makes a repeated key in which the later value counts.
    return kMessage + rest + '}';
}

// Wraps inner in that many arrays: readerNested(2) is [[1]]. Passing a broken inner puts the fault
// at the deepest point.
QByteArray readerNested(int levels, const QByteArray &inner = "1")
{
    return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
}

QString readersDescribe(const Comparison &c)
{
    auto side = [](const tree_readers::Outcome &o) {
        return QString::fromUtf8((o.accepted ? "accepted " : "refused ") + o.text);
    };
    // One arg() call fills the four places in a single pass, so a percent sign and digit inside an
    // error text is not taken for a place marker.
    return QStringLiteral("%1:\n  tree:   %2\n  stream: %3%4")
        .arg(QLatin1String(c.kind), side(c.tree), side(c.stream),
             c.recordsEqual ? QString() : QStringLiteral("\n  records differ"));
}

} // namespace
#endif

// The streaming readers of the hot records against the tree readers they replaced: for every
// text, both accept or both refuse, with the same error text, and what they accept reads to
// equal records written back alike.
class TstRecordTextReaders : public QObject
{
    Q_OBJECT

    std::unique_ptr<orvel::test::FixedTimeZone> m_zone;

private slots:
    // A time without an offset, such as 2026-03-01, could otherwise read differently from one
    // machine to the next.
    void initTestCase() { m_zone = std::make_unique<orvel::test::FixedTimeZone>(); }
    void cleanupTestCase() { m_zone.reset(); }

    void sameVerdicts_data();
    void sameVerdicts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, messageVerdict);
        // Each text goes to the readers of every kind compareAll covers, not just the kind it was
        // written for, so a page text also checks how the message reader refuses it.
        for (const Comparison &c : tree_readers::compareAll(text))
            QVERIFY2(c.agree(), qPrintable(readersDescribe(c)));
        if (messageVerdict.isEmpty())
            return;
        const QList<Comparison> all = tree_readers::compareAll(text);
        // The result is dereferenced without a check, so compareAll must keep returning an entry
        // of kind "message". The string_view compares characters; comparing the pointers would
        // not.
        const Comparison single =
            *std::find_if(all.begin(), all.end(), [](const Comparison &c) {
                return std::string_view(c.kind) == "message";
            });
        // Looking at the streaming side is enough, as the loop above has already shown that the
        // tree side agrees.
        QCOMPARE(QString::fromStdString(single.stream.accepted ? "ok" : single.stream.text),
                 messageVerdict);
    }

    // The parser reads ahead of the text in blocks; it must do so in its own copy. The text
    // here ends right before a page that may not be read.
    void neverReadsPastTheText()
    {
        // Page sizes differ between systems, and mprotect works on whole pages, so the size is
        // asked for at run time.
        const long page = sysconf(_SC_PAGESIZE);
        void *area = mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(area != MAP_FAILED);
        // With the second page closed to reading, one byte read past the text stops the process
        // instead of passing unnoticed.
        QVERIFY(mprotect(static_cast<char *>(area) + page, size_t(page), PROT_NONE) == 0);
        const QByteArray page200 =
            R"({"messages":[)" + readerMessage() + "," + readerMessage() + R"(],"hasMore":false})";
        // One complete page of messages and three texts that break off inside an array, an escape
        // and a number, places where a parser is still looking for more input.
        for (const QByteArray &text : {page200, QByteArray("[[[["), QByteArray("\"\\u12"),
                                       QByteArray("12345")}) {
            // The text's last byte becomes the last byte of the open page. With pages of 4096
            // bytes, "12345" starts at 4091 and ends at 4095. A text longer than one page would
            // start before the mapping.
            char *at = static_cast<char *>(area) + page - text.size();
            memcpy(at, text.constData(), size_t(text.size()));
            const QByteArrayView view(at, text.size());
            // A refusal is a fine outcome here, since the memory access is what is tested. Each
            // reader has its own try, so a refusal by the first does not skip the second.
            try {
                (void)readSyncPage(view);
            } catch (const JsonFormatError &) {
            }
            try {
                (void)readMessageList(view);
            } catch (const JsonFormatError &) {
            }
        }
        // Shows that the complete text really is accepted, so the loop took a reader through a
        // whole text and not just to an early error.
        QCOMPARE(readSyncPage(page200).messages.size(), 2);
        munmap(area, size_t(page) * 2);
    }
};

#ifndef Q_MOC_RUN
// Defined outside the class, behind the guard, to keep its raw strings from moc; the declaration
// in the class is what moc needs to find the slot.
void TstRecordTextReaders::sameVerdicts_data()
{
    QTest::addColumn<QByteArray>("text");
    // What the stream reader must say for the record kinds the text is meant for; empty:
    // only agreement is checked.
    QTest::addColumn<QString>("messageVerdict");
    // A text passed as a plain literal ends at its first NUL when it turns into a QByteArray, so
    // rows with a NUL build theirs with an explicit length.
    auto row = [](const char *name, const QByteArray &text, const char *verdict = "") {
        QTest::newRow(name) << text << QString::fromUtf8(verdict);
    };

    // The fuzz target's seeds.
    const QDir seeds(QStringLiteral(ORVEL_RECORD_SEEDS));
    // Seeds come without an expected verdict, so a new file in the folder gets its agreement
    // checked with no change here.
    for (const QString &name : seeds.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(seeds.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable(QStringLiteral("seed ") + name)) << file.readAll() << QString();
    }

    row("minimal message", readerMessage(), "ok");
    // The fraction in fileSize, the offset in pinnedAt and the negative viewCount are all accepted
    // values, not faults.
    row("every kind of field",
        readerMessage(R"(,"senderName":"Bo","fileSize":12.9,"isRead":true,"reactions":[{"emoji":"x",)"
                R"("userId":"u2","at":5.0}],"threadLastReplierAvatars":["a"],"metadata":)"
                R"({"waveform":[0.5,1],"n":{"deep":[null,true]}},"pinnedAt":)"
                R"("2026-03-01T10:20:30+05:30","replyTo":{"id":"m0","isDeleted":true},)"
                R"("forwardedFrom":{"name":"F"},"mentionedUserIds":["u3","u1"],"viewCount":-3)"),
        "ok");
    row("page with one bad message",
        R"({"messages":[)" + readerMessage() + R"(,{"id":1},"text"],"nextCursor":"n","hasMore":true})");
    row("list of conversations", R"([{"id":"c1","participantIds":["u1"]},{"id":"c2",)"
                                 R"("participantIds":[],"topPinned":{"id":"p"}}])");
    row("list with a bad conversation",
        R"([{"id":"c1","participantIds":["u1"]},{"id":"c2","participantIds":[2]}])");

    // Not JSON, or refused by the depth check.
    row("invalid UTF-8 in a text", readerMessage(R"(,"senderName":"a)" "\xff" "\""),
        "MessageEntity: not JSON text");
    // A slash spelled in two bytes where one is enough, which UTF-8 forbids. The bytes sit in an
    // ordinary literal between raw ones because a raw string does not process escapes.
    row("overlong UTF-8", readerMessage(R"(,"senderName":")" "\xc0\xaf" "\""),
        "MessageEntity: not JSON text");
    row("UTF-8 of a surrogate", readerMessage(R"(,"senderName":")" "\xed\xa0\x80" "\""));
    // The first two bytes of a three-byte sequence, with the closing quote where the third should
    // be.
    row("truncated UTF-8 in a key", R"({"a)" "\xe2\x82" R"(":1})");
    row("lone high surrogate escape", readerMessage(R"(,"senderName":"\ud800")"),
        "MessageEntity: not JSON text");
    row("lone low surrogate escape", readerMessage(R"(,"senderName":"\udc00")"));
    // The two halves that are refused alone form one valid character when they follow each other.
    row("surrogate pair escape", readerMessage(R"(,"senderName":"\ud83d\ude00")"), "ok");
    // Texts are converted without a second UTF-8 check: runs of ASCII longer than a block,
    // sequences of every length at every offset, and a byte order mark starting a text (which
    // the tree's conversion drops) or inside one.
    row("texts of every UTF-8 length",
        readerMessage(R"(,"senderName":"a run of plain ASCII longer than sixteen bytes, then )"
                      "\xc3\xa9, \xe2\x82\xac and \xf0\x9f\x98\x80" R"( and ASCII again",)"
                      R"("fileName":")" "\xc3\xa9\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" R"(ab",)"
                      R"("content":")" "0123456789abcde\xc3\xa9" "0123456789abcd\xe2\x82\xac"
                      "0123456789abc\xf0\x9f\x98\x80" R"(")"),
        "ok");
    // The mark appears as raw bytes and as an escape, at the start, at the end, doubled and as a
    // whole text, since the place and the spelling could each lead to a different result.
    row("byte order mark in texts",
        readerMessage(R"(,"senderName":")" "\xef\xbb\xbf" R"(Bo","fileName":"a)" "\xef\xbb\xbf"
                      R"(","content":"\ufeff\ufeffhi","fileType":"\ufeff")"),
        "ok");
    // The value is three characters long. Code that treated it as a C string would stop after the
    // a.
    row("escaped NUL in a text", readerMessage(R"(,"content":"a\u0000b")"));
    // An ordinary literal, so this is a real tab byte, which JSON allows in a string only as an
    // escape.
    row("raw control character", readerMessage(",\"senderName\":\"a\tb\""));
    row("bad escape", readerMessage(R"(,"senderName":"\x")"));
    // The escaped key spells id, and no plain id is present, so "ok" means that keys are unescaped
    // before they are looked up. The text is written out whole because readerMessage() would add a
    // plain id.
    row("escaped key", R"({"\u0069d":"m1","conversationId":"c1","senderId":"u1",)"
                       R"("content":"","sentAt":"2026-03-01"})",
        "ok");
    row("escaped name key", readerMessage(R"(,"sender\u004eame":"Bo")"), "ok");
    row("bad escape in a key", readerMessage(R"(,"a\qb":1)"), "MessageEntity: not JSON text");
    // A key has to match over its full length: one here is longer than content, one shorter, and
    // one is id followed by a quote.
    row("keys that only start like names", readerMessage(R"(,"contentx":"a","conten":"b","id\"":1)"),
        "ok");
    // Texts that repeat across a list share one string; many that never repeat, then repeats,
    // texts of the same size, escaped spellings of the same text, and the longest kept.
    {
        QByteArray list = "[";
        for (int i = 0; i < 120; ++i) {
            // Alternates runs of 20 fresh numbers with runs of 20 drawn from 0 to 6: i = 5 gives
            // 5, i = 25 gives 4, i = 45 gives 45. In each third record the N of the name is
            // escaped, which must still read as the same text.
            const QByteArray n = QByteArray::number(i % 40 < 20 ? i : i % 7);
            list += (i ? "," : "") + QByteArray(R"({"id":"m)") + QByteArray::number(i) +
                    R"(","conversationId":"c1","senderId":"u)" + n + R"(","senderName":")" +
                    (i % 3 ? "N" + n : R"(\u004e)" + n) + R"(","content":")" +
                    QByteArray(61 + i % 3, char('a' + i % 5)) +
                    R"(","sentAt":"2026-03-01T10:20:30Z"})";
        }
        row("repeated and unique texts in a list", list + "]");
        // Texts of one size that differ only after their first eight bytes, or in the eighth.
        QByteArray alike = "[";
        for (int i = 0; i < 40; ++i) {
            // Four values in turn, so records 0 and 4 differ in their id alone. The digit is the
            // eighth byte of senderId and senderName, the seventh of fileType and the fourteenth
            // of conversationId.
            const QByteArray n = QByteArray::number(i % 4);
            alike += (i ? "," : "") + QByteArray(R"({"id":"m)") + QByteArray::number(i) +
                     R"(","conversationId":"conversation-)" + n + R"(","senderId":"sender-)" + n +
                     R"(","senderName":"abcdefg)" + n + R"(","fileType":"abcdef)" + n +
                     R"(","content":"","sentAt":"2026-03-01T10:20:30Z"})";
        }
        row("texts alike in their first bytes", alike + "]");
    }
    // A list makes room for as many records as the text holds at the first one's size: a first
    // record much smaller or larger than the rest, and a page whose first message fails.
    {
        // A plain message is 100 bytes and this one 516. Going by the first record, the
        // small-first list of about 15,600 bytes has room for some 156 records, and the
        // large-first one of about 3,550 for 6, while both hold 31.
        const QByteArray large = readerMessage(R"(,"senderName":")" + QByteArray(400, 'n') + '"');
        QByteArray smallFirst = "[" + readerMessage();
        QByteArray largeFirst = "[" + large;
        for (int i = 0; i < 30; ++i) {
            smallFirst += "," + large;
            largeFirst += "," + readerMessage();
        }
        row("list with a small first record", smallFirst + "]");
        row("list with a large first record", largeFirst + "]");
        // mid(1) drops the opening bracket, so the good records continue the list that the failing
        // one starts.
        row("page whose first message fails",
            R"({"messages":[{"id":1},)" + smallFirst.mid(1) + R"(],"hasMore":false})");
    }
    // The message object and the metadata object are two levels, and 62 arrays make 64, the
    // deepest accepted. The next row has one more.
    row("64 levels", readerMessage(R"(,"metadata":{"a":)" + readerNested(62) + "}"), "ok");
    row("65 levels", readerMessage(R"(,"metadata":{"a":)" + readerNested(63) + "}"),
        "MessageEntity: nested deeper than 64 levels");
    // The text is broken at its centre as well, but the depth is what gets reported.
    row("deep and broken", readerNested(80, "1,"), "MessageEntity: nested deeper than 64 levels");
    row("2000 levels", readerNested(2000));
    row("deep unknown key", readerMessage(R"(,"extra":)" + readerNested(70)));
    // The message before the extra text is complete and valid; the whole text is refused all the
    // same.
    row("trailing text", readerMessage() + " x", "MessageEntity: not JSON text");
    row("two values", readerMessage() + readerMessage(), "MessageEntity: not JSON text");
    row("closing bracket after", readerMessage() + "]", "MessageEntity: not JSON text");
    row("trailing whitespace", readerMessage() + " \n\t\r ", "ok");
    row("byte order mark", "\xEF\xBB\xBF" + readerMessage(), "ok");
    row("half a byte order mark", "\xEF\xBB" + readerMessage(), "MessageEntity: not JSON text");
    // The explicit length of 9 counts the NUL and the eight characters after it. What follows the
    // NUL does not spoil the value before it.
    row("NUL after the value", readerMessage() + QByteArray("\0garbage[", 9), "ok");
    row("NUL after the value, deep text after it",
        readerMessage() + QByteArray(1, '\0') + QByteArray(70, '['));
    // Position 5 is right after the first key and before its colon, so here the NUL falls inside
    // the value.
    row("NUL inside", readerMessage().insert(5, '\0'), "MessageEntity: not JSON text");
    row("empty", "", "MessageEntity: not JSON text");
    row("blank", "  ", "MessageEntity: not JSON text");
    // Valid JSON of the wrong type gets an error naming the type found, unlike the broken texts
    // above.
    row("bare number", "1", "MessageEntity: expected object, got number");
    row("bare text", R"("m")", "MessageEntity: expected object, got string");
    row("bare null", "null", "MessageEntity: expected object, got null");
    // Both wrong in type and broken as a text; the broken text is what gets reported.
    row("bare number and more", "1 2", "MessageEntity: not JSON text");
    // Ninety digits do not fit 64 bits but do fit a double's range, so this is still a number. The
    // row of 400 nines below exceeds that range and is not accepted as JSON.
    row("bare integer beyond 64 bits", QByteArray(90, '7'),
        "MessageEntity: expected object, got number");
    row("bare text with a NUL after it", QByteArray("\"m\"\0x", 5),
        "MessageEntity: expected object, got string");
    row("bare broken literal", "nul", "MessageEntity: not JSON text");
    // Values under unknown keys are dropped, yet they still have to be valid.
    row("broken literal in an unknown key", readerMessage(R"(,"extra":[tru])"),
        "MessageEntity: not JSON text");
    row("trailing comma", readerMessage(",") , "MessageEntity: not JSON text");
    row("leading zero in an unknown key", readerMessage(R"(,"extra":01)"));
    row("bare fraction dot", readerMessage(R"(,"extra":1.)"));
    row("plus sign", readerMessage(R"(,"extra":+1)"));
    row("NaN", readerMessage(R"(,"extra":NaN)"));

    // Numbers: integer or fractional, range, and the integer part of fields.
    row("1.0 and 1 kept apart", readerMessage(R"(,"metadata":{"f":1.0,"i":1,"z":-0,"e":1e2,)"
                                        R"("E":1E+2,"n":-5,"u":18446744073709551615})"),
        "ok");
    row("beyond 64 bits in metadata",
        readerMessage(R"(,"metadata":{"big":123456789012345678901234567890,)"
                R"("neg":-9223372036854775809,"u":18446744073709551616})"),
        "ok");
    row("beyond double range", readerMessage(R"(,"metadata":{"x":1e400})"),
        "MessageEntity: not JSON text");
    row("huge integer text", readerMessage(R"(,"extra":)" + QByteArray(400, '9')),
        "MessageEntity: not JSON text");
    // Too small for a double is accepted, while too large, as in 1e400, is refused.
    row("underflow", readerMessage(R"(,"metadata":{"x":1e-400,"y":-1e-400,"d":4.9e-324})"), "ok");
    row("long mantissa", readerMessage(R"(,"metadata":{"x":0.1000000000000000055511151231257827})"),
        "ok");
    // Numbers inside metadata and unknown keys are checked, not kept: every spelling, good or
    // bad, must get the tree's verdict.
    for (const char *number :
         {"0", "-0", "-0.0", "10.250", "1 2", "1,", "-", "-.5", ".5", "01", "-01", "0.", "1.e3",
          "1.5.2", "--1", "1e5", "1E-5", "2e308", "0x10", "1_0", "1 ", "12345678901234567890.5",
          "0.0000000000000000000000000000001"}) {
        // newRow copies the name, so a temporary is enough. The same number goes once inside an
        // array and once directly under a key, where different characters follow it.
        row(qPrintable(QStringLiteral("number %1 in metadata").arg(QLatin1String(number))),
            readerMessage(R"(,"metadata":{"n":[)" + QByteArray(number) + "]}"));
        row(qPrintable(QStringLiteral("number %1 in an unknown key").arg(QLatin1String(number))),
            readerMessage(R"(,"extra":)" + QByteArray(number)));
    }
    row("fileSize 12.9", readerMessage(R"(,"fileSize":12.9)"), "ok");
    // One above the largest int64.
    row("fileSize above int64", readerMessage(R"(,"fileSize":9223372036854775808)"),
        "MessageEntity.fileSize: expected integer, got number out of range");
    // One below the smallest int64, yet accepted: the nearest double is the smallest int64 itself,
    // which is in range.
    row("fileSize beyond 64 bits", readerMessage(R"(,"fileSize":-9223372036854775809)"), "ok");
    row("fileSize far beyond 64 bits", readerMessage(R"(,"fileSize":99999999999999999999)"),
        "MessageEntity.fileSize: expected integer, got number out of range");
    row("fileSize 1e19", readerMessage(R"(,"fileSize":1e19)"),
        "MessageEntity.fileSize: expected integer, got number out of range");

    // Keys: repeated, unknown, missing, null, wrong types.
    row("repeated key, last wins", readerMessage(R"(,"senderName":"a","senderName":"b")"), "ok");
    // A bad value is forgiven when a later one replaces it, so an error cannot be final as soon as
    // it is met. The next row has the order reversed and fails.
    row("repeated key, bad then good", readerMessage(R"(,"fileSize":"x","fileSize":3)"), "ok");
    row("repeated key, good then bad", readerMessage(R"(,"fileSize":3,"fileSize":"x")"),
        "MessageEntity.fileSize: expected integer, got string");
    // For this optional key null is accepted; for id, in the next row, it is an error.
    row("repeated key, then null", readerMessage(R"(,"isRead":true,"isRead":null)"), "ok");
    row("repeated required key, then null", readerMessage(R"(,"id":null)"),
        "MessageEntity.id: expected text, got null");
    row("repeated key in metadata", readerMessage(R"(,"metadata":{"a":1,"b":2,"a":3})"), "ok");
    // Metadata and reactions are kept as their text up to first use: where that text starts and
    // ends must not depend on the spaces, strings and brackets around and inside it.
    row("metadata and reactions with spaces",
        readerMessage(" , \"reactions\" :\n [ { \"emoji\" : \"x\" } ,\t{} ]\r\n , \"metadata\" : "
                "{ \"a\" : [ 1 , 2.50 ] , \"s\" : \"\\\" }]\" , \"n\" : { } } \t\n"),
        "ok");
    row("empty metadata and reactions with spaces",
        readerMessage(R"(,"reactions":[ ],"metadata":{ } )"), "ok");
    // Here metadata runs right up to the brace that closes its message, and the reactions after it
    // end with a space before theirs.
    row("metadata last in a list", "[" + readerMessage(R"(,"metadata":{"a":{"b":[]}})") + " , " +
                                       readerMessage(R"(,"reactions":[{"u":"\u00e9"}] )") + "]");
    // Equal texts of reactions and metadata read on one thread share what they build.
    {
        QByteArray list = "[";
        for (int i = 0; i < 7; ++i) {
            // The third spelling holds the same reactions as the first but with added spaces, so
            // it is a different text with equal content. Records 0 and 6 match in both reactions
            // and metadata; 0 and 3 match in reactions alone.
            const char *reactions = i % 3 == 0 ? R"([{"emoji":"x","userId":"u1"}])"
                                    : i % 3 == 1 ? R"([{"emoji":"y"},{"emoji":"x"}])"
                                                 : R"([ {"emoji":"x","userId":"u1"} ])";
            list += (i ? "," : "") +
                    readerMessage(R"(,"reactions":)" + QByteArray(reactions) +
                                  (i % 2 ? R"(,"metadata":{"a":[1,2.0]})" : R"(,"metadata":{})"));
        }
        row("repeated reactions and metadata in a list", list + "]");
    }
    row("repeated messages in a page",
        R"({"messages":[{"id":1}],"hasMore":true,"messages":[)" + readerMessage() + "]}");
    row("repeated cursor in a page", R"({"nextCursor":5,"nextCursor":"c"})");
    row("unknown keys", readerMessage(R"(,"extra":{"a":[1,{"b":null}]},"zzz":"\u00e9")"), "ok");
    row("missing id", R"({"conversationId":"c1","senderId":"u1","content":"",)"
                      R"("sentAt":"2026-03-01"})",
        "MessageEntity.id: expected text, got absent");
    // sentAt is wrong too and comes first in the text, but conversationId is reported: the order
    // of the reader's fields decides, not that of the text.
    row("two errors, table order wins",
        R"({"sentAt":1,"id":"m","conversationId":2,"senderId":"u","content":""})",
        "MessageEntity.conversationId: expected text, got number");
    // The broken text wins although the wrong type comes before it, so a type error must wait
    // until the rest has been parsed.
    row("error then broken text", readerMessage(R"(,"fileSize":"x","extra":[tru])"),
        "MessageEntity: not JSON text");
    row("reaction not an object", readerMessage(R"(,"reactions":[{},1,[tru]])"),
        "MessageEntity: not JSON text");
    // Elements 1 and 2 are both wrong; the first one is named. In the row above, the broken
    // literal after it takes precedence.
    row("reaction not an object, text fine", readerMessage(R"(,"reactions":[{},1,2])"),
        "MessageEntity.reactions[1]: expected object, got number");
    // The inner record's whole error text is placed after the path of the field that holds it.
    row("nested record error", readerMessage(R"(,"replyTo":{"id":"m0","isDeleted":"no"})"),
        "MessageEntity.replyTo: ReplyPreviewEntity.isDeleted: expected boolean, got string");
    // A null inside a list is an error at its own index, not an element to skip.
    row("list element error", readerMessage(R"(,"mentionedUserIds":["a",null,3])"),
        "MessageEntity.mentionedUserIds[1]: expected text, got null");
    // Two fields are wrong at once, so both readers also have to pick the same one to report.
    row("page messages not a list", R"({"messages":{"a":1},"nextCursor":3})");
    row("page hasMore text", R"({"messages":[],"hasMore":"yes"})");

    // Times: the fast form and everything that takes the general path.
    for (const char *time :
         {"2026-03-01T10:20:30.123456789Z", "2026-03-01T10:20:30Z", "2026-03-01T10:20:30.Z",
          "2026-02-30T00:00:00Z", "2026-03-01T24:00:00Z", "2026-03-01T10:60:00Z",
          "0000-01-01T00:00:00Z", "0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999999Z",
          "2026-03-01T10:20:30z", "2026-03-01T10:20:30+05:30", "2026-03-01 10:20:30Z",
          "2026-03-01T10:20:30Z\\n", "+2026-03-01T10:20:30Z", "2026-03-01",
          "\\u0662026-03-01T10:20:30Z", "2024-02-29T00:00:00Z", "2023-02-29T00:00:00Z"}) {
        // No verdict is pinned, so these rows ask for equal results whichever way a time is
        // judged. The doubled backslashes leave a JSON escape in the text: one time ends in a
        // newline, another starts with a non-ASCII digit.
        row(qPrintable(QStringLiteral("time ") + QString::fromUtf8(time)),
            readerMessage(R"(,"pinnedAt":")" + QByteArray(time) + '"'));
    }
}
#endif

ORVEL_TEST(TstRecordTextReaders)
#include "tst_record_text_readers.moc"
