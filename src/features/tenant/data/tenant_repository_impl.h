#pragma once

#include "core/utils/alive_token.h"
#include "features/tenant/domain/tenant_repository.h"

namespace orvel {

class CacheService;
class SecureStorageService;
class TenantRemoteDataSource;

// The organisation requests with the list's offline copy: after a failed list load the last
// list that read in full is answered (however old). Only a list whose every object reshapes
// and parses is stored.
class TenantRepositoryImpl final : public ITenantRepository
{
public:
    TenantRepositoryImpl(TenantRemoteDataSource &remote, CacheService &cache,
                         SecureStorageService &storage)
        : m_remote(remote), m_cache(cache), m_storage(storage)
    {
    }

    QCoro::Task<QList<TenantEntity>> getMyTenants() override;
    QCoro::Task<TenantEntity> getTenant(QString tenantId) override;
    QCoro::Task<> createTenant(Json fields) override;
    QCoro::Task<> updateTenant(QString tenantId, Json fields) override;
    QCoro::Task<> inviteMember(QString tenantId, QString email, TenantRole role) override;
    QCoro::Task<> updateMember(QString tenantId, QString memberId, TenantRole role) override;
    QCoro::Task<> removeMember(QString tenantId, QString memberId) override;
    QCoro::Task<> acceptInvite(QString token) override;
    QCoro::Task<QString> startKyb(QString tenantId) override;

    // The signed-in user's id: the stored one, else the access token's "sub" (then stored).
    std::optional<QString> currentUserId();

private:
    TenantRemoteDataSource &m_remote;
    CacheService &m_cache;
    SecureStorageService &m_storage;
    AliveToken m_alive;
};

} // namespace orvel
