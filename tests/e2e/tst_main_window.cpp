#include "e2e/startup_test_support.h"
#include "support/test_registry.h"

#include <QQuickItem>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace orvel::test;

class TstMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // The main window opens with its title and the root view in it, and renders the first
    // screen a signed-out user sees; the PNG is kept to look at.
    void opensAndRenders()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Client client({QStringLiteral("--api-base"), QStringLiteral("http://127.0.0.1:9")});
        QVERIFY(client.startAndWait());
        QQuickWindow *window = client.startup->window();
        QCOMPARE(window->title(), QStringLiteral("Orvel ID"));
        QVERIFY(client.find(QStringLiteral("orvelIdApp")));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Signed out, the splash hands over to the sign-in page; shoot it once its transition
        // has faded it fully in.
        QQuickItem *login = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (login = qobject_cast<QQuickItem *>(client.find(QStringLiteral("loginScreen")))),
            10000);
        QTRY_VERIFY([login] {
            for (QQuickItem *item = login; item; item = item->parentItem())
                if (!item->isVisible() || item->opacity() < 1.0)
                    return false;
            return true;
        }());
        const QImage shot = window->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(artifactPath(QStringLiteral("main_window.png"))));
    }
};

ORVEL_TEST(TstMainWindow)
#include "tst_main_window.moc"
