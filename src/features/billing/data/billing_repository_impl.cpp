#include "billing_repository_impl.h"

#include "core/api/api_exception.h"
#include "features/billing/data/billing_remote_data_source.h"

#include <QLoggingCategory>

namespace orvel {

namespace {
Q_LOGGING_CATEGORY(lcBilling, "orvel.billing")
} // namespace

QCoro::Task<WalletBalanceEntity> BillingRepositoryImpl::getBalance()
{
    co_return co_await m_remote.getBalance();
}

QCoro::Task<QList<BillingPackageEntity>> BillingRepositoryImpl::getPackages()
{
    co_return co_await m_remote.getPackages();
}

QCoro::Task<std::optional<WalletBalanceEntity>> BillingRepositoryImpl::purchase(QString packageId)
{
    const AliveGuard alive = m_alive.guard();
    co_await m_remote.purchase(std::move(packageId));
    if (!alive)
        co_return std::nullopt;
    // The money has moved: a failed read from here on must not look like a failed purchase.
    try {
        co_return co_await m_remote.getBalance();
    } catch (const ApiException &e) {
        qCDebug(lcBilling).noquote()
            << "[Billing] balance after purchase not read: " + e.toString();
    } catch (const std::exception &e) {
        qCDebug(lcBilling).noquote()
            << "[Billing] balance after purchase not read: " + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<QList<BillingTransactionEntity>> BillingRepositoryImpl::getTransactions()
{
    co_return co_await m_remote.getTransactions();
}

QCoro::Task<QList<PricebookItemEntity>> BillingRepositoryImpl::getPricebook()
{
    co_return co_await m_remote.getPricebook();
}

QCoro::Task<QList<FeatureToggleEntity>> BillingRepositoryImpl::getToggles()
{
    co_return co_await m_remote.getToggles();
}

QCoro::Task<FeatureToggleEntity> BillingRepositoryImpl::setToggle(QString featureKey, bool enabled)
{
    co_return co_await m_remote.setToggle(std::move(featureKey), enabled);
}

} // namespace orvel
