#pragma once

#include "core/utils/alive_token.h"
#include "features/kyc/domain/kyc_repository.h"

namespace orvel {

class CacheService;
class KycRemoteDataSource;

// The service first; after a failure, the cached copy while it is fresh (the cache decides
// freshness). Only answers that read are stored, so one malformed answer cannot replace a
// good copy.
class KycRepositoryImpl final : public IKycRepository
{
public:
    KycRepositoryImpl(KycRemoteDataSource &remote, CacheService &cache)
        : m_remote(remote), m_cache(cache)
    {
    }

    QCoro::Task<Json> getKycStatus() override;
    QCoro::Task<KycStartResponse> startKyc() override;
    QCoro::Task<SumsubApplicantEntity> getApplicantData() override;

private:
    KycRemoteDataSource &m_remote;
    CacheService &m_cache;
    AliveToken m_alive;
};

} // namespace orvel
