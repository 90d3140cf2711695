#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/theme/view_test_support.h"

#include <QSGRendererInterface>

using namespace orvel;

// The gallery of shared elements in both themes, saved as screenshots named by renderer
// ("software" in CI; "opengl" under a display server, where blurs and shadows draw).
class TstGallery : public QObject
{
    Q_OBJECT
private slots:
    // Elements that fail to load, or load but show nothing, in either theme.
    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        AppColors::instance().setDark(dark);
        QFile file(QStringLiteral(ORVEL_UI_GALLERY));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray body = file.readAll();
        auto view = test::showQml(body, QSize(1280, 1000));
        QVERIFY(view);
        // Let the colour change settle before the picture.
        QTRY_COMPARE(AppColors::instance().transitionProgress(), 1.0);
        QCOMPARE(AppColors::instance().isDark(), dark);
        QVERIFY(test::child(*view, "pulsingBadge"));
        const auto api = view->rendererInterface()->graphicsApi();
        const QString renderer = api == QSGRendererInterface::Software ? QStringLiteral("software")
                                                                       : QStringLiteral("opengl");
        const QImage shot = view->grabWindow();
        QVERIFY(!shot.isNull());
        // More than a blank page: the centre column has text and cards in several colours.
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 0; x < shot.width(); x += 7)
                colours.insert(shot.pixel(x, y));
        QVERIFY2(colours.size() > 200, qPrintable(QString::number(colours.size())));
        QVERIFY(shot.save(test::artifactPath(QStringLiteral("gallery_%1_%2.png")
                                                 .arg(renderer, dark ? QStringLiteral("dark")
                                                                       : QStringLiteral("light")))));
    }

    // The page frame outside the shell (blobs, window strip, card) as a sign-in page uses it.
    void scaffoldScreenshot()
    {
        AppColors::instance().setDark(true);
        auto view = test::showQml(R"(DesktopAdaptiveScaffold {
            Column {
                spacing: 16
                AppText { text: "Welcome back"; textStyle: "headlineMedium" }
                AppText { text: "Sign in to continue"; textStyle: "bodyMedium" }
                DesktopTextField { width: parent.width; iconName: "mail_outline"; label: "E-mail" }
                DesktopTextField { width: parent.width; iconName: "lock_outlined"; label: "Password"
                                   echoMode: TextInput.Password }
                LoadingButton { width: parent.width; label: "Sign in" }
            } })",
                                  QSize(960, 640));
        QVERIFY(view);
        QTRY_COMPARE(AppColors::instance().transitionProgress(), 1.0);
        QVERIFY(test::child(*view, "scaffoldCard")->isVisible());
        const auto api = view->rendererInterface()->graphicsApi();
        const QString renderer = api == QSGRendererInterface::Software ? QStringLiteral("software")
                                                                       : QStringLiteral("opengl");
        QVERIFY(view->grabWindow().save(
            test::artifactPath(QStringLiteral("scaffold_%1_dark.png").arg(renderer))));
    }

    // A shadow and a frosted backdrop load their effect only where the renderer draws shader
    // effects: the software renderer keeps the effects module (and the shader compiler under
    // it) out of the process; elsewhere the effect is there and follows its owner's settings.
    void effectsLoadOnlyWhereDrawn()
    {
        auto view = test::showQml(R"(Item {
            Rectangle { id: behind; objectName: "behind"; width: 200; height: 200; color: "teal" }
            BoxShadow { objectName: "shadow"; x: 20; y: 20; width: 80; height: 60
                        color: "black"; blur: 12 }
            BackdropBlur { objectName: "frost"; x: 40; y: 40; width: 100; height: 80
                           source: behind; sigma: 10 } })");
        QVERIFY(view);
        auto *shadow = test::child(*view, "shadow");
        auto *frost = test::child(*view, "frost");
        auto *glow = shadow->findChild<QQuickItem *>(QStringLiteral("boxShadowGlow"));
        auto *effect = frost->findChild<QQuickItem *>(QStringLiteral("backdropBlurEffect"));
        QVERIFY(glow && effect);
        if (view->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
            QVERIFY(!glow->property("item").value<QObject *>());
            QVERIFY(!effect->property("item").value<QObject *>());
            QVERIFY(!frost->property("active").toBool());
            return;
        }
        QTRY_VERIFY(glow->property("item").value<QObject *>());
        QTRY_VERIFY(effect->property("item").value<QObject *>());
        QObject *glowItem = glow->property("item").value<QObject *>();
        QObject *effectItem = effect->property("item").value<QObject *>();
        QCOMPARE(glowItem->property("glowRadius").toReal(), 6.0);
        QCOMPARE(effectItem->property("sigma").toReal(), 10.0);
        QVERIFY(frost->property("active").toBool());
        shadow->setProperty("blur", 20);
        frost->setProperty("sigma", 4);
        QCOMPARE(glowItem->property("glowRadius").toReal(), 10.0);
        QCOMPARE(effectItem->property("sigma").toReal(), 4.0);
    }
};

ORVEL_TEST(TstGallery)
#include "tst_gallery.moc"
