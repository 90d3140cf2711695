/*
 * Builds the client's long-lived objects and runs start-up as one coroutine on the event loop. The
 * constructor fills in platform defaults and makes the engine; start() queues run(), which awaits
 * steps() and turns an exception into the fatal error window. The router is made on first request
 * and reaches the store, the registry and the root scope through callbacks, because those are
 * filled in later. The destructor takes things down in a set order: views before services,
 * services before stores.
 */
#include "startup.h"

#include "picture_access.h"

#include "app/app_routes.h"
#include "app/appearance.h"
#include "app/call_kit_startup.h"
#include "app/feature_modules.h"
#include "app/first_frame_marker.h"
#include "app/focus_keeper.h"
#include "app/keyboard_activation.h"
#include "app/list_keys.h"
#include "app/root_scope.h"
#include "app/screens.h"
#include "core/api/endpoint_service.h"
#include "core/desktop/qt_window_manager.h"
#include "core/desktop/window_effect_service.h"
#include "core/desktop/window_setup.h"
#include "core/desktop_tray/desktop_tray_service.h"
#include "core/modules/service_registry.h"
#include "core/notifications/desktop_notifications_service.h"
#include "core/notifications/notification_click.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/platform/adapters/call_kit.h"
#include "core/platform/adapters/default_firebase_options.h"
#include "core/platform/adapters/desktop_av_permission.h"
#include "core/platform/credential_store_keychain.h"
#include "core/platform/data_protector.h"
#include "core/platform/kyc_launcher_desktop.h"
#include "core/router/access_rules.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/call_state_service.h"
#include "core/services/secure_storage_service.h"
#include "core/services/sign_out_cleanup.h"
#include "core/services/wake_word_service.h"
#include "core/services/wallpaper_service.h"
#include "core/storage/box_store.h"
#include "core/storage/connectivity_watcher.h"
#include "core/storage/secure_storage.h"
#include "core/theme/app_colors_extension.h"
#include "core/theme/bundled_images.h"
#include "core/url_scheme/app_links_source.h"
#include "core/url_scheme/deep_link_handler.h"
#include "core/url_scheme/share_service.h"
#include "core/url_scheme/url_scheme_handler.h"
#include "core/utils/clock.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"
#include "features/billing/billing_module.h"
#include "features/dashboard/dashboard_module.h"
#include "features/messenger/messenger_module.h"
#include "features/oauth/oauth_module.h"
#include "l10n/localization.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlFileSelector>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

// The messenger's module (its store is installed below); imported once, here.
Q_IMPORT_QML_PLUGIN(OrvelId_MessengerPlugin)

namespace orvel {

namespace {

QUrl appQml(const char *file)
{
    return QUrl(QStringLiteral("qrc:/OrvelId/App/") + QString::fromLatin1(file));
}

} // namespace

// m_dataDir is resolved from m_options and m_clock is picked from m_platform, so those two must
// stay declared ahead of them in the class. Members are initialised in declaration order, whatever
// the order of this list.
Startup::Startup(AppOptions options, StartupPlatform platform, ServiceRegistry &registry,
                 QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_platform(std::move(platform)),
      m_registry(registry), m_dataDir(m_options.resolveDataDir()),
      m_clock(m_platform.clock ? *m_platform.clock : Clock::instance()),
      m_engine(std::make_unique<QQmlEngine>()),
      m_lifecycle(std::make_unique<WindowLifecycleSource>())
{
    // Later steps dereference these pointers without a check, so the gaps are closed here.
    // Credentials, protector and connectivity fall back to objects owned by this class; the rest
    // of the block uses process-wide instances or plain functions.
    if (!m_platform.credentials) {
        m_ownCredentials = std::make_unique<KeychainCredentialStore>();
        m_platform.credentials = m_ownCredentials.get();
    }
    if (!m_platform.protector) {
        m_ownProtector = std::make_unique<PlatformDataProtector>();
        m_platform.protector = m_ownProtector.get();
    }
    if (!m_platform.connectivity) {
        m_ownConnectivity = std::make_unique<NetworkInformationSource>();
        m_platform.connectivity = m_ownConnectivity.get();
    }
    if (!m_platform.callKit)
        m_platform.callKit = &CallKitPlatform::instance();
    if (!m_platform.tray)
        m_platform.tray = &DesktopTrayService::instance();
    if (!m_platform.notifications)
        m_platform.notifications = &DesktopNotificationsService::instance();
    if (!m_platform.environment)
        m_platform.environment = [](const char *name) { return qEnvironmentVariable(name); };
    if (!m_platform.exit)
        m_platform.exit = [](int code) { QCoreApplication::exit(code); };
    if (!m_platform.links)
        m_platform.links = &AppLinksSource::instance();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    // Qt's own dialogs pick their style's variant by file selector; without the style's
    // name among the selectors the file dialog draws in the plain style, light on light.
    if (!QQuickStyle::name().isEmpty())
        (new QQmlFileSelector(m_engine.get(), m_engine.get()))
            ->setExtraSelectors({QQuickStyle::name()});
    installBundledImages(*m_engine);
    installPictureAccess(*m_engine);
    // Image providers and the like (the profile's QR codes).
    for (const FeatureModule *module : featureModules()) {
        // No page has been loaded at this point, so an image provider a module adds is in place
        // before the first page asks for it.
        if (module->engineMade)
            module->engineMade(*m_engine);
    }

    // The call state, the registry check and the router are handed over as callables and looked up
    // when the call kit uses them. At this point the registry may hold no client, and the router
    // has not been made.
    m_callKit = std::make_unique<CallKitStartup>(
        *m_platform.callKit,
        [state = m_platform.callState]() -> CallStateService & {
            return state ? *state : CallStateService::instance();
        },
        *m_lifecycle, m_clock,
        [this] { return m_registry.isRegistered<DioClient>(); },
        [this](const QString &location, const QVariantMap &extra) {
            router().pushLocation(location, extra);
        });
}

// The order is written out because the registry is not owned here and outlives this object. It has
// to be emptied while the environment and the stores its services were given still exist, which
// member destruction alone would not do.
Startup::~Startup()
{
    for (const FeatureModule *module : featureModules()) {
        if (module->shutDown)
            module->shutDown();
    }
    // The view goes first, then what it showed, then the services, then the stores.
    delete m_rootView.data();
    delete m_errorWindow.data();
    if (m_router) {
        m_router->rootStack()->clear();
        // Pages no stack holds any more (one popped while its view still went away) hold
        // services too: they go before the services do.
        // (One page's end may take others with it: each is held by a guarded pointer.)
        QList<QPointer<RoutePage>> pages;
        // The pages are copied into guarded pointers before the first delete, since deleting a
        // page changes the router's child list. A page that went with an earlier one reads as
        // null, and deleting null does nothing.
        for (RoutePage *page : m_router->findChildren<RoutePage *>(Qt::FindDirectChildrenOnly))
            pages << page;
        for (const QPointer<RoutePage> &page : std::as_const(pages))
            delete page.data();
    }
    m_rootScope.reset();
    m_deepLinks.reset();
    m_urlScheme.reset();
    m_windowSetup.reset();
    m_callKit.reset();
    // Ends the requests still in flight first (its reset hooks), then the services.
    m_registry.reset();
    m_router.reset();
    m_env.reset();
    // The saver was made from m_secureService, so it is dropped before that service.
    m_savePendingOAuth = {};
    m_secureService.reset();
    m_secure.reset();
    m_boxes.reset();
    m_engine.reset();
}

// Made on the first call. The callables below refer to members that may still be empty and read
// them when a page or a rule asks. None of them may run router() while this block is building:
// m_router is not set yet, so the block would be entered again.
Router &Startup::router()
{
    if (!m_router) {
        AppRouteDeps deps;
        deps.makeOAuthAuthorizeBloc = [this] { return makeOAuthAuthorizeBloc(m_registry); };
        deps.messengerBloc = [this] { return messengerBlocOf(m_registry); };
        deps.globalBalanceBloc = [this] { return globalBalanceOf(m_registry); };
        deps.makeDesktopShellController = [this] {
            return makeShellController(m_registry, router(), m_clock, m_rootScope.get());
        };
        deps.viewModels = viewModelFactories(
            {m_registry, [this]() -> AppScope * { return m_rootScope.get(); },
             [this]() -> Router & { return router(); },
             [this] { return m_secureService.get(); }, m_clock, *m_lifecycle,
             [this] { return m_boxes.get(); }, componentForScreen});
        // Until the store is open nobody counts as signed in.
        AccessRuleDeps access;
        access.hasRefreshToken = [this] {
            return m_secureService && m_secureService->hasRefreshToken();
        };
        // Without the store the location could not be kept, so the caller gets an exception
        // instead of a silent loss.
        access.savePendingOAuth = [this](const QString &location) {
            if (!m_savePendingOAuth)
                throw std::runtime_error("the encrypted store is not open");
            m_savePendingOAuth(location);
        };
        access.lock = &SessionLock::instance();
        m_router = std::make_unique<Router>(
            appRouterConfig(deps, makeGlobalRedirect(std::move(access)), componentForScreen));
        KycLauncherDesktop::useRouter(m_router.get());
    }
    return *m_router;
}

// Null until step 6 has made m_windowSetup, and again once the destructor has reset it. Callers
// that can run earlier have to check.
QQuickWindow *Startup::window() const
{
    return m_windowSetup ? m_windowSetup->window() : nullptr;
}

// Null while start-up has not failed, after the error window is gone, and when the object made
// from the QML is not a window.
QQuickWindow *Startup::errorWindow() const
{
    return qobject_cast<QQuickWindow *>(m_errorWindow.data());
}

// Before the router exists there is no page to leave, and a public location needs no session, so
// both cases return early. Otherwise the reason travels beside the location in the extra map, not
// in the address.
void Startup::onSessionRefused()
{
    if (!m_router || isPublicLocation(Location::parse(m_router->location())))
        return;
    m_router->go(QStringLiteral("/auth/login"),
                 QVariantMap{{QStringLiteral("reason"), QStringLiteral("sessionRefused")}});
}

// The zero-delay timer fires once the event loop turns, which gives the caller time to connect to
// the signals. With this object as context, the call is dropped if it is deleted first.
void Startup::start()
{
    QTimer::singleShot(0, this, [this] { runDetached(run(), QStringLiteral("[main] start-up")); });
}

// A standard exception from steps() ends here and becomes the error window. The guard matters
// because the failure may arrive after this object is deleted, and fail() works on its members.
QCoro::Task<> Startup::run()
{
    QPointer<Startup> self(this);
    try {
        co_await steps();
    } catch (const std::exception &e) {
        if (self)
            fail(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> Startup::steps()
{
    // The coroutine may be resumed after this object is gone. The guard is read after a wait and
    // ends the coroutine there, before members are touched again.
    QPointer<Startup> self(this);
    // 1, 2: the toolkit is up; fonts are packaged with the client, nothing is fetched.

    // 3: the call kit; its check is not waited for.
    m_callKit->setupListener();
    runDetached(m_callKit->checkInitialCall(), QStringLiteral("[CallKit] check"));

    // 4: desktop windows have no orientation to set.

    // 5: the encrypted store.
    m_boxes = std::make_unique<BoxStore>(m_dataDir);
    m_secure = SecureStorage::create(*m_boxes, m_dataDir, *m_platform.credentials,
                                     *m_platform.protector, m_clock);
    co_await m_secure->initialize();
    if (!self)
        co_return;
    // From this line on, hasRefreshToken in the access rules answers from the store; while the
    // pointer was empty it returned false.
    m_secureService = std::make_unique<SecureStorageService>(*m_secure);
    // A sign-out left unfinished: its tokens go before anything reads the store (the rest is
    // cleared once the registry is filled); a disk that still refuses has the store's key go
    // instead, and failing that too, leaves them unused.
    if (SignOutCleanup::isMarkedUnfinished(SignOutCleanup::markPathIn(m_dataDir))) {
        // A failure to remove the tokens does not stop start-up: its text is kept, logged below,
        // and the steps go on.
        QString left;
        try {
            co_await m_secureService->endSessionTokens();
        } catch (const std::exception &e) {
            left = QString::fromUtf8(e.what());
        }
        if (!self)
            co_return;
        if (!left.isEmpty())
            qCWarning(lcMain).noquote() << "[main] the signed-out tokens stay on disk: " + left;
    }
    m_savePendingOAuth = pendingOAuthSaver(*m_secureService, m_clock);
    // The lock is judged from the stored data, so this has to follow initialize(). The access
    // rules read the same SessionLock instance, so it also has to come before the first screen is
    // chosen.
    SessionLock::instance().evaluate(*m_secureService);

    // 6: the window and its placement.
    DesktopTrayService *tray = m_platform.tray;
    // The tray's availability is passed as a question, not as a value, because the tray is
    // initialised later, in step 7.
    WindowSetup::Deps windowDeps{std::make_unique<QtWindowManager>(*m_engine),
                                 std::make_unique<UnavailableWindowEffectService>(), *m_boxes,
                                 m_clock, [tray] { return tray->isAvailable(); }};
    m_windowSetup = std::make_unique<WindowSetup>(std::move(windowDeps));
    co_await m_windowSetup->initialize();
    if (!self)
        co_return;
    m_windowSetup->attachStateSaver();
    m_lifecycle->attachWindow(window());
    if (QQuickWindow *w = window()) {
        w->installEventFilter(new KeyboardActivation(w));
        new FocusKeeper(w);
        // On the application: the keys reach a list as they rise from its focused row.
        QCoreApplication::instance()->installEventFilter(new ListKeys(w));
    }

    // 7: tray and desktop notifications, optional.
    try {
        // Both services share one block, so an exception from the tray also skips the
        // notifications. Start-up continues in either case.
        WindowManager *windowManager = &m_windowSetup->windowManager();
        co_await m_platform.tray->initialize(windowManager);
        // The notification service is process-wide unless another is supplied and can outlive this
        // object, so a late click checks the guard first.
        DesktopNotificationsService::ClickHandler onClick = [self](const QString &payload) {
            if (self)
                self->onNotificationClicked(payload);
        };
        co_await m_platform.notifications->initialize(std::move(onClick));
    } catch (const std::exception &e) {
        qCWarning(lcMain).noquote()
            << "[main] optional desktop services unavailable: " + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;

    // 8: the URL scheme; a start link moves the router before the first screen.
    m_urlScheme = std::make_unique<UrlSchemeHandler>(*m_platform.links);
    // The router's redirect rules read the store and the session lock, so a start link can be
    // judged only after step 5.
    m_urlScheme->initialize(router());

    // 9: microphone and camera; a failure ends the block silently.
    try {
        co_await DesktopAvPermission::requestMicrophone();
        co_await DesktopAvPermission::requestCamera();
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;

    // 10: the service registry.
    m_env.reset(
        new AppEnvironment{*m_boxes, *m_secure, m_clock,
                           EndpointConfig::withOverrides(m_options.apiBases, m_options.mediaBase),
                           *m_platform.connectivity, *m_lifecycle,
                           [self]() -> QQuickWindow * { return self ? self->window() : nullptr; },
                           m_platform.dioOptions,
                           [self](const QString &location) {
                               if (self)
                                   self->router().pushLocation(location);
                           }});
    // These fields are set before setupDependencies() receives the environment, so services made
    // there already find the callback and the device overrides.
    m_env->sessionRefused = [self] {
        if (self)
            self->onSessionRefused();
    };
    m_env->notifications = m_platform.notifications;
    m_env->mediaDevices = m_platform.mediaDevices;
    m_env->audioDevices = m_platform.audioDevices;
    // The environment is passed by reference and kept in m_env; the destructor empties the
    // registry before it releases m_env.
    co_await setupDependencies(m_registry, *m_env);
    if (!self)
        co_return;
    runModuleSteps(kStartRegistryFilled);

    // 11: the active endpoint.
    co_await m_registry.get<EndpointService>().probe();
    if (!self)
        co_return;

    // 12: the peer-to-peer group-call hook.
    runModuleSteps(kStartMeshGroupCalls);

    // 13: the saved-messages migration.
    runModuleSteps(kStartSavedMessagesMigration);

    // 14: push messaging has no configuration on this platform.
    try {
        DefaultFirebaseOptions::currentPlatform();
    } catch (const std::exception &e) {
        qCInfo(lcMain).noquote() << "Firebase initialization failed: " +
                                        QString::fromUtf8(e.what());
    }

    // 15: the stored language and theme.
    SecureStorageService &secure = m_registry.get<SecureStorageService>();
    // Read through the registry's storage service, so it has to follow step 10. The values are
    // held until showRootView() uses them.
    const StoredAppearance appearance = readStoredAppearance(secure);

    // 16: the chat wallpaper.
    co_await WallpaperService::instance().loadFromStorage(secure);
    if (!self)
        co_return;

    // 17: application links; not waited for.
    m_deepLinks =
        std::make_unique<DeepLinkHandler>(*m_platform.links, ServiceHosts::builtIn(), m_clock);
    runDetached(m_deepLinks->init(router()), QStringLiteral("[DeepLink] init"));
    ShareIntentService &shares = ShareIntentService::instance();
    // Files may have arrived before the connection below exists, so the flag starts from the
    // current list and then follows each change.
    m_sharePending = !shares.files().isEmpty();
    connect(&shares, &ShareIntentService::filesChanged, this, [this] {
        m_sharePending = !ShareIntentService::instance().files().isEmpty();
        openPendingShare();
    });
    // Each move gives waiting files another chance; they open once the location reaches the shell.
    connect(&router(), &Router::locationChanged, this, &Startup::openPendingShare);

    // 18: presence, when a refresh token is stored.
    runModuleSteps(kStartPresence);

    // 19 and 20 in one turn, so the first frame after the callback shows the root view.
    connect(window(), &QQuickWindow::frameSwapped, this, &Startup::onFirstFrame,
            Qt::SingleShotConnection);
    // This has to come before showRootView(), which starts the router: a stored session may lead
    // to the dashboard at once, and a later connection would miss that move.
    watchForFirstShellFrame();
    showRootView(appearance.languageCode, int(appearance.themeMode));
}

void Startup::openPendingShare()
{
    // Signed out, locked or still starting: the files wait for the shell.
    if (!m_sharePending || !router().location().startsWith(u"/dashboard"))
        return;
    // Cleared before the push, because the push can emit locationChanged, which calls this method
    // again; with the flag still set the page could open twice.
    m_sharePending = false;
    router().pushLocation(QStringLiteral("/share-target"),
                          ShareIntentService::instance().routeValue());
}

void Startup::watchForFirstShellFrame()
{
    // The lambda has to disconnect itself, but its handle exists only after connect() returns, so
    // both share it through a pointer. "/auth/login" leaves the watch in place;
    // "/dashboard/messenger" ends it and waits for one swapped frame.
    auto reached = std::make_shared<QMetaObject::Connection>();
    const auto check = [this, reached] {
        if (!router().location().startsWith(u"/dashboard"))
            return;
        QObject::disconnect(*reached);
        connect(
            window(), &QQuickWindow::frameSwapped, this,
            [this] {
                qCInfo(lcMain).noquote() << "OrvelID: first shell frame rendered";
                const QString path = writeFirstFrameMarker(
                    m_platform.environment,
                    IsoDateTime::fromQDateTime(m_clock.nowUtc().toLocalTime()),
                    QStringLiteral(".orvelid_first_shell_frame"));
                emit firstShellFrame(path);
            },
            Qt::SingleShotConnection);
    };
    *reached = connect(&router(), &Router::locationChanged, this, check);
}

// A module may list several entries for one step, and they run in its own order. A number no
// module lists does nothing. An exception leaves both loops and, through steps(), reaches run().
void Startup::runModuleSteps(int step)
{
    for (const FeatureModule *module : featureModules()) {
        for (const StartStep &start : module->startSteps) {
            if (start.step == step)
                start.run(m_registry);
        }
    }
}

// A click can come without a window set up; the manager is then passed as null and the payload
// still goes on with the router.
void Startup::onNotificationClicked(const QString &payload)
{
    openNotificationTarget(m_windowSetup ? &m_windowSetup->windowManager() : nullptr, router(),
                           payload);
}

// The order counts: the root scope first, since the theme and the view read it, then the router's
// start, then the view, and the router is marked mounted once the view is complete. A failure
// throws and ends in fail().
void Startup::showRootView(const std::optional<QString> &languageCode, int themeMode)
{
    QQuickWindow *w = window();
    m_rootScope = std::make_unique<RootScope>(languageCode, ThemeMode(themeMode),
                                              RootScope::Deps{m_registry,
                                                              router(),
                                                              Localization::instance(),
                                                              *m_lifecycle,
                                                              m_platform.systemLocales,
                                                              {}});
    m_rootScope->setWindow(w);
    // Run once by hand below, because themeChanged reports later changes and not the starting
    // theme. The window is the connection's context, so the captured pointer is not used after the
    // window is gone.
    const auto followTheme = [this, w] {
        const bool dark = m_rootScope->isDark();
        const AppColorsExtension colors =
            dark ? AppColorsExtension::dark() : AppColorsExtension::light();
        w->setProperty("darkTheme", dark);
        w->setProperty("accentColor", colors.primary);
        w->setProperty("backgroundColor", colors.background);
        w->setProperty("foregroundColor", colors.textPrimary);
        w->setProperty("surfaceColor", colors.surface);
        w->setProperty("secondaryTextColor", colors.textSecondary);
        w->setProperty("borderColor", colors.border);
    };
    connect(m_rootScope.get(), &RootScope::themeChanged, w, followTheme);
    followTheme();

    router().start();
    QQmlComponent component(m_engine.get(), appQml("OrvelIdApp.qml"));
    // Creation is split in two so that the scope, the disk figure and the parent item are set
    // before completeCreate() finishes the bindings and runs the completion handlers.
    QObject *made = component.beginCreate(m_engine->rootContext());
    auto *item = qobject_cast<QQuickItem *>(made);
    // A root object that is not an item is refused too. Nothing owns it yet, so it is deleted
    // here; the cast leaves `made` intact for that.
    if (!item) {
        delete made;
        throw std::runtime_error(
            ("cannot create the root view: " + component.errorString()).toStdString());
    }
    // Whole megabytes, rounded down: 157286400 bytes / 1048576 = 150. Less than one megabyte gives
    // 0, which still differs from -1, the value for no warning.
    const int lowDiskMegabytes =
        m_platform.lowDiskFreeBytes ? int(*m_platform.lowDiskFreeBytes / (1024 * 1024)) : -1;
    component.setInitialProperties(
        item, {{QStringLiteral("scope"), QVariant::fromValue(m_rootScope.get())},
               {QStringLiteral("lowDiskMegabytes"), lowDiskMegabytes}});
    item->setParentItem(w->contentItem());
    component.completeCreate();
    m_rootView = item;
    router().setMounted(true);
    emit rootViewShown();
}

void Startup::onFirstFrame()
{
    qCInfo(lcMain).noquote() << "OrvelID: first frame rendered";
    const QString path = writeFirstFrameMarker(
        m_platform.environment, IsoDateTime::fromQDateTime(m_clock.nowUtc().toLocalTime()));
    emit firstFrame(path);
}

// The flag and the signal come first, so listeners learn of the failure even if the error window
// cannot be made. In that case nothing on screen could offer a way out, and the process ends at
// once with code 1.
void Startup::fail(const QString &error)
{
    m_failed = true;
    qCCritical(lcMain).noquote() << "[main] fatal start-up error: " + error;
    emit failed(error);
    // A half-made main window would only hide the error behind it.
    if (QQuickWindow *w = window())
        w->hide();
    QQmlComponent component(m_engine.get(), appQml("FatalErrorWindow.qml"));
    QObject *made = component.createWithInitialProperties({{QStringLiteral("message"), error}});
    if (!made) {
        m_platform.exit(1);
        return;
    }
    // The signal is declared in QML and has no C++ address, so the connection below goes by name.
    m_errorWindow = made;
    // The only way on from here is to quit: the button, or closing the window.
    connect(made, SIGNAL(quitRequested()), this, SLOT(quitAfterFatalError()));
}

void Startup::quitAfterFatalError()
{
    m_platform.exit(1);
}

} // namespace orvel
