/*
 * Brings up the mesh services after sign-in and shuts messaging down at sign-out. The start runs
 * strictly in sequence: key sync is registered for the user, the own device is registered, then
 * messaging, voice, the voice UI and the eligibility watcher are started, and the status comes
 * last. Each start has its own try block, so one failing service does not hold back the next,
 * while an outer block stops anything else from reaching the caller. Services are looked up only
 * when their step is reached.
 */
#include "mesh_bootstrap.h"

#include "core/services/secure_storage_service.h"
#include "core/utils/exception_text.h"
#include "core/utils/logging.h"
#include "features/auth/data/token_subject.h"
#include "features/mesh/data/device_key_sync.h"
#include "features/mesh/data/mesh_services.h"

#include <exception>

namespace orvel {

namespace {

// Calling an empty std::function throws std::bad_function_call, so a lookup that was never set is
// treated as a service that is not registered. An exception from the lookup itself still passes
// through.
template <typename T> T *lookUp(const std::function<T *()> &find)
{
    return find ? find() : nullptr;
}

} // namespace

QCoro::Task<> runMeshBootstrapIfAuthenticated(const SecureStorageService &secure, MeshParts parts)
{
    try {
        // The storage is read before the first co_await, so the reference is not needed once the
        // bootstrap is waiting.
        const std::optional<QString> token = secure.getAccessToken();
        // No token simply means nobody is signed in, so it is logged as information and not as a
        // failure.
        if (!token || token->isEmpty()) {
            qCInfo(lcMeshBoot).noquote()
                << "[mesh-boot] no cached token, skipping startup bootstrap";
            co_return;
        }
        const std::optional<QString> userId = userIdFromAccessToken(*token);
        if (!userId) {
            qCInfo(lcMeshBoot).noquote() << "[mesh-boot] could not decode userId from cached JWT";
            co_return;
        }
        // Awaited inside the try, so an exception held by the task would be caught here as well.
        co_await runMeshBootstrap(*userId, std::move(parts));
    } catch (const std::exception &e) {
        qCWarning(lcMeshBoot).noquote() << "[mesh-boot] startup bootstrap failed: " + exceptionText(e);
    }
}

// Both parameters are taken by value because the coroutine can outlive the caller's own variables
// while it waits.
QCoro::Task<> runMeshBootstrap(QString userId, MeshParts parts)
{
    try {
        qCInfo(lcMeshBoot).noquote() << "[mesh-boot] start userId=" + userId;
        // Has to finish before key sync is looked up, so that the lookup finds the service built
        // for this user. If it throws, the outer catch ends the bootstrap and no service is
        // started.
        if (parts.registerKeySync) {
            co_await parts.registerKeySync(userId);
            qCInfo(lcMeshBoot).noquote() << "[mesh-boot] DeviceKeySyncService re-registered";
        }
        try {
            // The lookup sits inside the try because building key sync can throw. A missing
            // service is turned into an exception so that both cases end in the same warning.
            DeviceKeySyncService *keySync = lookUp(parts.keySync);
            if (!keySync)
                throw std::runtime_error("DeviceKeySyncService not registered");
            // This call throws on every run, so the warning below is the normal outcome and the
            // bootstrap carries on.
            co_await keySync->registerOwnDevice();
            qCInfo(lcMeshBoot).noquote() << "[mesh-boot] registerOwnDevice succeeded";
        } catch (const std::exception &e) {
            qCWarning(lcMeshBoot).noquote()
                << "[mesh-boot] registerOwnDevice failed: " + exceptionText(e);
        }
        // Becomes true only after messaging's start() has completed without an exception; the
        // status step at the end depends on it.
        bool started = false;
        // Here and in the three steps below only start() is covered by the inner try. A lookup
        // that throws goes to the outer catch and skips all remaining steps, the status included.
        if (MeshMessagingService *messaging = lookUp(parts.messaging)) {
            // User id "42" gives the device name "orvel-mesh-42".
            const QString deviceName = QStringLiteral("orvel-mesh-") + userId;
            try {
                co_await messaging->start(deviceName);
                started = true;
                qCInfo(lcMeshBoot).noquote()
                    << "[mesh-boot] MeshMessagingService.start() ok for " + deviceName;
            } catch (const std::exception &e) {
                qCWarning(lcMeshBoot).noquote()
                    << "[mesh-boot] MeshMessagingService.start() failed: " + exceptionText(e);
            }
        } else {
            qCInfo(lcMeshBoot).noquote() << "[mesh-boot] MeshMessagingService not registered";
        }
        // Voice is started even when messaging failed or is not registered; only the status step
        // looks at started.
        if (MeshVoiceService *voice = lookUp(parts.voice)) {
            try {
                co_await voice->start();
                qCInfo(lcMeshBoot).noquote() << "[mesh-boot] MeshVoiceService.start() ok";
            } catch (const std::exception &e) {
                qCWarning(lcMeshBoot).noquote()
                    << "[mesh-boot] MeshVoiceService.start() failed: " + exceptionText(e);
            }
        }
        if (MeshVoiceUiCoordinator *voiceUi = lookUp(parts.voiceUi)) {
            try {
                co_await voiceUi->start();
                qCInfo(lcMeshBoot).noquote() << "[mesh-boot] MeshVoiceUiCoordinator.start() ok";
            } catch (const std::exception &e) {
                qCWarning(lcMeshBoot).noquote()
                    << "[mesh-boot] MeshVoiceUiCoordinator.start() failed: " + exceptionText(e);
            }
        }
        if (MeshPeerEligibilityWatcher *watcher = lookUp(parts.eligibility)) {
            try {
                // A plain call with nothing to await, unlike the starts above.
                watcher->start();
                qCInfo(lcMeshBoot).noquote()
                    << "[mesh-boot] MeshPeerEligibilityWatcher.start() ok";
            } catch (const std::exception &e) {
                qCWarning(lcMeshBoot).noquote()
                    << "[mesh-boot] MeshPeerEligibilityWatcher.start() failed: " + exceptionText(e);
            }
        }
        // A status that says running while the service is stopped would hide a dead mesh.
        if (started) {
            try {
                MeshStatusBloc *status = lookUp(parts.status);
                if (!status)
                    throw std::runtime_error("MeshStatusBloc not registered");
                status->markRunning(true);
                qCInfo(lcMeshBoot).noquote() << "[mesh-boot] MeshStatusBloc.markRunning(true) ok";
            } catch (const std::exception &e) {
                qCWarning(lcMeshBoot).noquote()
                    << "[mesh-boot] markRunning failed: " + exceptionText(e);
            }
        }
    } catch (const std::exception &e) {
        qCWarning(lcMeshBoot).noquote() << "[mesh-boot] bootstrap outer catch: " + exceptionText(e);
    }
}

// Each step has its own try, so a dispose that throws cannot leave the status saying that the mesh
// is running.
void tearDownMesh(const MeshParts &parts)
{
    try {
        if (MeshMessagingService *messaging = lookUp(parts.messaging))
            messaging->dispose();
    } catch (const std::exception &) {
    }
    try {
        if (MeshStatusBloc *status = lookUp(parts.status))
            status->markRunning(false);
    } catch (const std::exception &) {
    }
}

} // namespace orvel
