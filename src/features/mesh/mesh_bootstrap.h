#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace orvel {

class MeshMessagingService;
class MeshStatusBloc;
class SecureStorageService;

// The mesh services a bootstrap starts and a sign-out stops, as the registry has them; a
// lookup gives nullptr for a service that is not registered.
struct MeshParts
{
    std::function<MeshMessagingService *()> messaging;
    std::function<MeshStatusBloc *()> status;
};

// Starts the mesh for the user of the stored access token ("sub"). Logs and swallows every
// failure; never throws.
QCoro::Task<> runMeshBootstrapIfAuthenticated(const SecureStorageService &secure, MeshParts parts);
// The same for a known user id.
QCoro::Task<> runMeshBootstrap(QString userId, MeshParts parts);
// Stops the messaging service and marks the mesh not running; failures are ignored.
void tearDownMesh(const MeshParts &parts);

} // namespace orvel
