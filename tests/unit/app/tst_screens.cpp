#include "app/screens.h"
#include "support/test_registry.h"

#include <QFile>
#include <QSet>
#include <QTest>

using namespace orvel;

class TstScreens : public QObject
{
    Q_OBJECT
private slots:
    // A table naming a view that is not packaged, or two tables claiming one screen (the
    // second would never be shown).
    void everyTableEntryIsPackagedAndUnique()
    {
        QSet<QString> seen;
        int entries = 0;
        for (const ScreenTable *table : screenTables()) {
            for (const ScreenEntry &entry : *table) {
                ++entries;
                QVERIFY2(!seen.contains(entry.screen), qPrintable(entry.screen));
                seen.insert(entry.screen);
                QCOMPARE(componentForScreen(entry.screen), entry.component);
                QCOMPARE(entry.component.scheme(), u"qrc");
                QVERIFY2(QFile::exists(u':' + entry.component.path()),
                         qPrintable(entry.component.toString()));
            }
        }
        QVERIFY(entries >= 18);
    }

    // A screen that no feature brings yet, or an empty name, shows the placeholder page.
    void unknownScreenShowsThePlaceholder()
    {
        for (const QString &name : {QStringLiteral("NoSuchScreen"), QString(),
                                    QStringLiteral("sessionsscreen")})
            QCOMPARE(componentForScreen(name),
                     QUrl(QStringLiteral("qrc:/OrvelId/App/PlaceholderPage.qml")));
        QCOMPARE(componentForScreen(QStringLiteral("SessionsScreen")),
                 QUrl(QStringLiteral("qrc:/OrvelId/Sessions/SessionsScreen.qml")));
        QCOMPARE(componentForScreen(QStringLiteral("CalendarScreen")),
                 QUrl(QStringLiteral("qrc:/OrvelId/Calendar/CalendarScreen.qml")));
    }
};

ORVEL_TEST(TstScreens)
#include "tst_screens.moc"
