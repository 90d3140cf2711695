/*
 * Describes the dashboard feature as a module built once on first use, and assembles a shell
 * controller from services already in the registry.
 */
#include "features/dashboard/dashboard_module.h"

#include "core/modules/app_scope.h"
#include "core/modules/service_registry.h"
#include "core/services/secure_storage_service.h"
#include "features/auth/presentation/auth_bloc.h"
#include "features/dashboard/presentation/desktop_shell_controller.h"
#include "features/dashboard/presentation/shell_screens.h"
#include "features/dashboard/presentation/shell_wiring.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"

namespace orvel {

namespace {

} // namespace

const FeatureModule &dashboardModule()
{
    static const FeatureModule module{
        .name = QStringLiteral("dashboard"),
        .screens = {&shellScreens()},
    };
    return module;
}

std::unique_ptr<QObject> makeShellController(ServiceRegistry &registry, Router &router,
                                             Clock &clock, AppScope *scope)
{
    // A lookup or construction that throws a std::exception becomes null, so the caller has to
    // test the result and may ask again later. The auth bloc is passed as null when there is no
    // scope.
    try {
        return makeDesktopShellController(
            {registry.get<MessengerBloc>(), registry.get<MessengerRemoteDataSource>(),
             registry.get<SecureStorageService>(), router, clock,
             scope ? &scope->authBloc() : nullptr});
    } catch (const std::exception &) {
        return nullptr;
    }
}

} // namespace orvel
