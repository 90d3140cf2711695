#include "core/platform/biometric_auth/biometric_auth_desktop.h"
#include "core/router/session_lock.h"
#include "core/utils/log_capture.h"
#include "core/utils/pin_hasher.h"
#include "features/auth/presentation/auth_bloc.h"
#include "features/auth/presentation/screens/pin_screen_models.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/auth/auth_test_support.h"
#include "unit/auth_screens/screen_test_support.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// A PIN screen over a signed-in account of the stand-in, on a fake clock.
template <typename Model> struct PinScreen
{
    AuthStack stack;
    AuthBloc bloc{stack.repository};
    FakeClock clock;
    SessionLock lock;
    NavigationLog nav;
    Model model;
    QSignalSpy snacks{&model, &SignInScreenModel::snackBar};

    explicit PinScreen(const StandIn &standIn, BiometricAuthPlatform *biometrics = nullptr,
                       std::function<void(SecureStorageService &)> prepare = {},
                       StackTimes times = {})
        : stack(standIn, times)
    {
        const auto tokens = session(standIn, 0, QStringLiteral("u-demo"));
        stack.vault.service.saveTokens(tokens.first, tokens.second);
        if (prepare)
            prepare(stack.vault.service);
        lock.lock(true);
        // What the registry's sign-out clears of the secure store.
        SecureStorageService *secure = &stack.vault.service;
        stack.cleanup.addSync(QStringLiteral("secure"), [secure] {
            secure->clearTokens();
            secure->clearPin();
        });
        SignInServices services;
        services.auth = &bloc;
        services.secure = &stack.vault.service;
        services.clock = &clock;
        services.lock = &lock;
        services.biometrics = biometrics;
        services.postLogin = nav.postLogin();
        model.attach(services, nav.navigation());
    }

    // Types the digits, then lets the 200 ms pause and the check run out.
    void enter(const QString &pin)
    {
        for (QChar c : pin)
            model.addDigit(QString(c));
        clock.advance(PinPadModel::kPauseMs);
        QTRY_VERIFY(!model.isBusy() || !nav.moves.isEmpty());
    }
    QString stored(const char *key) const
    {
        return stack.stored(QString::fromLatin1(key)).value_or(QString());
    }
};

QString hashOf(const QString &pin)
{
    return finish(PinHasher::hash(pin)).value.value_or(QString());
}

void setPin(SecureStorageService &secure, const QString &hash)
{
    secure.savePinHash(hash);
    secure.setPinEnabled();
}

} // namespace

class TstPinModels : public QObject
{
    Q_OBJECT

    StandIn m_standIn;

private slots:
    void initTestCase()
    {
        useEnglish();
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }

    // A fifth digit taken, a delete on nothing, a pause skipped, or a PIN checked after a
    // digit was taken back.
    void keypad()
    {
        const QString hash = hashOf(QStringLiteral("1234"));
        PinScreen<PinEntryModel> s(m_standIn, nullptr,
                                   [&](SecureStorageService &secure) { setPin(secure, hash); });
        s.model.deleteDigit();
        QCOMPARE(s.model.entered(), 0);
        for (const char *d : {"1", "2", "x", "", "12", "3"})
            s.model.addDigit(QString::fromLatin1(d));
        QCOMPARE(s.model.entered(), 3);
        s.model.addDigit(QStringLiteral("9"));
        s.model.addDigit(QStringLiteral("4"));
        QCOMPARE(s.model.entered(), 4);
        s.clock.advance(PinPadModel::kPauseMs - 1);
        s.model.deleteDigit();
        s.model.addDigit(QStringLiteral("4"));
        QCOMPARE(s.model.entered(), 4);
        s.clock.advance(PinPadModel::kPauseMs - 1);
        QVERIFY(!s.model.isBusy());
        s.clock.advance(1);
        QVERIFY(s.model.isBusy());
        QTRY_COMPARE(s.nav.moves, QStringList{"post-login"});
        QVERIFY(!s.lock.isLocked());
    }

    // Wrong PINs not counted, counted from zero after a restart, or the fifth one leaving
    // the session alive on the service and the account's data on disk.
    void fifthWrongPinSignsOut_data()
    {
        QTest::addColumn<int>("earlier");
        QTest::newRow("five in this run") << 0;
        QTest::newRow("four from an earlier run") << 4;
    }
    void fifthWrongPinSignsOut()
    {
        QFETCH(int, earlier);
        PinScreen<PinEntryModel> s(m_standIn, nullptr, [&](SecureStorageService &secure) {
            setPin(secure, hashOf(QStringLiteral("1234")));
            if (earlier)
                secure.write(SecureStorageService::kPinFailedAttempts, QString::number(earlier));
        });
        LogCapture log;
        for (int i = earlier + 1; i < PinEntryModel::kMaxAttempts; ++i) {
            s.enter(QStringLiteral("0000"));
            QCOMPARE(s.model.error(), u"Incorrect PIN");
            QCOMPARE(s.model.entered(), 0);
            QCOMPARE(s.stored("pin_failed_attempts"), QString::number(i));
        }
        QVERIFY(s.nav.moves.isEmpty());
        s.enter(QStringLiteral("0000"));
        QTRY_COMPARE(s.nav.moves, QStringList{"go /auth/login"});
        QCOMPARE(recorded(m_standIn, 0, QStringLiteral("/auth/logout")).size(), size_t(1));
        for (const char *key :
             {"access_token", "refresh_token", "pin_hash", "pin_enabled", "pin_failed_attempts"})
            QVERIFY2(!s.stack.stored(QString::fromLatin1(key)), key);
        QVERIFY(!log.contains(QStringLiteral("0000")));
    }

    // The fifth wrong PIN while a token renewal is on its way: the renewal's late answer
    // storing tokens and the user id again, so the next start is signed in once more.
    void fifthWrongPinDuringRenewal()
    {
        StackTimes times;
        times.refreshReceiveMs = 30000; // the renewal's answer is late, not lost
        PinScreen<PinEntryModel> s(
            m_standIn, nullptr,
            [&](SecureStorageService &secure) {
                setPin(secure, hashOf(QStringLiteral("1234")));
                secure.write(SecureStorageService::kPinFailedAttempts, QStringLiteral("4"));
            },
            times);
        // The service never hears of the sign-out (its call fails), so the renewal it answers
        // later succeeds.
        control(m_standIn, 0, QStringLiteral("/fail"),
                Json{{"status", 500}, {"path", "/auth/logout"}, {"count", 1}});
        m_standIn.delay(0, 4000, 1, QStringLiteral("/auth/refresh"));
        auto renewal = start(s.stack.api.auth->refreshAccessToken());
        QVERIFY(s.stack.api.auth->isRefreshing());
        s.enter(QStringLiteral("0000"));
        QTRY_COMPARE(s.nav.moves, QStringList{"go /auth/login"});
        QVERIFY(!renewal->done);
        QVERIFY(renewal->wait());
        QVERIFY(renewal->value && !*renewal->value);
        for (const char *key : {"access_token", "refresh_token", "user_id"})
            QVERIFY2(!s.stack.stored(QString::fromLatin1(key)), key);
    }

    // A count left behind after a correct PIN, or a legacy hash never replaced.
    void correctPinClearsCountAndRehashes()
    {
        const QString legacy = QString::fromLatin1(
            QCryptographicHash::hash("2468", QCryptographicHash::Sha256).toHex());
        PinScreen<PinEntryModel> s(m_standIn, nullptr, [&](SecureStorageService &secure) {
            setPin(secure, legacy);
            secure.write(SecureStorageService::kPinFailedAttempts, QStringLiteral("3"));
        });
        s.enter(QStringLiteral("2468"));
        QTRY_COMPARE(s.nav.moves, QStringList{"post-login"});
        QVERIFY(!s.stack.stored(QStringLiteral("pin_failed_attempts")));
        const QString fresh = s.stored("pin_hash");
        QVERIFY(fresh.startsWith(u"pbkdf2$100000$"));
        QVERIFY(finish(PinHasher::verify(QStringLiteral("2468"), fresh)).value.value_or(false));
        QVERIFY(!s.lock.isLocked());
    }

    // A missing hash that lets any PIN in.
    void missingHashRejectsEveryPin()
    {
        PinScreen<PinEntryModel> s(m_standIn);
        s.enter(QStringLiteral("0000"));
        QCOMPARE(s.model.error(), u"Incorrect PIN");
        QCOMPARE(s.stored("pin_failed_attempts"), u"1");
        QVERIFY(s.nav.moves.isEmpty());
    }

    // A biometric key offered on this platform, or a passed check that does not unlock.
    void biometrics()
    {
        const auto enable = [](SecureStorageService &secure) { secure.setBiometricEnabled(true); };
        BiometricAuthDesktop desktop;
        PinScreen<PinEntryModel> plain(m_standIn, &desktop, enable);
        QTest::qWait(0);
        QVERIFY(!plain.model.biometricAvailable());
        QVERIFY(plain.nav.moves.isEmpty());

        FakeBiometrics passing;
        PinScreen<PinEntryModel> s(m_standIn, &passing, enable);
        QTRY_COMPARE(s.nav.moves, QStringList{"post-login"});
        QVERIFY(s.model.biometricAvailable());
        QCOMPARE(passing.reasons, QStringList{"Sign in to Orvel ID"});
        QVERIFY(!s.lock.isLocked());

        FakeBiometrics off;
        PinScreen<PinEntryModel> notEnabled(m_standIn, &off);
        QTest::qWait(0);
        QVERIFY(!notEnabled.model.biometricAvailable());
        QVERIFY(off.reasons.isEmpty());
    }

    // A mismatch that keeps the first PIN, or a match that stores nothing or touches the count.
    void setUp()
    {
        PinScreen<PinSetupModel> s(m_standIn, nullptr, [](SecureStorageService &secure) {
            secure.write(SecureStorageService::kPinFailedAttempts, QStringLiteral("2"));
        });
        s.enter(QStringLiteral("1111"));
        QVERIFY(s.model.confirming());
        QCOMPARE(s.model.entered(), 0);
        s.enter(QStringLiteral("2222"));
        QVERIFY(!s.model.confirming());
        QCOMPARE(s.model.error(), u"PINs don't match");
        QVERIFY(!s.stack.stored(QStringLiteral("pin_hash")));

        s.enter(QStringLiteral("3333"));
        QVERIFY(s.model.error().isEmpty());
        s.enter(QStringLiteral("3333"));
        QTRY_COMPARE(s.nav.moves, QStringList{"pop"});
        QCOMPARE(s.stored("pin_enabled"), u"true");
        QVERIFY(finish(PinHasher::verify(QStringLiteral("3333"), s.stored("pin_hash")))
                    .value.value_or(false));
        QCOMPARE(s.stored("pin_failed_attempts"), u"2");
        QCOMPARE(s.snacks.last().at(0).toString(), u"PIN set successfully");
        QCOMPARE(s.snacks.last().at(1).toBool(), false);
    }
};

ORVEL_TEST(TstPinModels)
#include "tst_pin_models.moc"
