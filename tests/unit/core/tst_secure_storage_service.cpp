/*
 * Checks how the secure storage service turns stored text into typed values and back, running it
 * over a real box store in a temporary directory with a fake credential store and a fake clock.
 * Each test builds its own fixture, so no entry passes from one test or table row to another. Many
 * checks use two layers: they write through the storage and read through the service, or the other
 * way round, which pins the key names and text forms as well as the round trip. The last test
 * leaves the storage uninitialized to see which calls hide a failure and which let it out.
 */
#include "core/platform/data_protector.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage_desktop.h"
#include "support/fake_credential_store.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using orvel::test::FakeClock;
using orvel::test::FakeCredentialStore;
using orvel::test::TempDataDir;
using Service = SecureStorageService;

namespace {

// Members are built in declaration order and destroyed in reverse, and the later ones are
// constructed from the earlier ones. The clock therefore has to precede the keyring, and the
// storage has to come after the store, keyring and protector. Moving a member up could hand an
// unbuilt object to a constructor.
struct OpenStore
{
    // Declared first so that it is destroyed last: the directory outlives the store and storage
    // that were given its path.
    TempDataDir tmp;
    FakeClock clock;
    FakeCredentialStore keyring{clock};
    PlatformDataProtector protector;
    BoxStore store{tmp.path()};
    SecureStorageDesktop storage{store, tmp.path(), keyring, protector, clock};
    Service service{storage};

    // Pass false to get a service over a storage whose initialize() was never run, as the failure
    // test needs.
    explicit OpenStore(bool initialize = true)
    {
        // An empty string is the expected outcome of initialize(). It runs with the same clock
        // object that the keyring and storage were given.
        if (initialize)
            QCOMPARE(orvel::test::runOnFakeClock(clock, storage.initialize()), QString());
    }
};

// The added quotes keep an empty value apart from a missing one: an empty string becomes two quote
// characters, while nullopt becomes the bare word null.
QString shown(const std::optional<QString> &v)
{
    return v ? u'"' + *v + u'"' : QStringLiteral("null");
}

// Each typed read as text, so one table covers them all.
const std::map<QString, std::function<QString(const Service &)>> &readers()
{
    // Built once, on the first call, then shared by all rows. The names must match the reader
    // column of the table exactly, since the lookup uses at(), which throws for an unknown name.
    // Booleans pass through QVariant to become "true" or "false".
    static const std::map<QString, std::function<QString(const Service &)>> r{
        {"getRefreshToken", [](const Service &s) { return shown(s.getRefreshToken()); }},
        {"hasRefreshToken",
         [](const Service &s) { return QVariant(s.hasRefreshToken()).toString(); }},
        {"isPinEnabled", [](const Service &s) { return QVariant(s.isPinEnabled()).toString(); }},
        {"isBiometricEnabled",
         [](const Service &s) { return QVariant(s.isBiometricEnabled()).toString(); }},
        {"isOnboardingSeen",
         [](const Service &s) { return QVariant(s.isOnboardingSeen()).toString(); }},
        {"isMailSetupConfirmed",
         [](const Service &s) { return QVariant(s.isMailSetupConfirmed()).toString(); }},
        {"isMailSetupDismissed",
         [](const Service &s) { return QVariant(s.isMailSetupDismissed()).toString(); }},
        {"getPinAttempts", [](const Service &s) { return QString::number(s.getPinAttempts()); }},
        {"getSeenCalendarInvites",
         [](const Service &s) { return QString::number(s.getSeenCalendarInvites()); }},
        {"getSeenMissedCalls",
         [](const Service &s) { return QString::number(s.getSeenMissedCalls()); }},
    };
    return r;
}

} // namespace

class TstSecureStorageService : public QObject
{
    Q_OBJECT
private slots:
    // Switches are on only for exactly "true", counts are decimal or 0, and an empty refresh
    // token is present but does not count as signed in.
    void storedTextReadsAs_data()
    {
        // The column names and types must agree with the QFETCH lines in the test, and their order
        // with the values streamed into newRow.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // "<absent>" for no entry
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected");
        // The first field only labels the row in test output; the other four fill the columns in
        // order.
        struct Row
        {
            const char *name, *key, *stored, *reader, *expected;
        };
        // Marks a row that writes nothing. It differs from an empty stored text, which does create
        // an entry: for refresh_token the first reads as null and the second as "".
        const char *absent = "<absent>";
        // clang-format off
        const Row rows[] = {
            {"empty refresh token is present", "refresh_token", "", "getRefreshToken", "\"\""},
            {"empty refresh token: signed out", "refresh_token", "", "hasRefreshToken", "false"},
            {"refresh token", "refresh_token", "r1", "hasRefreshToken", "true"},
            {"no refresh token", "refresh_token", absent, "getRefreshToken", "null"},
            {"pin TRUE is not a switch", "pin_enabled", "TRUE", "isPinEnabled", "false"},
            {"pin true", "pin_enabled", "true", "isPinEnabled", "true"},
            {"pin padded true", "pin_enabled", "true ", "isPinEnabled", "false"},
            {"biometric false", "biometric_enabled", "false", "isBiometricEnabled", "false"},
            {"onboarding yes", "onboarding_seen", "yes", "isOnboardingSeen", "false"},
            {"mail confirmed", "mail_setup_confirmed", "true", "isMailSetupConfirmed", "true"},
            {"mail dismissed 1", "mail_setup_dismissed", "1", "isMailSetupDismissed", "false"},
            {"attempts absent", "pin_failed_attempts", absent, "getPinAttempts", "0"},
            {"attempts 7", "pin_failed_attempts", "7", "getPinAttempts", "7"},
            {"attempts not a number", "pin_failed_attempts", "abc", "getPinAttempts", "0"},
            {"attempts fraction", "pin_failed_attempts", "3.5", "getPinAttempts", "0"},
            {"invites 12", "seen_calendar_invites", "12", "getSeenCalendarInvites", "12"},
            {"missed calls junk", "seen_missed_calls", "x1", "getSeenMissedCalls", "0"},
        };
        // clang-format on
        for (const Row &r : rows)
            QTest::newRow(r.name) << QString::fromUtf8(r.key) << QString::fromUtf8(r.stored)
                                  << QString::fromUtf8(r.reader) << QString::fromUtf8(r.expected);
    }
    void storedTextReadsAs()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, reader);
        QFETCH(QString, expected);
        // A fresh store for each row, so an absent entry really is absent even when an earlier row
        // wrote the same key.
        OpenStore s;
        // Writing through the storage, not the service, allows texts that the service's own
        // setters are not seen to write, such as "TRUE" or "3.5". For the row "attempts fraction",
        // "3.5" is written under pin_failed_attempts, getPinAttempts gives 0 and the reader
        // returns "0".
        if (stored != u"<absent>")
            s.storage.write(key, stored);
        QCOMPARE(readers().at(reader)(s.service), expected);
    }

    // Each writer stores its exact key and text; these keys are shared with other parts.
    void writersUseTheirKeys()
    {
        OpenStore s;
        Service &svc = s.service;
        svc.saveTokens("a1", "r1");
        svc.saveUserId("u-1");
        svc.savePinHash("h1");
        svc.setPinEnabled();
        // Turning the switch off stores the text "false" instead of removing the entry, as the
        // table below expects.
        svc.setBiometricEnabled(false);
        svc.saveLanguage("ru");
        svc.saveThemeMode("light");
        svc.saveWallpaper(QStringLiteral("aurora"));
        svc.setOnboardingSeen();
        svc.setMailSetupConfirmed();
        svc.setMailSetupDismissed();
        svc.setSeenCalendarInvites(4);
        svc.setSeenMissedCalls(11);
        const std::map<QString, QString> want{
            {"access_token", "a1"},
            {"refresh_token", "r1"},
            {"user_id", "u-1"},
            {"pin_hash", "h1"},
            {"pin_enabled", "true"},
            {"biometric_enabled", "false"},
            {"app_language", "ru"},
            {"app_theme", "light"},
            {"app_wallpaper", "aurora"},
            {"onboarding_seen", "true"},
            {"mail_setup_confirmed", "true"},
            {"mail_setup_dismissed", "true"},
            {"seen_calendar_invites", "4"},
            {"seen_missed_calls", "11"},
        };
        // Reads go straight to the storage, so a key misspelled the same way in a setter and its
        // getter would still be caught.
        for (const auto &[key, text] : want)
            QCOMPARE(s.storage.read(key), text);
        QVERIFY(!svc.isBiometricEnabled());
    }

    // Failed PIN entries count up from nothing (or from junk); clearPin after three failures
    // leaves no PIN, no switch and no count.
    void pinAttempts()
    {
        OpenStore s;
        Service &svc = s.service;
        QCOMPARE(svc.incrementPinAttempts(), 1);
        QCOMPARE(s.storage.read("pin_failed_attempts"), QStringLiteral("1"));
        QCOMPARE(svc.incrementPinAttempts(), 2);
        svc.resetPinAttempts();
        // A reset removes the entry and does not store "0"; both would read as 0 through
        // getPinAttempts.
        QCOMPARE(s.storage.read("pin_failed_attempts"), std::nullopt);
        // Unreadable text counts as 0, so the next increment gives 1 and overwrites the junk.
        s.storage.write("pin_failed_attempts", "junk");
        QCOMPARE(svc.incrementPinAttempts(), 1);

        // Saving a hash and enabling the PIN leave the count alone: it stands at 1 here, and two
        // more increments bring it to 3.
        svc.savePinHash("h1");
        svc.setPinEnabled();
        svc.incrementPinAttempts();
        svc.incrementPinAttempts();
        QCOMPARE(svc.getPinAttempts(), 3);
        svc.clearPin();
        QVERIFY(!svc.isPinEnabled());
        QCOMPARE(svc.getPinHash(), std::nullopt);
        QCOMPARE(svc.getPinAttempts(), 0);
    }

    // A null wallpaper removes the entry; sign-out's clearing keeps the user's settings.
    void removalsAndSignOut()
    {
        OpenStore s;
        Service &svc = s.service;
        svc.saveWallpaper(QStringLiteral("aurora"));
        // Both checks are needed: the raw read shows that the entry is gone, and the getter shows
        // that the service passes that on as nullopt.
        svc.saveWallpaper(std::nullopt);
        QCOMPARE(s.storage.read("app_wallpaper"), std::nullopt);
        QCOMPARE(svc.getWallpaper(), std::nullopt);

        svc.saveTokens("a1", "r1");
        svc.saveUserId("u-1");
        svc.saveLanguage("de");
        svc.saveThemeMode("system");
        svc.saveWallpaper(QStringLiteral("dunes"));
        svc.setOnboardingSeen();
        svc.setMailSetupDismissed();
        svc.setSeenMissedCalls(2);
        svc.write("device_id", "dev-1");
        // Set to true first, so that the "false" found later must come from the clearing steps.
        svc.setBiometricEnabled(true);
        // These four calls make up the sign-out under test. None of them may touch the user id,
        // language, theme, wallpaper, mail setup, missed-call count or device id written above.
        svc.clearTokens();
        svc.clearPin();
        svc.setBiometricEnabled(false);
        svc.clearOnboardingSeen();
        QCOMPARE(svc.getAccessToken(), std::nullopt);
        QVERIFY(!svc.hasRefreshToken());
        QVERIFY(!svc.isOnboardingSeen());
        // The biometric entry remains with the text "false", unlike the tokens, which read as
        // nullopt.
        QCOMPARE(s.storage.read("biometric_enabled"), QStringLiteral("false"));
        // clearTokens covers the access and refresh tokens but not the user id, although it was
        // saved next to them.
        QCOMPARE(svc.getUserId(), QStringLiteral("u-1"));
        QCOMPARE(svc.getLanguage(), QStringLiteral("de"));
        QCOMPARE(svc.getThemeMode(), QStringLiteral("system"));
        QCOMPARE(svc.getWallpaper(), QStringLiteral("dunes"));
        QVERIFY(svc.isMailSetupDismissed());
        QCOMPARE(svc.getSeenMissedCalls(), 2);
        QCOMPARE(svc.read("device_id"), QStringLiteral("dev-1"));
    }

    // A store that is not open answers null tokens (signed out) but lets every other failure
    // reach its caller.
    void tokensNullWhenStoreFails()
    {
        OpenStore s(false);
        Service &svc = s.service;
        // The token getters turn the storage failure into nullopt, and hasRefreshToken follows
        // with false instead of throwing.
        QCOMPARE(svc.getAccessToken(), std::nullopt);
        QCOMPARE(svc.getRefreshToken(), std::nullopt);
        QVERIFY(!svc.hasRefreshToken());
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, svc.getUserId());
        // Must throw and not answer false, since false would make an unreadable store look like
        // one with no PIN set.
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, svc.isPinEnabled());
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, svc.saveTokens("a", "r"));
        // Counting from 0 here would hide earlier failed entries, so the error has to surface
        // instead of a result of 1.
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, svc.incrementPinAttempts());
    }
};

ORVEL_TEST(TstSecureStorageService)
#include "tst_secure_storage_service.moc"
