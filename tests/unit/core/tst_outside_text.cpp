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
