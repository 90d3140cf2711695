#include "unit/account/account_test_support.h"

#include "core/platform/platform_settings_opener.h"
#include "core/url_scheme/url_opener.h"
#include "features/auth/presentation/auth_bloc.h"
#include "features/auth/presentation/reset/forgot_password_view_model.h"
#include "features/auth/presentation/verify/verify_email_view_model.h"
#include "features/onboarding/presentation/onboarding_view_model.h"
#include "support/test_registry.h"

#include <QSignalSpy>

using namespace orvel;
using namespace orvel::test;

namespace {

// The events a screen sent, by kind and payload; forwards them to a state holder when given.
struct EventLog
{
    QStringList sent;
    // Stays null in the rule tests, where an event ends in the log. When set, the bloc has to live
    // as long as the sender is used.
    AuthBloc *forward = nullptr;

    // The returned callback holds a pointer to this log, so the log must outlive the view model.
    // The tests declare it first, which destroys it last.
    std::function<void(AuthEvent)> sender()
    {
        // Turns each known event into one string: a code event for a@b with 111111 becomes
        // "verify:a@b:111111". An event of another kind adds no entry but is still forwarded.
        return [this](AuthEvent e) {
            if (auto *r = std::get_if<ForgotPasswordRequested>(&e))
                sent << QStringLiteral("request:") + r->email;
            else if (auto *v = std::get_if<ForgotPasswordCodeVerified>(&e))
                sent << QStringLiteral("verify:%1:%2").arg(v->email, v->code);
            else if (auto *n = std::get_if<ForgotPasswordNewPassword>(&e))
                sent << QStringLiteral("reset:") + n->newPassword;
            else if (std::holds_alternative<EmailVerifySendRequested>(e))
                sent << QStringLiteral("send");
            else if (auto *c = std::get_if<EmailVerifySubmitted>(&e))
                sent << QStringLiteral("confirm:") + c->code;
            // Forwarding comes last because the event is moved away here, and the pointers used
            // above look into it.
            if (forward)
                forward->add(std::move(e));
        };
    }
};

// Joins the kind and the text of a message, as in "error:Invalid code", so one comparison checks
// both as well as their order.
struct Snacks
{
    QStringList texts;
    template <typename VM> void follow(VM &vm)
    {
        // The view model is sender and context at once, so the connection ends with it. The lambda
        // writes into this object, which therefore has to exist for as long as messages can
        // arrive.
        QObject::connect(&vm, &VM::snack, &vm, [this](const QString &text, bool isError) {
            texts << (isError ? QStringLiteral("error:") : QStringLiteral("ok:")) + text;
        });
    }
};

// Passed directly to PlatformSettingsOpener in these tests and not installed as the global opener.
class AccountRecordingOpener final : public UrlOpener
{
public:
    QStringList opened;
    bool open(const QUrl &url) override
    {
        opened << url.toString();
        return true;
    }
};

} // namespace

class TstAccountViewModels : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // Held by pointer so that the language changes in initTestCase and returns in cleanupTestCase,
    // and not for the whole lifetime of the test object.
    std::unique_ptr<EnglishTexts> m_english;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
        m_english = std::make_unique<EnglishTexts>();
    }
    void cleanupTestCase() { m_english.reset(); }
    void init() { m_standIn.reset(0); }

    // The e-mail check trimming before checking, checking while typing, or sending the
    // address with its spaces.
    void resetEmailRules_data()
    {
        // An empty field and a field of spaces give different messages, because emptiness is
        // checked on the typed text and validity on the trimmed one. So "   " is not "Required
        // field" but an invalid address, while "  a@b  " passes and is sent as "a@b".
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("sent");
        QTest::newRow("empty") << ""
                               << "Required field"
                               << "";
        QTest::newRow("spaces only") << "   "
                                     << "Enter a valid email"
                                     << "";
        QTest::newRow("no at sign") << "demo.orvel.test"
                                    << "Enter a valid email"
                                    << "";
        QTest::newRow("spaces around") << "  a@b  "
                                       << ""
                                       << "request:a@b";
    }
    void resetEmailRules()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(QString, sent);
        EventLog log;
        ForgotPasswordViewModel vm(nullptr, log.sender());
        // The error text is the return value, and an empty one means the address was accepted.
        QCOMPARE(vm.submitEmail(typed), error);
        // An empty expectation becomes an empty list. A list holding one empty string would have
        // size 1 and would not match a log without entries.
        QCOMPARE(log.sent, sent.isEmpty() ? QStringList() : QStringList{sent});
    }

    // The new-password rules in the wrong order, a message for an empty field, or a password
    // sent that is too short or not confirmed.
    void resetPasswordRules_data()
    {
        // The length rule comes before the match rule: "1234567" with "7654321" breaks both and
        // reports only the length. If either field is empty, nothing is reported or sent. The last
        // row counts its two outer spaces towards the eight characters and is sent with them, so
        // passwords are not trimmed.
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QString>("sent");
        QTest::newRow("empty confirmation") << "longenough"
                                            << ""
                                            << ""
                                            << "";
        QTest::newRow("empty password") << ""
                                        << "longenough"
                                        << ""
                                        << "";
        QTest::newRow("7 matching") << "1234567"
                                    << "1234567"
                                    << "error:Minimum 8 characters"
                                    << "";
        QTest::newRow("7 differing") << "1234567"
                                     << "7654321"
                                     << "error:Minimum 8 characters"
                                     << "";
        QTest::newRow("8 differing") << "12345678"
                                     << "12345679"
                                     << "error:Passwords don't match"
                                     << "";
        QTest::newRow("8 with spaces, matching") << " 234567 "
                                                 << " 234567 "
                                                 << ""
                                                 << "reset: 234567 ";
    }
    void resetPasswordRules()
    {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, snack);
        QFETCH(QString, sent);
        EventLog log;
        Snacks snacks;
        ForgotPasswordViewModel vm(nullptr, log.sender());
        snacks.follow(vm);
        vm.resetPressed(password, confirmation);
        QCOMPARE(snacks.texts, snack.isEmpty() ? QStringList() : QStringList{snack});
        QCOMPARE(log.sent, sent.isEmpty() ? QStringList() : QStringList{sent});
    }

    // The three steps against the service: a step moving on a press instead of an answer,
    // a short code sent, a resend leaving step 1 or its code in place, back losing the code
    // step, or the success not leading back to sign-in.
    void resetThroughItsSteps()
    {
        AuthStack s(m_standIn);
        AuthBloc bloc(s.repository);
        EventLog log;
        // The view model sends through the log, which passes each event on to the bloc after
        // noting it.
        log.forward = &bloc;
        Snacks snacks;
        ForgotPasswordViewModel vm(&bloc, log.sender());
        snacks.follow(vm);
        QSignalSpy cleared(&vm, &ForgotPasswordViewModel::clearCode);
        QSignalSpy left(&vm, &ForgotPasswordViewModel::leave);

        QCOMPARE(vm.submitEmail(QStringLiteral(" demo@orvel.test ")), QString());
        // Still 0 straight after the call, because only the service's answer may move the step.
        // The next line waits for that answer.
        QCOMPARE(vm.step(), 0);
        QTRY_COMPARE(vm.step(), 1);
        QCOMPARE(vm.email(), u"demo@orvel.test");

        // Neither editing nor pressing may send five characters, so the log still holds just the
        // first request.
        vm.codeEdited(QStringLiteral("11111"));
        vm.verifyPressed(QStringLiteral("11111"));
        QCOMPARE(log.sent.size(), 1);

        // Sends the stored address a second time and empties the code field at once, without
        // waiting for the answer. The step stays at 1 once the view model is idle again.
        vm.resend();
        QCOMPARE(cleared.count(), 1);
        QVERIFY(vm.busy());
        QTRY_VERIFY(!vm.busy());
        QCOMPARE(vm.step(), 1);

        // Six characters are sent by the edit alone. The service refuses these, and the user stays
        // on the code step to try again.
        vm.codeEdited(QStringLiteral("999999"));
        QTRY_COMPARE(snacks.texts, QStringList{"error:Invalid code"});
        QCOMPARE(vm.step(), 1);
        vm.codeEdited(QStringLiteral("111111"));
        QTRY_COMPARE(vm.step(), 2);
        // Going back from the password step leads to the code step and not to the address. The
        // same code is then sent by the button, since no edit takes place.
        vm.back();
        QCOMPARE(vm.step(), 1);
        vm.verifyPressed(QStringLiteral("111111"));
        QTRY_COMPARE(vm.step(), 2);

        // The first press is too short and the second differs from its confirmation, so only the
        // third may reach the service.
        vm.resetPressed(QStringLiteral("1234567"), QStringLiteral("1234567"));
        vm.resetPressed(QStringLiteral("new-pass-1"), QStringLiteral("new-pass-2"));
        vm.resetPressed(QStringLiteral("new-pass-1"), QStringLiteral("new-pass-1"));
        QTRY_COMPARE(left.count(), 1);
        QCOMPARE(snacks.texts.last(), u"ok:Password reset successfully");
        // The whole order of events: two requests, three codes and one reset. The five-character
        // code and the two refused passwords have left no trace.
        QCOMPARE(log.sent,
                 (QStringList{"request:demo@orvel.test", "request:demo@orvel.test",
                              "verify:demo@orvel.test:999999", "verify:demo@orvel.test:111111",
                              "verify:demo@orvel.test:111111", "reset:new-pass-1"}));
        QCOMPARE(recorded(m_standIn, 0, QStringLiteral("/auth/forgot-password/reset")).size(), 1u);
        // Signing in with the new password shows that the service really stored it, beyond the
        // success message.
        QCOMPARE(outcomeNow(s.repository.login(QStringLiteral("demo@orvel.test"),
                                               QStringLiteral("new-pass-1"))),
                 u"tokens");
    }

    // A screen reacting to the state it found on opening, or while another screen is in
    // front of it.
    void reactsOnlyInFrontAndToNewStates()
    {
        AuthStack s(m_standIn);
        AuthBloc bloc(s.repository);
        // The bloc has already sent a code before the view model exists. If the view model took
        // over the state it finds, its step would start at 1.
        bloc.add(ForgotPasswordRequested{QStringLiteral("demo@orvel.test")});
        QTRY_VERIFY(std::holds_alternative<PasswordResetCodeSent>(bloc.state()));

        ForgotPasswordViewModel vm(&bloc);
        QCOMPARE(vm.step(), 0);
        // While inactive, the view model must let the verified state pass, which would otherwise
        // take it to step 2.
        vm.setActive(false);
        bloc.add(ForgotPasswordCodeVerified{QStringLiteral("demo@orvel.test"),
                                            QStringLiteral("111111")});
        QTRY_VERIFY(std::holds_alternative<PasswordResetCodeVerified>(bloc.state()));
        QCOMPARE(vm.step(), 0);
        // Becoming active does not replay what was missed. Only the new request below moves the
        // step, and it moves to 1.
        vm.setActive(true);
        QCOMPARE(vm.submitEmail(QStringLiteral("demo@orvel.test")), QString());
        QTRY_COMPARE(vm.step(), 1);
    }

    // A code sent untrimmed, too short, or resend moving the user back to step 0.
    void verifyCodeRules_data()
    {
        // The limit is four characters counted after trimming: " 123  " is six characters long as
        // typed but only three trimmed, so it is not sent.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("sent");
        QTest::newRow("3 characters") << "123"
                                      << "";
        QTest::newRow("3 after trimming") << " 123  "
                                          << "";
        QTest::newRow("4 after trimming") << " 1234 "
                                          << "confirm:1234";
        QTest::newRow("6") << "123456"
                           << "confirm:123456";
    }
    void verifyCodeRules()
    {
        QFETCH(QString, code);
        QFETCH(QString, sent);
        EventLog log;
        // Without a bloc there is no success to report, so the reload callback can be empty.
        VerifyEmailViewModel vm(nullptr, {}, log.sender());
        vm.submit(code);
        QCOMPARE(log.sent, sent.isEmpty() ? QStringList() : QStringList{sent});
    }

    // Verification against the service: a wrong code leaving the step, resend going back,
    // success without the profile reload, or an already verified account kept on the screen.
    void verifyEmailFlows()
    {
        AuthStack s(m_standIn);
        s.vault.service.saveTokens(m_standIn.issueToken(0, QStringLiteral("u-other")),
                                   QStringLiteral("rt"));
        AuthBloc bloc(s.repository);
        int reloads = 0;
        Snacks snacks;
        // No sender is passed here, so events go straight to the bloc. The view model is on the
        // heap because it must be destroyed before the second one listens to the same bloc. If
        // both were alive, each would react to the next answer and the reload count would be too
        // high.
        auto screen = std::make_unique<VerifyEmailViewModel>(&bloc, [&reloads] { ++reloads; });
        VerifyEmailViewModel &vm = *screen;
        snacks.follow(vm);
        QSignalSpy left(&vm, &VerifyEmailViewModel::leave);

        vm.sendCode();
        QTRY_COMPARE(vm.step(), 1);
        vm.submit(QStringLiteral("000000"));
        QTRY_COMPARE(snacks.texts, QStringList{"error:Invalid code"});
        QCOMPARE(vm.step(), 1);
        vm.sendCode();
        // Waits for the state as well as for idleness, because the refused code had moved the bloc
        // away from its "code sent" state.
        QTRY_VERIFY(!vm.busy() && std::holds_alternative<EmailVerifyCodeSent>(bloc.state()));
        QCOMPARE(vm.step(), 1);
        vm.submit(QStringLiteral("222222"));
        QTRY_COMPARE(left.count(), 1);
        QCOMPARE(snacks.texts.last(), u"ok:Email verified ✓");
        QCOMPARE(reloads, 1);
        screen.reset(); // the screen closed

        // Now verified: asking again closes at once.
        VerifyEmailViewModel again(&bloc, [&reloads] { ++reloads; });
        Snacks againSnacks;
        againSnacks.follow(again);
        QSignalSpy againLeft(&again, &VerifyEmailViewModel::leave);
        // The service answers that the address is verified, so the screen leaves from step 0
        // without showing the code step. The profile is reloaded here too, which takes the count
        // from 1 to 2.
        again.sendCode();
        QTRY_COMPARE(againLeft.count(), 1);
        QCOMPARE(againSnacks.texts, QStringList{"ok:Email is already verified"});
        QCOMPARE(again.step(), 0);
        QCOMPARE(reloads, 2);
    }

    // The stored step restoring granted flags, a junk value not read as 0, or "1" restoring
    // the wrong row.
    void onboardingRestore_data()
    {
        QTest::addColumn<QString>("stored"); // "-" for none
        QTest::addColumn<bool>("notifications");
        QTest::addColumn<bool>("microphone");
        // The stored value is the number of requests made: 1 restores the first row as asked and 2
        // restores both. Text that is not a number counts as nothing stored.
        QTest::newRow("none") << "-" << false << false;
        QTest::newRow("junk") << "two" << false << false;
        QTest::newRow("1") << "1" << true << false;
        QTest::newRow("2") << "2" << true << true;
    }
    void onboardingRestore()
    {
        QFETCH(QString, stored);
        QFETCH(bool, notifications);
        QFETCH(bool, microphone);
        TokenVault vault;
        // The "-" row skips the write, so the key is absent.
        if (stored != u"-")
            vault.service.write(OnboardingProgress::kKey, stored);
        OnboardingViewModel vm(OnboardingViewModel::Deps{&vault.service, nullptr, {}, nullptr});
        QCOMPARE(vm.notificationsAsked(), notifications);
        QCOMPARE(vm.microphoneAsked(), microphone);
        // Only "asked" is restored. The answers themselves are not stored, so both granted flags
        // start as false in every row.
        QVERIFY(!vm.notificationsGranted() && !vm.microphoneGranted());
        QCOMPARE(vm.canContinue(), notifications && microphone);
    }

    // The desktop's answers misread (notifications shown as granted), the step stored wrongly,
    // or finishing leaving the step, not marking onboarding as seen, or going the wrong way.
    void onboardingRequestsAndFinish_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("target");
        QTest::newRow("signed in") << true << "/dashboard/messenger";
        QTest::newRow("no refresh token") << false << "/auth/login";
    }
    void onboardingRequestsAndFinish()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, target);
        TokenVault vault;
        // The tokens are never sent anywhere. Only the presence of a refresh token decides where
        // finishing leads.
        if (signedIn)
            vault.service.saveTokens(QStringLiteral("at"), QStringLiteral("rt"));
        AccountRecordingOpener opener;
        // The flag selects a platform with settings pages, whose addresses are expected further
        // down.
        PlatformSettingsOpener windowsSettings(true, &opener);
        {
            // This view model lives only inside the block, so the next one has to rebuild its
            // flags from the store.
            OnboardingViewModel vm(
                OnboardingViewModel::Deps{&vault.service, nullptr, {}, &windowsSettings});
            QVERIFY(finish(vm.requestMicrophoneTask()));
            QVERIFY(vm.microphoneAsked() && vm.microphoneGranted());
            QCOMPARE(vault.service.read(OnboardingProgress::kKey), u"1"_qs);
        }
        OnboardingViewModel vm(
            OnboardingViewModel::Deps{&vault.service, nullptr, {}, &windowsSettings});
        // The stored 1 is a count and does not say which row was asked. The microphone was asked
        // above, yet after restoring it is the notifications row that shows as asked.
        QVERIFY(vm.notificationsAsked() && !vm.microphoneAsked());
        // The microphone is asked again and then the notifications, after which both rows are
        // answered and the stored count is 2.
        QVERIFY(finish(vm.requestMicrophoneTask()));
        QVERIFY(finish(vm.requestNotificationsTask()));
        // A refusal counts as an answer: the row is asked but not granted, and continuing is still
        // allowed.
        QVERIFY(vm.notificationsAsked() && !vm.notificationsGranted());
        QVERIFY(vm.canContinue());
        QCOMPARE(vault.service.read(OnboardingProgress::kKey), u"2"_qs);
        QVERIFY(vm.settingsOpenable());
        vm.openNotificationSettings();
        vm.openMicrophoneSettings();
        QCOMPARE(opener.opened,
                 (QStringList{"ms-settings:notifications", "ms-settings:privacy-microphone"}));

        QSignalSpy navigate(&vm, &OnboardingViewModel::navigate);
        // Finishing removes the stored step, marks onboarding as seen and emits one navigation
        // whose first argument is the target.
        vm.finish();
        QCOMPARE(navigate.count(), 1);
        QCOMPARE(navigate.at(0).at(0).toString(), target);
        QVERIFY(!vault.service.read(OnboardingProgress::kKey));
        QVERIFY(vault.service.isOnboardingSeen());
    }

    // The settings hint tappable where no settings page exists.
    void onboardingHintsElsewhere()
    {
        TokenVault vault;
        // No opener is given, because the test only asks whether a settings page could be opened.
        PlatformSettingsOpener elsewhere(false);
        OnboardingViewModel vm(OnboardingViewModel::Deps{&vault.service, nullptr, {}, &elsewhere});
        QVERIFY(!vm.settingsOpenable());
    }
};

// The factory made by the macro calls new without arguments, so the class has to keep a default
// constructor.
ORVEL_TEST(TstAccountViewModels)
#include "tst_account_view_models.moc"
