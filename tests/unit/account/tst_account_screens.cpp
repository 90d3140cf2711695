#include "e2e/startup_test_support.h"
#include "unit/account/account_test_support.h"

#include "app/root_scope.h"
#include "core/router/router.h"
#include "core/services/secure_storage_service.h"
#include "core/theme/app_colors.h"
#include "core/url_scheme/url_opener.h"
#include "features/profile/data/profile_remote_data_source.h"
#include "features/profile/data/profile_repository_impl.h"
#include "features/profile/domain/profile_repository.h"
#include "features/profile/domain/user_entity.h"
#include "features/profile/presentation/profile_bloc.h"
#include "features/sessions/data/sessions_repository.h"
#include "support/test_registry.h"

#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

// Takes the place of the system when an address is handed over. It reports success, so the client
// goes on as if a browser had opened.
class RecordingOpener final : public UrlOpener
{
public:
    QStringList opened;
    bool open(const QUrl &url) override
    {
        // The fully encoded form keeps percent escapes, so a comparison sees the address exactly
        // as it was handed over.
        opened << url.toString(QUrl::FullyEncoded);
        return true;
    }
};

} // namespace

// The account screens in the whole client, offscreen, against the stand-in.
class TstAccountScreens : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    RecordingOpener m_opener;

    // Returns null when the start fails instead of asserting, because QVERIFY returns without a
    // value and cannot stand in a function with a result. Callers check the pointer before using
    // it.
    std::unique_ptr<Client> startClient()
    {
        auto client = std::make_unique<Client>(
            QStringList{QStringLiteral("--api-base"), m_standIn.baseUrl(0).toString()});
        if (!client->startAndWait())
            return nullptr;
        return client;
    }

    void signIn(Client &client, const QString &userId)
    {
        client.registry.get<SecureStorageService>().saveTokens(m_standIn.issueToken(0, userId),
                                                               QStringLiteral("rt-e2e"));
        client.registry.get<SecureStorageService>().setOnboardingSeen();
    }

    // Adds to what the field already holds and clears nothing: typing "11111" and then "1" leaves
    // "111111". Characters must be within Latin-1, since toLatin1() gives 0 for others. A failed
    // check returns from this helper only, with the test already marked as failed.
    static void type(Client &client, const QString &field, const QString &text)
    {
        QQuickItem *item = client.find(field);
        QVERIFY2(item, qPrintable(field));
        // Key events reach only the active window's focused item.
        client.startup->window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(client.startup->window()));
        item->forceActiveFocus();
        for (const QChar c : text)
            QTest::keyClick(client.startup->window(), c.toLatin1());
    }

    // Emits the button's signal through the meta-object and sends no mouse event, so the position
    // of the item and whether it is enabled play no part.
    static void press(Client &client, const QString &button)
    {
        QQuickItem *item = client.find(button);
        QVERIFY2(item, qPrintable(button));
        // LoadingButton presses arrive as "activated"; plain buttons as "clicked".
        if (item->metaObject()->indexOfSignal("activated()") >= 0)
            QVERIFY(QMetaObject::invokeMethod(item, "activated"));
        else
            QVERIFY(QMetaObject::invokeMethod(item, "clicked"));
    }

    // A missing item counts as not shown, so this can be polled before the screen exists. Opacity
    // must be exactly 1.0: under QTRY_VERIFY that also waits for a step to finish fading in.
    bool shown(Client &client, const QString &name) const
    {
        QQuickItem *item = client.find(name);
        return item && item->isVisible() && item->opacity() == 1.0;
    }

    // Saves two pictures, for example reset_step1_light.png and reset_step1_dark.png, and leaves
    // the client in the dark theme.
    static void shoot(Client &client, const QString &name)
    {
        QQuickWindow *window = client.startup->window();
        for (const bool dark : {false, true}) {
            RootScope::of(window)->setThemeModeText(dark ? u"dark"_qs : u"light"_qs);
            // The colour blend has to finish before the picture is taken.
            QVERIFY(
                QTest::qWaitFor([] { return AppColors::instance().transitionProgress() >= 1.0; }));
            // grabWindow() needs an exposed window to have something rendered to read back.
            QVERIFY(QTest::qWaitForWindowExposed(window));
            const QImage shot = window->grabWindow();
            QVERIFY(!shot.isNull());
            QVERIFY(shot.save(artifactPath(name + (dark ? u"_dark.png"_qs : u"_light.png"_qs))));
        }
    }

private slots:
    void initTestCase()
    {
        // Qt Quick Controls reads the style when its first QML is loaded, so it must be set before
        // any client starts.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init()
    {
        m_standIn.reset(0);
        m_opener.opened.clear();
        UrlOpener::setInstance(&m_opener);
    }
    // Runs after failed tests too, so the global opener does not keep pointing at this object's
    // member.
    void cleanup() { UrlOpener::setInstance(nullptr); }

    // The reset screen moving on a press instead of the service's answers, sending a short
    // code, or not returning to sign-in after the new password is set.
    void passwordReset()
    {
        auto client = startClient();
        QVERIFY(client);
        Router &router = client->startup->router();
        QVERIFY(client->waitPastSplash());
        QCOMPARE(router.location(), u"/auth/login");
        // Pushed over sign-in, so sign-in is still beneath when the flow ends.
        router.pushLocation(QStringLiteral("/auth/forgot-password"));
        QTRY_VERIFY(client->find(QStringLiteral("forgotPasswordScreen")));

        type(*client, QStringLiteral("resetEmailField"), QStringLiteral("demo@orvel.test"));
        press(*client, QStringLiteral("resetSendButton"));
        QTRY_VERIFY(shown(*client, QStringLiteral("resetStep1")));
        shoot(*client, QStringLiteral("reset_step1"));

        type(*client, QStringLiteral("resetCodeField"), QStringLiteral("11111"));
        // Five characters must not cause a request. The next key completes "111111", and the code
        // is then checked without a button press.
        QCOMPARE(recorded(m_standIn, 0, QStringLiteral("/auth/forgot-password/verify")).size(), 0u);
        type(*client, QStringLiteral("resetCodeField"), QStringLiteral("1"));
        QTRY_VERIFY(shown(*client, QStringLiteral("resetStep2")));

        type(*client, QStringLiteral("resetNewPassword"), QStringLiteral("brand-new-1"));
        type(*client, QStringLiteral("resetConfirmPassword"), QStringLiteral("brand-new-1"));
        press(*client, QStringLiteral("resetPasswordButton"));
        QTRY_COMPARE(router.location(), u"/auth/login");
        QCOMPARE(recorded(m_standIn, 0, QStringLiteral("/auth/forgot-password/reset")).size(), 1u);
    }

    // Verification: the profile not asked to reload after success, or a short code sent.
    void emailVerification()
    {
        auto client = startClient();
        QVERIFY(client);
        signIn(*client, QStringLiteral("u-other"));
        Router &router = client->startup->router();
        // Gives the verification page something beneath it, which is where the test expects to
        // land after success.
        router.go(QStringLiteral("/dashboard/messenger"));
        QTRY_VERIFY(router.location().startsWith(u"/dashboard/messenger"));
        router.pushLocation(
            QStringLiteral("/dashboard/profile/verify-email"),
            QVariantMap{{QStringLiteral("email"), QStringLiteral("other@orvel.test")}});
        QTRY_VERIFY(client->find(QStringLiteral("verifyEmailScreen")));
        press(*client, QStringLiteral("verifySendButton"));
        QTRY_VERIFY(shown(*client, QStringLiteral("verifyStep1")));
        type(*client, QStringLiteral("verifyCodeField"), QStringLiteral("222"));
        // Return goes to the focused code field with only three characters in it, so nothing may
        // be sent. Typing "222" again completes "222222".
        QTest::keyClick(client->startup->window(), Qt::Key_Return);
        QCOMPARE(recorded(m_standIn, 0, QStringLiteral("/auth/email/verify/confirm")).size(), 0u);
        type(*client, QStringLiteral("verifyCodeField"), QStringLiteral("222"));
        press(*client, QStringLiteral("verifyConfirmButton"));
        QTRY_VERIFY(router.location().startsWith(u"/dashboard/messenger"));
        // Only a load request moves the root's profile out of its first state.
        const auto &profile = RootScope::of(client->startup->window())->profileBloc();
        QTRY_COMPARE(profile.stateName(), u"ProfileLoaded");
    }

    // Ending all other sessions from the screen; the sheet is photographed.
    void sessionsScreen()
    {
        auto client = startClient();
        QVERIFY(client);
        signIn(*client, QStringLiteral("u-demo"));
        Router &router = client->startup->router();
        router.go(QStringLiteral("/dashboard/sessions"));
        QTRY_VERIFY(client->find(QStringLiteral("sessionsScreen")));
        SessionsBloc &bloc = RootScope::of(client->startup->window())->sessionsBloc();
        QTRY_COMPARE(bloc.stateName(), u"SessionsLoaded");
        // Four sessions are loaded and the sheet names three, because the session in use is not
        // counted among those to end.
        QCOMPARE(bloc.sessions().size(), 4u);
        press(*client, QStringLiteral("endAllButton"));
        QTRY_VERIFY(client->find(QStringLiteral("sheetExplanation")));
        shoot(*client, QStringLiteral("sessions_end_all"));
        QCOMPARE(client->find(QStringLiteral("sheetExplanation"))->property("text").toString(),
                 u"Все устройства (3) будут выведены из аккаунта");
    }

    // The consent view for a new client, photographed; an approval handed to the system, and
    // the only-route page not left spinning.
    void consentScreen()
    {
        auto client = startClient();
        QVERIFY(client);
        signIn(*client, QStringLiteral("u-demo"));
        Router &router = client->startup->router();
        // The redirect address is percent-encoded inside the query, so its own separators stay
        // part of the value.
        router.go(QStringLiteral("/oauth/authorize?client_id=demo-notes&redirect_uri="
                                 "https%3A%2F%2Fnotes.example%2Fcallback&scope=openid+profile+email"
                                 "&state=st1"));
        QTRY_VERIFY(shown(*client, QStringLiteral("consentView")));
        shoot(*client, QStringLiteral("oauth_consent"));
        press(*client, QStringLiteral("approveButton"));
        QTRY_COMPARE(m_opener.opened.size(), 1);
        // Only the beginning is compared, since the service makes up the code. Index 0 exists
        // because the line above waited for one entry.
        QVERIFY(m_opener.opened[0].startsWith(u"https://notes.example/callback?code="));
        QTRY_VERIFY(router.location().startsWith(u"/dashboard/messenger"));
    }

    // The onboarding screen, photographed after both requests: notifications refused on the
    // desktop, the microphone granted.
    void onboardingScreen()
    {
        auto client = startClient();
        QVERIFY(client);
        Router &router = client->startup->router();
        // Nobody is signed in here, which is why continuing has to lead to sign-in.
        router.go(QStringLiteral("/onboarding"));
        QTRY_VERIFY(client->find(QStringLiteral("onboardingScreen")));
        QQuickItem *notifications = client->find(QStringLiteral("notificationsRow"));
        QQuickItem *microphone = client->find(QStringLiteral("microphoneRow"));
        QVERIFY(notifications && microphone);
        QVERIFY(QMetaObject::invokeMethod(notifications, "requested"));
        QVERIFY(QMetaObject::invokeMethod(microphone, "requested"));
        // Waits for "asked" and not "granted", because a refusal also ends a request and would
        // never set the second flag.
        QTRY_VERIFY(notifications->property("asked").toBool() &&
                    microphone->property("asked").toBool());
        QVERIFY(!notifications->property("granted").toBool());
        QVERIFY(microphone->property("granted").toBool());
        shoot(*client, QStringLiteral("onboarding"));
        press(*client, QStringLiteral("continueButton"));
        QTRY_COMPARE(router.location(), u"/auth/login");
        QVERIFY(client->registry.get<SecureStorageService>().isOnboardingSeen());
    }
};

// The moc output is included below because a Q_OBJECT class defined in a .cpp file needs its
// meta-object code compiled in the same unit.
ORVEL_TEST(TstAccountScreens)
#include "tst_account_screens.moc"
