#include "features/auth/presentation/auth_bloc.h"
#include "features/auth/presentation/screens/login_screen_models.h"
#include "features/auth/presentation/screens/two_fa_screen_model.h"
#include "support/test_registry.h"
#include "unit/auth/auth_test_support.h"
#include "unit/auth_screens/screen_test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// The sign-in stack over the stand-in with one screen model attached to it.
template <typename Model> struct Screen
{
    // The order of the members matters: the bloc is built on the stack's repository, and the spy
    // needs the finished model. Destruction runs the other way, so the model goes before the bloc
    // and the log it was attached to.
    AuthStack stack;
    AuthBloc bloc{stack.repository};
    NavigationLog nav;
    Model model;
    // Exists before attach() runs in the constructor, so a message sent while attaching is
    // recorded too.
    QSignalSpy snacks{&model, &SignInScreenModel::snackBar};

    // The arguments stand for what the router hands to a page, such as the challengeToken of the
    // two-factor screen.
    Screen(const StandIn &standIn, QVariantMap arguments = {}) : stack(standIn)
    {
        SignInServices services;
        services.auth = &bloc;
        services.secure = &stack.vault.service;
        services.postLogin = nav.postLogin();
        model.attach(services, nav.navigation(), arguments);
    }
    QString lastSnack() const
    {
        // An empty text means that no message was shown, which lets a table row expect silence
        // with "".
        return snacks.isEmpty() ? QString() : snacks.last().at(0).toString();
    }
};

Json bodyOf(const StandIn &standIn, const QString &path)
{
    // Returns the body of the latest request to the path. Without any request it gives an empty
    // Json, so back() is not called on an empty list.
    const Json records = recorded(standIn, 0, path);
    return records.empty() ? Json() : records.back()["body"];
}

} // namespace

class TstSignInModels : public QObject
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

    // A rule checked on trimmed text, in the wrong order, or with the wrong bounds.
    void fieldRules_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        // The message is the rule's whole answer, and an empty one means that the text is
        // accepted.
        QTest::addColumn<QString>("message");
        QTest::newRow("email empty") << "email"
                                     << ""
                                     << "Enter email";
        QTest::newRow("email without at") << "email"
                                          << "user.example.com"
                                          << "Invalid email";
        // Blanks around an address pass the rule because submit() trims the address before sending
        // it.
        QTest::newRow("email blanks around") << "email"
                                             << "  a@b.c  "
                                             << "";
        // Counts as invalid and not as empty, which shows that the emptiness test sees the text
        // untrimmed.
        QTest::newRow("email only blanks") << "email"
                                           << "   "
                                           << "Invalid email";
        QTest::newRow("password empty") << "password"
                                        << ""
                                        << "Enter password";
        // With the next row this fixes the lower bound: 7 characters fail and 8 pass.
        QTest::newRow("password 7") << "password"
                                    << "1234567"
                                    << "Minimum 8 characters";
        QTest::newRow("password 8") << "password"
                                    << "12345678"
                                    << "";
        // The user name is optional, so empty text passes although "ab" is too short.
        QTest::newRow("username empty") << "username"
                                        << ""
                                        << "";
        QTest::newRow("username 2") << "username"
                                    << "ab"
                                    << "Minimum 3 characters";
        QTest::newRow("username 3") << "username"
                                    << "abc"
                                    << "";
        // The longest name allowed. The rows around it make the range 3 to 30, both ends included.
        QTest::newRow("username 30") << "username" << QString(30, u'a') << "";
        QTest::newRow("username 31") << "username" << QString(31, u'a') << "Maximum 30 characters";
        // Five characters, so the length is fine and only the hyphen can cause the message.
        QTest::newRow("username hyphen") << "username"
                                         << "a-b_c"
                                         << "Only letters, digits and _";
        // The blank is judged as a character of the name. Trimmed first, this would be "abc" and
        // pass.
        QTest::newRow("username leading blank") << "username"
                                                << " abc"
                                                << "Only letters, digits and _";
        QTest::newRow("username digits underscore") << "username"
                                                    << "A_1_b"
                                                    << "";
    }
    void fieldRules()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        // Any field other than the first two falls through to the user name rule, so a new kind of
        // row needs its own branch here.
        const QString got = field == u"email"      ? FieldRules::email(text)
                            : field == u"password" ? FieldRules::password(text)
                                                   : FieldRules::username(text);
        QCOMPARE(got, message);
    }

    // A form with failing rules still sent, or only the first failing field shown.
    void failingFormsSendNothing()
    {
        Screen<LoginScreenModel> login(m_standIn);
        // Both rules run even when the first one fails, so the user sees both messages at once.
        QVERIFY(!login.model.submit(QString(), QString()));
        QCOMPARE(login.model.emailError(), u"Enter email");
        QCOMPARE(login.model.passwordError(), u"Enter password");
        QVERIFY(!login.model.submit(QStringLiteral("a@b.c"), QStringLiteral("short")));
        // The e-mail is now valid, so its message from the first attempt must be gone while the
        // password gets a new one.
        QCOMPARE(login.model.emailError(), QString());
        QCOMPARE(login.model.passwordError(), u"Minimum 8 characters");

        Screen<RegisterScreenModel> reg(m_standIn);
        // The arguments are e-mail, password, first name, last name and user name. Only the last
        // one breaks a rule here.
        QVERIFY(!reg.model.submit(QStringLiteral("a@b.c"), QStringLiteral("long-enough"), {}, {},
                                  QStringLiteral("ab")));
        QCOMPARE(reg.model.usernameError(), u"Minimum 3 characters");
        // Lets pending events run before the records are read, as requests are sent
        // asynchronously.
        QTest::qWait(0);
        QVERIFY(recorded(m_standIn, 0, QStringLiteral("/auth/login")).empty());
        QVERIFY(recorded(m_standIn, 0, QStringLiteral("/auth/register")).empty());
    }

    // An untrimmed e-mail sent, or a sign-in that never reaches the post-login navigation.
    void loginSendsTrimmedEmailAndMovesOn()
    {
        Screen<LoginScreenModel> login(m_standIn);
        // True means only that the request was accepted for sending. The outcome has to be awaited
        // below.
        QVERIFY(
            login.model.submit(QStringLiteral("  demo@orvel.test "), QStringLiteral("demo-pass")));
        QTRY_COMPARE(login.nav.moves, QStringList{"post-login"});
        const Json body = bodyOf(m_standIn, QStringLiteral("/auth/login"));
        QCOMPARE(stringAt(body, "email"), u"demo@orvel.test");
        QCOMPARE(stringAt(body, "password"), u"demo-pass");
    }

    // The next step of a sign-in opened without what it needs, or a server text altered.
    void loginOutcomes_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        // An empty move means that the login screen stays where it is, and an empty snack that it
        // shows no message.
        QTest::addColumn<QString>("move");
        QTest::addColumn<QStringList>("extraKeys");
        QTest::addColumn<QString>("snack");
        QTest::newRow("two-factor")
            << "twofa@orvel.test"
            << "demo-pass"
            << "push /auth/2fa" << QStringList{"challengeToken", "email"} << "";
        // The names are listed alphabetically, since the test sorts the keys it receives before
        // comparing.
        QTest::newRow("device approval")
            << "approve@orvel.test"
            << "demo-pass"
            << "push /auth/device-approval"
            << QStringList{"approvalToken", "approverCount", "emailAvailable", "expiresIn"} << "";
        QTest::newRow("wrong password") << "demo@orvel.test"
                                        << "wrong-pass"
                                        << "" << QStringList{} << "Invalid email or password";
    }
    void loginOutcomes()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, move);
        QFETCH(QStringList, extraKeys);
        QFETCH(QString, snack);
        Screen<LoginScreenModel> login(m_standIn);
        QVERIFY(login.model.submit(email, password));
        // submit() sets the loading state before it returns, so waiting for its end means waiting
        // for the answer. The moves can then be compared without polling.
        QTRY_VERIFY(!login.model.isLoading());
        QCOMPARE(login.nav.moves, move.isEmpty() ? QStringList{} : QStringList{move});
        // extras gets an entry only with a navigation, and last() must not be called on an empty
        // list.
        if (!extraKeys.isEmpty()) {
            QStringList keys = login.nav.extras.last().keys();
            keys.sort();
            QCOMPARE(keys, extraKeys);
        }
        // Checks the values as well as the names, because a key passed on with a default value
        // would satisfy the list above.
        if (move.endsWith(u"device-approval")) {
            const QVariantMap extra = login.nav.extras.last();
            QCOMPARE(extra.value("approverCount").toInt(), 2);
            QCOMPARE(extra.value("emailAvailable").toBool(), true);
            QCOMPARE(extra.value("expiresIn").toInt(), 600);
        }
        QCOMPARE(login.lastSnack(), snack);
    }

    // A second sign-in sent by the button, Enter or the sixth code character while one runs.
    void submitsWhileLoadingSendNothing()
    {
        Screen<LoginScreenModel> login(m_standIn);
        // Holds back one login answer for 400 ms, so the bloc is still busy while the other
        // submits are tried.
        m_standIn.delay(0, 400, 1, QStringLiteral("/auth/login"));
        QVERIFY(login.model.submit(QStringLiteral("demo@orvel.test"), QStringLiteral("demo-pass")));
        QVERIFY(login.model.isLoading());
        QVERIFY(
            !login.model.submit(QStringLiteral("demo@orvel.test"), QStringLiteral("demo-pass")));

        // Screens over the same state holder while it is busy.
        SignInServices services;
        services.auth = &login.bloc;
        NavigationLog nav;
        RegisterScreenModel reg;
        reg.attach(services, nav.navigation());
        // The address and the 11-character password satisfy the rules, so the refusal can only
        // come from the busy bloc.
        QVERIFY(
            !reg.submit(QStringLiteral("x@orvel.test"), QStringLiteral("long-enough"), {}, {}, {}));
        TwoFAScreenModel twoFA;
        twoFA.attach(services, nav.navigation(), {{QStringLiteral("challengeToken"), "ch"}});
        // Six characters would normally send the code. codeEdited() reports nothing back, so the
        // proof is the missing request checked below.
        twoFA.codeEdited(QStringLiteral("123456"));

        // The first sign-in has to finish before its requests are counted, otherwise the count
        // could be read too early.
        QTRY_COMPARE(login.nav.moves, QStringList{"post-login"});
        QCOMPARE(recorded(m_standIn, 0, QStringLiteral("/auth/login")).size(), size_t(1));
        QVERIFY(recorded(m_standIn, 0, QStringLiteral("/auth/register")).empty());
        QVERIFY(recorded(m_standIn, 0, QStringLiteral("/auth/login/2fa")).empty());
    }

    // Blank names sent as empty texts, or untrimmed values reaching the service.
    void registrationSendsTrimmedValues()
    {
        Screen<RegisterScreenModel> reg(m_standIn);
        QVERIFY(reg.model.submit(QStringLiteral(" new@orvel.test "), QStringLiteral(" pass word "),
                                 QStringLiteral("   "), QStringLiteral(" Doe "), QString()));
        QTRY_COMPARE(reg.nav.moves, QStringList{"post-login"});
        const Json body = bodyOf(m_standIn, QStringLiteral("/auth/register"));
        QCOMPARE(stringAt(body, "email"), u"new@orvel.test");
        // The password keeps its blanks, since they may be part of it. The other values are
        // trimmed.
        QCOMPARE(stringAt(body, "password"), u" pass word ");
        QCOMPARE(stringAt(body, "lastName"), u"Doe");
        // A first name of blanks and a missing user name are both left out of the body, not sent
        // as empty texts.
        QVERIFY(!body.contains("firstName"));
        QVERIFY(!body.contains("username"));
    }

    // A short code sent, a refused code left in the field, or the screen below answering too.
    void twoFactorCode()
    {
        const auto login = finish(AuthStack(m_standIn).remote.login(
            QStringLiteral("twofa@orvel.test"), QStringLiteral("demo-pass")));
        const QString challenge = stringAt(*login.value, "challengeToken").value_or(QString());
        QVERIFY(!challenge.isEmpty());

        Screen<TwoFAScreenModel> twoFA(m_standIn, {{QStringLiteral("challengeToken"), challenge}});
        // The login screen under it shares the state holder but is not in front.
        NavigationLog under;
        // Both models hear every state of the shared bloc, and this flag alone tells the lower one
        // to keep quiet.
        under.front = false;
        LoginScreenModel below;
        SignInServices services;
        services.auth = &twoFA.bloc;
        services.postLogin = under.postLogin();
        below.attach(services, under.navigation());
        QSignalSpy belowSnacks(&below, &SignInScreenModel::snackBar);
        QSignalSpy cleared(&twoFA.model, &TwoFAScreenModel::clearCode);

        // Five characters are refused on both ways in: the button's submit() and the automatic
        // sending in codeEdited().
        QVERIFY(!twoFA.model.submit(QStringLiteral("12345")));
        twoFA.model.codeEdited(QStringLiteral("12345"));
        QVERIFY(!twoFA.model.isLoading());

        twoFA.model.codeEdited(QStringLiteral("000000"));
        QTRY_COMPARE(cleared.size(), 1);
        // Compared without polling, so the message has to be out by the time clearCode has been
        // seen.
        QCOMPARE(twoFA.lastSnack(), u"Invalid code");

        // The same challenge is used again, so a refused code must not use it up or make the model
        // forget it.
        twoFA.model.codeEdited(QStringLiteral("123456"));
        QTRY_COMPARE(twoFA.nav.moves, QStringList{"post-login"});
        QCOMPARE(stringAt(bodyOf(m_standIn, QStringLiteral("/auth/login/2fa")), "challengeToken"),
                 challenge);
        // The refused code could have produced a message here and the accepted one a move, so both
        // lists have to be empty.
        QVERIFY(under.moves.isEmpty());
        QVERIFY(belowSnacks.isEmpty());
    }
};

ORVEL_TEST(TstSignInModels)
#include "tst_sign_in_models.moc"
