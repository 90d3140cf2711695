/*
 * Holds back a request that failed with 402 until the user has closed a sheet about missing funds,
 * then lets the failure go on unchanged. onError filters by status, origin and body, has infoFrom
 * read the sheet's values, and awaits the presenter with m_sheetOpen set, so failures that arrive
 * meanwhile pass straight through.
 */
#include "billing_paywall_interceptor.h"

#include "core/utils/logging.h"

namespace orvel {

namespace {

// A missing key and a null both mean no value; a number such as 5 throws, with the key named in
// the text.
std::optional<QString> optionalText(const Json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw JsonFormatError(std::string(key) + " is not a text");
    return toQString(it->get<std::string>());
}

} // namespace

BillingPaywallInterceptor::BillingPaywallInterceptor(
    std::shared_ptr<InsufficientFundsPresenter> presenter,
    std::function<bool(const QUrl &)> isServiceOrigin)
    : m_presenter(std::move(presenter)), m_isServiceOrigin(std::move(isServiceOrigin))
{
}

InsufficientFundsInfo BillingPaywallInterceptor::infoFrom(const Json &body)
{
    InsufficientFundsInfo info;
    info.requiredPlanck = optionalText(body, "requiredPlanck").value_or(QStringLiteral("0"));
    info.availablePlanck = optionalText(body, "availablePlanck").value_or(QStringLiteral("0"));
    info.suggestedPackage = optionalText(body, "suggestedPackage");
    info.featureKey = optionalText(body, "featureKey");
    return info;
}

QCoro::Task<std::optional<HttpResponse>> BillingPaywallInterceptor::onError(HttpError &error)
{
    if (m_sheetOpen || error.alreadyHandled() || !m_presenter || error.statusCode() != 402 ||
        !error.response())
        co_return std::nullopt;
    if (m_isServiceOrigin && !m_isServiceOrigin(error.request().url()))
        co_return std::nullopt;
    const Json &body = error.response()->data;
    if (!body.is_object() || stringAt(body, "error") != QStringLiteral("insufficient_funds") ||
        !m_presenter->canShow())
        co_return std::nullopt;

    // Set before the await, because other requests can fail while this coroutine is suspended.
    m_sheetOpen = true;
    try {
        co_await m_presenter->showAndWait(infoFrom(body));
    } catch (const std::exception &e) {
        // Format errors from infoFrom land here too. Swallowing them lets the flag be reset below
        // and leaves the caller with the original 402.
        qCDebug(lcPaywall).noquote() << "[Paywall] sheet not shown:" << e.what();
    }
    m_sheetOpen = false;
    co_return std::nullopt;
}

} // namespace orvel
