#pragma once

#include "features/billing/domain/billing_entities.h"

#include <qcoro/qcorotask.h>

namespace orvel {

// The wallet at the service, as the rest of the client uses it. No cache, no state: every
// call goes to the service. Failures of the service arrive as ApiException; an answer of the
// wrong shape as JsonFormatError; an id that cannot be one path segment as
// std::invalid_argument, before any request.
class BillingRepository
{
public:
    virtual ~BillingRepository() = default;

    virtual QCoro::Task<WalletBalanceEntity> getBalance() = 0;
    virtual QCoro::Task<QList<BillingPackageEntity>> getPackages() = 0;
    // Buys the package, then reads the fresh balance. A failed purchase throws and reads
    // nothing; a purchase that went through whose balance read failed gives no balance, so
    // that it is never mistaken for a purchase still to make.
    virtual QCoro::Task<std::optional<WalletBalanceEntity>> purchase(QString packageId) = 0;
    virtual QCoro::Task<QList<BillingTransactionEntity>> getTransactions() = 0;
    virtual QCoro::Task<QList<PricebookItemEntity>> getPricebook() = 0;
    virtual QCoro::Task<QList<FeatureToggleEntity>> getToggles() = 0;
    // The switch as the service answers it, not as sent.
    virtual QCoro::Task<FeatureToggleEntity> setToggle(QString featureKey, bool enabled) = 0;
};

} // namespace orvel
