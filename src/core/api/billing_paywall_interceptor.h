#pragma once

#include "core/api/http_client.h"

#include <functional>
#include <memory>

namespace orvel {

// What the insufficient-funds sheet shows. Amounts are planck as decimal texts.
struct InsufficientFundsInfo
{
    QString availablePlanck = QStringLiteral("0");
    QString requiredPlanck = QStringLiteral("0");
    std::optional<QString> suggestedPackage;
    std::optional<QString> featureKey;
    bool operator==(const InsufficientFundsInfo &) const = default;
};

// Shows the insufficient-funds sheet over the root view.
class InsufficientFundsPresenter
{
public:
    virtual ~InsufficientFundsPresenter() = default;
    // Whether a root view is up to show the sheet on.
    virtual bool canShow() const = 0;
    // Completes when the user has closed the sheet.
    virtual QCoro::Task<> showAndWait(InsufficientFundsInfo info) = 0;
};

// On a 402 whose body says "insufficient_funds", shows the sheet (one at a time) and lets the
// request fail only after it was closed. It never resolves an error.
class BillingPaywallInterceptor final : public Interceptor
{
public:
    // `isServiceOrigin` keeps other hosts from raising our sheet.
    BillingPaywallInterceptor(std::shared_ptr<InsufficientFundsPresenter> presenter,
                              std::function<bool(const QUrl &)> isServiceOrigin);

    QCoro::Task<std::optional<HttpResponse>> onError(HttpError &error) override;
    bool isSheetOpen() const { return m_sheetOpen; }

    // Reads the sheet's values from a 402 body; throws JsonFormatError for a value that is
    // present and not a text.
    static InsufficientFundsInfo infoFrom(const Json &body);

private:
    std::shared_ptr<InsufficientFundsPresenter> m_presenter;
    std::function<bool(const QUrl &)> m_isServiceOrigin;
    bool m_sheetOpen = false;
};

} // namespace orvel
