/*
 * Exercises the wake word service, the phrase handling of the settings view model and the
 * wallpaper service without any page. The wake word cases run on a box in a temporary store and on
 * a fake clock, so a restart check shows up as a pending timer and time moves only when a case
 * advances it. The phrase sheet case puts the view model on top of the same service and checks
 * both sides after each change. The wallpaper cases follow a choice into secure storage and back
 * into a second service, then open the packaged pictures it names. Each case builds its own
 * objects, so no stored state passes from one to the next.
 */
#include "core/services/wake_word_service.h"
#include "core/services/wallpaper_service.h"
#include "core/storage/box_store.h"
#include "features/settings/presentation/settings_environment.h"
#include "features/settings/presentation/settings_view_model.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QImageReader>
#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

class TstSettingsServices : public QObject
{
    Q_OBJECT

private slots:
    // Catches resume starting work while voice activation is off.
    void resumeWithSettingOff()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        FakeClock clock;
        // The service gets a pointer to a box of the store and the clock itself, so both are
        // declared before it and destroyed after it.
        WakeWordService service(&store.box(WakeWordService::kBoxName), clock);
        service.resume();
        QVERIFY(!service.isActive());
        QVERIFY(!service.hasPendingRestartCheck());
        QCOMPARE(clock.pendingTimers(), 0);
    }

    // Catches pause/resume leaving two restart checks, or pause forgetting the pending one.
    void pauseThenResumeKeepsOneCheck()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        FakeClock clock;
        WakeWordService service(&store.box(WakeWordService::kBoxName), clock);
        service.setSettingEnabled(true);
        service.resume();
        QCOMPARE(clock.pendingTimers(), 1);
        // Part of the wait passes before the pause. If resume carried the old check on, the time
        // left below would read kRestartCheckMs - 2000 instead of the full interval.
        clock.advance(2000);
        service.pause();
        QCOMPARE(clock.pendingTimers(), 0);
        QVERIFY(service.isActive()); // pause keeps the state
        service.resume();
        // The second resume must not add a timer to the one the first has just set; the count of 1
        // below would otherwise be 2.
        service.resume();
        QCOMPARE(clock.pendingTimers(), 1);
        QCOMPARE(clock.msToNextTimer(), WakeWordService::kRestartCheckMs);
        // Unlike pause, stop ends the active state as well as the pending check.
        service.stop();
        QVERIFY(!service.isActive());
        QCOMPARE(clock.pendingTimers(), 0);
    }

    // An empty "stored" stands for no choice: the default then follows the language, while a
    // stored phrase wins over it.
    void effectivePhrase_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none, ru") << "" << "ru" << "Привет, Орвел";
        // The region part must not hide the language: ru_RU gives the same default as ru.
        QTest::newRow("none, ru_RU") << "" << "ru_RU" << "Привет, Орвел";
        QTest::newRow("none, de") << "" << "de" << "Hello Orvel";
        QTest::newRow("preset in any language") << "Hello Orvel" << "ru" << "Hello Orvel";
        QTest::newRow("custom") << "Hey there" << "en" << "Hey there";
    }
    // Catches the default phrase chosen by the wrong language or a stored one ignored.
    void effectivePhrase()
    {
        QFETCH(QString, stored);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        TempDataDir dir;
        BoxStore store(dir.path());
        FakeClock clock;
        WakeWordService service(&store.box(WakeWordService::kBoxName), clock);
        // For the rows without a phrase the setter is not called at all, so the service is asked
        // in its freshly built state.
        if (!stored.isEmpty())
            service.setSettingPhrase(stored);
        QCOMPARE(service.effectivePhrase(language), expected);
    }

    // Catches a phrase sheet that stores one-letter phrases or marks presets wrongly.
    void phraseSheet()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        FakeClock clock;
        WakeWordService service(&store.box(WakeWordService::kBoxName), clock);
        SettingsEnvironment env;
        env.wakeWord = &service;
        env.shownLanguage = [] { return QStringLiteral("en"); };
        SettingsViewModel vm(env);

        // Blanks are cut before the length is judged: "  x  " comes down to one letter, is refused
        // with false, and leaves the stored phrase empty.
        QVERIFY(!vm.submitCustomPhrase(QStringLiteral("  x  ")));
        QCOMPARE(service.settingPhrase(), QString());

        // A Russian preset under an English interface still counts as a preset, so the custom text
        // stays empty and only the matching entry is ticked.
        service.setSettingPhrase(QStringLiteral("Привет, Орвел"));
        QVERIFY(!vm.isCustomPhrase());
        QCOMPARE(vm.customPhraseText(), QString());
        QVERIFY(vm.isPresetChecked(QStringLiteral("Привет, Орвел")));
        QVERIFY(!vm.isPresetChecked(QStringLiteral("Hello Orvel")));

        // This one is long enough once trimmed, so it is stored without its outer blanks and
        // unticks the presets checked here.
        QVERIFY(vm.submitCustomPhrase(QStringLiteral("  Hey Orvel ")));
        QCOMPARE(service.settingPhrase(), QStringLiteral("Hey Orvel"));
        QVERIFY(vm.isCustomPhrase());
        QCOMPARE(vm.customPhraseText(), QStringLiteral("Hey Orvel"));
        QVERIFY(!vm.isPresetChecked(QStringLiteral("Hello Orvel")));
        QCOMPARE(vm.wakePhrase(), QStringLiteral("Hey Orvel"));
    }

    // Catches a wallpaper that is not restored at start, or "None" leaving the key behind.
    void wallpaperStoreAndRestore()
    {
        TokenVault vault;
        WallpaperService service;
        QSignalSpy changed(&service, &WallpaperService::currentChanged);
        service.set(QStringLiteral("pat_ocean"), &vault.service);
        QCOMPARE(changed.count(), 1);
        // Read straight from the storage without running the event loop: the write has to be
        // finished when set() returns.
        QCOMPARE(vault.storage.read(SecureStorageService::kAppWallpaper),
                 std::optional<QString>(QStringLiteral("pat_ocean")));

        // A second service plays the restarted app. It shares only the vault with the first, so
        // the value can reach it through storage alone.
        WallpaperService restarted;
        QVERIFY(finish(restarted.loadFromStorage(vault.service)));
        QCOMPARE(restarted.current(), std::optional<QString>(QStringLiteral("pat_ocean")));

        // Clearing has to remove the key itself; an empty string left behind would not compare
        // equal to nullopt.
        service.set(std::nullopt, &vault.service);
        QCOMPARE(service.current(), std::nullopt);
        QCOMPARE(vault.storage.read(SecureStorageService::kAppWallpaper), std::nullopt);
    }

    // Catches pictures missing from the package or made at the wrong size.
    void picturesPackaged()
    {
        for (int i = 1; i <= 6; ++i) {
            const QString id = QStringLiteral("bg_%1").arg(i);
            // The leading ":/" turns the relative asset path into a Qt resource path, so the
            // picture is looked up in the binary and not on disk.
            QImageReader full(QStringLiteral(":/") + WallpaperService::assetFor(id));
            QImageReader thumb(QStringLiteral(":/") + WallpaperService::thumbFor(id));
            QVERIFY2(full.canRead(), qPrintable(id));
            QVERIFY2(thumb.canRead(), qPrintable(id));
            // Widths from 1500 to 1700 pass here, and from 280 to 360 for the thumbnail. An
            // unreadable size has width -1 and fails both.
            QVERIFY(qAbs(full.size().width() - 1600) <= 100);
            QVERIFY(qAbs(thumb.size().width() - 320) <= 40);
        }
    }
};

ORVEL_TEST(TstSettingsServices)
#include "tst_settings_services.moc"
