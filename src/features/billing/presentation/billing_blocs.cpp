/*
 * Holds what the wallet screens show: the balance, the packages on sale, the feature switches and
 * the transactions. Events enter through add(), which starts a detached coroutine; it asks the
 * repository and hands the outcome to publish(). That method alone changes m_state: it drops a
 * state that arrives after closing or equals the current one, and otherwise emits stateChanged().
 * A coroutine may outlive its holder, so it checks a QPointer after its co_await before it touches
 * a member. The getters work out their answers from m_state.
 */
#include "billing_blocs.h"

#include "core/utils/run_detached.h"
#include "features/billing/domain/billing_event_bus.h"
#include "features/billing/domain/billing_repository.h"
#include "features/shared/state_holder.h"

#include <QPointer>
#include <QQmlEngine>

namespace orvel {

namespace {

// Every alternative of the variant needs a Latin-1 member called name.
template <typename Variant> QString nameOf(const Variant &state)
{
    return std::visit([](const auto &s) { return QString::fromLatin1(s.name); }, state);
}

// Error must occur exactly once in Variant, or std::get_if does not compile. Any other state gives
// an empty text.
template <typename Variant, typename Error> QString messageOf(const Variant &state)
{
    const auto *e = std::get_if<Error>(&state);
    return e ? e->message : QString();
}

// Holders are owned by the registry or their screen: QML must never collect one it was handed
// through a method call (its default for parentless objects).
void keepOwnedByCpp(QObject *holder)
{
    QQmlEngine::setObjectOwnership(holder, QQmlEngine::CppOwnership);
}

} // namespace

// --- BalanceBloc -----------------------------------------------------------------------------

BalanceBloc::BalanceBloc(BillingEventBus &bus, BillingRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
    keepOwnedByCpp(this);
    // A push only triggers a new read. Its planck amount cannot stand in for one, because the
    // loaded state holds a whole wallet, with balanceMicroOrv and the transactions.
    m_busConnection = connect(
        &bus, &BillingEventBus::onBalanceChanged, this,
        [this](const BalanceChangedEvent &e) { add(BalanceChangedExternally{e.balancePlanck}); },
        Qt::QueuedConnection);
}

BalanceBloc::~BalanceBloc()
{
    close();
}

// Afterwards add() and publish() do nothing, so a read still under way ends without effect.
void BalanceBloc::close()
{
    disconnect(m_busConnection);
    m_closed = true;
}

void BalanceBloc::reset()
{
    // Makes the reads under way stale: one begun at generation 0 finds 1 when it resumes and drops
    // its result, so an old balance cannot reappear after the reset.
    ++m_generation;
    publish(BalanceInitial{});
}

void BalanceBloc::add(BalanceEvent event)
{
    if (m_closed)
        return;
    // Only an explicit load shows the loading state; after a pushed change the old amount stays
    // visible until the new one has been read.
    const bool showLoading = std::holds_alternative<LoadBalance>(event);
    runDetached(read(showLoading, m_generation), QStringLiteral("[BalanceBloc] read"));
}

QCoro::Task<> BalanceBloc::read(bool showLoading, quint64 generation)
{
    QPointer<BalanceBloc> self(this);
    if (showLoading)
        publish(BalanceLoading{});
    BalanceState next;
    try {
        WalletBalanceEntity balance = co_await m_repository.getBalance();
        next = BalanceLoaded{std::move(balance)};
    } catch (...) {
        next = BalanceError{serviceMessageOr(std::current_exception(), kFailedToLoad)};
    }
    // self has to be tested first, since m_generation is a member of the object that may be gone.
    if (!self || generation != m_generation)
        co_return;
    publish(std::move(next));
}

void BalanceBloc::publish(BalanceState state)
{
    if (m_closed || state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

QString BalanceBloc::stateName() const
{
    return nameOf(m_state);
}

QString BalanceBloc::balancePlanck() const
{
    const auto *loaded = std::get_if<BalanceLoaded>(&m_state);
    return loaded ? loaded->balance.balancePlanck : QString();
}

QString BalanceBloc::balanceMicroOrv() const
{
    const auto *loaded = std::get_if<BalanceLoaded>(&m_state);
    return loaded ? loaded->balance.balanceMicroOrv : QString();
}

QString BalanceBloc::message() const
{
    return messageOf<BalanceState, BalanceError>(m_state);
}

QString BalanceBloc::chipText() const
{
    // A balanceMicroOrv of "12.5" reads "12.5 μORV". The initial state and an error both end at
    // the dash.
    if (const auto *loaded = std::get_if<BalanceLoaded>(&m_state))
        return loaded->balance.balanceMicroOrv + QStringLiteral(" μORV");
    if (isLoading())
        return QStringLiteral("…");
    return QStringLiteral("—");
}

// --- PackagesBloc ----------------------------------------------------------------------------

PackagesBloc::PackagesBloc(BillingRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
    keepOwnedByCpp(this);
}

PackagesBloc::~PackagesBloc()
{
    m_closed = true;
}

void PackagesBloc::add(PackagesEvent event)
{
    if (m_closed)
        return;
    if (std::holds_alternative<LoadPackages>(event)) {
        runDetached(runLoad(), QStringLiteral("[PackagesBloc] load"));
        return;
    }
    // A purchase asked for while another runs is dropped, not queued. Loads are not held back by
    // it.
    if (m_purchaseRunning)
        return;
    // Set before the task starts: a QCoro task runs at once up to its first suspension, so a
    // purchase that ended without suspending would clear the flag first and then leave it stuck at
    // true.
    m_purchaseRunning = true;
    runDetached(runPurchase(std::get<PurchasePackage>(event).packageId),
                QStringLiteral("[PackagesBloc] purchase"));
}

QCoro::Task<> PackagesBloc::runLoad()
{
    QPointer<PackagesBloc> self(this);
    publish(PackagesLoading{});
    std::optional<QList<BillingPackageEntity>> list;
    QString failure;
    try {
        list = co_await m_repository.getPackages();
    } catch (...) {
        failure = serviceMessageOr(std::current_exception(), kFailedToLoad);
    }
    if (!self || m_closed)
        co_return;
    if (list) {
        // Kept apart from m_state, where the purchase states displace the list; runPurchase()
        // shows it again from here. A failed load leaves the earlier list in place. The copy has
        // to come before the move below.
        m_lastPackages = *list;
        publish(PackagesLoaded{std::move(*list)});
    } else {
        publish(PackagesError{failure});
    }
}

QCoro::Task<> PackagesBloc::runPurchase(QString packageId)
{
    QPointer<PackagesBloc> self(this);
    publish(PurchaseInProgress{packageId});
    PackagesState outcome;
    try {
        std::optional<WalletBalanceEntity> balance = co_await m_repository.purchase(packageId);
        // Counts as a success even when the balance inside is empty.
        outcome = PurchaseSuccess{std::move(balance)};
    } catch (...) {
        outcome = PurchaseFailed{serviceMessageOr(std::current_exception(), kFailedToPurchase)};
    }
    if (!self)
        co_return;
    // Cleared after success and failure alike, or every later purchase would be dropped.
    m_purchaseRunning = false;
    publish(std::move(outcome));
    // The outcome lasts for one stateChanged() only, so a listener has to read it while handling
    // that signal. If no load has succeeded yet, the list shown here is empty.
    publish(PackagesLoaded{m_lastPackages});
}

void PackagesBloc::publish(PackagesState state)
{
    if (m_closed || state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

QString PackagesBloc::stateName() const
{
    return nameOf(m_state);
}

QString PackagesBloc::message() const
{
    if (const auto *failed = std::get_if<PurchaseFailed>(&m_state))
        return failed->message;
    return messageOf<PackagesState, PackagesError>(m_state);
}

// --- TogglesBloc -----------------------------------------------------------------------------

TogglesBloc::TogglesBloc(BillingRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
    keepOwnedByCpp(this);
}

TogglesBloc::~TogglesBloc()
{
    m_closed = true;
}

void TogglesBloc::add(TogglesEvent event)
{
    if (m_closed)
        return;
    if (std::holds_alternative<LoadToggles>(event)) {
        runDetached(runLoad(), QStringLiteral("[TogglesBloc] load"));
        return;
    }
    // Switches move only while a list is shown; during a load or after a failed one the event is
    // dropped.
    const auto *loaded = std::get_if<TogglesLoaded>(&m_state);
    if (!loaded)
        return;
    const ToggleFeature &change = std::get<ToggleFeature>(event);
    std::optional<bool> before;
    // A copy, because publish() compares it with m_state and then replaces that, after which
    // loaded must not be used any more.
    QList<FeatureToggleEntity> next = loaded->toggles;
    for (FeatureToggleEntity &t : next) {
        if (t.featureKey == change.featureKey) {
            // If a key occurs twice, all its entries are switched, but the first one's value is
            // what a failure restores.
            if (!before)
                before = t.enabled;
            t = FeatureToggleEntity{change.featureKey, change.enabled};
        }
    }
    // A feature the list leaves out is on; switched off, it joins the list so that the switch
    // moves (and a failure puts it back on).
    if (!before && !change.enabled) {
        before = true;
        next.push_back(FeatureToggleEntity{change.featureKey, false});
    }
    // Shows the new position before the service has answered. Switching on a feature that is not
    // listed changes nothing here and emits no signal, yet the request is still sent.
    publish(TogglesLoaded{std::move(next)});
    runDetached(runToggle(change.featureKey, change.enabled, before),
                QStringLiteral("[TogglesBloc] toggle"));
}

QCoro::Task<> TogglesBloc::runLoad()
{
    QPointer<TogglesBloc> self(this);
    publish(TogglesLoading{});
    TogglesState next;
    try {
        QList<FeatureToggleEntity> toggles = co_await m_repository.getToggles();
        next = TogglesLoaded{std::move(toggles)};
    } catch (...) {
        next = TogglesError{serviceMessageOr(std::current_exception(), kFailedToLoad)};
    }
    if (!self)
        co_return;
    publish(std::move(next));
}

QCoro::Task<> TogglesBloc::runToggle(QString featureKey, bool enabled, std::optional<bool> before)
{
    QPointer<TogglesBloc> self(this);
    QString failure;
    try {
        co_await m_repository.setToggle(featureKey, enabled);
        co_return;
    } catch (...) {
        failure = serviceMessageOr(std::current_exception(), kFailedToSave);
    }
    if (!self)
        co_return;
    // Starts from the latest list, not the one at the time of the click. If A and then B are
    // switched off and A's request fails, A goes back on and B stays off.
    QList<FeatureToggleEntity> restored = m_shownList;
    if (before) {
        for (FeatureToggleEntity &t : restored) {
            if (t.featureKey == featureKey)
                t.enabled = *before;
        }
    }
    // The switch moves back first, then the error passes by with its message, and the list returns
    // last, because add() accepts a switch only in the loaded state.
    publish(TogglesLoaded{restored});
    publish(TogglesError{failure});
    publish(TogglesLoaded{std::move(restored)});
}

void TogglesBloc::publish(TogglesState state)
{
    if (m_closed || state == m_state)
        return;
    m_state = std::move(state);
    // Other states leave m_shownList alone, so a failed switch can still be put back after a
    // loading or error state has replaced the list.
    if (const auto *loaded = std::get_if<TogglesLoaded>(&m_state))
        m_shownList = loaded->toggles;
    emit stateChanged();
}

QString TogglesBloc::stateName() const
{
    return nameOf(m_state);
}

QString TogglesBloc::message() const
{
    return messageOf<TogglesState, TogglesError>(m_state);
}

bool TogglesBloc::isEnabled(const QString &featureKey) const
{
    if (const auto *loaded = std::get_if<TogglesLoaded>(&m_state)) {
        for (const FeatureToggleEntity &t : loaded->toggles) {
            if (t.featureKey == featureKey)
                return t.enabled;
        }
    }
    return false;
}

// --- TransactionsBloc ------------------------------------------------------------------------

TransactionsBloc::TransactionsBloc(BillingRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
    keepOwnedByCpp(this);
}

TransactionsBloc::~TransactionsBloc()
{
    m_closed = true;
}

// The event carries no choice: whichever arrives, the whole list is read again.
void TransactionsBloc::add(TransactionsEvent)
{
    if (m_closed)
        return;
    runDetached(runLoad(), QStringLiteral("[TransactionsBloc] load"));
}

QCoro::Task<> TransactionsBloc::runLoad()
{
    QPointer<TransactionsBloc> self(this);
    publish(TransactionsLoading{});
    TransactionsState next;
    try {
        QList<BillingTransactionEntity> list = co_await m_repository.getTransactions();
        next = TransactionsLoaded{std::move(list)};
    } catch (...) {
        next = TransactionsError{serviceMessageOr(std::current_exception(), kFailedToLoad)};
    }
    // Only deletion needs a check here; for a closed holder publish() drops the result.
    if (!self)
        co_return;
    publish(std::move(next));
}

void TransactionsBloc::publish(TransactionsState state)
{
    if (m_closed || state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

QString TransactionsBloc::stateName() const
{
    return nameOf(m_state);
}

QString TransactionsBloc::message() const
{
    return messageOf<TransactionsState, TransactionsError>(m_state);
}

} // namespace orvel
