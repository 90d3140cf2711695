/*
 * Describes the profile feature to the application as one module: screens, view model factories,
 * services, a sign-out step and an imaging hook. The services form a chain in which the remote
 * source is built from the client, the repository from that source and the cache, and the bloc
 * from the repository. The page factories take the bloc from the current app scope and hand each
 * view model the pointers and callbacks it needs, which keeps routing and storage lookups here.
 */
#include "features/profile/profile_module.h"

#include "core/api/dio_client.h"
#include "core/modules/app_scope.h"
#include "core/modules/service_registry.h"
#include "core/router/router.h"
#include "core/services/sign_out_cleanup.h"
#include "core/storage/cache_service.h"
#include "core/url_scheme/share_service.h"
#include "core/utils/run_detached.h"
#include "features/billing/domain/billing_repository.h"
#include "features/call_history/presentation/call_history_view_model.h"
#include "features/profile/data/profile_remote_data_source.h"
#include "features/profile/data/profile_repository_impl.h"
#include "features/profile/domain/profile_repository.h"
#include "features/profile/domain/user_entity.h"
#include "features/profile/presentation/profile_bloc.h"
#include "features/profile/presentation/profile_screens.h"
#include "features/profile/presentation/qr/qr_codes.h"
#include "features/profile/presentation/screens/ai_twin_view_model.h"
#include "features/profile/presentation/screens/edit_profile_view_model.h"
#include "features/profile/presentation/screens/profile_view_model.h"

namespace orvel {

namespace {

// The own profile's screens over the root's ProfileBloc; the scanner is a page of its own.
void addProfileFactories(QHash<QString, ViewModelFactory> &factories,
                         const std::shared_ptr<ViewModelSources> &src)
{
    // The shared pointer is captured by value, so the sources stay alive for as long as a view
    // model holds this callback.
    const auto openScanner = [src] {
        PageSpec spec;
        spec.screen = QStringLiteral("QrScannerScreen");
        spec.viewModel = [src](RoutePage &page) -> std::unique_ptr<QObject> {
            QrScannerViewModel::Deps d;
            d.source = QrFrameSource::make();
            d.go = goOn(src->router());
            d.close = closerOf(page);
            // The scanner gets the system time in milliseconds, not the clock held by the sources.
            d.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
            return std::make_unique<QrScannerViewModel>(std::move(d));
        };
        // Looked up before the push, because the call below moves spec away and its screen name
        // with it.
        const QUrl component = src->component(spec.screen);
        // Awaits the pushed page and discards its result, which turns the task into the
        // result-free kind. The task is a parameter and not a capture: parameters live in the
        // coroutine's frame, while captures would die with the temporary lambda at the first wait.
        runDetached(
            [](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); }(
                src->router().pushPage(std::move(spec), component)),
            QStringLiteral("[Profile] scanner"));
    };
    factories.insert(QStringLiteral("ProfileScreen"),
                     [src, openScanner](RoutePage &) -> std::unique_ptr<QObject> {
                         AppScope *scope = src->scope();
                         // The bloc belongs to the scope, so without a scope there is nothing to
                         // show and no view model is made.
                         if (!scope)
                             return nullptr;
                         ServiceRegistry &registry = src->registry;
                         ProfileViewModel::Deps d;
                         d.bloc = &scope->profileBloc();
                         d.remote = registered<ProfileRemoteDataSource>(registry);
                         CacheService *cache = registered<CacheService>(registry);
                         // A missing cache reads as no stored profile, in which case replacing the
                         // avatar skips the eviction of the old picture.
                         d.cachedProfile = [cache]() -> std::optional<Json> {
                             return cache ? cache->getProfile() : std::nullopt;
                         };
                         d.evictImage = [](const QString &url) { evictNetworkImage(url); };
                         d.push = pushWithExtraOn(src->router());
                         d.share = [](const QString &text) {
                             runDetached(shareText(nullptr, text), QStringLiteral("[shareText]"));
                         };
                         d.openScanner = openScanner;
                         // Only the address is handed over, so the clock must outlive the view
                         // model.
                         d.clock = &src->clock;
                         return std::make_unique<ProfileViewModel>(std::move(d));
                     });
    factories.insert(QStringLiteral("EditProfileScreen"),
                     [src](RoutePage &page) -> std::unique_ptr<QObject> {
                         AppScope *scope = src->scope();
                         if (!scope)
                             return nullptr;
                         Clock *clock = &src->clock;
                         // The date is passed as a function, so each call gives the current local
                         // day even on a page left open past midnight. It holds a bare clock
                         // pointer and does not keep the sources alive by itself.
                         return std::make_unique<EditProfileViewModel>(EditProfileViewModel::Deps{
                             &scope->profileBloc(),
                             [clock] { return clock->nowLocal().date(); }, closerOf(page)});
                     });
    factories.insert(QStringLiteral("AiTwinScreen"), [src](RoutePage &) -> std::unique_ptr<QObject> {
        AppScope *scope = src->scope();
        if (!scope)
            return nullptr;
        return std::make_unique<AiTwinViewModel>(AiTwinViewModel::Deps{
            &scope->profileBloc(), registered<BillingRepository>(src->registry)});
    });
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    addProfileFactories(factories, src);
}

void addServices(StartupRows &rows)
{
    rows.push_back(lazyRow<ProfileRemoteDataSource>(36, BuiltFrom<DioClient>{}));
    // Registered under the interface, which is what the bloc's row asks for; the implementation's
    // name stays out of that row.
    rows.push_back(lazyRow<IProfileRepository, ProfileRepositoryImpl>(
        43, BuiltFrom<ProfileRemoteDataSource, CacheService>{}));
    rows.push_back(factoryRow<ProfileBloc>(87, BuiltFrom<IProfileRepository>{}));
}

// Nor the previous one's profile; loads and updates still on their way are dropped.
void addSignOutSteps(SignOutRows &rows)
{
    rows.push_back({kSignOutProfile, [](SignOutCleanup &steps, ServiceRegistry &, BoxStore &) {
                        // The reset is a static call, so the step needs neither the registry nor a
                        // pointer to a particular bloc.
                        steps.addSync(QStringLiteral("profile state"), [] { ProfileBloc::resetAll(); });
                    }});
}

} // namespace

const FeatureModule &profileModule()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and repeated calls give the same module.
    static const FeatureModule module{
        .name = QStringLiteral("profile"),
        .screens = {&profileScreens()},
        .viewModels = addViewModels,
        .services = addServices,
        .signOutSteps = addSignOutSteps,
        .rootHolders = {{"ProfileBloc", madeByRegistry<ProfileBloc>}},
        .engineMade = installProfileImaging,
    };
    return module;
}

} // namespace orvel
