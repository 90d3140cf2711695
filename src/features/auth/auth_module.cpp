/*
 * Plugs sign-in into the app's start-up, screens and root state. The module description holds
 * functions that run later: the service rows register how the data source, the repository and
 * AuthBloc are built, and the root holder then creates the bloc and ties presence and balance to
 * its state. When a page opens, its view model factory finds that bloc through the app scope and
 * gives no model if there is no scope. The registry is held by reference in many of the callbacks,
 * so it has to outlive them.
 */
#include "features/auth/auth_module.h"

#include "core/api/dio_client.h"
#include "core/modules/app_scope.h"
#include "core/modules/service_registry.h"
#include "core/platform/biometric_auth/biometric_auth_platform.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/services/sign_out_cleanup.h"
#include "features/auth/data/auth_remote_data_source.h"
#include "features/auth/data/auth_repository_impl.h"
#include "features/auth/presentation/auth_bloc.h"
#include "features/auth/presentation/post_login.h"
#include "features/auth/presentation/reset/forgot_password_view_model.h"
#include "features/auth/presentation/reset/password_reset_screens.h"
#include "features/auth/presentation/screens/device_approval_models.h"
#include "features/auth/presentation/screens/login_screen_models.h"
#include "features/auth/presentation/screens/pin_screen_models.h"
#include "features/auth/presentation/screens/sign_in_screens.h"
#include "features/auth/presentation/screens/splash_screen_model.h"
#include "features/auth/presentation/screens/two_fa_screen_model.h"
#include "features/auth/presentation/verify/email_verification_screens.h"
#include "features/auth/presentation/verify/verify_email_view_model.h"
#include "features/billing/billing_module.h"
#include "features/billing/presentation/billing_blocs.h"
#include "features/mail/data/mail_remote_data_source.h"
#include "features/mail/domain/mail_entities.h"
#include "features/mail/presentation/mail_bloc.h"
#include "features/mesh/data/mesh_bootstrap.h"
#include "features/mesh/mesh_module.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/oauth/oauth_repository.h"
#include "features/presence/data/presence_service.h"
#include "features/profile/presentation/profile_bloc.h"

namespace orvel {

namespace {

// What the sign-in screens use of the client.
SignInServices signInServices(const std::shared_ptr<ViewModelSources> &src, AuthBloc &auth)
{
    // The bloc, the clock and the two singletons are passed by address; nothing here is owned by
    // the struct.
    SignInServices s;
    ServiceRegistry &registry = src->registry;
    s.auth = &auth;
    s.secure = registered<SecureStorageService>(registry);
    // Passed as a function so the data source is looked up when a screen calls it, not when the
    // struct is filled.
    s.remote = [&registry]() -> AuthRemoteDataSource & {
        return registry.get<AuthRemoteDataSource>();
    };
    s.clock = &src->clock;
    s.biometrics = &BiometricAuthPlatform::instance();
    s.lock = &SessionLock::instance();
    s.signOut = registered<SignOutCleanup>(registry);
    // Nothing is navigated once the router is gone (shutdown).
    s.postLogin = [router = QPointer<Router>(&src->router()),
                   &registry](QPointer<QObject> caller) -> QCoro::Task<> {
        // An empty task still gives the caller something to await. The inner lambda must capture
        // nothing: its closure is a temporary that dies with this statement, and a coroutine does
        // not copy captures into its frame.
        if (!router)
            return []() -> QCoro::Task<> { co_return; }();
        // The outer lambda is a plain function that hands on this task, so its own captures need
        // not survive the await. The router is tested once, before the task is made.
        return postLoginNavigate(*router, caller,
                                 postLoginDepsFrom(registry, SessionLock::instance()));
    };
    return s;
}

// A sign-in screen's model, attached to the client and to the navigation of its page.
template <typename Model> ViewModelFactory signInModel(const std::shared_ptr<ViewModelSources> &src)
{
    // Capturing the shared pointer keeps the sources alive as long as the factory. The scope is
    // asked for on each page, because it may not exist when the factories are registered.
    return [src](RoutePage &page) -> std::unique_ptr<QObject> {
        AppScope *scope = src->scope();
        if (!scope)
            return nullptr;
        // The model is default-constructed and gets its services, navigation and page arguments
        // from attach, so it must not be handed out before that call.
        auto model = std::make_unique<Model>();
        model->attach(signInServices(src, scope->authBloc()),
                      SignInScreenModel::navigationFor(page), page.arguments());
        return model;
    };
}

// Keys are screen names. The first eight screens share signInModel; the last two take the bloc in
// their constructor and have no attach step.
void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    factories.insert(QStringLiteral("SplashScreen"), signInModel<SplashScreenModel>(src));
    factories.insert(QStringLiteral("LoginScreen"), signInModel<LoginScreenModel>(src));
    factories.insert(QStringLiteral("RegisterScreen"), signInModel<RegisterScreenModel>(src));
    factories.insert(QStringLiteral("TwoFAScreen"), signInModel<TwoFAScreenModel>(src));
    factories.insert(QStringLiteral("DeviceApprovalWaitingScreen"),
                     signInModel<DeviceApprovalWaitingModel>(src));
    factories.insert(QStringLiteral("DeviceApprovalRequestScreen"),
                     signInModel<DeviceApprovalRequestModel>(src));
    factories.insert(QStringLiteral("PinSetupScreen"), signInModel<PinSetupModel>(src));
    factories.insert(QStringLiteral("PinEntryScreen"), signInModel<PinEntryModel>(src));
    factories.insert(QStringLiteral("ForgotPasswordScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         AppScope *scope = src->scope();
                         if (!scope)
                             return nullptr;
                         return std::make_unique<ForgotPasswordViewModel>(&scope->authBloc());
                     });
    factories.insert(QStringLiteral("VerifyEmailScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         AppScope *scope = src->scope();
                         if (!scope)
                             return nullptr;
                         // The view model may call back after the scope has gone, so the callback
                         // holds a guarded pointer and tests it each time. A plain pointer would
                         // dangle.
                         AppScopePointer guard(scope);
                         return std::make_unique<VerifyEmailViewModel>(&scope->authBloc(), [guard] {
                             if (guard)
                                 guard->profileBloc().add(ProfileLoadRequested{});
                         });
                     });
}

void addServices(StartupRows &rows)
{
    rows.push_back(lazyRow<AuthRemoteDataSource>(35, BuiltFrom<DioClient>{}));
    // Registered under the interface, which is the type the AuthBloc factory below asks for.
    rows.push_back(lazyRow<IAuthRepository, AuthRepositoryImpl>(
        42, BuiltFrom<AuthRemoteDataSource, SecureStorageService, SignOutCleanup>{}));
    // Written out by hand because the bloc needs a set of hooks besides its repository.
    rows.push_back({.row = 86, .run = [](StartupContext &c) {
        ServiceRegistry &sl = c.registry;
        // The mesh parts are looked up once, when this row runs, and copied into the hooks.
        // Services reached through sl are looked up when a hook is called.
        factory<AuthBloc>(sl, [&sl, meshParts = meshPartsOf(sl)] {
            AuthBlocHooks hooks;
            hooks.disconnectMessenger = [&sl] {
                // Nothing to disconnect when the messenger was never made.
                if (sl.isBuilt<MessengerBloc>())
                    sl.get<MessengerBloc>().add(DisconnectMessenger{});
                // Tested apart from the bloc, since the data source can have been built without
                // it.
                if (sl.isBuilt<MessengerRemoteDataSource>())
                    sl.get<MessengerRemoteDataSource>().disconnect();
            };
            // The bootstrap task is returned, not awaited here, so the bloc decides when to wait
            // for it.
            hooks.startMesh = [&sl, meshParts] {
                return runMeshBootstrapIfAuthenticated(sl.get<SecureStorageService>(), meshParts);
            };
            hooks.tearDownMesh = [meshParts] { tearDownMesh(meshParts); };
            hooks.unlockSession = [] { SessionLock::instance().unlock(); };
            // The hooks are moved into the bloc, so all of them must be set before this line.
            return std::make_unique<AuthBloc>(sl.get<IAuthRepository>(), std::move(hooks));
        });
    }});
}

// The root's sign-in state holder. Its AuthSuccess starts presence and AuthLoggedOut stops it
// (other states leave it); a sign-in reloads the shell's balance, which sign-out cleared.
std::unique_ptr<QObject> makeRootAuthBloc(ServiceRegistry &sl)
{
    // Runs the factory registered in addServices, so that row must have run first. The caller owns
    // the result.
    std::unique_ptr<AuthBloc> bloc = sl.create<AuthBloc>();
    // The handler needs an address that stays valid when the unique_ptr is moved out to the
    // caller; the bloc itself does not move.
    AuthBloc *auth = bloc.get();
    // The bloc is both sender and context, so the connection ends with it. Connecting before the
    // return means the root cannot cause a change that goes unheard.
    QObject::connect(auth, &AuthBloc::stateChanged, auth, [auth, &sl] {
        const AuthState &state = auth->state();
        const bool signedIn = std::holds_alternative<AuthSuccess>(state);
        if (!signedIn && !std::holds_alternative<AuthLoggedOut>(state))
            return;
        // No earlier state is remembered, so a repeated AuthSuccess calls setLoggedIn(true) and
        // asks for the balance again.
        sl.get<PresenceHeartbeatService>().setLoggedIn(signedIn);
        if (signedIn && sl.isBuilt<BalanceBloc>(kGlobalBalance))
            sl.get<BalanceBloc>(kGlobalBalance).add(LoadBalance{});
    });
    return bloc;
}

} // namespace

const FeatureModule &authModule()
{
    // Built once, on the first call, and the same object is returned afterwards. The screen lists
    // are stored by address, so they must stay alive as long as the module.
    static const FeatureModule module{
        .name = QStringLiteral("auth"),
        .screens = {&signInScreens(), &passwordResetScreens(), &emailVerificationScreens()},
        .viewModels = addViewModels,
        .services = addServices,
        .rootHolders = {{"AuthBloc", makeRootAuthBloc}},
    };
    return module;
}

} // namespace orvel
