#include "core/utils/file_names.h"
#include "core/utils/openable_files.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

// Names of files from other people: what is shown, what is written to disk and what opens.
class TstFileNames : public QObject
{
    Q_OBJECT
private slots:
    // A right-to-left override must not make a program's name read as a document's.
    void bidiControlsDropped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("override") << QStringLiteral("invoice\u202Efdp.desktop") << "invoicefdp.desktop";
        QTest::newRow("marks") << QStringLiteral("\u200Ea\u200Fb.pdf") << "ab.pdf";
        QTest::newRow("embeddings") << QStringLiteral("\u202Ax\u202B\u202C\u202D.txt") << "x.txt";
        QTest::newRow("isolates") << QStringLiteral("\u2066a\u2067b\u2068c\u2069.png") << "abc.png";
        // Neighbours of the controls are ordinary characters.
        QTest::newRow("not controls") << QStringLiteral("\u2010a\u2070.txt") << QStringLiteral("\u2010a\u2070.txt");
        QTest::newRow("cyrillic") << QStringLiteral("отчёт.pdf") << QStringLiteral("отчёт.pdf");
    }
    void bidiControlsDropped()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(withoutBidiControls(name), shown);
        QCOMPARE(cappedFileName(name), shown);
    }

    // A 300-character name could never be written ("File name too long"): the stem is cut,
    // the extension kept.
    void longNamesCapped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("capped");
        const QString smile = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("fits") << QString(120, u'a') << QString(120, u'a');
        QTest::newRow("stem cut") << QString(300, u'a') + ".pdf" << QString(116, u'a') + ".pdf";
        QTest::newRow("no extension") << QString(300, u'b') << QString(120, u'b');
        QTest::newRow("extension too long to be one") << "a." + QString(200, u'x')
                                                       << "a." + QString(118, u'x');
        // The cut lands inside a pair: the whole pair goes.
        QTest::newRow("pair on the cut") << QString(115, u'a') + smile + "xyz.txt"
                                         << QString(115, u'a') + ".txt";
    }
    void longNamesCapped()
    {
        QFETCH(QString, name);
        QFETCH(QString, capped);
        const QString out = cappedFileName(name);
        QCOMPARE(out, capped);
        QVERIFY(out.size() <= kMaxFileNameChars);
    }

    // The name of a file is the user's data: every script's letters stay, only what a file
    // system refuses or reads as a path changes, and a long name still fits once ".part" is
    // added to it.
    void writableNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        QTest::newRow("cyrillic") << QStringLiteral("Договор 2024.doc") << QStringLiteral("Договор 2024.doc");
        QTest::newRow("arabic") << QStringLiteral("عقد العمل.pdf") << QStringLiteral("عقد العمل.pdf");
        QTest::newRow("chinese") << QStringLiteral("合同 草稿.txt") << QStringLiteral("合同 草稿.txt");
        QTest::newRow("joiners stay") << QStringLiteral("می\u200Cخواهم.txt") << QStringLiteral("می\u200Cخواهم.txt");
        QTest::newRow("separators") << QStringLiteral("../../etc\\passwd") << QStringLiteral("_.._etc_passwd");
        QTest::newRow("refused by windows") << QStringLiteral("a<b>c:d\"e|f?g*.txt") << QStringLiteral("a_b_c_d_e_f_g_.txt");
        QTest::newRow("controls") << QStringLiteral("a\u0001b\nc\u2028d\u007F.txt") << QStringLiteral("a_b_c_d_.txt");
        QTest::newRow("override dropped") << QStringLiteral("счёт\u202Efdp.exe") << QStringLiteral("счётfdp.exe");
        QTest::newRow("hidden and trailing") << QStringLiteral(" .profile. . ") << QStringLiteral("profile");
        QTest::newRow("device name") << QStringLiteral("Con.txt") << QStringLiteral("_Con.txt");
        QTest::newRow("half a pair") << QString(QChar(0xD83D)) + QStringLiteral("x.txt") << QStringLiteral("_x.txt");
        QTest::newRow("dots only") << QStringLiteral("..") << QStringLiteral("fallback");
        QTest::newRow("empty") << QString() << QStringLiteral("fallback");
        QTest::newRow("300 latin") << QString(300, u'a') + ".pdf" << QString(116, u'a') + ".pdf";
        QTest::newRow("300 cyrillic") << QString(300, QChar(0x0436)) + ".pdf"
                                      << QString(98, QChar(0x0436)) + ".pdf";
        QTest::newRow("300 chinese") << QString(300, QChar(0x5408)) + ".txt"
                                     << QString(65, QChar(0x5408)) + ".txt";
    }
    void writableNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, written);
        const QString out = fileSystemName(name, QStringLiteral("fallback"));
        QCOMPARE(out, written);
        QVERIFY(out.toUtf8().size() <= 200);
    }

    // A received file is kept under its own name; the address's folder keeps two files of one
    // name from different messages apart.
    void cachedCopies()
    {
        const QString a = cachedFilePath(QStringLiteral("https://h.test/1/x"), QStringLiteral("заметка.txt"));
        const QString b = cachedFilePath(QStringLiteral("https://h.test/2/x"), QStringLiteral("заметка.txt"));
        QCOMPARE(a.section(u'/', -1), QStringLiteral("заметка.txt"));
        QVERIFY(a.startsWith(u"messenger_files/"));
        QCOMPARE(a.section(u'/', 1, 1).size(), 16);
        QVERIFY(a != b);
        QCOMPARE(cachedFilePath(QStringLiteral("https://h.test/1/x"), QStringLiteral("..")).section(u'/', 2),
                 QStringLiteral("file"));
    }

    // Old office formats carry macros without saying so: shown in their folder, not opened.
    void openDirectly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("opens");
        for (const char *name : {"a.pdf", "a.docx", "a.XLSX", "a.pptx", "a.odt", "a.png", "a.mp4"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        for (const char *name : {"a.doc", "a.XLS", "a.ppt", "a.docm", "a.desktop", "a.svg", "a.html",
                                 "a.pdf ", "noext"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
        QTest::newRow("override hides .desktop") << QStringLiteral("invoice\u202Efdp.desktop") << false;
    }
    void openDirectly()
    {
        QFETCH(QString, name);
        QFETCH(bool, opens);
        QCOMPARE(opensDirectly(name), opens);
    }
};

ORVEL_TEST(TstFileNames)
#include "tst_file_names.moc"
