/*
 * Checks how a saved window state becomes a sequence of window calls at start-up, and how later
 * moves, resizes and maximising are written back. The fakes record their calls in order of
 * arrival, so a comparison covers the order as well as the values. State passes through the box
 * window_state_v1: a test may store JSON under the key "state", start() runs initialize() to its
 * end, and after attachStateSaver() the window's signals lead to a write once the fake clock has
 * moved 500 ms. The saver is attached after start-up, and without it a move saves nothing.
 */
#include "core/desktop/window_effect_service.h"
#include "core/desktop/window_setup.h"
#include "core/desktop_tray/desktop_tray_service.h"
#include "core/storage/box_store.h"
#include "core/utils/log_capture.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/desktop/desktop_fakes.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Fails unless a test clears `fail`, so most tests here run through the opaque fallback. A failed
// initialize() records nothing.
class FakeEffects final : public WindowEffectService
{
public:
    bool fail = true;
    QStringList calls;
    void initialize() override
    {
        if (fail)
            throw std::runtime_error("window effects are not available on this platform");
        calls << QStringLiteral("init");
    }
    // The effect argument is dropped, so the line says mica whichever value arrives; alpha and the
    // dark flag are what a test can check. A fully transparent tint in dark mode gives "mica 0 1".
    void setEffect(Effect, QColor tint, bool dark) override
    {
        calls << QStringLiteral("mica %1 %2").arg(tint.alpha()).arg(dark);
    }
};

// A window set-up over a fresh box store, with the fakes at hand.
struct Rig
{
    // Destruction runs in reverse, so `setup` goes first, while the box store, the clock and the
    // directory it was built over still exist. Keep `setup` last.
    TempDataDir dir;
    BoxStore boxes{dir.path()};
    FakeClock clock;
    // Borrowed pointers to fakes that `setup` owns; they dangle as soon as `setup` is replaced.
    FakeWindowManager *window = nullptr;
    FakeEffects *effects = nullptr;
    // Read through a lambda whenever the set-up asks, so a test can change it after construction.
    bool trayUp = false;
    std::unique_ptr<WindowSetup> setup;

    Rig()
    {
        // The raw pointers are taken before the moves, because a moved-from unique_ptr is null.
        // The lambda below captures `this`, so a Rig has to stay at the address where it was
        // built.
        auto w = std::make_unique<FakeWindowManager>();
        auto e = std::make_unique<FakeEffects>();
        window = w.get();
        effects = e.get();
        setup = std::make_unique<WindowSetup>(
            WindowSetup::Deps{std::move(w), std::move(e), boxes, clock, [this] { return trayUp; }});
    }
    Box &box() { return boxes.box(QStringLiteral("window_state_v1")); }
    void store(const Json &state) { box().put(QStringLiteral("state"), state); }
    // Gives no value until an entry has been stored, which is how the tests tell "not saved" from
    // "saved".
    std::optional<Json> stored() { return box().get(QStringLiteral("state")); }
    QString start() { return runToEnd(setup->initialize()); }
};

// Builds an entry in the saved shape. The bounds are doubles, so a width of 1000 is dumped as
// 1000.0, not 1000.
Json state(double w, double h, double x, double y, bool max)
{
    return Json{{"width", w}, {"height", h}, {"x", x}, {"y", y}, {"isMaximized", max}};
}

// This "init" is the window fake's own; FakeEffects keeps a separate list.
const QStringList kPrepared{"init",
                            "frameless"};

} // namespace

class TstWindowSetup : public QObject
{
    Q_OBJECT
private slots:
    // Wrong start size, a missing or extra centring, a lost off-screen check, or maximising
    // before the saved bounds are in place.
    void placement_data()
    {
        QTest::addColumn<QString>("saved"); // JSON text; empty for none
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<bool>("maximized");

        // The calls shared by the rows once the size is set. With nothing saved, centring comes
        // before them, so the window is placed before it is shown; a saved position is applied
        // after them.
        const QStringList shown{"minimum 800x600", "title Orvel ID", "show", "focus",
                                "prevent close"};
        // Matches a 1920x1040 area: (1920 - 1280) / 2 = 320 and (1040 - 800) / 2 = 120.
        const QRectF centred(320, 120, 1280, 800);

        QTest::newRow("first start") << QString() << (kPrepared + QStringList{"size 1280x800",
                                                                              "center"} + shown)
                                     << centred << false;
        // Width and height are raised from 700x500 to 800x600, while the saved position is kept.
        QTest::newRow("too small grows to the minimum")
            << dumpJson(state(700, 500, 10, 20, false))
            << (kPrepared + QStringList{"size 800x600"} + shown + QStringList{"move 10,20"})
            << QRectF(10, 20, 800, 600) << false;
        QTest::newRow("larger than the screen is kept")
            << dumpJson(state(4000, 3000, 0, 0, false))
            << (kPrepared + QStringList{"size 4000x3000"} + shown + QStringList{"move 0,0"})
            << QRectF(0, 0, 4000, 3000) << false;
        // The move is made first and then corrected, so both calls are expected. The result is
        // (1920 - 1000) / 2 = 460 and (1040 - 700) / 2 = 170.
        QTest::newRow("x -150 re-centres")
            << dumpJson(state(1000, 700, -150, 40, false))
            << (kPrepared + QStringList{"size 1000x700"} + shown +
                QStringList{"move -150,40", "center"})
            << QRectF(460, 170, 1000, 700) << false;
        QTest::newRow("y -150 re-centres")
            << dumpJson(state(1000, 700, 40, -150, false))
            << (kPrepared + QStringList{"size 1000x700"} + shown +
                QStringList{"move 40,-150", "center"})
            << QRectF(460, 170, 1000, 700) << false;
        // With the two rows above, this fixes the limit: -100 is still accepted on both axes,
        // while -150 on one axis is enough to re-centre.
        QTest::newRow("x -100 stays")
            << dumpJson(state(1000, 700, -100, -100, false))
            << (kPrepared + QStringList{"size 1000x700"} + shown + QStringList{"move -100,-100"})
            << QRectF(-100, -100, 1000, 700) << false;
        // Maximising last leaves the saved bounds as the ones the window returns to when it is
        // un-maximised.
        QTest::newRow("maximised: bounds first, then maximise")
            << dumpJson(state(1200, 900, 30, 50, true))
            << (kPrepared + QStringList{"size 1200x900"} + shown +
                QStringList{"move 30,50", "maximize"})
            << QRectF(30, 50, 1200, 900) << true;
        // Written as raw text because state() would produce 900.0, and the point is that whole
        // numbers are accepted too.
        QTest::newRow("integers read as numbers")
            << QStringLiteral(R"({"width":900,"height":650,"x":5,"y":6,"isMaximized":false})")
            << (kPrepared + QStringList{"size 900x650"} + shown + QStringList{"move 5,6"})
            << QRectF(5, 6, 900, 650) << false;
    }
    void placement()
    {
        QFETCH(QString, saved);
        QFETCH(QStringList, calls);
        QFETCH(QRectF, bounds);
        QFETCH(bool, maximized);
        Rig rig;
        // For the first start the box gets no entry at all, rather than an empty one.
        if (!saved.isEmpty())
            rig.store(*parseJson(saved));
        QCOMPARE(rig.start(), QString());
        // The whole list is compared, so an extra call fails the row just as a missing one does.
        QCOMPARE(rig.window->calls, calls);
        QCOMPARE(rig.window->rect, bounds);
        QCOMPARE(rig.window->maximized, maximized);
    }

    // A malformed entry failing start-up, or being half used, instead of the default
    // placement with one log line.
    void malformedStateGivesTheDefault_data()
    {
        // The rows are valid JSON, because the test dereferences the parse result; what is wrong
        // is the shape. There is no coercion: isMaximized given as 1 is not taken as true, and an
        // array with the right values in the right order is still refused.
        QTest::addColumn<QString>("saved");
        QTest::newRow("missing key") << R"({"width":900,"height":650,"x":5,"isMaximized":false})";
        QTest::newRow("text width") << R"({"width":"wide","height":650,"x":5,"y":6,"isMaximized":false})";
        QTest::newRow("number as bool") << R"({"width":900,"height":650,"x":5,"y":6,"isMaximized":1})";
        QTest::newRow("null") << R"({"width":900,"height":null,"x":5,"y":6,"isMaximized":false})";
        QTest::newRow("not a map") << R"([900,650,5,6,false])";
    }
    void malformedStateGivesTheDefault()
    {
        QFETCH(QString, saved);
        Rig rig;
        rig.store(*parseJson(saved));
        LogCapture log;
        QCOMPARE(rig.start(), QString());
        // Comparing with a one-element list also rules out a second warning for the same entry.
        QCOMPARE(log.startingWith(QStringLiteral("[WindowSetup] ignoring")),
                 QStringList{"[WindowSetup] ignoring malformed window state"});
        QVERIFY(rig.window->calls.contains(QStringLiteral("center")));
        QCOMPARE(rig.window->rect.size(), QSizeF(1280, 800));

        // The next save replaces it with a well-formed entry.
        rig.setup->attachStateSaver();
        // The signal carries no bounds; the saver reads them from the window, here the default
        // 1280x800 at 320,120.
        emit rig.window->moved();
        rig.clock.advance(500);
        QCOMPARE(rig.stored(), std::optional<Json>(state(1280, 800, 320, 120, false)));
    }

    // Start-up stopping on a missing backdrop, or the wrong line for it.
    void backdropFailureIsLoggedAndIgnored()
    {
        {
            // A scope of its own, so this log capture ends before the second one starts.
            Rig rig;
            LogCapture log;
            QCOMPARE(rig.start(), QString());
            QCOMPARE(log.startingWith(QStringLiteral("[WindowSetup] Mica")),
                     QStringList{"[WindowSetup] Mica init failed (downgrade to opaque): window "
                                 "effects are not available on this platform"});
            QVERIFY(rig.window->visible);
        }
        Rig withMica;
        withMica.effects->fail = false;
        LogCapture log;
        QCOMPARE(withMica.start(), QString());
        QCOMPARE(withMica.effects->calls, (QStringList{"init", "mica 0 1"}));
        QVERIFY(log.contains(QStringLiteral("[WindowSetup] Windows Mica backdrop applied")));
    }

    // A window left full screen, maximised or minimised by a previous owner keeping that
    // state while the start size is applied.
    void leavesOtherStatesBeforeSizing()
    {
        Rig rig;
        // The three flags are set together, so a single start has to undo them all.
        rig.window->fullScreen = rig.window->maximized = rig.window->minimized = true;
        QCOMPARE(rig.start(), QString());
        // Six entries reach from "init" up to the size call, which must come after the three calls
        // that leave the old states.
        const QStringList head = rig.window->calls.mid(0, 6);
        QCOMPARE(head, (QStringList{"init", "frameless", "leave fullscreen", "unmaximize",
                                    "restore", "size 1280x800"}));
    }

    // A save per move event (disk churn while dragging), a save of stale bounds, or none.
    void burstOfMovesSavesOnce()
    {
        Rig rig;
        QCOMPARE(rig.start(), QString());
        rig.setup->attachStateSaver();
        QSignalSpy writes(&rig.box(), &Box::changed);
        // The moves are 100 ms apart and span 5 seconds, ten times the saving delay. No write in
        // that time means a new move restarts the wait; a save at fixed intervals would show up
        // here.
        for (int i = 0; i < 50; ++i) {
            rig.window->rect.moveTopLeft(QPointF(10 + i, 20 + i));
            emit rig.window->moved();
            rig.clock.advance(100);
        }
        QCOMPARE(writes.count(), 0);
        // The bounds when the timer fires count, not those of the last event.
        rig.window->rect = QRectF(70, 80, 1000, 700);
        // A resize restarts the same wait as a move, so the write is due 500 ms after this event:
        // none at 499, one at 500.
        emit rig.window->resized();
        rig.clock.advance(499);
        QCOMPARE(writes.count(), 0);
        rig.clock.advance(1);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(rig.stored(), std::optional<Json>(state(1000, 700, 70, 80, false)));
        // The text is checked as well as the value, because 1000 and 1000.0 compare equal as JSON
        // numbers. This also fixes the order of the keys.
        QCOMPARE(dumpJson(*rig.stored()),
                 QStringLiteral(R"({"width":1000.0,"height":700.0,"x":70.0,"y":80.0,)"
                                R"("isMaximized":false})"));
        // Five more seconds without an event add no write, so the timer does not repeat.
        rig.clock.advance(5000);
        QCOMPARE(writes.count(), 1);
    }

    // Maximising or un-maximising not saved, or saved without the maximised flag.
    void maximiseAndRestoreEachSave()
    {
        Rig rig;
        QCOMPARE(rig.start(), QString());
        rig.setup->attachStateSaver();
        rig.window->maximized = true;
        rig.window->rect = QRectF(0, 0, 1920, 1040);
        // The bounds saved are those the window has at that moment, so a maximised window stores
        // its full 1920x1040 rectangle next to the flag.
        emit rig.window->maximizedChanged();
        rig.clock.advance(500);
        QCOMPARE(rig.stored(), std::optional<Json>(state(1920, 1040, 0, 0, true)));
        rig.window->maximized = false;
        rig.window->rect = QRectF(320, 120, 1280, 800);
        emit rig.window->maximizedChanged();
        rig.clock.advance(500);
        QCOMPARE(rig.stored(), std::optional<Json>(state(1280, 800, 320, 120, false)));
    }

    // Saving before the saver is attached, or while no persistence exists.
    void nothingSavedBeforeAttachOrInitialize()
    {
        Rig rig;
        // Called directly, since the saver is not attached yet and initialize() has not run. The
        // move must then pass without a write.
        rig.setup->onWindowMoved();
        rig.clock.advance(1000);
        // A missing box and a box without an entry both count as nothing saved. The order of the
        // test keeps stored() from asking for a box that does not exist.
        QVERIFY(!rig.boxes.boxExists(QStringLiteral("window_state_v1")) || !rig.stored());
        QCOMPARE(rig.start(), QString());
        // Now start-up is done but the saver is still not attached, so the move must not be saved
        // even after twice the delay.
        emit rig.window->moved();
        rig.clock.advance(1000);
        QVERIFY(!rig.stored());
    }

    // Closing hiding the window when no tray could bring it back, or ending the client while
    // the tray is up.
    void closeRule_data()
    {
        // Hiding takes both a tray and interception; if either is missing, the window is
        // destroyed.
        QTest::addColumn<bool>("trayUp");
        QTest::addColumn<bool>("intercepted");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("tray up") << true << true << "hide";
        QTest::newRow("no tray") << false << true << "destroy";
        QTest::newRow("interception off") << true << false << "destroy";
    }
    void closeRule()
    {
        QFETCH(bool, trayUp);
        QFETCH(bool, intercepted);
        QFETCH(QString, outcome);
        Rig rig;
        rig.trayUp = trayUp;
        QCOMPARE(rig.start(), QString());
        rig.setup->attachStateSaver();
        // Start-up itself turns prevention on, so the row's value has to be set afterwards.
        // Clearing the calls leaves just the reaction to the close in the list.
        rig.window->preventClose = intercepted;
        rig.window->calls.clear();
        emit rig.window->closeRequested();
        QCOMPARE(rig.window->calls, QStringList{outcome});
    }

    // The tray's flag read once at set-up instead of at each close: a tray that failed
    // must make closing quit.
    void failedTrayMakesCloseQuit()
    {
        // A failure at the tooltip step lets the tray's initialize() finish without an error and
        // still leaves isAvailable() false, as checked below.
        auto facility = std::make_unique<FakeTrayFacility>();
        facility->failOn = QStringLiteral("tooltip");
        DesktopTrayService tray(std::move(facility));
        Rig rig;
        DesktopTrayService *t = &tray;
        // Replacing `setup` destroys the fakes behind rig.window and rig.effects, so the new
        // window is fetched from the set-up and those two pointers are left alone.
        rig.setup = std::make_unique<WindowSetup>(WindowSetup::Deps{
            std::make_unique<FakeWindowManager>(), std::make_unique<FakeEffects>(), rig.boxes,
            rig.clock, [t] { return t->isAvailable(); }});
        auto *window = static_cast<FakeWindowManager *>(&rig.setup->windowManager());
        QCOMPARE(rig.start(), QString());
        rig.setup->attachStateSaver();
        // The tray starts after the window set-up, so an answer taken during set-up could not tell
        // how the tray start ended.
        QCOMPARE(runToEnd(tray.initialize(window)), QString());
        QVERIFY(!tray.isAvailable());
        window->requestClose();
        QCOMPARE(window->destroyed, 1);
    }
};

ORVEL_TEST(TstWindowSetup)
#include "tst_window_setup.moc"
