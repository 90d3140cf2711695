/*
 * Loads the settings and wallpaper picker pages in a real window and checks them through their
 * view models, object names and simulated input. PageView builds what a page needs: a vault, a
 * temporary store, a fake clock, the services, the view model and the view, in that order. A test
 * creates one, calls show() to wait until the page is ready, then acts on it and looks at the
 * page, the service or the storage. The localization is shared by the whole test class and reset
 * to English before each run. Several tests also save a picture of the window, which nothing here
 * compares.
 */
#include "features/voice_enrollment/data/voice_enrollment.h"
#include <functional>
#include <algorithm>
#include "core/services/wake_word_service.h"
#include "core/services/wallpaper_service.h"
#include "core/storage/box_store.h"
#include "core/theme/app_colors.h"
#include "features/settings/presentation/settings_environment.h"
#include "features/settings/presentation/settings_view_model.h"
#include "features/settings/presentation/wallpaper_picker_model.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/quick_find.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QPointer>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_SettingsPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_BillingPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_ThemePlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_UiPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

// One settings page in a window, over a real store and a fake clock.
struct PageView
{
    // Members are built in this order and destroyed in reverse, and several hold pointers or
    // references to earlier ones: the boxes use the directory, and the wake word service uses a
    // box and the clock. The view stays last so that the page is gone before the objects it shows.
    TokenVault vault;
    TempDataDir dir;
    BoxStore boxes{dir.path()};
    FakeClock clock;
    WakeWordService wakeWord{&boxes.box(WakeWordService::kBoxName), clock};
    WallpaperService wallpaper;
    // A voice gate without a stored sample.
    struct NoSample final : VoiceEnrollmentRepository
    {
        // These coroutines return without awaiting anything, so the voice tile gets a default
        // status without a real backend or a delay.
        QCoro::Task<OwnerVoiceStatus> getStatus() override { co_return OwnerVoiceStatus{}; }
        QCoro::Task<OwnerVoiceStatus> enroll(QString) override { co_return OwnerVoiceStatus{}; }
        QCoro::Task<> deleteOwner() override { co_return; }
    } voiceGate;
    // What the page's route would make for it; outlives the view.
    std::unique_ptr<QObject> viewModel;
    QQuickView view;

    // Prepares everything but does not show the window; a test may still change services or the
    // size before show(). The unsent count is what the page's sign-out question will read.
    PageView(const QString &page, bool dark, Localization &l10n, int unsent = 0)
    {
        // The environment holds plain pointers to members and callbacks that capture this, so a
        // PageView has to stay where it was built.
        SettingsEnvironment env;
        env.unsentMessages = [unsent] { return unsent; };
        env.storage = &vault.service;
        env.wakeWord = &wakeWord;
        env.wallpaper = &wallpaper;
        // Both language callbacks refer to the caller's localization, so a switch made on the page
        // changes the very object the test reads, and that object has to outlive this one.
        env.shownLanguage = [&l10n] { return l10n.localeName(); };
        env.applyLocale = [&l10n](const QString &code) { l10n.setLocaleName(code); };
        // Called when a voice tile is wanted, not here. Each call makes a new model that creates
        // its bloc on the shared voice gate.
        env.makeOwnerVoice = [this] {
            OwnerVoiceTileModel::Deps d;
            d.makeBloc = [this] { return std::make_unique<VoiceEnrollmentBloc>(voiceGate); };
            d.clock = &clock;
            d.tempDir = dir.path();
            return std::make_unique<OwnerVoiceTileModel>(std::move(d));
        };
        // The picker has a view model of its own; any other page name gets the general settings
        // one.
        if (page == u"WallpaperPickerScreen")
            viewModel = std::make_unique<WallpaperPickerModel>(env);
        else
            viewModel = std::make_unique<SettingsViewModel>(env);
        // The page and the modules it imports are compiled into resources, so the engine has to
        // search there as well.
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // Initial properties reach only a root object created afterwards, so they have to be set
        // before setSource(). The root gets the page to load as a URL, for example
        // qrc:/OrvelId/Settings/SettingsScreen.qml.
        view.setInitialProperties(
            {{QStringLiteral("dark"), dark},
             {QStringLiteral("viewModel"), QVariant::fromValue(viewModel.get())},
             {QStringLiteral("page"),
              QUrl(QStringLiteral("qrc:/OrvelId/Settings/") + page + QStringLiteral(".qml"))}});
        // The root item follows the window, so a later resize of the view lays the page out anew
        // at that size.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(QUrl::fromLocalFile(QStringLiteral(ORVEL_SETTINGS_TEST_DATA
                                                          "/SettingsTestRoot.qml")));
        view.resize(900, 1400);
    }

    // Returns true only when the page can be used and photographed. Tests call it before find(),
    // because the page may appear later than the root that loads it.
    bool show(const QString &pageName)
    {
        // A root that failed to load would never show the page, so this returns at once instead of
        // running into the time-outs below.
        if (view.status() != QQuickView::Ready)
            return false;
        view.show();
        // The three waits run in turn: the window is on screen, the colour change to the light or
        // dark theme has finished, and the named page exists. Without the second, a picture could
        // catch colours half-way.
        return QTest::qWaitForWindowExposed(&view) &&
               QTest::qWaitFor([] { return AppColors::instance().transitionProgress() == 1.0; }) &&
               QTest::qWaitFor([&] { return find(pageName) != nullptr; });
    }
    QObject *find(const QString &name) { return findIn(view.contentItem(), name); }
    // Gives null both when nothing has this name and when the object found is not a visual item.
    QQuickItem *item(const QString &name) { return qobject_cast<QQuickItem *>(find(name)); }
    void save(const QString &file) { view.grabWindow().save(artifactPath(file)); }
    // A question's answer waits until the question takes one.
    void click(QQuickItem *target) { clickAtCentre(&view, target); }
};

} // namespace

class TstSettingsView : public QObject
{
    Q_OBJECT

    Localization m_l10n;

private slots:
    // The page's texts come from the global instance, and the callbacks in PageView use m_l10n.
    // They have to be the same object for a language switch to be seen on the page.
    void initTestCase()
    {
        Localization::setInstance(&m_l10n);
        m_l10n.setLocaleName(QStringLiteral("en"));
    }
    // m_l10n goes away with the test object, so the global pointer must not keep referring to it.
    void cleanupTestCase() { Localization::setInstance(nullptr); }
    // Runs before each test and each data row. languageSwitch() leaves Russian behind, and the
    // English texts expected elsewhere would then fail.
    void init() { m_l10n.setLocaleName(QStringLiteral("en")); }

    void settingsPage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Catches a page that does not build, shows the biometric row on the desktop, or shows
    // the wrong permission flags.
    void settingsPage()
    {
        QFETCH(bool, dark);
        PageView v(QStringLiteral("SettingsScreen"), dark, m_l10n);
        v.view.resize(900, 2150); // the whole page in one picture
        QVERIFY(v.show(QStringLiteral("page:SettingsScreen")));
        // The model is read back from the page itself, which shows that the object handed in as an
        // initial property arrived there. The cast gives null if the page holds another type.
        auto *vm = qobject_cast<SettingsViewModel *>(
            v.find(QStringLiteral("page:SettingsScreen"))->property("model").value<QObject *>());
        QVERIFY(vm);
        // Loading may finish after the page appears, so the rows and switches are read only once
        // it is done.
        QVERIFY(QTest::qWaitFor([&] { return vm->isLoaded(); }));
        QVERIFY(v.find(QStringLiteral("balanceChip")));
        QVERIFY(v.find(QStringLiteral("ownerVoiceTitle")));
        // The row is looked up and dereferenced, so it has to exist in the page and merely be
        // hidden.
        QVERIFY(!v.item(QStringLiteral("row:biometrics"))->isVisible());
        // Only the beginning is compared, so the rest of the version can change without touching
        // this test.
        QVERIFY(v.find(QStringLiteral("versionLine"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("Orvel ID v0.")));
        // Finds the row first and the switch inside it, because the switches share one object name
        // and a search of the whole page could return another row's.
        const auto switchOf = [&](const char *row) {
            return findIn(v.find(QStringLiteral("row:") + QLatin1String(row)),
                          QStringLiteral("switch"))
                ->property("checked")
                .toBool();
        };
        // PageView puts nothing about permissions into the environment, so these are the states
        // the page shows without such input.
        QVERIFY(!switchOf("notifications"));
        QVERIFY(switchOf("microphone"));
        QVERIFY(switchOf("camera"));
        QVERIFY(switchOf("location"));
        QTest::qWait(50);
        v.save(dark ? QStringLiteral("settings_dark.png") : QStringLiteral("settings_light.png"));
    }

    // Catches a language choice that is not stored or leaves texts in the old language.
    void languageSwitch()
    {
        PageView v(QStringLiteral("SettingsScreen"), false, m_l10n);
        QVERIFY(v.show(QStringLiteral("page:SettingsScreen")));
        // The language is changed through the page's own model, the same object whose name and
        // card are checked after the switch.
        auto *vm = qobject_cast<SettingsViewModel *>(
            v.find(QStringLiteral("page:SettingsScreen"))->property("model").value<QObject *>());
        QVERIFY(QTest::qWaitFor([&] { return vm->isLoaded(); }));
        QCOMPARE(vm->languageName(), QStringLiteral("English"));
        // The same object is read before and after the switch, so the text has to change in place,
        // without the page being loaded again.
        QObject *title = v.find(QStringLiteral("settingsTitle"));
        QCOMPARE(title->property("text").toString(), QStringLiteral("Settings"));
        v.save(QStringLiteral("settings_language_before.png"));

        vm->selectLanguage(QStringLiteral("ru"));
        // Neither this nor the title is waited for: the choice has to be stored and the texts
        // renewed by the time selectLanguage() returns.
        QCOMPARE(v.vault.storage.read(SecureStorageService::kAppLanguage),
                 std::optional<QString>(QStringLiteral("ru")));
        // The expected title is looked up in the Russian texts and not written out, so a changed
        // translation does not break the test.
        QCOMPARE(title->property("text").toString(),
                 lookupAppLocalizations(QStringLiteral("ru"))->settings());
        QCOMPARE(vm->languageName(), QStringLiteral("Русский"));
        QVERIFY(vm->russianCard());
        QTest::qWait(50);
        v.save(QStringLiteral("settings_language_after.png"));
    }

    // Catches a sign-out that drops messages not yet sent without a word: with some waiting,
    // the question says how many and offers to wait (nothing happens) or to sign out without
    // them; with none it is the plain question.
    void signOutQuestion_data()
    {
        QTest::addColumn<int>("unsent");
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QString>("leave");
        // The same two buttons carry different words: with messages waiting, the first offers to
        // wait and the second says what will be lost.
        QTest::newRow("two unsent") << 2 << "Wait" << "Sign out and discard";
        QTest::newRow("none") << 0 << "Cancel" << "Sign Out";
    }
    // Opens the question by keyboard, compares its texts with the row and then declines it.
    // Signing out itself is not carried out here.
    void signOutQuestion()
    {
        QFETCH(int, unsent);
        QFETCH(QString, keep);
        QFETCH(QString, leave);
        PageView v(QStringLiteral("SettingsScreen"), false, m_l10n, unsent);
        QVERIFY(v.show(QStringLiteral("page:SettingsScreen")));
        QQuickItem *button = v.item(QStringLiteral("logoutButton"));
        // Space presses the button that has the focus, so this also shows that the button can be
        // used without a mouse.
        button->forceActiveFocus();
        QTest::keyClick(&v.view, Qt::Key_Space);
        QObject *dialog = v.find(QStringLiteral("logoutDialog"));
        // The question is examined only when it is fully open; texts and visibility read earlier
        // could belong to a half-built state.
        QVERIFY(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }));
        QQuickItem *warning = v.item(QStringLiteral("logoutUnsent"));
        // The warning exists in both cases and is only hidden when nothing waits, so it can be
        // looked up without a check for null.
        QCOMPARE(warning->isVisible(), unsent > 0);
        if (unsent > 0)
            QCOMPARE(warning->property("text").toString(),
                     m_l10n.current().logoutUnsentMessages(unsent));
        QCOMPARE(v.find(QStringLiteral("cancelLogout"))->property("text").toString(), keep);
        QCOMPARE(v.find(QStringLiteral("confirmLogout"))->property("text").toString(), leave);
        v.save(unsent ? QStringLiteral("sign_out_unsent.png") : QStringLiteral("sign_out.png"));
        v.click(v.item(QStringLiteral("cancelLogout")));
        // Closing may be animated, so the test waits until the question is no longer visible
        // instead of checking right after the click.
        QVERIFY(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }));
    }

    // Catches snack bars that pile up instead of replacing each other, or never go away.
    void snackBarReplacesAndHides()
    {
        PageView v(QStringLiteral("SettingsScreen"), false, m_l10n);
        QVERIFY(v.show(QStringLiteral("page:SettingsScreen")));
        auto *vm = qobject_cast<SettingsViewModel *>(
            v.find(QStringLiteral("page:SettingsScreen"))->property("model").value<QObject *>());
        // The signals are raised directly, as the model would raise them, one after the other with
        // no event loop between, so the second arrives while the first bar is still new.
        emit vm->snackBar(QStringLiteral("first"), false);
        emit vm->snackBar(QStringLiteral("second"), true);
        // Objects released with deleteLater() live on until the event loop deletes them. Sending
        // those events now removes the replaced bar, so only bars still in use are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QObject *> bars;
        // A std::function, because the lambda has to call itself. It follows the QObject children
        // and so also finds objects that are not visual items.
        const std::function<void(QObject *)> collect = [&](QObject *o) {
            if (o->objectName() == u"snackBar")
                bars << o;
            for (QObject *c : o->children())
                collect(c);
        };
        collect(v.view.contentItem());
        QCOMPARE(bars.size(), 1);
        // Becomes null when the bar is destroyed, so the last wait proves that it was deleted and
        // not merely hidden.
        QPointer<QObject> bar = bars.first();
        QCOMPARE(bar->property("message").toString(), QStringLiteral("second"));
        QVERIFY(bar->property("error").toBool());
        QVERIFY(QTest::qWaitFor([&] { return bar->property("opened").toBool(); }));
        v.save(QStringLiteral("snack_bar.png"));
        // Shortened only after the picture is taken. The bar is already open, so the new duration
        // has to take effect on one that is showing.
        bar->setProperty("durationMs", 20);
        QVERIFY(QTest::qWaitFor([&] { return bar.isNull(); }));
    }

    void wallpaperPicker_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Catches a picker that marks the wrong tile or does not clear the stored choice.
    void wallpaperPicker()
    {
        QFETCH(bool, dark);
        PageView v(QStringLiteral("WallpaperPickerScreen"), dark, m_l10n);
        // The view model was built in the PageView constructor, before this choice, so it cannot
        // rely on a value copied at that time.
        v.wallpaper.set(QStringLiteral("pat_sunset"), &v.vault.service);
        v.view.resize(900, 1200);
        QVERIFY(v.show(QStringLiteral("page:WallpaperPickerScreen")));
        QQuickItem *sunset = v.item(QStringLiteral("tile:pat_sunset"));
        QVERIFY(sunset);
        QVERIFY(sunset->property("selected").toBool());
        QVERIFY(!v.item(QStringLiteral("tile:none"))->property("selected").toBool());
        // The picture tiles' thumbnails are packaged resources: every one must load.
        QList<QQuickItem *> pictures;
        // Walks the visual tree and keeps visible images that have a source. The type is compared
        // by class name, which needs no private Qt header.
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (item->inherits("QQuickImage") && item->isVisible() &&
                !item->property("source").toUrl().isEmpty())
                pictures << item;
            for (QQuickItem *child : item->childItems())
                visit(child);
        };
        visit(v.view.contentItem());
        // Checked before the loading state: with an empty list the wait below would succeed at
        // once and prove nothing.
        QCOMPARE(pictures.size(), 6);
        // Waits only for loading to end, whatever the outcome. A picture that failed leaves the
        // wait too and is then reported by the comparison below, not by a time-out.
        QVERIFY(QTest::qWaitFor([&] {
            return std::all_of(pictures.begin(), pictures.end(), [](QQuickItem *image) {
                return image->property("status").toInt() != 2; // Image.Loading
            });
        }));
        for (QQuickItem *image : pictures)
            QCOMPARE(image->property("status").toInt(), 1); // Image.Ready
        v.save(dark ? QStringLiteral("wallpaper_dark.png") : QStringLiteral("wallpaper_light.png"));

        // Clicking "none" has to travel the whole way: the service loses its value, the tile
        // becomes selected and the stored key disappears.
        v.click(v.item(QStringLiteral("tile:none")));
        QVERIFY(QTest::qWaitFor([&] { return !v.wallpaper.current(); }));
        QVERIFY(v.item(QStringLiteral("tile:none"))->property("selected").toBool());
        QCOMPARE(v.vault.storage.read(SecureStorageService::kAppWallpaper), std::nullopt);
    }
};

ORVEL_TEST(TstSettingsView)
#include "tst_settings_view.moc"
