/*
 * Starts the mesh for a user and stops it again, reaching the services through the lookups in
 * MeshParts. The token path decodes a user id and hands over to the direct path, which starts
 * messaging first and then marks the status running. Each service has its own catch, so one that
 * fails does not hold back the next.
 */
#include "mesh_bootstrap.h"

#include "core/services/secure_storage_service.h"
#include "core/utils/logging.h"
#include "features/auth/data/token_subject.h"
#include "features/mesh/mesh_services.h"

#include <exception>

namespace orvel {

namespace {

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Calling an empty std::function throws, so an unset lookup is treated like a service that is not
// registered.
template <typename T> T *lookUp(const std::function<T *()> &find)
{
    return find ? find() : nullptr;
}

} // namespace

QCoro::Task<> runMeshBootstrapIfAuthenticated(const SecureStorageService &secure, MeshParts parts)
{
    try {
        const std::optional<QString> token = secure.getAccessToken();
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
        co_await runMeshBootstrap(*userId, std::move(parts));
    } catch (const std::exception &e) {
        qCWarning(lcMeshBoot).noquote() << "[mesh-boot] startup bootstrap failed: " + errorText(e);
    }
}

QCoro::Task<> runMeshBootstrap(QString userId, MeshParts parts)
{
    try {
        qCInfo(lcMeshBoot).noquote() << "[mesh-boot] start userId=" + userId;
        if (MeshMessagingService *messaging = lookUp(parts.messaging)) {
            const QString deviceName = QStringLiteral("orvel-mesh-") + userId;
            // A failed start is logged and goes no further, so the status step below runs whether
            // or not messaging started.
            try {
                messaging->start(deviceName);
                qCInfo(lcMeshBoot).noquote()
                    << "[mesh-boot] MeshMessagingService.start() ok for " + deviceName;
            } catch (const std::exception &e) {
                qCWarning(lcMeshBoot).noquote()
                    << "[mesh-boot] MeshMessagingService.start() failed: " + errorText(e);
            }
        } else {
            qCInfo(lcMeshBoot).noquote() << "[mesh-boot] MeshMessagingService not registered";
        }
        try {
            MeshStatusBloc *status = lookUp(parts.status);
            // Thrown to reach the catch just below, which logs a missing status service like a
            // failed markRunning.
            if (!status)
                throw std::runtime_error("MeshStatusBloc not registered");
            status->markRunning(true);
            qCInfo(lcMeshBoot).noquote() << "[mesh-boot] MeshStatusBloc.markRunning(true) ok";
        } catch (const std::exception &e) {
            qCWarning(lcMeshBoot).noquote() << "[mesh-boot] markRunning failed: " + errorText(e);
        }
    } catch (const std::exception &e) {
        // Takes what the inner blocks do not cover, such as a messaging lookup that throws.
        qCWarning(lcMeshBoot).noquote() << "[mesh-boot] bootstrap outer catch: " + errorText(e);
    }
    co_return;
}

void tearDownMesh(const MeshParts &parts)
{
    // Two separate try blocks: when dispose throws, the status is still marked not running.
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
