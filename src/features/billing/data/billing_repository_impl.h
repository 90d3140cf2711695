#pragma once

#include "core/utils/alive_token.h"
#include "features/billing/domain/billing_repository.h"

namespace orvel {

class BillingRemoteDataSource;

class BillingRepositoryImpl final : public BillingRepository
{
public:
    explicit BillingRepositoryImpl(BillingRemoteDataSource &remote) : m_remote(remote) {}

    QCoro::Task<WalletBalanceEntity> getBalance() override;
    QCoro::Task<QList<BillingPackageEntity>> getPackages() override;
    QCoro::Task<std::optional<WalletBalanceEntity>> purchase(QString packageId) override;
    QCoro::Task<QList<BillingTransactionEntity>> getTransactions() override;
    QCoro::Task<QList<PricebookItemEntity>> getPricebook() override;
    QCoro::Task<QList<FeatureToggleEntity>> getToggles() override;
    QCoro::Task<FeatureToggleEntity> setToggle(QString featureKey, bool enabled) override;

private:
    BillingRemoteDataSource &m_remote;
    AliveToken m_alive;
};

} // namespace orvel
