/*
 * Runs each text through two routes, JsonArrayReader element by element and parseBoundedJson() in
 * one go, and requires the same verdict and the same content. The table therefore has no column
 * for the expected result: the whole parse supplies it. Both routes get the same depth limit.
 */
#include "core/utils/json_bounded.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

namespace {

// The elements read one at a time; nullopt when the reader refused the text.
std::optional<Json> readAll(const QByteArray &text, int maxDepth)
{
    JsonArrayReader reader(text, maxDepth);
    // Checked before the first next(), so a text that is not an array counts as refused.
    if (!reader.isArray())
        return std::nullopt;
    // Starts as an array rather than null, so that "[]" dumps the same as the whole parse.
    Json out = Json::array();
    try {
        while (auto element = reader.next())
            out.push_back(std::move(*element));
    } catch (const JsonFormatError &) {
        // An error may come after some elements were already read. They are discarded, because the
        // whole parse gives nothing for such a text either.
        return std::nullopt;
    }
    return out;
}

} // namespace

// Reading an array element by element must give what parsing it whole gives, and refuse what
// that refuses.
class TstJsonArrayReader : public QObject
{
    Q_OBJECT

private slots:
    void sameAsWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("maxDepth");
        const auto row = [](const char *name, const QByteArray &text, int depth = kMaxJsonDepth) {
            QTest::newRow(name) << text << depth;
        };
        row("empty", "[]");
        row("empty with space", " \n[ \t]\r\n");
        row("byte order mark", "\xEF\xBB\xBF[1]");
        row("scalars", "[1,-2.5e3,true,false,null,\"x\"]");
        row("objects", "[{\"id\":\"a\",\"n\":[1,{\"b\":[]}]} , {\"id\":\"b\"}]");
        // The third string ends in an escaped backslash, so the quote after it closes the string.
        // In the fourth an escaped quote follows an escaped backslash, so the string goes on
        // through the bracket.
        row("brackets and commas in strings", "[\"],[\", \"{\\\"}\", \"a\\\\\", \"\\\\\\\"]\"]");
        row("unicode", "[\"\xC3\xA9\\u00e9\"]");
        row("trailing comma", "[1,]");
        row("leading comma", "[,1]");
        row("missing comma", "[1 2]");
        row("missing comma between objects", "[{\"a\":1}{\"a\":2}]");
        row("unterminated", "[1,2");
        row("unterminated string", "[\"a]");
        row("mismatched bracket", "[1}");
        row("text after", "[1] x");
        row("second array", "[1][2]");
        row("bad value", "[tru]");
        row("bad value in object", "[{\"a\":}]");
        row("object, not array", "{\"a\":1}");
        row("null", "null");
        row("nothing", "");
        row("at the depth limit", "[[[1]]]", 3);
        row("deeper than the limit", "[[[[1]]]]", 3);
        row("deep inside a string only", "[\"[[[[[[\"]", 2);
    }
    void sameAsWhole()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, maxDepth);
        const std::optional<Json> whole = parseBoundedJson(text, maxDepth);
        // Valid JSON that is no array, such as {"a":1} or null, is expected to be refused by the
        // reader.
        const std::optional<Json> expected =
            whole && whole->is_array() ? whole : std::optional<Json>();
        const std::optional<Json> read = readAll(text, maxDepth);
        // A mismatch ends the test here, so expected holds a value whenever read does.
        QCOMPARE(read.has_value(), expected.has_value());
        if (read)
            QCOMPARE(dumpJson(*read), dumpJson(*expected));
    }
};

ORVEL_TEST(TstJsonArrayReader)
#include "tst_json_array_reader.moc"
