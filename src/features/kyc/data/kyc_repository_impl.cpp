/*
 * Asks the service and, when a read fails, answers from the cache or rethrows the original
 * failure. The exception is stored in the handler and dealt with after it, where the alive guard
 * decides whether members may still be touched.
 */
#include "kyc_repository_impl.h"

#include "core/storage/cache_service.h"
#include "features/kyc/data/kyc_remote_data_source.h"

namespace orvel {

QCoro::Task<Json> KycRepositoryImpl::getKycStatus()
{
    const AliveGuard alive = m_alive.guard();
    std::exception_ptr failure;
    try {
        Json status = co_await m_remote.getKycStatus();
        // The repository may be destroyed during the await, so this must come before m_cache is
        // used; its throw lands in the catch below.
        alive.throwIfGone("verification repository");
        // A map without a text status is handed on (the holder reports it) but never kept.
        if (status.contains("status") && status["status"].is_string())
            m_cache.saveKycStatus(status);
        co_return status;
    } catch (...) {
        failure = std::current_exception();
    }
    // With the repository gone, m_cache must not be reached for, so the failure goes out at once.
    if (!alive)
        std::rethrow_exception(failure);
    if (std::optional<Json> cached = m_cache.getKycStatus())
        co_return std::move(*cached);
    std::rethrow_exception(failure);
}

QCoro::Task<KycStartResponse> KycRepositoryImpl::startKyc()
{
    co_return co_await m_remote.startKyc();
}

QCoro::Task<SumsubApplicantEntity> KycRepositoryImpl::getApplicantData()
{
    const AliveGuard alive = m_alive.guard();
    std::exception_ptr failure;
    try {
        const Json raw = co_await m_remote.getApplicantData();
        alive.throwIfGone("verification repository");
        // Parsing comes before saving, so an answer that fromJson rejects throws here and is not
        // cached.
        SumsubApplicantEntity applicant = SumsubApplicantEntity::fromJson(raw);
        m_cache.saveSumsubData(raw);
        co_return applicant;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        std::rethrow_exception(failure);
    if (std::optional<Json> cached = m_cache.getSumsubData())
        co_return SumsubApplicantEntity::fromJson(*cached);
    std::rethrow_exception(failure);
}

} // namespace orvel
