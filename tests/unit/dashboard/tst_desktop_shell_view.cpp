/*
 * Runs the desktop shell's QML in a real window on the app's own route table and checks how it
 * answers keys, clicks, dialogs and incoming calls. ShellView builds the route dependencies over
 * fakes, hands the router to the test root as an initial property, and lends helpers that find
 * items by name. A test calls show() first, then sends input through the window and reads the
 * result from the router's location, item properties or the calls the fake messenger recorded.
 * Section pages are plain test pages, so a failure points at the shell, the routes or the
 * controller and not at a feature screen.
 */
#include "app/app_routes.h"
#include "core/router/router.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_fonts.h"
#include "core/utils/log_capture.h"
#include "features/dashboard/presentation/shortcut_dispatcher.h"
#include "l10n/localization.h"
#include "shell_fakes.h"
#include "support/quick_find.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_DashboardPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_ThemePlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_UiPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_DesktopPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

// The client's route table and a window with its root view, the shell on real routes, and a
// controller over fakes.
struct ShellView
{
    // Members are destroyed in reverse order, so the view goes first, then the router, and the
    // fakes they point to go last. Keep the fakes above the router and the view.
    FakeShellMessenger messenger;
    FakeShellRealtime realtime;
    FakeClock clock;
    QObject balance;
    // Watches the controller without owning it: the route code receives the unique_ptr, and this
    // pointer turns null when the controller is deleted.
    QPointer<DesktopShellController> controller;
    std::unique_ptr<Router> router;
    QQuickView view;

    explicit ShellView(bool dark = false)
    {
        AppRouteDeps deps;
        // The lambdas capture this and run later, so they hand out pointers to members that live
        // as long as the fixture.
        deps.messengerBloc = [this]() -> QObject * { return &messenger; };
        deps.globalBalanceBloc = [this]() -> QObject * { return &balance; };
        deps.makeDesktopShellController = [this]() -> std::unique_ptr<QObject> {
            DesktopShellController::Deps d;
            d.messenger = &messenger;
            d.realtime = &realtime;
            d.clock = &clock;
            d.accessToken = [] { return std::optional<QString>(QStringLiteral("tok")); };
            d.userId = [] { return std::optional<QString>(QStringLiteral("u1")); };
            // The router member is read when the controller navigates, not when this lambda is
            // made. That matters because the router is still null here and is assigned only after
            // these dependencies are complete.
            d.go = [this](const QString &l) { router->go(l); };
            d.push = [this](const QString &l, const QVariantMap &e) {
                router->pushLocation(l, e);
            };
            d.unknownCallerName = [] { return QStringLiteral("User"); };
            // The raw pointer has to be taken before the return, which moves ownership out as a
            // unique_ptr to QObject.
            auto made = std::make_unique<DesktopShellController>(std::move(d));
            controller = made.get();
            return made;
        };
        // Only the shell screen loads its real QML. Any other screen name resolves to the same
        // section page from the test data, which keeps feature screens and their dependencies out
        // of these tests.
        router = std::make_unique<Router>(
            appRouterConfig(deps, {}, [](const QString &screen) {
                if (screen == u"DesktopShell")
                    return QUrl(QStringLiteral("qrc:/OrvelId/Dashboard/DesktopShell.qml"));
                return QUrl::fromLocalFile(QStringLiteral(ORVEL_SHELL_TEST_DATA
                                                          "/SectionPage.qml"));
            }));
        // The import path must be known before setSource(), because the root file's imports are
        // resolved while it loads.
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // Initial properties are applied while the root object is created, so they too must be set
        // before setSource(). Setting them later would let the root's first bindings run without a
        // router.
        view.setInitialProperties({{QStringLiteral("router"), QVariant::fromValue(router.get())},
                                   {QStringLiteral("dark"), dark}});
        // The root item follows the window, so the resize to 1280x800 below also fixes the layout
        // that clicks and screenshots depend on.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(
            QUrl::fromLocalFile(QStringLiteral(ORVEL_SHELL_TEST_DATA "/ShellTestRoot.qml")));
        view.resize(1280, 800);
    }
    // Empties the route stack and then delivers the pending deferred deletes by hand, since no
    // event loop runs between here and the destruction of the members. Pages and the controller
    // scheduled for deletion therefore go while the view, its engine and the fakes still exist.
    ~ShellView()
    {
        router->rootStack()->clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Goes to the location and waits until the window is active, the theme colour transition has
    // ended and the section's page exists. Returns false when one of these does not happen in
    // time, so wrap it in QVERIFY before sending input.
    bool show(const QString &location)
    {
        // A root file that failed to load leaves the view in another status, and waiting for a
        // page would then only end in a timeout.
        if (view.status() != QQuickView::Ready)
            return false;
        router->go(location);
        view.show();
        // Key presses reach the shell's shortcuts only in an active window, so activation is
        // requested here and awaited below.
        view.requestActivate();
        return QTest::qWaitForWindowActive(&view) &&
               QTest::qWaitFor([] { return AppColors::instance().transitionProgress() == 1.0; }) &&
               QTest::qWaitFor([&] { return find("page:" + screenAt(location)) != nullptr; });
    }
    // Maps a start location to the screen name its page carries. A location missing from the map
    // gives an empty name, show() then looks for "page:" and finds no section page, so add an
    // entry before starting a test elsewhere.
    static QString screenAt(const QString &location)
    {
        static const QMap<QString, QString> screens{
            {"/dashboard/messenger", "ConversationsScreen"},
            {"/dashboard/settings", "SettingsScreen"},
            {"/dashboard/calendar", "CalendarScreen"}};
        return screens.value(location);
    }
    QObject *find(const QString &name) { return findIn(view.contentItem(), name); }
    QQuickItem *item(const QString &name) { return qobject_cast<QQuickItem *>(find(name)); }
    // The root's list of keys that got past the shell. Empty means the shell consumed the key.
    QVariantList reached() { return view.rootObject()->property("reached").toList(); }
    void clearReached() { view.rootObject()->setProperty("reached", QVariantList()); }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view, Qt::Key(key), modifiers);
    }
    // Clicks the middle of an item. Its centre is mapped to scene coordinates because the mouse
    // event is sent to the window, not to the item.
    void click(QQuickItem *target)
    {
        const QPointF centre = target->mapToScene(
            QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    }
    // An entry that does not exist counts as not selected, so a negative check alone does not
    // prove that the entry is on the bar.
    bool selected(const QString &route)
    {
        QQuickItem *entry = item("activity:" + route);
        return entry && entry->property("selected").toBool();
    }
    // Call only after show() has succeeded, since the title item must exist.
    QString title() { return find("shellTitle")->property("text").toString(); }
    QObject *sheet() { return find("incomingCallSheet"); }
};

} // namespace

class TstDesktopShellView : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the first test. The style has to be chosen before any QML with controls is
    // loaded, and the locale is fixed because tests compare English titles.
    void initTestCase()
    {
        installAppFonts();
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Localization::instance().setLocaleName(QStringLiteral("en"));
    }

    // A section key that pushes instead of replacing, a wrong target, a combination with
    // other modifiers or a keypad digit taken for a section key, or a listed key passed on.
    void keys_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("passedOn");
        // Kept as int because the modifiers column is an int; keys() turns it back into keyboard
        // modifiers.
        const int ctrl = Qt::ControlModifier;
        const QString m = "/dashboard/messenger";
        const QString s = "/dashboard/settings";
        QTest::newRow("Ctrl+1") << s << int(Qt::Key_1) << ctrl << m << false;
        QTest::newRow("Ctrl+2") << m << int(Qt::Key_2) << ctrl << "/dashboard/call-history"
                                << false;
        QTest::newRow("Ctrl+3") << m << int(Qt::Key_3) << ctrl << "/dashboard/assistant" << false;
        QTest::newRow("Ctrl+4") << m << int(Qt::Key_4) << ctrl << "/dashboard/calendar" << false;
        QTest::newRow("Ctrl+5") << m << int(Qt::Key_5) << ctrl << "/dashboard/billing/wallet"
                                << false;
        // Starts on settings because the target path lies below it: a shell that matched by prefix
        // alone could take itself to be there already.
        QTest::newRow("Ctrl+6 from settings")
            << s << int(Qt::Key_6) << ctrl << "/dashboard/settings/ai-toggles" << false;
        QTest::newRow("Ctrl+,") << m << int(Qt::Key_Comma) << ctrl << s << false;
        // The target is the current location, so the key must be consumed without adding a second
        // page.
        QTest::newRow("Ctrl+, on settings") << s << int(Qt::Key_Comma) << ctrl << s << false;
        // This row and the next two are keys the shell consumes although the location stays the
        // same.
        QTest::newRow("Ctrl+K") << m << int(Qt::Key_K) << ctrl << m << false;
        QTest::newRow("Ctrl+I") << m << int(Qt::Key_I) << ctrl << m << false;
        QTest::newRow("Ctrl+W") << m << int(Qt::Key_W) << ctrl << m << false;
        // An extra modifier makes it a different combination: the location stays and the key is
        // passed on.
        QTest::newRow("Ctrl+Shift+1")
            << m << int(Qt::Key_1) << int(Qt::ControlModifier | Qt::ShiftModifier) << m << true;
        QTest::newRow("Ctrl+Alt+2")
            << m << int(Qt::Key_2) << int(Qt::ControlModifier | Qt::AltModifier) << m << true;
        QTest::newRow("Ctrl+7") << m << int(Qt::Key_7) << ctrl << m << true;
        // The keypad digit has the same key code as the one in the top row and differs only by the
        // keypad modifier.
        QTest::newRow("keypad Ctrl+2")
            << m << int(Qt::Key_2) << int(Qt::ControlModifier | Qt::KeypadModifier) << m << true;
        QTest::newRow("2 alone") << m << int(Qt::Key_2) << 0 << m << true;
    }
    void keys()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, to);
        QFETCH(bool, passedOn);
        ShellView v;
        QVERIFY(v.show(from));
        // Remembered so that the check after the key can tell the same shell item from a rebuilt
        // one.
        QQuickItem *shell = v.item("desktopShell");
        QVERIFY(shell);
        // Drops whatever was recorded during start-up, so the list afterwards speaks for this one
        // key.
        v.clearReached();
        v.key(key, Qt::KeyboardModifiers(modifiers));
        // Navigation may finish later, hence the retry. In rows where the target equals the start
        // it passes at once, and the checks below carry the weight.
        QTRY_COMPARE(v.router->location(), to);
        // The top of the root stack is the shell's entry, and its nested stack holds the section.
        // Depth 1 means the section was replaced; a push would give 2.
        QCOMPARE(v.router->rootStack()->top()->nested()->depth(), 1);
        QCOMPARE(v.item("desktopShell"), shell);
        QCOMPARE(!v.reached().isEmpty(), passedOn);
    }

    // The activity bar or the title not following a shortcut's new location.
    void ctrl6FromSettingsSelectsAiSettings()
    {
        ShellView v;
        QVERIFY(v.show("/dashboard/settings"));
        QVERIFY(v.selected("/dashboard/settings"));
        QCOMPARE(v.title(), u"Settings");
        v.key(Qt::Key_6, Qt::ControlModifier);
        QTRY_VERIFY(v.selected("/dashboard/settings/ai-toggles"));
        // Settings is a prefix of the new path, so this catches a bar that selects both entries.
        QVERIFY(!v.selected("/dashboard/settings"));
        QCOMPARE(v.title(), u"AI settings");
    }

    // Esc closing a section's own page, the shell, a page that refuses it or one that answers
    // the request itself, or leaving a pushed page open.
    void escClosesOnlyAPushedPage()
    {
        ShellView v;
        QVERIFY(v.show("/dashboard/settings"));
        v.clearReached();
        v.key(Qt::Key_Escape);
        // Compared without waiting, right after the key press has been delivered.
        QCOMPARE(v.router->location(), u"/dashboard/settings");
        QVERIFY(v.reached().isEmpty());

        v.router->pushLocation(QStringLiteral("/dashboard/kyc"));
        QTRY_VERIFY(v.find("page:KycScreen"));
        QCOMPARE(v.title(), u"Orvel ID");
        // Taken while the KYC page is on top; the same object is then switched through three ways
        // of handling Esc.
        RoutePage *pushed = v.router->topPage();
        QVERIFY(pushed);
        // First case: a page that is not closable stays open when Esc is pressed.
        pushed->setClosable(false);
        v.key(Qt::Key_Escape);
        QCOMPARE(v.router->location(), u"/dashboard/kyc");
        pushed->setClosable(true);
        // A page that answers the request is asked and stays until it closes itself.
        pushed->setAnswersCloseRequest(true);
        QSignalSpy asked(pushed, &RoutePage::closeRequested);
        v.key(Qt::Key_Escape);
        QCOMPARE(asked.count(), 1);
        QCOMPARE(v.router->location(), u"/dashboard/kyc");
        pushed->setAnswersCloseRequest(false);
        v.key(Qt::Key_Escape);
        QTRY_COMPARE(v.router->location(), u"/dashboard/settings");
        // Still 1: with the flag off the page is closed directly, without another close request.
        QCOMPARE(asked.count(), 1);
        QCOMPARE(v.title(), u"Settings");
        // With the pushed page gone, a further Esc must not remove the section's own page.
        v.key(Qt::Key_Escape);
        QCOMPARE(v.router->location(), u"/dashboard/settings");
    }

    // Shortcuts firing behind a modal dialog, or dead after it closed.
    void nothingFiresWhileADialogIsOpen()
    {
        ShellView v;
        QVERIFY(v.show("/dashboard/messenger"));
        QObject *dialog = v.find("dialog");
        QVERIFY(dialog);
        // The dialog is a QML object with no C++ type here, so it is opened by method name.
        QMetaObject::invokeMethod(dialog, "open");
        // A popup reports opened only once its enter transition is over, so the keys below meet a
        // fully open dialog.
        QTRY_VERIFY(dialog->property("opened").toBool());
        v.key(Qt::Key_2, Qt::ControlModifier);
        v.key(Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(v.router->location(), u"/dashboard/messenger");
        QMetaObject::invokeMethod(dialog, "close");
        // Waits for visible to become false, which covers the exit transition; until then the
        // dialog still counts as showing.
        QTRY_VERIFY(!dialog->property("visible").toBool());
        v.key(Qt::Key_2, Qt::ControlModifier);
        QTRY_COMPARE(v.router->location(), u"/dashboard/call-history");
    }

    // Shortcuts taking a text field's own editing keys, or dead while a field has the focus.
    void textFieldKeepsItsEditingKeys()
    {
        ShellView v;
        QVERIFY(v.show("/dashboard/messenger"));
        QQuickItem *field = v.item("field");
        QVERIFY(field);
        field->forceActiveFocus();
        // Ctrl+A belongs to the field and must select its text. Ctrl+4 means nothing to the field,
        // so the shell must still get it while the field has the focus.
        v.key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(field->property("selectedText").toString(), u"hello world");
        v.key(Qt::Key_4, Qt::ControlModifier);
        QTRY_COMPARE(v.router->location(), u"/dashboard/calendar");
    }

    // A tap that pushes, a new shell per section (connecting again), or no connect at all.
    void oneShellAcrossSections()
    {
        ShellView v;
        QVERIFY(v.show("/dashboard/messenger"));
        // Exactly one connect, carrying the token and user id from the fixture's dependencies. The
        // same list is compared again after the section change, where a second shell would have
        // added an entry.
        QTRY_COMPARE(v.messenger.events, QStringList{"ConnectMessenger(tok,u1)"});
        QQuickItem *shell = v.item("desktopShell");
        QPointer<DesktopShellController> controller = v.controller;
        QQuickItem *calendar = v.item("activity:/dashboard/calendar");
        QVERIFY(calendar);
        v.click(calendar);
        QTRY_COMPARE(v.router->location(), u"/dashboard/calendar");
        QCOMPARE(v.router->rootStack()->top()->nested()->depth(), 1);
        QTRY_VERIFY(v.find("page:CalendarScreen"));
        QCOMPARE(v.item("desktopShell"), shell);
        // The pointer turns null if the controller is deleted, so equality shows that the first
        // controller is still in use.
        QVERIFY(v.controller == controller);
        QCOMPARE(v.messenger.events, QStringList{"ConnectMessenger(tok,u1)"});
    }

    // The sheet not showing, closing another popup than itself on withdrawal, or accepting
    // into a location that carries the key.
    void incomingCallSheet()
    {
        // Created before the shell so that start-up messages are captured too; the last check on
        // it searches for the key's text.
        LogCapture log;
        ShellView v;
        QVERIFY(v.show("/dashboard/messenger"));
        v.messenger.setInvite(QVariantMap{{"roomName", "r1"}, {"conversationId", "c1"}});
        QObject *sheet = nullptr;
        // The assignment sits inside the retried condition, so the sheet is looked up again on
        // each try until it exists.
        QTRY_VERIFY((sheet = v.sheet()));
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The invitation has no fromUserName, so the name comes from the unknownCallerName
        // dependency.
        QCOMPARE(findIn(sheet, "callerName")->property("text").toString(), u"User");
        // Keys go to the sheet, not to the shell; Esc does not close it.
        v.key(Qt::Key_2, Qt::ControlModifier);
        v.key(Qt::Key_Escape);
        QCOMPARE(v.router->location(), u"/dashboard/messenger");
        QVERIFY(sheet->property("visible").toBool());

        // A dialog above it stays when the invitation is withdrawn.
        QObject *dialog = v.find("dialog");
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        // Turns null when the sheet is destroyed, which tells a removed sheet from one that is
        // merely hidden.
        QPointer<QObject> withdrawn = sheet;
        v.messenger.setInvite(std::nullopt);
        QTRY_VERIFY(!withdrawn);
        QVERIFY(dialog->property("visible").toBool());
        QCOMPARE(v.messenger.count("DismissCallInvite"), 1);
        QMetaObject::invokeMethod(dialog, "close");
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // The space in the room and name and the signs in the key make the encoding visible: "r 2"
        // has to appear as "r%202" in the location below.
        v.messenger.setInvite(QVariantMap{{"roomName", "r 2"},
                                          {"fromUserName", "Anna Petrova"},
                                          {"e2eeKey", "secret-key/+="}});
        QTRY_VERIFY((sheet = v.sheet()));
        QTRY_VERIFY(sheet->property("opened").toBool()); // after its enter transition
        QVERIFY(v.view.grabWindow().save(artifactPath("shell_incoming_call.png")));
        auto *accept = qobject_cast<QQuickItem *>(findIn(sheet, "acceptButton"));
        QVERIFY(accept);
        // Aims at the accept button's first child item instead of the centre of the whole item.
        v.click(accept->childItems().value(0));
        QTRY_VERIFY(v.router->location().startsWith(u"/dashboard/voice"));
        // The full location is compared, so an added key parameter would fail here. The key
        // travels in the page's extra map instead, unencoded.
        QCOMPARE(v.router->location(),
                 u"/dashboard/voice?room=r%202&incoming=1&callee=Anna%20Petrova");
        QCOMPARE(v.router->topPage()->state().extraMap().value("e2ee").toString(),
                 u"secret-key/+=");
        QTRY_COMPARE(v.messenger.count("DismissCallInvite"), 2);
        QVERIFY(!log.contains(QStringLiteral("secret-key")));

        // Signing out closes a sheet that is still open.
        v.router->pop();
        v.messenger.setInvite(QVariantMap{{"roomName", "r3"}, {"conversationId", "c3"}});
        QTRY_VERIFY((withdrawn = v.sheet()));
        v.controller->signedOut();
        QTRY_VERIFY(!withdrawn);
        // Neither withdrawing, accepting nor signing out may have reported an ended call.
        QVERIFY(v.realtime.callEnded.isEmpty());
    }

    // A shell that looks broken: title, buttons, selected entry and content, light and dark.
    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        // The root receives the dark flag at creation, and show() waits for the colour transition,
        // so the picture has final colours.
        ShellView v(dark);
        QVERIFY(v.show("/dashboard/settings"));
        QVERIFY(v.selected("/dashboard/settings"));
        const QString name = dark ? "shell_dark.png" : "shell_light.png";
        // Only the saving is checked; whether the shell looks right is for a person to judge from
        // the image.
        QVERIFY(v.view.grabWindow().save(artifactPath(name)));
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it.
ORVEL_TEST(TstDesktopShellView)
#include "tst_desktop_shell_view.moc"
