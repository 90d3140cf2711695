#include "core/utils/file_names.h"
#include "core/utils/outside_text.h"
#include "core/utils/shown_text.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

// Outside texts in a question the user answers: nothing can reorder them or push the real
// text out of sight.
class TstShownText : public QObject
{
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("override") << QStringLiteral("100 \u202E0001\u202C ₽") << QStringLiteral("100 0001 ₽");
        QTest::newRow("arabic letter mark") << QStringLiteral("a\u061Cb") << QStringLiteral("ab");
        QTest::newRow("breaks become blanks") << QStringLiteral(" Team\nText:\r\n\u2028x ") << QStringLiteral("Team Text: x");
        QTest::newRow("long") << QString(250, u'a') << QString(199, u'a') + QStringLiteral("…");
        QTest::newRow("emoji kept whole at the cut")
            << QString(198, u'a') + QStringLiteral("😂😂") << QString(198, u'a') + QStringLiteral("…");
    }
    void lines()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(shownLine(text), shown);
    }

    // A value the user agrees to is shown whole, on one line, and byte for byte as it goes
    // when nothing in it breaks a line or reorders (blanks were folded).
    void values()
    {
        const QString long_ = QString(250, u'a') + QStringLiteral(" end");
        QCOMPARE(shownValue(long_), long_);
        QCOMPARE(shownValue(QStringLiteral(" two  blanks ")), QStringLiteral(" two  blanks "));
        QCOMPARE(shownValue(QStringLiteral(" a\n\u202Eb\t ")), QStringLiteral("a b"));
    }

    // Every direction control (the whole Bidi_Control set) is taken out by every view that
    // neutralises them: one list, whatever the view.
    void oneListOfDirectionControls()
    {
        QList<char32_t> controls{0x061C, 0x200E, 0x200F};
        for (char32_t c = 0x202A; c <= 0x202E; ++c)
            controls << c;
        for (char32_t c = 0x2066; c <= 0x2069; ++c)
            controls << c;
        for (const char32_t c : controls) {
            const QString text = QStringLiteral("ab") + QChar(c) + QStringLiteral("c.txt");
            const QString clean = QStringLiteral("abc.txt");
            QVERIFY2(isBidiControl(c), qPrintable(QString::number(c, 16)));
            QCOMPARE(withoutBidiControls(text), clean);
            QCOMPARE(shownName(text), clean);
            QCOMPARE(shownLine(text), clean);
            QCOMPARE(shownValue(text), clean);
            QCOMPARE(shownBlock(text), clean);
            QCOMPARE(fileSystemName(text, QStringLiteral("file")), clean);
        }
        // Joiners and other format characters are not direction controls.
        for (const char32_t c : {char32_t(0x200C), char32_t(0x200D), char32_t(0x2060)})
            QVERIFY(!isBidiControl(c));
    }

    void blocks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("sixty breaks") << QStringLiteral("Hi") + QString(60, u'\n') + QStringLiteral("pay")
                                      << QStringLiteral("Hi\n\npay");
        QTest::newRow("blank lines of blanks") << QStringLiteral("a\n  \n\t\n \nb") << QStringLiteral("a\n\nb");
        QTest::newRow("other breaks") << QStringLiteral("a\u2029\u2029\u2029b\u0085c\r\rd")
                                      << QStringLiteral("a\n\nb\nc\n\nd");
        QTest::newRow("ends trimmed, lines kept") << QStringLiteral("\n\n  indented\nx\n\n")
                                                  << QStringLiteral("  indented\nx");
        QTest::newRow("isolates") << QStringLiteral("\u2066a\u2069\nb") << QStringLiteral("a\nb");
    }
    void blocks()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(shownBlock(text), shown);
    }
};

ORVEL_TEST(TstShownText)
#include "tst_shown_text.moc"
