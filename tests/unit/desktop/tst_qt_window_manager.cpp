/*
 * Runs the Qt-backed window manager, its resize grips and the window set-up against real Qt
 * windows, so the results depend on the platform plugin in use. A manager test hands a QQmlEngine
 * and a quit callback to the manager, then calls ensureInitialized() before it touches the window.
 * The tests of the controls use a fake window instead, installed through the process-wide
 * WindowManager::setCurrent and set back to null before the fake goes out of scope. The last test
 * puts WindowSetup on top of the real manager and saves a picture of the window.
 */
#include "core/desktop/desktop_window_controls.h"
#include "core/desktop/qt_window_manager.h"
#include "core/desktop/resize_grips.h"
#include "core/desktop/window_effect_service.h"
#include "core/desktop/window_setup.h"
#include "core/storage/box_store.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/desktop/desktop_fakes.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_DesktopPlugin)

using namespace orvel;
using namespace orvel::test;


class TstQtWindowManager : public QObject
{
    Q_OBJECT
private slots:
    // Qt Quick Controls needs its style chosen before the first QML that imports it is loaded, so
    // this runs ahead of the tests.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // A close that slips past interception (the window goes, the client lives on without
    // it), or an allowed close that leaves the process running with no window.
    void closingGoesThroughTheClosingSignal()
    {
        // Declared before the manager that receives it, so it is destroyed after the manager.
        QQmlEngine engine;
        int quits = 0;
        QtWindowManager manager(engine, [&quits] { ++quits; });
        manager.ensureInitialized();
        manager.setSize(QSizeF(900, 650));
        manager.show();
        QVERIFY(QTest::qWaitForWindowExposed(manager.window()));
        manager.setPreventClose(true);
        QSignalSpy requested(&manager, &WindowManager::closeRequested);

        // With prevention on, the request comes out as closeRequested; the window stays visible
        // and the quit callback is not run.
        manager.requestClose();
        QVERIFY(requested.wait(2000));
        QVERIFY(manager.window());
        QVERIFY(manager.window()->isVisible());
        QCOMPARE(quits, 0);

        // With prevention off, the same request reaches the quit callback. The spy's count of one
        // is left over from the first request, which shows that an allowed close does not announce
        // itself.
        manager.setPreventClose(false);
        manager.requestClose();
        QTRY_COMPARE(quits, 1);
        QCOMPARE(requested.count(), 1);
    }

    // A window centred on the wrong screen area, or a title bar left on.
    void framelessAndCentredOnTheScreen()
    {
        QQmlEngine engine;
        QtWindowManager manager(engine, [] {});
        manager.ensureInitialized();
        manager.setTitleBarHidden(true);
        QVERIFY(manager.window()->flags() & Qt::FramelessWindowHint);
        manager.setSize(QSizeF(400, 300));
        manager.center();
        // The frameless check above has already run; just the position check is skipped, as on
        // Wayland, where a client has no say in where its top-level window goes.
        if (!QtWindowManager::canPlaceWindows())
            QSKIP("this platform cannot place windows");
        // The available area leaves out panels and docks, and its origin need not be 0,0, so the
        // origin is added. For a 1920x1040 area at 0,0 the expected corner is (1920 - 400) / 2 =
        // 760 and (1040 - 300) / 2 = 370.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(manager.bounds().toRect(),
                 QRect(area.x() + (area.width() - 400) / 2, area.y() + (area.height() - 300) / 2,
                       400, 300));
    }

    // Corrupt numbers from disk overflowing the int conversion or giving a degenerate window.
    void outOfRangeNumbersAreClamped()
    {
        QQmlEngine engine;
        QtWindowManager manager(engine, [] {});
        manager.ensureInitialized();
        // Converting a double as large as 1e300 to int is undefined in C++, so the clamp has to
        // come before the conversion. The width ends at 2^24 - 1 = 16777215, and the height of -5
        // rises to 1.
        manager.setSize(QSizeF(1e300, -5));
        QCOMPARE(manager.window()->width(), (1 << 24) - 1);
        QCOMPARE(manager.window()->height(), 1);
        // A NaN fails ordinary less-than and greater-than tests, so it is a separate case from a
        // number that is too large.
        manager.setPosition(QPointF(-1e300, qQNaN()));
        QVERIFY(manager.bounds().x() >= -(1 << 24));
    }

    // A grip on the wrong edge, a grip that swallows presses inside the window, or grips
    // left active on a maximised window.
    void gripsResizeByTheirEdges_data()
    {
        // The points lie in a 400x300 window, so x runs from 0 to 399 and y from 0 to 299. A
        // corner expects two edge flags joined, such as top 1 and left 2 giving 3; 0 means that no
        // grip takes the press.
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("edges");
        QTest::newRow("top-left") << QPoint(2, 2) << int(Qt::TopEdge | Qt::LeftEdge);
        QTest::newRow("top") << QPoint(200, 2) << int(Qt::TopEdge);
        QTest::newRow("top-right") << QPoint(397, 2) << int(Qt::TopEdge | Qt::RightEdge);
        QTest::newRow("right") << QPoint(398, 150) << int(Qt::RightEdge);
        QTest::newRow("bottom-right") << QPoint(397, 297) << int(Qt::BottomEdge | Qt::RightEdge);
        QTest::newRow("bottom") << QPoint(200, 298) << int(Qt::BottomEdge);
        QTest::newRow("bottom-left") << QPoint(2, 297) << int(Qt::BottomEdge | Qt::LeftEdge);
        QTest::newRow("left") << QPoint(1, 150) << int(Qt::LeftEdge);
        QTest::newRow("inside") << QPoint(200, 150) << 0;
        // Together with the row at y 2, this puts the thickness of the top grip between 3 and 6
        // pixels.
        QTest::newRow("just inside the top") << QPoint(200, 6) << 0;
    }
    void gripsResizeByTheirEdges()
    {
        QFETCH(QPoint, at);
        QFETCH(int, edges);
        QQuickWindow window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QList<int> pressed;
        // The callback records the edges instead of resizing, so a press can be checked without
        // the window system taking over the mouse.
        WindowResizeGrips grips(window, [&pressed](Qt::Edges e) { pressed << int(e); });
        QTest::mouseClick(&window, Qt::LeftButton, {}, at);
        QCOMPARE(pressed, edges ? QList<int>{edges} : QList<int>{});

        // The same point is pressed again with the grips off. Without the clear, the first press
        // would still be in the list.
        pressed.clear();
        grips.setEnabled(false);
        QTest::mouseClick(&window, Qt::LeftButton, {}, at);
        QCOMPARE(pressed, QList<int>{});
    }

    // The views' window buttons reaching no window, or the wrong operation.
    void controlsForTheViewsFollowTheCurrentWindow()
    {
        DesktopWindowControls &controls = DesktopWindowControls::instance();
        controls.minimize(); // no window: nothing happens
        FakeWindowManager window;
        QSignalSpy maximized(&controls, &DesktopWindowControls::maximizedChanged);
        WindowManager::setCurrent(&window);
        controls.toggleMaximize();
        // The test sends the notification itself. The next toggle goes by the maximised state, so
        // it comes out as unmaximize and not as a second maximize.
        emit window.maximizedChanged();
        QVERIFY(controls.isMaximized());
        controls.toggleMaximize();
        controls.minimize();
        controls.startDragging();
        controls.startResizing(int(Qt::LeftEdge));
        controls.close();
        // The edge travels as its integer value, 2 for the left edge. close() arrives as a close
        // request, so interception still gets its say.
        QCOMPARE(window.calls, (QStringList{"maximize", "unmaximize", "minimize", "drag",
                                           "resize 2", "request close"}));
        QVERIFY(maximized.count() >= 2);
        // The fake lives on the stack, so it is unset before it goes. The count staying at six
        // shows that a close with no current window reaches nothing.
        WindowManager::setCurrent(nullptr);
        controls.close();
        QCOMPARE(window.calls.size(), 6);
    }

    // The singleton missing from the views' module, so the title bar could not reach the
    // window.
    void controlsAreAQmlSingleton()
    {
        FakeWindowManager window;
        window.maximized = true;
        WindowManager::setCurrent(&window);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport OrvelId.Desktop\nQtObject {\n"
                          "    property bool maximized: DesktopWindow.maximized\n"
                          "    Component.onCompleted: DesktopWindow.close()\n}\n",
                          QUrl(QStringLiteral("qrc:/test/Controls.qml")));
        // Creating the object exercises both directions: the binding reads the maximised flag, and
        // onCompleted sends the close to the fake.
        std::unique_ptr<QObject> made(component.create());
        QVERIFY2(made, qPrintable(component.errorString()));
        QVERIFY(made->property("maximized").toBool());
        QCOMPARE(window.calls, QStringList{"request close"});
        WindowManager::setCurrent(nullptr);
        // The binding must be evaluated again when the current window goes away, so the singleton
        // has to notify on a change of window as well as on a change of its state.
        QVERIFY(!made->property("maximized").toBool());
    }

    // The real window not opening at the start size with its title; a screenshot to look at.
    void setUpWindowRenders()
    {
        TempDataDir dir;
        BoxStore boxes(dir.path());
        FakeClock clock;
        QQmlEngine engine;
        WindowSetup setup(WindowSetup::Deps{std::make_unique<QtWindowManager>(engine, [] {}),
                                            std::make_unique<UnavailableWindowEffectService>(),
                                            boxes, clock, [] { return false; }});
        QCOMPARE(runToEnd(setup.initialize()), QString());
        QQuickWindow *window = setup.window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), QStringLiteral("Orvel ID"));
        QCOMPARE(window->minimumSize(), QSize(800, 600));
        QVERIFY(window->flags() & Qt::FramelessWindowHint);
        QVERIFY(setup.windowManager().isPreventClose());
        const QImage shot = window->grabWindow();
        QVERIFY(!shot.isNull());
        // The platform name in the file name keeps pictures from different platform plugins apart.
        // The code checks that there is an image; how it looks is left to a person.
        QVERIFY(shot.save(artifactPath(QStringLiteral("desktop_window_%1.png")
                                           .arg(QGuiApplication::platformName()))));
    }
};

ORVEL_TEST(TstQtWindowManager)
#include "tst_qt_window_manager.moc"
