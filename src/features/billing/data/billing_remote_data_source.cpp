#include "billing_remote_data_source.h"

#include "core/api/dio_client.h"
#include "core/utils/json_bounded.h"
#include "core/utils/turn_budget.h"
#include "core/utils/url_path.h"

namespace orvel {

QCoro::Task<WalletBalanceEntity> BillingRemoteDataSource::getBalance()
{
    const Json body = co_await m_dio.get(QStringLiteral("/billing/balance"));
    co_return WalletBalanceEntity::fromJson(body);
}

QCoro::Task<QList<BillingPackageEntity>> BillingRemoteDataSource::getPackages()
{
    const Json body = co_await m_dio.get(QStringLiteral("/billing/packages"));
    co_return listFromJson<BillingPackageEntity>(body, "packages");
}

QCoro::Task<> BillingRemoteDataSource::purchase(QString packageId)
{
    const QString path =
        QStringLiteral("/billing/purchase/") + pathSegment(packageId);
    co_await m_dio.post(path);
}

QCoro::Task<QList<BillingTransactionEntity>> BillingRemoteDataSource::getTransactions()
{
    // The service sends every operation in one answer, thousands for a long-used wallet: the
    // answer is read an operation at a time and the event loop runs between small shares, so
    // no frame waits for the whole list. Only locals are used after the first wait.
    const QByteArray text = co_await m_dio.getBytes(QStringLiteral("/billing/transactions"));
    JsonArrayReader reader(text);
    if (!reader.isArray())
        throw JsonFormatError("transactions: expected an array");
    QList<BillingTransactionEntity> out;
    TurnBudget budget;
    bool waited = false;
    while (const std::optional<Json> element = reader.next()) {
        out.push_back(BillingTransactionEntity::fromJson(*element));
        if (budget.spent()) {
            co_await budget.nextTurn();
            waited = true;
        }
    }
    // A long list is handed on in a turn of its own: the screen makes its first rows from it,
    // which is a frame's work without a read share before it.
    if (waited)
        co_await budget.nextTurn();
    co_return out;
}

QCoro::Task<QList<PricebookItemEntity>> BillingRemoteDataSource::getPricebook()
{
    const Json body = co_await m_dio.get(QStringLiteral("/billing/pricebook"));
    // An answer without a list has no prices to show, as an empty one.
    if (body.is_null())
        co_return QList<PricebookItemEntity>{};
    co_return listFromJson<PricebookItemEntity>(body, "pricebook");
}

QCoro::Task<QList<FeatureToggleEntity>> BillingRemoteDataSource::getToggles()
{
    const Json body = co_await m_dio.get(QStringLiteral("/billing/settings/toggles"));
    co_return listFromJson<FeatureToggleEntity>(body, "toggles");
}

QCoro::Task<FeatureToggleEntity> BillingRemoteDataSource::setToggle(QString featureKey,
                                                                    bool enabled)
{
    const QString path =
        QStringLiteral("/billing/settings/toggles/") + pathSegment(featureKey);
    const Json body{{"enabled", enabled}};
    const Json answer = co_await m_dio.patch(path, body);
    co_return FeatureToggleEntity::fromJson(answer);
}

} // namespace orvel
