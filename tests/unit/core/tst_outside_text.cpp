#include "core/utils/outside_text.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

// Long texts from other people are shown cut and read in pieces: the pieces give the text back
// exactly and never split a character in two.
class TstOutsideText : public QObject
{
    Q_OBJECT
private slots:
    void piecesRebuildTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pieceUnits");
        QTest::addColumn<int>("pieces");
        const QString smile = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("empty") << QString() << 4 << 1;
        QTest::newRow("shorter") << QStringLiteral("abc") << 4 << 1;
        QTest::newRow("exact") << QStringLiteral("abcd") << 4 << 1;
        QTest::newRow("one over") << QStringLiteral("abcde") << 4 << 2;
        // A pair across a boundary moves whole into the next piece.
        QTest::newRow("pair on the cut") << (QStringLiteral("abc") + smile + QStringLiteral("de")) << 4 << 2;
        QTest::newRow("pairs only") << smile.repeated(5) << 3 << 4;
    }
    void piecesRebuildTheText()
    {
        QFETCH(QString, text);
        QFETCH(int, pieceUnits);
        QFETCH(int, pieces);
        QCOMPARE(textPieceCount(text, pieceUnits), pieces);
        QString rebuilt;
        for (int i = 0; i < pieces; ++i) {
            const QString piece = textPiece(text, i, pieceUnits);
            QVERIFY(piece.size() <= pieceUnits + 1); // one more when a pair moved in
            if (!piece.isEmpty()) {
                QVERIFY2(!piece.front().isLowSurrogate(), "a piece starts inside a character");
                QVERIFY2(!piece.back().isHighSurrogate(), "a piece ends inside a character");
            }
            rebuilt += piece;
        }
        QCOMPARE(rebuilt, text);
        QCOMPARE(textPiece(text, pieces, pieceUnits), QString());
        QCOMPARE(textPiece(text, -1, pieceUnits), QString());
    }

    // Names of people keep their letters in every script; what would reorder them or the
    // sentence around them ("gnp.exe" read as "exe.png"), or break them over lines, does not
    // reach the view.
    void shownNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("cyrillic") << QStringLiteral("Ольга Петрова") << QStringLiteral("Ольга Петрова");
        QTest::newRow("arabic") << QStringLiteral("عمر خالد") << QStringLiteral("عمر خالد");
        QTest::newRow("chinese") << QStringLiteral("王小明") << QStringLiteral("王小明");
        QTest::newRow("override") << QStringLiteral("Bob \u202Egnp.exe") << QStringLiteral("Bob gnp.exe");
        QTest::newRow("isolates and marks") << QStringLiteral("\u2067Ann\u2069\u200F") << QStringLiteral("Ann");
        QTest::newRow("separators kept") << QStringLiteral("a/b\\c") << QStringLiteral("a/b\\c");
        QTest::newRow("controls") << QStringLiteral("Ann\nLee\u2028X\tY") << QStringLiteral("Ann Lee X Y");
        QTest::newRow("blank ends") << QStringLiteral("  Ann  ") << QStringLiteral("Ann");
        QTest::newRow("300 characters") << QString(300, QChar(0x0416)) << QString(300, QChar(0x0416));
        QTest::newRow("beyond a preview") << QString(2000, u'n') << QString(kPreviewTextUnits, u'n');
    }
    void shownNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(shownName(name), shown);
    }

    // The shown start of a text is cut before a character that would be split.
    void cutKeepsCharactersWhole()
    {
        const QString smile = QString::fromUcs4(U"\U0001F600");
        QCOMPARE(cutText(QStringLiteral("abc") + smile, 4), QStringLiteral("abc"));
        QCOMPARE(cutText(QStringLiteral("abcd"), 4), QStringLiteral("abcd"));
        const QString eightMb(8 * 1024 * 1024, u'w');
        QCOMPARE(cutText(eightMb, kShownTextUnits).size(), kShownTextUnits);
        QCOMPARE(textPieceCount(eightMb), int(8 * 1024 * 1024 / kShownTextUnits));
    }
};

ORVEL_TEST(TstOutsideText)
#include "tst_outside_text.moc"
