/*
 * Builds a desktop shell controller and ties it to the application's services. The controller sees
 * them only through two adapters and a set of callbacks, and a sign-out reported by the auth state
 * is passed on to it. The caller owns the result, and the adapters go with it.
 */
#include "shell_wiring.h"

#include "core/router/router.h"
#include "core/services/secure_storage_service.h"
#include "features/auth/presentation/auth_bloc.h"
#include "features/dashboard/presentation/desktop_shell_controller.h"
#include "features/dashboard/presentation/shell_messenger.h"
#include "l10n/localization.h"

#include <QtQml/qqmlextensionplugin.h>

// The shell's views and the window operations they use, for whichever engine shows the shell.
Q_IMPORT_QML_PLUGIN(OrvelId_DashboardPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_DesktopPlugin)

namespace orvel {

std::unique_ptr<DesktopShellController> makeDesktopShellController(DesktopShellServices s)
{
    // The adapters live as long as the controller: they are its children.
    auto messenger = std::make_unique<MessengerBlocShellState>(s.messenger);
    auto realtime = std::make_unique<RemoteDataSourceShellRealtime>(s.realtime);
    // Captured as a plain pointer, so the storage must outlive the controller's use of these
    // callbacks.
    SecureStorageService *secure = &s.secureStorage;
    // The router may be destroyed first; navigation then does nothing.
    QPointer<Router> router(&s.router);

    DesktopShellController::Deps deps;
    deps.messenger = messenger.get();
    deps.realtime = realtime.get();
    deps.clock = &s.clock;
    deps.accessToken = [secure] { return secure->getAccessToken(); };
    deps.userId = [secure] { return secure->getUserId(); };
    deps.go = [router](const QString &location) {
        if (router)
            router->go(location);
    };
    deps.push = [router](const QString &location, const QVariantMap &extra) {
        if (router)
            router->pushLocation(location, extra);
    };
    // Looked up at each call, so the name follows the current language.
    deps.unknownCallerName = [] { return Localization::instance().current().dashboardUser(); };

    auto controller = std::make_unique<DesktopShellController>(std::move(deps));
    // Ownership moves only once the controller exists; if its constructor throws, the unique_ptrs
    // still free the adapters.
    messenger.release()->setParent(controller.get());
    realtime.release()->setParent(controller.get());
    if (AuthBloc *auth = s.auth) {
        DesktopShellController *c = controller.get();
        // With the controller as context, the connection ends when it is destroyed, so the
        // captured pointer is not used afterwards.
        QObject::connect(auth, &AuthBloc::stateChanged, c, [auth, c] {
            if (auth->stateName() == AuthBloc::kLoggedOut)
                c->signedOut();
        });
    }
    return controller;
}

} // namespace orvel
