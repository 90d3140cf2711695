/*
 * Checks where the splash decision leads for each mix of stored token, biometric setting and PIN
 * setting. Each test fills the fake store, calls start() to evaluate the lock and attach the
 * model, then lets decide() run the fake clock and compares the recorded moves. Storage has to be
 * filled before start(), and time passes for the model only when a test advances the clock.
 */
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/utils/log_capture.h"
#include "features/auth/presentation/screens/splash_screen_model.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/auth_screens/screen_test_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// The model is declared last and so destroyed first, while the store, clock, lock and biometrics
// it was given pointers to still exist.
struct Splash
{
    MemoryStore store;
    SecureStorageService secure{store};
    FakeBiometrics biometrics;
    FakeClock clock;
    SessionLock lock;
    NavigationLog nav;
    std::unique_ptr<SplashScreenModel> model = std::make_unique<SplashScreenModel>();

    void start()
    {
        lock.evaluate(secure);
        // This struct dies with the call, but the pointers in it lead to members of Splash, which
        // stay.
        SignInServices services;
        services.secure = &secure;
        services.biometrics = &biometrics;
        services.clock = &clock;
        services.lock = &lock;
        services.postLogin = nav.postLogin();
        model->attach(services, nav.navigation());
    }
    // Runs the decision to its end.
    QStringList decide()
    {
        // The full delay is enough from any starting point. After decision() has used kDelayMs -
        // 1, the total is 2 * kDelayMs - 1.
        clock.advance(SplashScreenModel::kDelayMs);
        // Gives the event loop a turn, so that work queued by the timer is done before the moves
        // are read.
        QTest::qWait(0);
        return nav.moves;
    }
};

} // namespace

class TstSplashModel : public QObject
{
    Q_OBJECT

private slots:
    // A row of the start table going to the wrong place, or asking biometrics it need not.
    void decision_data()
    {
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<bool>("biometric");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<QString>("move");
        QTest::addColumn<int>("prompts");
        QTest::newRow("no token, both on") << "" << true << true << true << "go /auth/login" << 0;
        // A dash means the key is stored with an empty value, while an empty column leaves the key
        // out. Both must count as signed out.
        QTest::newRow("empty token") << "-" << false << false << true << "go /auth/login" << 0;
        QTest::newRow("biometric passes") << "r1" << true << true << true << "post-login" << 1;
        QTest::newRow("biometric fails, PIN on")
            << "r1" << true << false << true << "go /auth/pin-entry" << 1;
        QTest::newRow("biometric fails, PIN off")
            << "r1" << true << false << false << "go /auth/login" << 1;
        QTest::newRow("PIN only") << "r1" << false << false << true << "go /auth/pin-entry" << 0;
        QTest::newRow("neither") << "r1" << false << false << false << "post-login" << 0;
    }
    void decision()
    {
        QFETCH(QString, refresh);
        QFETCH(bool, biometric);
        QFETCH(bool, passes);
        QFETCH(bool, pin);
        QFETCH(QString, move);
        QFETCH(int, prompts);
        Splash s;
        if (!refresh.isEmpty())
            s.store.values["refresh_token"] = refresh == u"-" ? QString() : refresh;
        s.store.values["biometric_enabled"] = biometric ? "true" : "false";
        s.store.values["pin_enabled"] = pin ? "true" : "false";
        s.biometrics.passes = passes;
        s.start();
        // One millisecond short of the delay nothing may have moved yet, which pins the lower
        // bound of the wait.
        s.clock.advance(SplashScreenModel::kDelayMs - 1);
        QVERIFY(s.nav.moves.isEmpty());
        // Comparing the whole list also catches a second move after the right one.
        QCOMPARE(s.decide(), QStringList{move});
        QCOMPARE(s.biometrics.reasons.size(), prompts);
        // Only a passed check opens a locked session here.
        if (move == u"post-login" && biometric)
            QVERIFY(!s.lock.isLocked());
        QCOMPARE(s.clock.pendingTimers(), 0);
    }

    // A platform that cannot check being asked to authenticate anyway.
    void biometricsUnavailable()
    {
        Splash s;
        s.store.values = {{"refresh_token", "r1"}, {"biometric_enabled", "true"}};
        s.biometrics.canCheck = false;
        s.start();
        QCOMPARE(s.decide(), QStringList{"go /auth/login"});
        QVERIFY(s.biometrics.reasons.isEmpty());
    }

    // A failing read that leaves tokens or PIN behind, or strands the user on the splash.
    void failingReadClearsAndSignsIn()
    {
        Splash s;
        s.store.values = {{"refresh_token", "r1"},
                          {"access_token", "a1"},
                          {"pin_hash", "h"},
                          {"pin_enabled", "true"},
                          {"pin_failed_attempts", "2"}};
        // Only this key fails to read, so the token is still readable and the clearing must come
        // from the error.
        s.store.failingReads = {"biometric_enabled"};
        // Has to exist before start(), or an early message would be missed.
        LogCapture log;
        s.start();
        QCOMPARE(s.decide(), QStringList{"go /auth/login"});
        QCOMPARE(log.startingWith(QStringLiteral("SplashScreen: storage error, clearing: ")).size(),
                 1);
        // All five entries must go, the PIN's failure count included.
        QVERIFY(s.store.values.isEmpty());
    }

    // A splash taken away during its wait still navigating.
    void removedScreenNavigatesNowhere()
    {
        Splash s;
        s.store.values = {{"refresh_token", "r1"}};
        s.start();
        // Has to stay below kDelayMs, or the decision would fall before the removal and the test
        // would prove nothing.
        s.clock.advance(600);
        s.model.reset();
        QCOMPARE(s.clock.pendingTimers(), 0);
        // A timer that outlived the model would fire here.
        s.clock.advance(SplashScreenModel::kDelayMs);
        QTest::qWait(0);
        QVERIFY(s.nav.moves.isEmpty());
    }
};

ORVEL_TEST(TstSplashModel)
#include "tst_splash_model.moc"
