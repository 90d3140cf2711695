/*
 * Describes the sessions feature to the application as one FeatureModule: its screen, view-model
 * factory, services, sign-out step and root state holder. The services form a chain, from
 * DioClient through the remote source and the repository to the bloc, which the view-model then
 * takes from the account's scope.
 */
#include "features/sessions/sessions_module.h"

#include "core/api/dio_client.h"
#include "core/modules/app_scope.h"
#include "core/router/router.h"
#include "core/services/sign_out_cleanup.h"
#include "features/sessions/data/sessions_repository.h"
#include "features/sessions/presentation/sessions_screens.h"
#include "features/sessions/presentation/sessions_view_model.h"

namespace orvel {

namespace {

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    // The lambda copies `src` because it runs after this function has returned. The scope is asked
    // for at each call, and without one the page gets no view-model.
    factories.insert(QStringLiteral("SessionsScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         AppScope *scope = src->scope();
                         if (!scope)
                             return nullptr;
                         return std::make_unique<SessionsViewModel>(scope->sessionsBloc());
                     });
}

void addServices(StartupRows &rows)
{
    rows.push_back(lazyRow<SessionsRemoteDataSource>(40, BuiltFrom<DioClient>{}));
    rows.push_back(lazyRow<ISessionRepository, SessionsRepositoryImpl>(
        47, BuiltFrom<SessionsRemoteDataSource>{}));
    // The bloc is asked for by interface, so it depends on the ISessionRepository row and not on
    // the implementing class.
    rows.push_back(factoryRow<SessionsBloc>(91, BuiltFrom<ISessionRepository>{}));
}

// The next account must never see the previous one's session list.
void addSignOutSteps(SignOutRows &rows)
{
    rows.push_back({kSignOutSessions, [](SignOutCleanup &steps, ServiceRegistry &, BoxStore &) {
                        // A static call reaches the live blocs itself, so the step needs neither
                        // the registry nor the box store.
                        steps.addSync(QStringLiteral("sessions list"), [] { SessionsBloc::resetAll(); });
                    }});
}

} // namespace

const FeatureModule &sessionsModule()
{
    static const FeatureModule module{
        .name = QStringLiteral("sessions"),
        .screens = {&sessionsScreens()},
        .viewModels = addViewModels,
        .services = addServices,
        .signOutSteps = addSignOutSteps,
        .rootHolders = {{"SessionsBloc", madeByRegistry<SessionsBloc>}},
    };
    return module;
}

} // namespace orvel
