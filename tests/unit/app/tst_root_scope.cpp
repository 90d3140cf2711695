#include "app/appearance.h"
#include "app/app_routes.h"
#include "app/root_scope.h"
#include "core/modules/service_registry.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/router/router.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/secure_storage.h"
#include "features/auth/data/auth_repository.h"
#include "features/kyc/domain/kyc_repository.h"
#include "features/kyc/presentation/kyc_bloc.h"
#include "features/presence/data/presence_service.h"
#include "features/profile/data/profile_remote_data_source.h"
#include "features/profile/data/profile_repository_impl.h"
#include "features/profile/domain/profile_repository.h"
#include "features/profile/domain/user_entity.h"
#include "features/profile/presentation/profile_bloc.h"
#include "features/sessions/data/sessions_repository.h"
#include "features/tenant/domain/tenant_repository.h"
#include "features/tenant/presentation/tenant_bloc.h"
#include "l10n/localization.h"
#include "support/test_registry.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <map>

using namespace orvel;

// Qt Test can carry an optional string in a data column only when its metatype is declared, and
// the macro has to stand outside any namespace and before the first addColumn or QFETCH of that
// type.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// An encrypted store in memory whose reads of chosen keys fail.
class MemoryStore final : public SecureStorage
{
public:
    // Public so that a test can seed entries directly, without going through write().
    std::map<QString, QString> values;
    // Keys listed here throw on read even when they also have an entry in values; writing and
    // removing them still works.
    QStringList failingReads;

    QCoro::Task<> initialize() override { co_return; }
    bool isOpen() const override { return true; }
    std::optional<QString> read(const QString &key) const override
    {
        // Tested before the lookup, so a row can store a value and still make its read fail, as
        // "theme read fails after the language" does with "app_theme".
        if (failingReads.contains(key))
            throw SecureStorageError("store unreadable");
        const auto it = values.find(key);
        // A missing key gives nullopt, which differs from a key stored with an empty string.
        return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void write(const QString &key, const QString &value) override { values[key] = value; }
    void remove(const QString &key) override { values.erase(key); }
    // Batches are dropped: only direct edits of values, write(), remove() and deleteAll() change
    // what read() returns.
    void apply(const std::vector<Change> &) override {}
    void deleteAll() override { values.clear(); }
};

// The sign-in state holder as its feature will drive it.
class DrivenAuthBloc : public AuthBloc
{
public:
    using AuthBloc::AuthBloc;
    using AuthBloc::emitState;
};

// The sign-in and presence calls are never made here.
struct NoAuth : IAuthRepository
{
    QCoro::Task<AuthTokens> login(QString, QString) override { co_return AuthTokens{}; }
    QCoro::Task<AuthTokens> registerAccount(QString, QString, std::optional<QString>,
                                            std::optional<QString>,
                                            std::optional<QString>) override
    {
        co_return AuthTokens{};
    }
    QCoro::Task<AuthTokens> verify2FA(QString, QString) override { co_return AuthTokens{}; }
    QCoro::Task<AuthTokens> completeDeviceApproval(QString, QString) override
    {
        co_return AuthTokens{};
    }
    QCoro::Task<> logout() override { co_return; }
    QCoro::Task<> requestPasswordReset(QString) override { co_return; }
    QCoro::Task<QString> verifyPasswordResetCode(QString, QString) override { co_return {}; }
    QCoro::Task<> resetPassword(QString, QString) override { co_return; }
    QCoro::Task<Json> sendEmailVerification() override { co_return Json::object(); }
    QCoro::Task<> confirmEmailVerification(QString) override { co_return; }
};
struct NoPresence : IPresenceRepository
{
    QCoro::Task<> ping() override { co_return; }
    QCoro::Task<PresenceEntity> getPresence(QString) override { co_return PresenceEntity{}; }
};

// One object plays six repository interfaces, so RootRegistry can hand the same member to each
// state holder and to the presence service. The answers are empty or default values, and each
// coroutine finishes without waiting for anything.
struct NoRepositories : NoAuth,
                        NoPresence,
                        IProfileRepository,
                        IKycRepository,
                        ITenantRepository,
                        ISessionRepository
{
    QCoro::Task<std::vector<SessionEntity>> getSessions() override { co_return {}; }
    QCoro::Task<UserEntity> getProfile() override { co_return UserEntity{}; }
    // An ordinary function rather than a coroutine, so the answer "no cached profile" is there as
    // soon as it returns.
    std::optional<UserEntity> getCachedProfile() override { return std::nullopt; }
    QCoro::Task<UserEntity> updateProfile(Json) override { co_return UserEntity{}; }
    QCoro::Task<> deleteSession(QString) override { co_return; }
    QCoro::Task<Json> getKycStatus() override { co_return Json::object(); }
    QCoro::Task<KycStartResponse> startKyc() override { co_return KycStartResponse{}; }
    QCoro::Task<SumsubApplicantEntity> getApplicantData() override
    {
        co_return SumsubApplicantEntity{};
    }
    QCoro::Task<QList<TenantEntity>> getMyTenants() override { co_return {}; }
    QCoro::Task<TenantEntity> getTenant(QString) override { co_return TenantEntity{}; }
    QCoro::Task<> createTenant(Json) override { co_return; }
    QCoro::Task<> updateTenant(QString, Json) override { co_return; }
    QCoro::Task<> inviteMember(QString, QString, TenantRole) override { co_return; }
    QCoro::Task<> updateMember(QString, QString, TenantRole) override { co_return; }
    QCoro::Task<> removeMember(QString, QString) override { co_return; }
    QCoro::Task<> acceptInvite(QString) override { co_return; }
    QCoro::Task<QString> startKyb(QString) override { co_return QString(); }
};

// A registry with the root's five factories and presence, counting what it makes.
struct RootRegistry
{
    ServiceRegistry registry;
    NoRepositories repositories;
    ManualLifecycleSource lifecycle;
    // Counts factory runs, not living objects. The presence service is left out because it is
    // registered ready-made, so a count of 5 means that each factory ran once, provided no holder
    // was made twice.
    int made = 0;

    // The factories capture this and pass on references to repositories, so a RootRegistry must
    // stay at one address and outlive the holders made from it. Tests keep it as a local declared
    // before the root.
    RootRegistry()
    {
        registry.registerFactory<AuthBloc>([this] {
            ++made;
            IAuthRepository &auth = repositories;
            // Registered as AuthBloc but really a DrivenAuthBloc, which is what makes the
            // static_cast in providedStateHolders() valid. Making another type here would break
            // that cast without a compile error.
            return std::make_unique<DrivenAuthBloc>(auth);
        });
        registry.registerFactory<ProfileBloc>([this] {
            ++made;
            return std::make_unique<ProfileBloc>(repositories);
        });
        registry.registerFactory<KycBloc>([this] {
            ++made;
            return std::make_unique<KycBloc>(repositories);
        });
        registry.registerFactory<TenantBloc>([this] {
            ++made;
            return std::make_unique<TenantBloc>(repositories);
        });
        registry.registerFactory<SessionsBloc>([this] {
            ++made;
            return std::make_unique<SessionsBloc>(repositories);
        });
        // Built once, here, and owned by the registry, unlike the holders above. A test that
        // fetches it with get() therefore sees the same object that the root's sign-in listener
        // changes. The cast picks the presence interface out of the combined repositories object.
        registry.registerSingleton(std::make_unique<PresenceHeartbeatService>(
            static_cast<IPresenceRepository &>(repositories), lifecycle));
    }
};

RouterConfig routes()
{
    // The callback answers any name with an empty QUrl, so these tests depend on no packaged page.
    return appRouterConfig({}, {}, [](const QString &) { return QUrl(); });
}

} // namespace

// The Localization member is shared by all test functions and rows, so a language set by one root
// remains there until another root changes it. Roots, by contrast, are built and destroyed within
// a single test function.
class TstRootScope : public QObject
{
    Q_OBJECT

    Localization m_localization;

    // Both system settings are copied into their callbacks, because the root keeps them after this
    // call has returned. They are therefore fixed for the root's life; a test that needs one to
    // change builds its root by hand, as changesApplyAtOnce() does.
    std::unique_ptr<RootScope> scope(RootRegistry &r, Router &router,
                                     std::optional<QString> language, ThemeMode theme,
                                     QStringList system, bool systemDark = false)
    {
        return std::make_unique<RootScope>(language, theme,
                                           RootScope::Deps{r.registry, router, m_localization,
                                                           r.lifecycle, [system] { return system; },
                                                           [systemDark] { return systemDark; }});
    }

private slots:
    // Qt Test calls this once, after the last test function, not between tests or rows.
    void cleanupTestCase()
    {
        // Right-to-left languages turned the application's direction; later tests start LTR.
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // The root starting in the wrong theme: only "light" and "system" exactly change it, and
    // a failed theme read keeps a language that was read before it.
    void storedAppearance_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<std::optional<QString>>("language");
        // The enum travels as an int, so it needs no metatype declaration of its own.
        QTest::addColumn<int>("theme");
        const auto none = std::optional<QString>();
        QTest::newRow("nothing stored")
            << QVariantMap() << QStringList() << none << int(ThemeMode::Dark);
        QTest::newRow("light") << QVariantMap{{"app_theme", "light"}} << QStringList() << none
                               << int(ThemeMode::Light);
        QTest::newRow("system") << QVariantMap{{"app_theme", "system"}} << QStringList() << none
                                << int(ThemeMode::System);
        QTest::newRow("Dark, wrong case")
            << QVariantMap{{"app_theme", "Dark"}} << QStringList() << none << int(ThemeMode::Dark);
        // This row is the one that proves exact matching: ignoring case would give Light here,
        // while "Dark" ends as Dark either way.
        QTest::newRow("LIGHT, wrong case")
            << QVariantMap{{"app_theme", "LIGHT"}} << QStringList() << none << int(ThemeMode::Dark);
        QTest::newRow("theme read fails after the language")
            << QVariantMap{{"app_language", "fr"}, {"app_theme", "light"}}
            << QStringList{"app_theme"} << std::optional<QString>(QStringLiteral("fr"))
            << int(ThemeMode::Dark);
        // The theme is readable and set to "light", yet Dark is expected: the language is read
        // first, and its failure ends the reading before the theme is reached.
        QTest::newRow("language read fails")
            << QVariantMap{{"app_language", "fr"}, {"app_theme", "light"}}
            << QStringList{"app_language"} << none << int(ThemeMode::Dark);
    }
    void storedAppearance()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QStringList, failing);
        QFETCH(std::optional<QString>, language);
        QFETCH(int, theme);
        MemoryStore store;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            store.values[it.key()] = it.value().toString();
        store.failingReads = failing;
        SecureStorageService service(store);
        // A failing key throws SecureStorageError inside this call. The call has to absorb it and
        // return what it has so far, since an escaping exception would fail the row.
        const StoredAppearance read = readStoredAppearance(service);
        QCOMPARE(read.languageCode, language);
        QCOMPARE(int(read.themeMode), theme);
    }

    // The interface in the wrong language: a stored code wins over the system; without one
    // the system's first supported language is used; anything unsupported falls to Russian.
    void language_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("mirrored");
        const auto none = std::optional<QString>();
        // Wraps the literal in the column's exact type. Qt Test checks the type of each value
        // against its column, so a bare string would be rejected when the rows are built.
        const auto code = [](const char *c) {
            return std::optional<QString>(QString::fromLatin1(c));
        };
        QTest::newRow("stored en on a German system")
            << code("en") << QStringList{"de-DE"} << "en" << false;
        // The region is dropped, so "de-DE" gives "de", and the later "en-US" is not used because
        // the first entry is already supported.
        QTest::newRow("nothing stored, German system")
            << none << QStringList{"de-DE", "en-US"} << "de" << false;
        QTest::newRow("nothing stored, unsupported system")
            << none << QStringList{"nl-NL"} << "ru" << false;
        // An unsupported stored code does not fall back to the system list: German is on offer
        // here, yet Russian is expected.
        QTest::newRow("unsupported stored code")
            << code("nl") << QStringList{"de-DE"} << "ru" << false;
        QTest::newRow("Arabic mirrors") << code("ar") << QStringList{"en-US"} << "ar" << true;
        // Mirroring follows the language shown, whether it came from the store, as in the row
        // above, or from the system.
        QTest::newRow("Persian system mirrors") << none << QStringList{"fa-IR"} << "fa" << true;
    }
    void language()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QStringList, system);
        QFETCH(QString, shown);
        QFETCH(bool, mirrored);
        RootRegistry r;
        Router router(routes());
        auto root = scope(r, router, stored, ThemeMode::Dark, system);
        QCOMPARE(root->languageCode(), shown);
        // The root must also pass its choice to the shared Localization; checking languageCode()
        // alone would miss a root that shows one language and translates into another.
        QCOMPARE(m_localization.localeName(), shown);
        QCOMPARE(root->isMirrored(), mirrored);
    }

    // A language or theme change that needs a restart, or "system" not following the
    // platform's palette when it changes.
    void changesApplyAtOnce()
    {
        RootRegistry r;
        Router router(routes());
        bool systemDark = false;
        // Built without scope() because the dark setting is captured by reference here, so the
        // test can flip it later. The variable is declared before the root and so outlives the
        // callback.
        auto root = std::make_unique<RootScope>(
            std::nullopt, ThemeMode::Dark,
            RootScope::Deps{r.registry, router, m_localization, r.lifecycle,
                            [] { return QStringList{"en-US"}; }, [&] { return systemDark; }});
        // The spies are attached after construction, so they count later changes only, not the
        // choice made at start.
        QSignalSpy locale(root.get(), &RootScope::localeChanged);
        QSignalSpy theme(root.get(), &RootScope::themeChanged);
        root->setLocale(QStringLiteral("fr"));
        QCOMPARE(root->languageCode(), u"fr");
        QCOMPARE(m_localization.localeName(), u"fr");
        QCOMPARE(locale.count(), 1);
        // A null string clears the explicit choice, and the language is worked out again from the
        // system list: "en-US" gives "en".
        root->setLocale(QString());
        QCOMPARE(root->languageCode(), u"en");

        QVERIFY(root->isDark());
        root->setThemeMode(ThemeMode::Light);
        QVERIFY(!root->isDark());
        root->setThemeMode(ThemeMode::System);
        QVERIFY(!root->isDark());
        // Changes only what the callback will answer; the event below is what tells the root that
        // the platform's palette is different.
        systemDark = true;
        QEvent paletteChange(QEvent::ApplicationPaletteChange);
        // sendEvent delivers before it returns, so the result can be checked on the next line
        // without running an event loop.
        QCoreApplication::sendEvent(qApp, &paletteChange);
        QVERIFY(root->isDark());
        // Light, System and the palette event give one signal each. The switch to System counts
        // even though isDark() stays false across it, so the signal reports a change of mode as
        // well as of brightness.
        QCOMPARE(theme.count(), 3);
    }

    // The root's state holders made before anyone reads them, shared with another root, or
    // outliving the root; presence following the sign-in holder's initial or other states.
    void providedStateHolders()
    {
        RootRegistry r;
        Router router(routes());
        auto root = scope(r, router, std::nullopt, ThemeMode::Dark, {"en"});
        // The sign-in listener reads the sign-in holder at once; the others wait.
        QCOMPARE(r.made, 1);
        QVERIFY(!root->hasMade("ProfileBloc"));
        // The first call makes the holder and the second must return the same one, so the count
        // rises by one, from 1 to 2.
        QCOMPARE(&root->profileBloc(), &root->profileBloc());
        QCOMPARE(r.made, 2);
        root->kycBloc();
        root->tenantBloc();
        root->sessionsBloc();
        // The sign-in and profile holders made 2, and the three calls above add one each.
        QCOMPARE(r.made, 5);
        // A QPointer turns null when its object is destroyed, which lets the end of the test see
        // whether the root took its holders with it.
        QPointer<QObject> auth = &root->authBloc();
        QPointer<QObject> sessions = &root->sessionsBloc();

        auto &presence = r.registry.get<PresenceHeartbeatService>();
        presence.setLoggedIn(true); // what start-up set from the stored token
        auto &driven = static_cast<DrivenAuthBloc &>(root->authBloc());
        // A sign-in in progress must not touch presence: the flag set two steps earlier has to
        // survive this state.
        driven.emitState(AuthLoading{});
        QVERIFY(presence.isLoggedIn());
        driven.emitState(AuthLoggedOut{});
        QVERIFY(!presence.isLoggedIn());
        // Sent while logged out, so this shows that a failure does not switch presence on.
        driven.emitState(AuthFailure{QStringLiteral("error.general")});
        QVERIFY(!presence.isLoggedIn());
        driven.emitState(AuthSuccess{QStringLiteral("token")});
        QVERIFY(presence.isLoggedIn());

        // Only the root goes here. The registry is still alive, so the holders' deletion must come
        // from the root that owns them.
        root.reset();
        QVERIFY(!auth);
        QVERIFY(!sessions);
    }

    // A settings screen outside any root (a dialog window, a test view) changing someone's
    // root; a screen inside the root not reaching it.
    void setLocaleFindsTheRootAbove()
    {
        RootRegistry r;
        Router router(routes());
        auto root = scope(r, router, QStringLiteral("en"), ThemeMode::Dark, {"en"});
        QQuickWindow window;
        QQuickWindow otherWindow;
        // Ties the root to this window only; otherWindow stays unknown to it.
        root->setWindow(&window);
        QQuickItem inside;
        // Setting the parent item is enough to place an item in a window, so neither window has to
        // be shown.
        inside.setParentItem(window.contentItem());
        QQuickItem outside;
        outside.setParentItem(otherWindow.contentItem());

        // An item in a foreign window and a null item must both leave the root as it was. These
        // calls come first, while English and dark are still in force, so any leak would show in
        // the two checks below.
        RootScope::setLocale(&outside, QStringLiteral("de"));
        RootScope::setThemeMode(nullptr, ThemeMode::Light);
        QCOMPARE(root->languageCode(), u"en");
        QVERIFY(root->isDark());
        RootScope::setLocale(&inside, QStringLiteral("de"));
        RootScope::setThemeMode(&inside, ThemeMode::Light);
        QCOMPARE(root->languageCode(), u"de");
        QVERIFY(!root->isDark());
    }

    // The lifecycle's foreground test wrong on the desktop: a shown window counts whether it
    // has focus or not; minimised or hidden to the tray does not.
    void lifecycleMapping_data()
    {
        QTest::addColumn<bool>("hasWindow");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("windowState");
        QTest::addColumn<int>("appState");
        QTest::addColumn<QString>("expected");
        // The application is active here, yet the answer is "detached": having no window outweighs
        // the application's state.
        QTest::newRow("no window yet")
            << false << false << int(Qt::WindowNoState) << int(Qt::ApplicationActive) << "detached";
        QTest::newRow("shown, focused")
            << true << true << int(Qt::WindowNoState) << int(Qt::ApplicationActive) << "resumed";
        QTest::newRow("shown, another app focused")
            << true << true << int(Qt::WindowNoState) << int(Qt::ApplicationInactive) << "resumed";
        QTest::newRow("maximised")
            << true << true << int(Qt::WindowMaximized) << int(Qt::ApplicationActive) << "resumed";
        // A minimised window still counts as visible in Qt, so the window state has to be looked
        // at as well as the visible flag.
        QTest::newRow("minimised")
            << true << true << int(Qt::WindowMinimized) << int(Qt::ApplicationInactive) << "hidden";
        QTest::newRow("hidden to the tray")
            << true << false << int(Qt::WindowNoState) << int(Qt::ApplicationInactive) << "hidden";
        // The window itself is shown and not minimised; the application's own state decides this
        // row and the next.
        QTest::newRow("application hidden")
            << true << true << int(Qt::WindowNoState) << int(Qt::ApplicationHidden) << "hidden";
        QTest::newRow("suspended")
            << true << true << int(Qt::WindowNoState) << int(Qt::ApplicationSuspended) << "paused";
    }
    void lifecycleMapping()
    {
        QFETCH(bool, hasWindow);
        QFETCH(bool, visible);
        QFETCH(int, windowState);
        QFETCH(int, appState);
        QFETCH(QString, expected);
        // Comparing names rather than enum values makes a failing row print the state in words.
        // The window state is rebuilt as a flag set, since Qt can combine several states.
        QCOMPARE(
            lifecycleStateName(lifecycleStateFor(hasWindow, visible, Qt::WindowStates(windowState),
                                                 Qt::ApplicationState(appState))),
            expected);
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a source
// file, and it must follow the class definition.
ORVEL_TEST(TstRootScope)
#include "tst_root_scope.moc"
