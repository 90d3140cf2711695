/*
 * Joins two holders, balance and packages, into the wallet screen. Their states drive two list
 * models and the signals balanceChanged and packagesChanged, while the getters read the holders'
 * current state at each call. A purchase runs through the packages holder, and its success leads
 * back to the balance holder, so that the card and the recent operations follow. Purchase outcomes
 * are told through `notice`, not through a status.
 */
#include "wallet_view_model.h"

#include "core/api/error_texts.h"
#include "features/billing/presentation/billing_blocs.h"
#include "features/billing/presentation/screens/billing_list_models.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

namespace orvel {

namespace {

QString resolved(const QString &key)
{
    return resolveErrorMessage(Localization::instance().current(), key);
}

} // namespace

WalletViewModel::WalletViewModel(Deps deps, QObject *parent)
    : QObject(parent),
      m_balanceBloc(std::move(deps.balance)),
      m_packagesBloc(std::move(deps.packages)),
      m_push(std::move(deps.push)),
      m_packages(new PackageListModel(this)),
      m_recent(new TransactionListModel(kRecentRows, this))
{
    m_packages->setPreferred(deps.preferred);
    // Both connections come before the first loads are added, so that no state from them is
    // missed.
    connect(m_balanceBloc.get(), &BalanceBloc::stateChanged, this, &WalletViewModel::onBalance);
    connect(m_packagesBloc.get(), &PackagesBloc::stateChanged, this,
            &WalletViewModel::onPackages);
    // The error texts are resolved when read, so the signals are enough to make views read them in
    // the new language. The list models refresh themselves.
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        emit balanceChanged();
        emit packagesChanged();
    });
    m_balanceBloc->add(LoadBalance{});
    m_packagesBloc->add(LoadPackages{});
}

WalletViewModel::~WalletViewModel()
{
    // The holders are this screen's own: answers still on their way publish nothing.
    m_balanceBloc->close();
    m_packagesBloc->close();
    // The holders outlive this body as members, so their signals are cut here, before the handlers
    // lose the object they work on.
    disconnect(m_balanceBloc.get(), nullptr, this, nullptr);
    disconnect(m_packagesBloc.get(), nullptr, this, nullptr);
}

WalletViewModel::BalanceStatus WalletViewModel::balanceStatus() const
{
    const BalanceState &s = m_balanceBloc->state();
    if (std::holds_alternative<BalanceLoaded>(s))
        return BalanceShown;
    if (std::holds_alternative<BalanceError>(s))
        return BalanceFailed;
    return BalanceWaiting;
}

// The amount when loaded, "—" after a failure and "…" in any other state; the waiting case leaves
// the switch to reach the last return.
QString WalletViewModel::balanceText() const
{
    switch (balanceStatus()) {
    case BalanceShown:
        return std::get<BalanceLoaded>(m_balanceBloc->state()).balance.balanceMicroOrv +
               QStringLiteral(" μORV");
    case BalanceFailed:
        return QStringLiteral("—");
    case BalanceWaiting:
        break;
    }
    return QStringLiteral("…");
}

QString WalletViewModel::balanceError() const
{
    const auto *error = std::get_if<BalanceError>(&m_balanceBloc->state());
    return error ? resolved(error->message) : QString();
}

WalletViewModel::RecentStatus WalletViewModel::recentStatus() const
{
    // Anything but a loaded balance counts as unavailable, a running read included, even though
    // m_recent still holds its earlier rows.
    const auto *loaded = std::get_if<BalanceLoaded>(&m_balanceBloc->state());
    if (!loaded)
        return RecentUnavailable;
    return loaded->balance.recentTx.isEmpty() ? RecentEmpty : RecentShown;
}

WalletViewModel::PackagesStatus WalletViewModel::packagesStatus() const
{
    const PackagesState &s = m_packagesBloc->state();
    if (std::holds_alternative<PackagesInitial>(s) || std::holds_alternative<PackagesLoading>(s))
        return PackagesWaiting;
    if (std::holds_alternative<PackagesError>(s))
        return PackagesFailed;
    if (const auto *loaded = std::get_if<PackagesLoaded>(&s))
        return loaded->packages.isEmpty() ? PackagesEmpty : PackagesShown;
    // A purchase and its outcome draw the list last loaded.
    return m_packagesBloc->lastPackages().isEmpty() ? PackagesEmpty : PackagesShown;
}

// Covers a failed load of the list; a failed purchase is a different state and reaches the user
// through `notice`.
QString WalletViewModel::packagesError() const
{
    const auto *error = std::get_if<PackagesError>(&m_packagesBloc->state());
    return error ? resolved(error->message) : QString();
}

void WalletViewModel::refresh()
{
    m_balanceBloc->add(LoadBalance{});
    m_packagesBloc->add(LoadPackages{});
}

void WalletViewModel::buy(const QString &packageId)
{
    // A second tap during a purchase is dropped here, so it does not start another one.
    if (m_packagesBloc->isPurchasing())
        return;
    m_packagesBloc->add(PurchasePackage{packageId});
}

void WalletViewModel::openAllOperations()
{
    // The navigation callback may be unset, and calling an empty std::function would throw.
    if (m_push)
        m_push(QStringLiteral("/dashboard/billing/transactions"));
}

void WalletViewModel::onBalance()
{
    // While a read runs the rows keep what they showed; the section draws "—" over them.
    if (const auto *loaded = std::get_if<BalanceLoaded>(&m_balanceBloc->state()))
        m_recent->setTransactions(loaded->balance.recentTx);
    emit balanceChanged();
}

void WalletViewModel::onPackages()
{
    // A loaded state brings its own list. Initial, loading and error states leave the rows as they
    // are, and the remaining ones, a purchase and its outcome, put back the list last loaded.
    const PackagesState &s = m_packagesBloc->state();
    if (const auto *loaded = std::get_if<PackagesLoaded>(&s))
        m_packages->setPackages(loaded->packages);
    else if (!std::holds_alternative<PackagesInitial>(s) &&
             !std::holds_alternative<PackagesLoading>(s) &&
             !std::holds_alternative<PackagesError>(s))
        m_packages->setPackages(m_packagesBloc->lastPackages());
    const auto *buying = std::get_if<PurchaseInProgress>(&s);
    // Any state but a running purchase clears the id, so the buy buttons open again after success
    // and failure alike. This comes before packagesChanged, so listeners find the rows up to date.
    m_packages->setBuying(buying ? std::optional<QString>(buying->packageId) : std::nullopt);
    emit packagesChanged();

    if (const auto *success = std::get_if<PurchaseSuccess>(&s)) {
        // The dash stays in the notice when the purchase succeeded without a balance to show.
        QString amount = QStringLiteral("—");
        if (success->balance) {
            // Read again without "…"; the card and the recent list follow.
            m_balanceBloc->add(BalanceChangedExternally{success->balance->balancePlanck});
            amount = success->balance->balanceMicroOrv;
        } else {
            // The purchase went through but the balance after it could not be read.
            m_balanceBloc->add(LoadBalance{});
        }
        emit notice(Localization::instance().current().billingPackagePurchased(amount), false);
    } else if (const auto *failed = std::get_if<PurchaseFailed>(&s)) {
        // The flag tells a failure (true) from a success (false).
        emit notice(resolved(failed->message), true);
    }
}

} // namespace orvel
