/*
 * Wires presence into the application: a lazy chain from the remote source through the repository
 * to the heartbeat, a repository hook for the labels, and a start step. The labels and the
 * heartbeat share the one registered IPresenceRepository.
 */
#include "features/presence/presence_module.h"

#include "core/modules/service_registry.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/services/secure_storage_service.h"
#include "features/presence/data/presence_service.h"

namespace orvel {

namespace {

void addServices(StartupRows &rows)
{
    rows.push_back({.row = 54, .run = [](StartupContext &c) {
        ServiceRegistry &sl = c.registry;
        lazy<PresenceRemoteDataSource>(sl, [&sl] {
            return std::make_unique<PresenceRemoteDataSource>(sl.get<DioClient>().rawClient());
        });
        lazy<IPresenceRepository>(sl, [&sl] {
            return std::make_unique<PresenceRepositoryImpl>(sl.get<PresenceRemoteDataSource>());
        });
        // These are references into c.env, so the factory may run after this function has
        // returned, but not after the environment is gone.
        LifecycleSource &lifecycle = c.env.lifecycle;
        Clock &clock = c.env.clock;
        lazy<PresenceHeartbeatService>(sl, [&sl, &lifecycle, &clock] {
            return std::make_unique<PresenceHeartbeatService>(sl.get<IPresenceRepository>(),
                                                              lifecycle, &clock);
        });
    }});
}

// Presence lines made by the views fetch through the registry while a root view lives.
void openRoot(ServiceRegistry &registry)
{
    // The provider keeps a reference to the registry, so closeRoot must clear it before the
    // registry goes. The isRegistered check gives labels null instead of asking for a service that
    // is not there.
    PresenceLabelModel::setRepositoryProvider([&registry]() -> IPresenceRepository * {
        return registry.isRegistered<IPresenceRepository>() ? &registry.get<IPresenceRepository>()
                                                            : nullptr;
    });
}

void closeRoot()
{
    PresenceLabelModel::setRepositoryProvider({});
}

// Presence starts at start-up when a refresh token is stored.
void startPresence(ServiceRegistry &registry)
{
    // The token is read before setLoggedIn is entered, so a std::exception from storage leaves the
    // flag as it was and start-up goes on.
    try {
        registry.get<PresenceHeartbeatService>().setLoggedIn(
            registry.get<SecureStorageService>().hasRefreshToken());
    } catch (const std::exception &) {
    }
}

} // namespace

const FeatureModule &presenceModule()
{
    static const FeatureModule module{
        .name = QStringLiteral("presence"),
        .screens = {},
        .services = addServices,
        .rootOpened = openRoot,
        .rootClosed = closeRoot,
        .startSteps = {{kStartPresence, startPresence}},
    };
    return module;
}

} // namespace orvel
