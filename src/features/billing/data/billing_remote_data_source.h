#pragma once

#include "features/billing/domain/billing_entities.h"

#include <qcoro/qcorotask.h>

namespace orvel {

class DioClient;

// The seven billing requests, one request per operation, under "/billing/".
class BillingRemoteDataSource
{
public:
    explicit BillingRemoteDataSource(DioClient &dio) : m_dio(dio) {}

    QCoro::Task<WalletBalanceEntity> getBalance();
    QCoro::Task<QList<BillingPackageEntity>> getPackages();
    // POST "/billing/purchase/<id>" without a body; the answer is not read.
    QCoro::Task<> purchase(QString packageId);
    QCoro::Task<QList<BillingTransactionEntity>> getTransactions();
    QCoro::Task<QList<PricebookItemEntity>> getPricebook();
    QCoro::Task<QList<FeatureToggleEntity>> getToggles();
    QCoro::Task<FeatureToggleEntity> setToggle(QString featureKey, bool enabled);

private:
    DioClient &m_dio;
};

} // namespace orvel
