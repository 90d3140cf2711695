#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace orvel {

class DeviceKeySyncService;
class MeshMessagingService;
class MeshPeerEligibilityWatcher;
class MeshStatusBloc;
class MeshVoiceService;
class MeshVoiceUiCoordinator;
class SecureStorageService;

// The mesh services a bootstrap starts and a sign-out stops, as the registry has them; a
// lookup gives nullptr for a service that is not registered (or no lookup at all).
struct MeshParts
{
    std::function<MeshMessagingService *()> messaging;
    std::function<MeshStatusBloc *()> status;
    // Registers key sync anew for the user, removing an earlier registration first.
    std::function<QCoro::Task<>(QString userId)> registerKeySync;
    // Builds or fetches key sync; throws when it cannot be built.
    std::function<DeviceKeySyncService *()> keySync;
    std::function<MeshVoiceService *()> voice;
    std::function<MeshVoiceUiCoordinator *()> voiceUi;
    std::function<MeshPeerEligibilityWatcher *()> eligibility;
};

// Starts the mesh for the user of the stored access token ("sub"). Logs and swallows every
// failure; never throws.
QCoro::Task<> runMeshBootstrapIfAuthenticated(const SecureStorageService &secure, MeshParts parts);
// The same for a known user id. The status is marked running only when the messaging service
// started.
QCoro::Task<> runMeshBootstrap(QString userId, MeshParts parts);
// Disposes the messaging service (it stays registered for the next sign-in) and marks the mesh
// not running; failures are ignored.
void tearDownMesh(const MeshParts &parts);

} // namespace orvel
