#pragma once

#include "features/billing/domain/billing_entities.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <variant>

namespace orvel {

class BillingEventBus;
class BillingRepository;
struct BalanceChangedEvent;

// Billing state holders. Each takes typed events and publishes typed states; a state equal to
// the current one is dropped; handlers of different events run side by side and publish when
// their own request ends; a closed (or destroyed) holder publishes nothing more. Failures end
// in an error state carrying the ApiException's message, else the holder's own key.

#define ORVEL_BILLING_STATE(Name)                                                                  \
    static constexpr const char *name = #Name;                                                     \
    bool operator==(const Name &) const = default;

// --- balance ---------------------------------------------------------------------------------

struct LoadBalance
{
    ORVEL_BILLING_STATE(LoadBalance)
};
// A balance push: the balance is read again, without showing a load in between.
struct BalanceChangedExternally
{
    QString balancePlanck; // what the sender knows; never shown
    ORVEL_BILLING_STATE(BalanceChangedExternally)
};
using BalanceEvent = std::variant<LoadBalance, BalanceChangedExternally>;

struct BalanceInitial
{
    ORVEL_BILLING_STATE(BalanceInitial)
};
struct BalanceLoading
{
    ORVEL_BILLING_STATE(BalanceLoading)
};
struct BalanceLoaded
{
    WalletBalanceEntity balance;
    ORVEL_BILLING_STATE(BalanceLoaded)
};
struct BalanceError
{
    QString message;
    ORVEL_BILLING_STATE(BalanceError)
};
using BalanceState = std::variant<BalanceInitial, BalanceLoading, BalanceLoaded, BalanceError>;

class BalanceBloc : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the registry")
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY stateChanged)
    Q_PROPERTY(QString balancePlanck READ balancePlanck NOTIFY stateChanged)
    Q_PROPERTY(QString balanceMicroOrv READ balanceMicroOrv NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    // The compact balance: "<balanceMicroOrv> μORV", "…" while loading, else "—".
    Q_PROPERTY(QString chipText READ chipText NOTIFY stateChanged)
public:
    static inline const QString kFailedToLoad = QStringLiteral("error.failedToLoadBalance");

    // Follows the bus's balance pushes, each delivered after its push has returned.
    BalanceBloc(BillingEventBus &bus, BillingRepository &repository, QObject *parent = nullptr);
    ~BalanceBloc() override;

    void add(BalanceEvent event);
    const BalanceState &state() const { return m_state; }
    QString stateName() const;
    bool isLoading() const { return std::holds_alternative<BalanceLoading>(m_state); }
    bool isLoaded() const { return std::holds_alternative<BalanceLoaded>(m_state); }
    QString balancePlanck() const;
    QString balanceMicroOrv() const;
    QString message() const;
    QString chipText() const;

    Q_INVOKABLE void load() { add(LoadBalance{}); }
    // Stops following the bus; nothing is published afterwards.
    Q_INVOKABLE void close();
    bool isClosed() const { return m_closed; }
    // Back to BalanceInitial; answers still on their way publish nothing. For sign-out.
    void reset();

signals:
    void stateChanged();

private:
    QCoro::Task<> read(bool showLoading, quint64 generation);
    void publish(BalanceState state);

    BillingRepository &m_repository;
    QMetaObject::Connection m_busConnection;
    BalanceState m_state = BalanceInitial{};
    quint64 m_generation = 0;
    bool m_closed = false;
};

// --- packages --------------------------------------------------------------------------------

struct LoadPackages
{
    ORVEL_BILLING_STATE(LoadPackages)
};
struct PurchasePackage
{
    QString packageId;
    ORVEL_BILLING_STATE(PurchasePackage)
};
using PackagesEvent = std::variant<LoadPackages, PurchasePackage>;

struct PackagesInitial
{
    ORVEL_BILLING_STATE(PackagesInitial)
};
struct PackagesLoading
{
    ORVEL_BILLING_STATE(PackagesLoading)
};
struct PackagesLoaded
{
    QList<BillingPackageEntity> packages;
    ORVEL_BILLING_STATE(PackagesLoaded)
};
struct PackagesError
{
    QString message;
    ORVEL_BILLING_STATE(PackagesError)
};
struct PurchaseInProgress
{
    QString packageId;
    ORVEL_BILLING_STATE(PurchaseInProgress)
};
// The purchase went through; the balance after it, none when it could not be read.
struct PurchaseSuccess
{
    std::optional<WalletBalanceEntity> balance;
    ORVEL_BILLING_STATE(PurchaseSuccess)
};
struct PurchaseFailed
{
    QString message;
    ORVEL_BILLING_STATE(PurchaseFailed)
};
using PackagesState = std::variant<PackagesInitial, PackagesLoading, PackagesLoaded, PackagesError,
                                   PurchaseInProgress, PurchaseSuccess, PurchaseFailed>;

class PackagesBloc : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the registry")
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(bool purchasing READ isPurchasing NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
public:
    static inline const QString kFailedToLoad = QStringLiteral("error.failedToLoadPackages");
    static inline const QString kFailedToPurchase =
        QStringLiteral("error.failedToPurchasePackage");

    explicit PackagesBloc(BillingRepository &repository, QObject *parent = nullptr);
    ~PackagesBloc() override;

    // A PurchasePackage while a purchase runs is ignored: a double click must not buy twice.
    void add(PackagesEvent event);
    const PackagesState &state() const { return m_state; }
    QString stateName() const;
    bool isPurchasing() const { return m_purchaseRunning; }
    QString message() const;
    // The last list loaded, empty until the first successful load.
    const QList<BillingPackageEntity> &lastPackages() const { return m_lastPackages; }

    Q_INVOKABLE void load() { add(LoadPackages{}); }
    Q_INVOKABLE void purchase(const QString &packageId) { add(PurchasePackage{packageId}); }
    Q_INVOKABLE void close() { m_closed = true; }

signals:
    void stateChanged();

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runPurchase(QString packageId);
    void publish(PackagesState state);

    BillingRepository &m_repository;
    PackagesState m_state = PackagesInitial{};
    QList<BillingPackageEntity> m_lastPackages;
    bool m_purchaseRunning = false;
    bool m_closed = false;
};

// --- AI feature switches ---------------------------------------------------------------------

struct LoadToggles
{
    ORVEL_BILLING_STATE(LoadToggles)
};
struct ToggleFeature
{
    QString featureKey;
    bool enabled = false;
    ORVEL_BILLING_STATE(ToggleFeature)
};
using TogglesEvent = std::variant<LoadToggles, ToggleFeature>;

struct TogglesInitial
{
    ORVEL_BILLING_STATE(TogglesInitial)
};
struct TogglesLoading
{
    ORVEL_BILLING_STATE(TogglesLoading)
};
struct TogglesLoaded
{
    QList<FeatureToggleEntity> toggles;
    ORVEL_BILLING_STATE(TogglesLoaded)
};
struct TogglesError
{
    QString message;
    ORVEL_BILLING_STATE(TogglesError)
};
using TogglesState = std::variant<TogglesInitial, TogglesLoading, TogglesLoaded, TogglesError>;

class TogglesBloc : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the registry")
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
public:
    static inline const QString kFailedToLoad = QStringLiteral("error.failedToLoadToggles");
    static inline const QString kFailedToSave = QStringLiteral("error.failedToSaveToggle");

    explicit TogglesBloc(BillingRepository &repository, QObject *parent = nullptr);
    ~TogglesBloc() override;

    // ToggleFeature moves the switch at once and only while a list is shown. A failed change
    // puts back only its own switch, to the value it had before, inside the list shown at the
    // failure; a later change of another switch that went through stays.
    void add(TogglesEvent event);
    const TogglesState &state() const { return m_state; }
    QString stateName() const;
    QString message() const;
    // Whether the feature is on in the list shown (false when it is not listed).
    Q_INVOKABLE bool isEnabled(const QString &featureKey) const;

    Q_INVOKABLE void load() { add(LoadToggles{}); }
    Q_INVOKABLE void toggle(const QString &featureKey, bool enabled)
    {
        add(ToggleFeature{featureKey, enabled});
    }
    Q_INVOKABLE void close() { m_closed = true; }

signals:
    void stateChanged();

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runToggle(QString featureKey, bool enabled, std::optional<bool> before);
    void publish(TogglesState state);

    BillingRepository &m_repository;
    TogglesState m_state = TogglesInitial{};
    QList<FeatureToggleEntity> m_shownList; // the last list published
    bool m_closed = false;
};

// --- transactions ----------------------------------------------------------------------------

struct LoadTransactions
{
    ORVEL_BILLING_STATE(LoadTransactions)
};
using TransactionsEvent = std::variant<LoadTransactions>;

struct TransactionsInitial
{
    ORVEL_BILLING_STATE(TransactionsInitial)
};
struct TransactionsLoading
{
    ORVEL_BILLING_STATE(TransactionsLoading)
};
struct TransactionsLoaded
{
    QList<BillingTransactionEntity> transactions;
    ORVEL_BILLING_STATE(TransactionsLoaded)
};
struct TransactionsError
{
    QString message;
    ORVEL_BILLING_STATE(TransactionsError)
};
using TransactionsState =
    std::variant<TransactionsInitial, TransactionsLoading, TransactionsLoaded, TransactionsError>;

class TransactionsBloc : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the registry")
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
public:
    static inline const QString kFailedToLoad =
        QStringLiteral("error.failedToLoadTransactions");

    explicit TransactionsBloc(BillingRepository &repository, QObject *parent = nullptr);
    ~TransactionsBloc() override;

    void add(TransactionsEvent event);
    const TransactionsState &state() const { return m_state; }
    QString stateName() const;
    QString message() const;

    Q_INVOKABLE void load() { add(LoadTransactions{}); }
    Q_INVOKABLE void close() { m_closed = true; }

signals:
    void stateChanged();

private:
    QCoro::Task<> runLoad();
    void publish(TransactionsState state);

    BillingRepository &m_repository;
    TransactionsState m_state = TransactionsInitial{};
    bool m_closed = false;
};

#undef ORVEL_BILLING_STATE

} // namespace orvel
