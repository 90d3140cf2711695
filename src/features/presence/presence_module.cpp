#include "features/presence/presence_module.h"

#include "core/platform/adapters/app_lifecycle.h"
#include "features/presence/presence_service.h"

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
        LifecycleSource &lifecycle = c.env.lifecycle;
        Clock &clock = c.env.clock;
        lazy<PresenceHeartbeatService>(sl, [&sl, &lifecycle, &clock] {
            return std::make_unique<PresenceHeartbeatService>(sl.get<IPresenceRepository>(),
                                                              lifecycle, &clock);
        });
    }});
}

} // namespace

const FeatureModule &presenceModule()
{
    static const FeatureModule module{
        .name = QStringLiteral("presence"),
        .screens = {},
        .services = addServices,
    };
    return module;
}

} // namespace orvel
