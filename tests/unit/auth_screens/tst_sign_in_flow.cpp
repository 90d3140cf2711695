#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "core/utils/log_capture.h"
#include "core/utils/pin_hasher.h"
#include "e2e/startup_test_support.h"
#include "features/presence/data/presence_service.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QQuickStyle>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

// Writes entries into the client's encrypted store before it starts.
void seedStore(Client &client, const std::vector<std::pair<QString, QString>> &entries)
{
    // Opens the store on the client's own data path and keyring, so that the client can later find
    // and decrypt what is written here. It has to run before the client starts.
    PlatformDataProtector protector;
    BoxStore boxes(client.data.path());
    auto storage = SecureStorage::create(boxes, client.data.path(), client.keyring, protector,
                                         client.keyringClock);
    // An empty text means success. The writes come after this check because QCOMPARE returns from
    // the function on anything else.
    QCOMPARE(runOnFakeClock(client.keyringClock, storage->initialize()), QString());
    for (const auto &[key, value] : entries)
        storage->write(key, value);
}

// Saves the window in both themes, after the 200 ms colour blend of each.
void screenshots(Client &client, const QString &name)
{
    // The loop ends on Dark, so the client stays in the dark theme afterwards, whatever it had
    // before. The name "signin_login" gives signin_login_light.png and signin_login_dark.png.
    RootScope *scope = client.startup->rootScope();
    QQuickWindow *window = client.startup->window();
    for (const auto &[mode, suffix] :
         {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
        scope->setThemeMode(mode);
        // Leaves 50 ms beyond the blend, as an earlier grab could catch colours halfway between
        // the themes.
        QTest::qWait(250);
        const QImage shot = window->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(artifactPath(name + u'_' + QString::fromLatin1(suffix) + ".png")));
    }
}

void saveWindow(Client &client, const QString &fileName)
{
    // Takes the window as it stands, with no theme change and no wait. The splash needs this:
    // after its 900 ms wait, the two 250 ms waits of screenshots() would end at 1400 ms, past the
    // decision at 1200 ms.
    const QImage shot = client.startup->window()->grabWindow();
    QVERIFY(!shot.isNull() && shot.save(artifactPath(fileName)));
}

// Types into the window's focused item.
void type(QQuickWindow *window, const QString &text)
{
    // The keys go to the window, so the caller must have put the focus on the right item first.
    // Only Latin-1 text can be typed, since toLatin1() turns other characters into 0.
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace

class TstSignInFlow : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // Lives for one test: init() opens it and cleanup() reads and drops it, so messages of one
    // test are not charged to the next.
    std::unique_ptr<LogCapture> m_log;

    QStringList apiBase() const
    {
        return {QStringLiteral("--api-base"), m_standIn.baseUrl().toString()};
    }
    // A started client whose onboarding is seen and whose demo users have mailboxes.
    std::unique_ptr<Client> startClient(std::vector<std::pair<QString, QString>> entries = {})
    {
        auto client = std::make_unique<Client>(apiBase());
        entries.emplace_back(SecureStorageService::kOnboardingSeen, QStringLiteral("true"));
        // Seeding comes before startAndWait(), because the start reads these entries to choose its
        // page.
        seedStore(*client, entries);
        for (const char *user : {"u-demo", "u-twofa", "u-approve"})
            control(m_standIn, 0, QStringLiteral("/mail/account"), Json{{"userId", user}});
        // A failed start gives null, which is why callers check the client before using it.
        if (!client->startAndWait())
            return nullptr;
        // The tests compare English texts such as "Invalid code", so the language must not follow
        // the machine's.
        client->startup->rootScope()->setLocale(QStringLiteral("en"));
        client->startup->window()->requestActivate();
        return client;
    }
    // A signed-in client whose PIN 1357 is on.
    std::unique_ptr<Client> startLockedClient()
    {
        const QString hash =
            finish(PinHasher::hash(QStringLiteral("1357"))).value.value_or(QString());
        const auto tokens = session(m_standIn, 0, QStringLiteral("u-demo"));
        return startClient({{SecureStorageService::kAccessToken, tokens.first},
                            {SecureStorageService::kRefreshToken, tokens.second},
                            {SecureStorageService::kUserId, QStringLiteral("u-demo")},
                            {SecureStorageService::kPinHash, hash},
                            {SecureStorageService::kPinEnabled, QStringLiteral("true")}});
    }
    QQuickItem *waitFor(Client &client, const QString &name)
    {
        // Looks the item up again on each poll, for up to 10 seconds, as pages are built only when
        // the router shows them. The lambda keeps the last result, so success returns the item
        // found and a timeout returns null.
        QQuickItem *item = nullptr;
        return QTest::qWaitFor([&] { return (item = client.find(name)) != nullptr; }, 10000)
                   ? item
                   : nullptr;
    }
    QString snackText(Client &client)
    {
        // Gives an empty text while no snack bar exists, so a QTRY_COMPARE can start polling
        // before the message appears.
        QQuickItem *text = client.find(QStringLiteral("snackBarText"));
        return text ? text->property("text").toString() : QString();
    }
    // Signs in through the login screen's fields, pressing Enter in each.
    void signIn(Client &client, const QString &email, const QString &password)
    {
        QQuickItem *emailField = waitFor(client, QStringLiteral("emailField"));
        QVERIFY(emailField);
        QQuickWindow *window = client.startup->window();
        // Empties the field first, since a second call on the same screen would otherwise type
        // behind the earlier address. The password field is emptied for the same reason.
        emailField->setProperty("text", QString());
        emailField->forceActiveFocus();
        type(window, email);
        QTest::keyClick(window, Qt::Key_Return);
        QQuickItem *passwordField = client.find(QStringLiteral("passwordField"));
        // Enter in the e-mail field moves the focus on. Typing before it has moved would put the
        // password into the e-mail field.
        QTRY_VERIFY(passwordField->hasActiveFocus());
        passwordField->setProperty("text", QString());
        type(window, password);
        // Sends the form and returns without waiting for the answer, so callers poll for the
        // outcome.
        QTest::keyClick(window, Qt::Key_Return);
    }

private slots:
    void initTestCase()
    {
        // The style has to be chosen before any QML that imports Qt Quick Controls is loaded,
        // hence before the first client.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init()
    {
        m_standIn.reset(0);
        m_log = std::make_unique<LogCapture>();
    }
    void cleanup()
    {
        // The client is local to the test and already destroyed here, so this also covers messages
        // logged while its views were torn down.
        QCOMPARE(m_log->startingWith(QStringLiteral("qrc:/OrvelId/AuthScreens/")), QStringList());
        m_log.reset();
        // These two objects are process-wide. A start link or lock left behind would send the next
        // test's client to the chat or the PIN screen instead of its own first page.
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // The splash skipped, or a login that does not end in the messenger or hides the
    // service's refusal.
    void passwordSignIn()
    {
        auto client = startClient({{SecureStorageService::kUserId, QStringLiteral("u-demo")}});
        QVERIFY(client);
        Router &router = client->startup->router();
        QVERIFY(client->find(QStringLiteral("splashScreen")));
        // Each theme once the 800 ms fade-in is over and before the decision at 1200 ms.
        QTest::qWait(900);
        // No theme has been set yet, so this shot relies on the client starting in the dark one.
        saveWindow(*client, QStringLiteral("signin_splash_dark.png"));
        QTRY_COMPARE_WITH_TIMEOUT(router.location(), u"/auth/login", 10000);
        client->startup->rootScope()->setThemeMode(ThemeMode::Light);
        // Opening the splash again replays its fade and its decision, which gives the second theme
        // the same time window.
        router.go(QStringLiteral("/splash"));
        QTest::qWait(900);
        saveWindow(*client, QStringLiteral("signin_splash_light.png"));
        QTRY_COMPARE_WITH_TIMEOUT(router.location(), u"/auth/login", 10000);
        QVERIFY(waitFor(*client, QStringLiteral("loginScreen")));
        screenshots(*client, QStringLiteral("signin_login"));

        // Registration and back.
        QMetaObject::invokeMethod(client->find(QStringLiteral("createAccountLink")), "activated");
        QQuickItem *registration = waitFor(*client, QStringLiteral("registerScreen"));
        QVERIFY(registration);
        QCOMPARE(router.location(), u"/auth/register");
        // Searched inside the registration screen only, so a control of the same name on another
        // page cannot be picked. Emitting the signal replaces a mouse click.
        QMetaObject::invokeMethod(Client::findItem(registration, QStringLiteral("signInLink")),
                                  "activated");
        QTRY_COMPARE(router.location(), u"/auth/login");

        signIn(*client, QStringLiteral("demo@orvel.test"), QStringLiteral("wrong-pass"));
        QTRY_COMPARE(snackText(*client), u"Invalid email or password");
        QCOMPARE(router.location(), u"/auth/login");

        signIn(*client, QStringLiteral("demo@orvel.test"), QStringLiteral("demo-pass"));
        QTRY_COMPARE(router.location(), u"/dashboard/messenger");

        // Another device's request, with only the details it carries.
        router.pushLocation(QStringLiteral(
            "/auth/device-approval-request?approvalId=apr-1&deviceInfo=Phone&ip=10.0.0.1"));
        QQuickItem *request = waitFor(*client, QStringLiteral("deviceApprovalRequestScreen"));
        QVERIFY(request);
        QVERIFY(Client::findItem(request, QStringLiteral("deviceRow"))->isVisible());
        QVERIFY(Client::findItem(request, QStringLiteral("ipRow"))->isVisible());
        // The link has no location parameter. The row still exists and is merely hidden, which is
        // why it can be asked for its visibility.
        QVERIFY(!Client::findItem(request, QStringLiteral("locationRow"))->isVisible());
        QVERIFY(Client::findItem(request, QStringLiteral("allowButton"))->isEnabled());
        // No view of these screens complained while it was built or shown.
        QCOMPARE(m_log->startingWith(QStringLiteral("qrc:/OrvelId/AuthScreens/")), QStringList());
    }

    // The code screen not shown, a refused code left in the field, or the sixth character
    // not sending it.
    void twoFactorSignIn()
    {
        auto client = startClient({{SecureStorageService::kUserId, QStringLiteral("u-twofa")}});
        QVERIFY(client);
        Router &router = client->startup->router();
        // Signing in before the splash decides would have its page swept away under load.
        QVERIFY(client->waitPastSplash());
        QCOMPARE(router.location(), u"/auth/login");
        signIn(*client, QStringLiteral("twofa@orvel.test"), QStringLiteral("demo-pass"));
        QQuickItem *code = waitFor(*client, QStringLiteral("codeField"));
        QVERIFY(code);
        QCOMPARE(router.location(), u"/auth/2fa");
        // The screen focuses the field by itself, and the typing below depends on that.
        QTRY_VERIFY(code->hasActiveFocus());
        screenshots(*client, QStringLiteral("signin_two_factor"));

        QQuickWindow *window = client->startup->window();
        type(window, QStringLiteral("000000"));
        QTRY_COMPARE(snackText(*client), u"Invalid code");
        // The next code must wait for this: typed behind a leftover "000000", "123456" would not
        // stand alone in the field.
        QTRY_COMPARE(code->property("text").toString(), QString());
        type(window, QStringLiteral("123456"));
        QTRY_COMPARE(router.location(), u"/dashboard/messenger");
    }

    // An approval by e-mailed code that skips the user id, the presence heartbeat or the
    // messenger.
    void deviceApprovalSignIn()
    {
        auto client = startClient({{SecureStorageService::kUserId, QStringLiteral("u-approve")}});
        QVERIFY(client);
        Router &router = client->startup->router();
        // Signing in before the splash decides would have its page swept away under load.
        QVERIFY(client->waitPastSplash());
        QCOMPARE(router.location(), u"/auth/login");
        signIn(*client, QStringLiteral("approve@orvel.test"), QStringLiteral("demo-pass"));
        QQuickItem *send = waitFor(*client, QStringLiteral("sendEmailButton"));
        QVERIFY(send);
        QCOMPARE(router.location(), u"/auth/device-approval");
        QQuickItem *countdown = client->find(QStringLiteral("countdown"));
        // Only the ending is compared, because the time before it keeps changing.
        QVERIFY(countdown->property("text").toString().endsWith(u" left"));
        screenshots(*client, QStringLiteral("signin_device_approval"));

        QMetaObject::invokeMethod(send, "clicked");
        QQuickItem *code = client->find(QStringLiteral("codeField"));
        // The field is built with the screen but stays hidden until a code has been requested.
        QTRY_VERIFY(code->isVisible());
        QTRY_COMPARE(snackText(*client), u"Code sent to your email");
        code->forceActiveFocus();
        // The sixth character sends the code, so no Enter follows.
        type(client->startup->window(), QStringLiteral("654321"));
        QTRY_COMPARE(router.location(), u"/dashboard/messenger");
        SecureStorageService &secure = client->registry.get<SecureStorageService>();
        QCOMPARE(secure.getUserId(), u"u-approve");
        QVERIFY(client->registry.get<PresenceHeartbeatService>().isRunning());
    }

    // A locked start link that skips the PIN, or the link lost once the right PIN is typed on
    // the keyboard (main row, keypad and Backspace).
    void pinUnlocksTheStartLink()
    {
        // Set before the client exists, because the link is taken up during the start. It names
        // chat c1, which has to come back after the unlock as /dashboard/messenger/c1.
        AppLinksSource::instance().setStartLink(QStringLiteral("orvelid://chat/c1"));
        auto client = startLockedClient();
        QVERIFY(client);
        Router &router = client->startup->router();
        QTRY_COMPARE(router.location(), u"/auth/pin-entry");
        QQuickItem *screen = waitFor(*client, QStringLiteral("pinEntryScreen"));
        QVERIFY(screen);
        QVERIFY(!client->find(QStringLiteral("biometricKey"))->isVisible());
        screenshots(*client, QStringLiteral("signin_pin_entry"));

        screen->forceActiveFocus();
        QQuickWindow *window = client->startup->window();
        // The keys build 1, 19, 1, 13, 135 and 1357, so the right PIN is reached only if Backspace
        // removes the 9 and the keypad's 3 counts like the main row's. The fourth digit starts the
        // check without Enter.
        QTest::keyClick(window, Qt::Key_1);
        QTest::keyClick(window, Qt::Key_9);
        QTest::keyClick(window, Qt::Key_Backspace);
        QTest::keyClick(window, Qt::Key_3, Qt::KeypadModifier);
        QTest::keyClick(window, Qt::Key_5);
        QTest::keyClick(window, Qt::Key_7);
        QTRY_COMPARE(router.location(), u"/dashboard/messenger/c1");
        QVERIFY(!SessionLock::instance().isLocked());
    }

    // PIN set-up opened past the lock, so the PIN could be replaced without knowing it.
    void pinSetUpWaitsForTheUnlock()
    {
        auto client = startLockedClient();
        QVERIFY(client);
        Router &router = client->startup->router();
        QTRY_COMPARE(router.location(), u"/auth/pin-entry");
        router.go(QStringLiteral("/auth/pin-setup"));
        // A page that must not open cannot be polled for, so the event loop gets 50 ms in which a
        // wrong move could show.
        QTest::qWait(50);
        QCOMPARE(router.location(), u"/auth/pin-entry");
        QVERIFY(!client->find(QStringLiteral("pinSetupScreen")));
        QQuickItem *screen = waitFor(*client, QStringLiteral("pinEntryScreen"));
        QVERIFY(screen);
        for (const char *key : {"pinKey1", "pinKey3", "pinKey5", "pinKey7"})
            QMetaObject::invokeMethod(client->find(QString::fromLatin1(key)), "clicked");
        // The refused location was held back, not dropped: the unlock leads there instead of to
        // the messenger.
        QTRY_COMPARE(router.location(), u"/auth/pin-setup");
        QVERIFY(waitFor(*client, QStringLiteral("pinSetupScreen")));
    }
};

ORVEL_TEST(TstSignInFlow)
#include "tst_sign_in_flow.moc"
