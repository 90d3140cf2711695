#pragma once

#include "core/storage/cache_service.h"
#include "core/storage/secure_storage_codec.h"
#include "features/kyc/data/kyc_remote_data_source.h"
#include "features/kyc/data/kyc_repository_impl.h"
#include "features/tenant/data/tenant_remote_data_source.h"
#include "features/tenant/data/tenant_repository_impl.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <memory>

namespace orvel::test {

// The verification and organisation repositories with their offline copies over one stand-in,
// signed in as u-demo, with a fake clock for the copies' ages.
struct CachedRepositories
{
    // Members are destroyed in reverse order, so the repositories go before the remotes, the
    // cache, the API stack and the vault they were built on.
    TokenVault vault;
    FakeClock clock;
    std::unique_ptr<ApiStack> api;
    std::unique_ptr<CacheService> cache;
    std::unique_ptr<KycRemoteDataSource> kycRemote;
    std::unique_ptr<TenantRemoteDataSource> tenantRemote;
    std::unique_ptr<KycRepositoryImpl> kyc;
    std::unique_ptr<TenantRepositoryImpl> tenants;

    explicit CachedRepositories(const StandIn &standIn)
    {
        const auto tokens = session(standIn, 0, QStringLiteral("u-demo"));
        vault.service.saveTokens(tokens.first, tokens.second);
        api = std::make_unique<ApiStack>(QStringList{candidate(standIn, 0)}, vault.service);
        cache = std::make_unique<CacheService>(
            vault.boxes, clock, std::make_shared<const AesGcmBoxCodec>(QByteArray(32, 'k')));
        cache->init();
        kycRemote = std::make_unique<KycRemoteDataSource>(*api->dio);
        tenantRemote = std::make_unique<TenantRemoteDataSource>(*api->dio);
        kyc = std::make_unique<KycRepositoryImpl>(*kycRemote, *cache);
        tenants = std::make_unique<TenantRepositoryImpl>(*tenantRemote, *cache, vault.service);
    }
};

} // namespace orvel::test
