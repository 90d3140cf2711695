#pragma once

#include "app/root_scope.h"
#include "core/api/dio_client.h"
#include "core/api/http_client.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/theme/app_colors.h"
#include "e2e/startup_test_support.h"
#include "support/quick_find.h"
#include "support/stand_in.h"
#include "support/temp_data_dir.h"
#include "unit/api/http_test_support.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>

namespace orvel::test {

// How a whole-client test signs in before start-up.
struct SignIn
{
    QString userId = QStringLiteral("u1");
    // With a mailbox, the stand-in gets a mail account for the user; without one, the mail
    // set-up prompt is dismissed so it does not cover the first page.
    bool mailbox = false;
    QStringList extraArguments{};
    MediaDevices *mediaDevices = nullptr;
    VoiceAudioDevices *audioDevices = nullptr;
    DesktopNotificationsService *notifications = nullptr;
    QString firstLocation = QStringLiteral("/dashboard/messenger");
    // Seeds local data before start-up, on the data directory's own box store.
    std::function<void(BoxStore &)> prepare{};
    // Stores tokens the service does not know (a session it refuses) instead of real ones.
    bool refusedSession = false;
    // False: the first-run permissions page comes first (firstLocation should say so).
    bool onboardingSeen = true;
};

// Switches the theme and waits until the window shows it: the colours blend from the old set to
// the new over a few frames.
inline void showTheme(RootScope *scope, QQuickWindow *window, ThemeMode mode)
{
    scope->setThemeMode(mode);
    const AppColors &colors = AppColors::instance();
    QTRY_VERIFY_WITH_TIMEOUT(
        colors.isDark() == scope->isDark() && colors.transitionProgress() >= 1.0, 20000);
    QVERIFY(frameDrawn(window));
}

// The whole client against the stand-in, signed in, driven through its window the way a
// user drives it. Helpers that check use QVERIFY: callers that go on after them check
// QTest::currentTestFailed().
class ClientDriver
{
public:
    explicit ClientDriver(StandIn &standIn, int instance = 0)
        : m_standIn(standIn), m_instance(instance)
    {
    }

    // Writes the session into a fresh data directory, starts, and waits for the first page.
    void startSignedIn(const SignIn &how = {})
    {
        m_client = std::make_unique<Client>(
            QStringList{QStringLiteral("--api-base"), m_standIn.baseUrl(m_instance).toString()}
                + how.extraArguments,
            how.notifications, how.mediaDevices, how.audioDevices);
        {
            PlatformDataProtector protector;
            BoxStore boxes(m_client->data.path());
            auto storage = SecureStorage::create(boxes, m_client->data.path(), m_client->keyring,
                                                 protector, m_client->keyringClock);
            QCOMPARE(runOnFakeClock(m_client->keyringClock, storage->initialize()), QString());
            const auto tokens =
                how.refusedSession
                    ? std::pair{QStringLiteral("refused-access"), QStringLiteral("refused-refresh")}
                    : session(m_standIn, m_instance, how.userId);
            storage->write(SecureStorageService::kAccessToken, tokens.first);
            storage->write(SecureStorageService::kRefreshToken, tokens.second);
            storage->write(SecureStorageService::kUserId, how.userId);
            if (how.onboardingSeen)
                storage->write(SecureStorageService::kOnboardingSeen, QStringLiteral("true"));
            if (!how.mailbox)
                storage->write(SecureStorageService::kMailSetupDismissed, QStringLiteral("true"));
            if (how.prepare)
                how.prepare(boxes);
        }
        if (how.mailbox)
            control(m_standIn, m_instance, QStringLiteral("/mail/account"),
                    Json{{"userId", how.userId.toStdString()}});
        QVERIFY(m_client->startAndWait());
        m_client->startup->rootScope()->setLocale(QStringLiteral("en"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), how.firstLocation, kStartPatienceMs);
    }

    // Starts without a session and waits for the first page a signed-out user sees.
    void startSignedOut(const QString &firstLocation = QStringLiteral("/auth/login"))
    {
        m_client = std::make_unique<Client>(
            QStringList{QStringLiteral("--api-base"), m_standIn.baseUrl(m_instance).toString()});
        QVERIFY(m_client->startAndWait());
        m_client->startup->rootScope()->setLocale(QStringLiteral("en"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), firstLocation, kStartPatienceMs);
    }

    void reset() { m_client.reset(); }
    bool running() const { return m_client != nullptr; }

    Client &client() { return *m_client; }
    ServiceRegistry &registry() { return m_client->registry; }
    Router &router() { return m_client->startup->router(); }
    RootScope *rootScope() { return m_client->startup->rootScope(); }
    QQuickWindow *window() { return m_client->startup->window(); }
    QQuickItem *find(const QString &name) { return m_client->find(name); }
    bool shown(const QString &name)
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }

    // No request of the client's to the service waits for its answer.
    bool requestsAnswered()
    {
        if (!registry().isBuilt<DioClient>())
            return true;
        const QList<QNetworkReply *> replies = registry()
                                                   .get<DioClient>()
                                                   .rawClient()
                                                   .networkAccessManager()
                                                   .findChildren<QNetworkReply *>();
        return std::none_of(replies.cbegin(), replies.cend(),
                            [](QNetworkReply *reply) { return reply->isRunning(); });
    }
    // The page or sheet `scope` has come to rest (support/quick_find.h, atRest) with the answers
    // it asked for in: what a person would look at once it stops moving.
    bool settled(QQuickItem *scope, int timeoutMs = 20000)
    {
        return atRest(window(), scope, [this] { return requestsAnswered(); }, timeoutMs);
    }

    void setTheme(ThemeMode mode) { showTheme(rootScope(), window(), mode); }

    // A real mouse click at the item's centre.
    void click(QQuickItem *item) { clickAtCentre(window(), item); }
    // Waits for the named item to show, then clicks it.
    void tap(const QString &name, int timeoutMs = 15000)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(shown(name), qPrintable(name), timeoutMs);
        click(find(name));
    }

    // The view-model a page item holds in its "viewModel" property.
    template <typename T> T *viewModelOf(const QString &page)
    {
        QQuickItem *item = find(page);
        return item ? qobject_cast<T *>(item->property("viewModel").value<QObject *>()) : nullptr;
    }

    // The window in the light and the dark theme, as <name>_light.png and <name>_dark.png.
    void screenshots(const QString &name)
    {
        for (const auto &[mode, suffix] :
             {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
            setTheme(mode);
            if (QTest::currentTestFailed())
                return;
            const QImage shot = window()->grabWindow();
            QVERIFY(!shot.isNull());
            QVERIFY(shot.save(
                artifactPath(name + u'_' + QString::fromLatin1(suffix) + QStringLiteral(".png"))));
        }
        setTheme(ThemeMode::Light);
    }

private:
    StandIn &m_standIn;
    int m_instance;
    std::unique_ptr<Client> m_client;
};

} // namespace orvel::test
