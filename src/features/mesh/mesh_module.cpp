/*
 * Plugs the mesh into the app as a feature module: startup rows that register its services, a
 * sign-out step that clears the contact keys, and a start step for group calls. The stores and the
 * transport are built during startup, while messaging, status and key sync are registered as
 * factories that take what they need from the registry. meshPartsOf gives the bootstrap its
 * lookups into that same registry.
 */
#include "features/mesh/mesh_module.h"

#include "core/services/secure_storage_service.h"
#include "core/services/sign_out_cleanup.h"
#include "core/utils/logging.h"
#include "features/mesh/data/contact_key_store.h"
#include "features/mesh/data/device_key_sync.h"
#include "features/mesh/data/mesh_bootstrap.h"
#include "features/mesh/data/mesh_services.h"
#include "features/mesh/data/mesh_static_key.h"
#include "features/mesh/data/mesh_transport.h"

namespace orvel {

namespace {

// Key sync for the signed-in user, registered anew by each bootstrap over what this platform
// does not register (so building it fails and its callers log that).
QCoro::Task<> reRegisterKeySync(ServiceRegistry &sl, QString userId)
{
    // A factory from an earlier bootstrap holds that user's id, so it is removed before the new
    // one goes in.
    if (sl.isRegistered<DeviceKeySyncService>())
        sl.unregister<DeviceKeySyncService>();
    // The user id is captured by value because the factory outlives this call.
    lazy<DeviceKeySyncService>(sl, [&sl, userId] {
        return std::make_unique<DeviceKeySyncService>(
            sl.get<DeviceKeysApiClient>(), sl.get<HiveContactKeyStore>(),
            sl.get<ContactKeyStore>(), sl.get<mesh::MeshStaticKey>(), userId, Clock::instance());
    });
    co_return;
}

QCoro::Task<> openMeshStores(StartupContext &c)
{
    auto meshHistory = std::make_unique<HiveMeshCallHistoryRepository>(c.env.boxes);
    // Each store is initialised before it is registered, so the registry does not hand out one
    // whose box is still unopened.
    co_await meshHistory->init();
    c.registry.registerSingleton<MeshCallHistoryRepository>(std::move(meshHistory)); // 13
    auto meshPrefs = std::make_unique<MeshPrefsService>(c.env.boxes);
    co_await meshPrefs->init();
    c.registry.registerSingleton(std::move(meshPrefs)); // 14
}

QCoro::Task<> openMesh(StartupContext &c)
{
    ServiceRegistry &sl = c.registry;
    Clock &clock = c.env.clock;
    // Registered under the interface type, because that is what the messaging and status factories
    // below ask for.
    sl.registerSingleton<mesh::MeshTransport>(
        std::make_unique<mesh::MeshTransportDesktopStub>()); // 30
    sl.registerSingleton(co_await HiveContactKeyStore::open(c.env.boxes)); // 31
    lazy<MeshMessagingService>(sl, [&sl, &clock] {                     // 32
        return std::make_unique<MeshMessagingService>(
            std::make_unique<ContactKeyStore>(),
            mesh::MeshStaticKey::loadOrCreate(sl.get<SecureStorageService>()),
            sl.get<mesh::MeshTransport>(), clock);
    });
    lazy<MeshStatusBloc>(sl, [&sl] { // 33
        // Serves as both lookups the status takes and answers nullopt for every input.
        const auto none = [](const QByteArray &) -> std::optional<QString> { return std::nullopt; };
        return std::make_unique<MeshStatusBloc>(none, none, sl.get<mesh::MeshTransport>());
    });
}

void addServices(StartupRows &rows)
{
    // One function covers several numbers: the first row also registers 14, and the second goes on
    // from 30 through 33.
    rows.push_back({.row = 13, .wait = openMeshStores});
    rows.push_back({.row = 30, .wait = openMesh});
}

void addSignOutSteps(SignOutRows &rows)
{
    rows.push_back({kSignOutMeshKeys, [](SignOutCleanup &steps, ServiceRegistry &sl, BoxStore &) {
                        // The key store is fetched when the step runs, not when it is added.
                        steps.addSync(QStringLiteral("mesh contact keys"),
                                      [&sl] { sl.get<HiveContactKeyStore>().clear(); });
                    }});
}

// The peer-to-peer group-call hook: its service is made now, when the registry can give it.
void setupMeshGroupCallIncoming(ServiceRegistry &registry)
{
    try {
        registry.get<GroupMeshCallService>();
    } catch (const std::exception &e) {
        // A throw from the registry ends here as an information line, so startup goes on without
        // the service.
        qCInfo(lcMeshGc).noquote() << "[mesh-gc] _setupMeshGroupCallIncoming: DI not ready (" +
                                          QString::fromUtf8(e.what()) + u')';
    }
}

} // namespace

MeshParts meshPartsOf(ServiceRegistry &sl)
{
    // The key sync callback keeps a reference to the registry, so the parts must not outlive it.
    return MeshParts{
        lookupOf<MeshMessagingService>(sl), lookupOf<MeshStatusBloc>(sl),
        [&sl](QString userId) { return reRegisterKeySync(sl, std::move(userId)); },
        lookupOf<DeviceKeySyncService>(sl), lookupOf<MeshVoiceService>(sl),
        lookupOf<MeshVoiceUiCoordinator>(sl), lookupOf<MeshPeerEligibilityWatcher>(sl)};
}

namespace {

} // namespace

const FeatureModule &meshModule()
{
    // Built on the first call; later calls return the same object.
    static const FeatureModule module{
        .name = QStringLiteral("mesh"),
        .screens = {},
        .services = addServices,
        .signOutSteps = addSignOutSteps,
        .startSteps = {{kStartMeshGroupCalls, setupMeshGroupCallIncoming}},
    };
    return module;
}

} // namespace orvel
