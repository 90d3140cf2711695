#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)

class TstMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // The window opens with its title and renders; the PNG is kept to look at.
    void opensAndRenders()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.load(QUrl(QStringLiteral("qrc:/OrvelId/App/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Orvel ID"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QImage shot = window->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(orvel::test::artifactPath(QStringLiteral("main_window.png"))));
    }
};

ORVEL_TEST(TstMainWindow)
#include "tst_main_window.moc"
