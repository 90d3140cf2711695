/*
 * Plugs the OAuth consent feature into the application: its screens, its startup services and the
 * page for an authorization request. The page's location is parsed into the screen's arguments, a
 * bloc is made for the page, and a controller is tied to both and then started. A separate
 * function returns a callback that parks a request's location in secure storage.
 */
#include "features/oauth/oauth_module.h"

#include "core/api/dio_client.h"
#include "core/modules/service_registry.h"
#include "core/router/router.h"
#include "core/services/secure_storage_service.h"
#include "features/oauth/oauth_repository.h"
#include "features/oauth/presentation/oauth_consent_controller.h"
#include "features/oauth/presentation/oauth_screens.h"

namespace orvel {

namespace {

void addServices(StartupRows &rows)
{
    rows.push_back(lazyRow<OAuthRemoteDatasource>(41, BuiltFrom<DioClient>{}));
    rows.push_back(lazyRow<OAuthRepository, OAuthRepositoryImpl>(
        48, BuiltFrom<OAuthRemoteDatasource>{}));
    // Written out by hand because the object needs the environment's clock besides a registry
    // service. The inner lambda may run after this row has finished, so it captures the registry
    // and the clock themselves and not `c`.
    rows.push_back({.row = 49, .run = [](StartupContext &c) {
                        ServiceRegistry &sl = c.registry;
                        Clock &clock = c.env.clock;
                        lazy<OAuthPendingRequest>(sl, [&sl, &clock] {
                            return std::make_unique<OAuthPendingRequest>(
                                SecureStorageOAuthPending(sl.get<SecureStorageService>()), clock);
                        });
                    }});
    rows.push_back(factoryRow<OAuthAuthorizeBloc>(92, BuiltFrom<OAuthRepository>{}));
}

} // namespace

const FeatureModule &oauthModule()
{
    // Built once, on the first call; later calls return the same object.
    static const FeatureModule module{
        .name = QStringLiteral("oauth"),
        .screens = {&oauthScreens()},
        .services = addServices,
    };
    return module;
}

PageSpec oauthAuthorizePage(const NavigationState &s,
                            const std::function<std::unique_ptr<QObject>()> &makeBloc)
{
    const QUrl url(s.location.toString());
    PageSpec spec{QStringLiteral("OAuthAuthorizeScreen"),
                  OAuthAuthorizeParams::fromUri(url).toVariantMap(),
                  {},
                  {}};
    // The page owns its consent state holder and closes it with itself.
    spec.providers.push_back({QStringLiteral("OAuthAuthorizeBloc"), {}, makeBloc});
    spec.viewModel = [](RoutePage &page) -> std::unique_ptr<QObject> {
        auto controller = std::make_unique<OAuthConsentController>();
        // The name must match the provider added above. Both the bloc and the page are set before
        // start().
        controller->setBloc(
            qobject_cast<OAuthAuthorizeBloc *>(page.provided(QStringLiteral("OAuthAuthorizeBloc"))));
        controller->setPage(&page);
        controller->start();
        return controller;
    };
    return spec;
}

std::unique_ptr<QObject> makeOAuthAuthorizeBloc(ServiceRegistry &registry)
{
    return registry.create<OAuthAuthorizeBloc>();
}

std::function<void(const QString &location)> pendingOAuthSaver(SecureStorageService &secure,
                                                               Clock &clock)
{
    // std::function copies its target, so a shared pointer lets every copy of the callback use the
    // same pending request.
    auto pending =
        std::make_shared<OAuthPendingRequest>(SecureStorageOAuthPending(secure), clock);
    return [pending](const QString &location) { pending->save(location); };
}

} // namespace orvel
