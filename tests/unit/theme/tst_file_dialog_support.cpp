#include "l10n/localization.h"
#include "qml/file_dialog_support.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using namespace Qt::StringLiterals;

// What the rows of the file dialog say and the addresses it builds from names.
class TstFileDialogSupport : public QObject
{
    Q_OBJECT

    Localization m_l10n;
    FileDialogSupport m_support;

private slots:
    void initTestCase() { Localization::setInstance(&m_l10n); }
    void cleanupTestCase() { Localization::setInstance(nullptr); }

    // Sizes step up at 1024 with one decimal in the interface language's units and digits;
    // a folder shows its date only (Qt's rows said "4.00 KiB" for one, in English).
    void rowDetails_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("bytes");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("size");
        QTest::newRow("bytes") << u"ru"_s << 999.0 << false << u"999 Б"_s;
        QTest::newRow("kilobytes") << u"ru"_s << 1536.0 << false << u"1,5 КБ"_s;
        QTest::newRow("megabytes") << u"en"_s << 5.5 * 1024 * 1024 << false << u"5.5 MB"_s;
        QTest::newRow("past an int") << u"de"_s << 3.0 * 1024 * 1024 * 1024 << false
                                     << u"3,0 GB"_s;
        QTest::newRow("arabic digits") << u"ar"_s << 306.0 << false << u"٣٠٦ بايت"_s;
        QTest::newRow("folder") << u"ru"_s << 4096.0 << true << QString();
    }
    void rowDetails()
    {
        QFETCH(QString, language);
        QFETCH(double, bytes);
        QFETCH(bool, folder);
        QFETCH(QString, size);
        m_l10n.setLocaleName(language);
        const QDateTime modified(QDate(2026, 12, 17), QTime(16, 30));
        const QString when = QLocale(language).toString(modified, QLocale::ShortFormat);
        QCOMPARE(m_support.rowDetails(bytes, modified, folder),
                 folder ? when : size + u" · "_s + when);
    }

    // A name stays a name in the folder's address, whatever it holds; going up stops at the top.
    void addressesFromNames()
    {
        const QUrl folder = QUrl::fromLocalFile(u"/home/user/Documents"_s);
        QCOMPARE(m_support.fileIn(folder, u"report #1?.txt"_s).toLocalFile(),
                 u"/home/user/Documents/report #1?.txt"_s);
        QCOMPARE(m_support.parentFolder(folder), QUrl::fromLocalFile(u"/home/user"_s));
        QCOMPARE(m_support.parentFolder(QUrl::fromLocalFile(u"/"_s)), QUrl::fromLocalFile(u"/"_s));
    }
};

ORVEL_TEST(TstFileDialogSupport)
#include "tst_file_dialog_support.moc"
