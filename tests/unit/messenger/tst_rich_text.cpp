/*
 * Checks that parseRichText cuts a message text into styled tokens and loses nothing on the way.
 * Each data row pairs a text with the tokens expected from it. The test compares the two, then
 * puts the markers back around the tokens and must arrive at the input again. The same walk notes
 * whether a token was styled, and hasRichMarkup has to agree. A separate test fixes the printed
 * form, hash and equality of a token.
 */
#include "core/utils/rich_text.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

namespace {

RichToken tok(RichStyle style, const QString &text)
{
    return RichToken{text, style};
}

QString describe(const QList<RichToken> &tokens)
{
    QStringList parts;
    for (const RichToken &t : tokens)
        parts << t.toString();
    return parts.join(u' ');
}

} // namespace

class TstRichText : public QObject
{
    Q_OBJECT
private slots:
    // The parser's cases: run styles, unclosed and empty pairs staying plain, no nesting,
    // first closing marker wins, non-ASCII text and emoji (surrogate pairs) around and inside
    // markers.
    void parse_data()
    {
        using S = RichStyle;
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<RichToken>>("tokens");
        // The text is decoded as UTF-8 because rows below hold Cyrillic, CJK and emoji, which
        // would come out as other characters if read as Latin-1.
        auto row = [](const char *name, const char *text, QList<RichToken> tokens) {
            QTest::newRow(name) << QString::fromUtf8(text) << tokens;
        };
        row("empty", "", {});
        row("no markers", "just text", {tok(S::plain, "just text")});
        row("bold word", "**word**", {tok(S::bold, "word")});
        row("four asterisks", "****", {tok(S::plain, "****")});
        row("bold, blank, code", "**b** `c`",
            {tok(S::bold, "b"), tok(S::plain, " "), tok(S::code, "c")});
        row("unclosed bold", "**never closed", {tok(S::plain, "**never closed")});
        // The opener takes characters 0 and 1, and the first ** after it is at 4 and 5. The run
        // therefore holds "*a", and the asterisk at 6 is left over as plain text.
        row("three asterisks", "***a***", {tok(S::bold, "*a"), tok(S::plain, "*")});
        row("italic, three underscores", "__a___", {tok(S::italic, "a"), tok(S::plain, "_")});
        row("bold holds underscores", "**x __y__ z**", {tok(S::bold, "x __y__ z")});
        row("spoiler", "||word||", {tok(S::spoiler, "word")});
        row("code holds asterisks", "`a **b** c`", {tok(S::code, "a **b** c")});
        row("strike", "a ~~b~~ c", {tok(S::plain, "a "), tok(S::strike, "b"), tok(S::plain, " c")});
        row("first closer wins", "**a** b**", {tok(S::bold, "a"), tok(S::plain, " b**")});
        // The backticks at 0, 1 and 2 are each followed at once by another, so each would open an
        // empty run and stays plain, all three in one token. The one at 3 opens the run that
        // closes at 5.
        row("empty pairs then run", "````x`", {tok(S::plain, "```"), tok(S::code, "x")});
        row("single bar and tilde", "a|b~c", {tok(S::plain, "a|b~c")});
        row("adjacent runs", "**a**__b__", {tok(S::bold, "a"), tok(S::italic, "b")});
        row("cyrillic around", "Привет **мир**!",
            {tok(S::plain, "Привет "), tok(S::bold, "мир"), tok(S::plain, "!")});
        row("emoji inside", "||🎉🎉||", {tok(S::spoiler, "🎉🎉")});
        row("emoji around", "👍**a**👍", {tok(S::plain, "👍"), tok(S::bold, "a"), tok(S::plain, "👍")});
        row("emoji unclosed", "🙂`🙂", {tok(S::plain, "🙂`🙂")});
        row("CJK code", "見て`コード`", {tok(S::plain, "見て"), tok(S::code, "コード")});
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QList<RichToken>, tokens);
        const QList<RichToken> got = parseRichText(text);
        QVERIFY2(got == tokens, qPrintable(describe(got)));

        bool styled = false;
        QString rebuilt;
        for (qsizetype i = 0; i < got.size(); ++i) {
            const RichToken &t = got[i];
            // Plain tokens are never empty nor next to each other.
            if (t.style == RichStyle::plain) {
                QVERIFY(!t.text.isEmpty());
                QVERIFY(i == 0 || got[i - 1].style != RichStyle::plain);
            }
            styled = styled || t.style != RichStyle::plain;
            // Plain tokens go through richMarker as well, so it has to give an empty string for
            // them, or the rebuilt text would gain characters.
            rebuilt += richMarker(t.style) + t.text + richMarker(t.style);
        }
        // The tokens are the input with the recognised runs' markers removed.
        QCOMPARE(rebuilt, text);
        QCOMPARE(hasRichMarkup(text), styled);
    }

    void tokenForm()
    {
        // Quotes inside the text are printed as they are, without escaping.
        QCOMPARE(tok(RichStyle::bold, QStringLiteral("a \"b\"")).toString(),
                 QStringLiteral("RichToken(bold, \"a \"b\"\")"));
        QVERIFY(qHash(tok(RichStyle::bold, QStringLiteral("x"))) ==
                qHash(tok(RichStyle::bold, QStringLiteral("x"))));
        // The style counts in equality, not the text alone.
        QVERIFY(!(tok(RichStyle::bold, QStringLiteral("x")) ==
                  tok(RichStyle::code, QStringLiteral("x"))));
    }
};

ORVEL_TEST(TstRichText)
#include "tst_rich_text.moc"
