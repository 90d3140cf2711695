#pragma once

#include "core/models/keyed_list_model.h"
#include "features/billing/domain/billing_entities.h"
#include "features/billing/presentation/screens/billing_rows.h"

#include <QtQml/qqmlregistration.h>
#include <optional>

namespace orvel {

// The rows of the billing screens. Each is filled with the whole list from its screen's
// view-model; their texts follow the interface language.

// A record with the key its row goes by: the service's id, with a repeat of an id kept as its
// own row.
template <typename T> struct KeyedRecord
{
    QString key;
    T record;
};

// The wallet's packages: names, selling points, prices and what each buy button does now.
class PackageListModel : public KeyedListModel<BillingPackageEntity>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the wallet's view-model")
public:
    enum Role {
        PackageIdRole = Qt::UserRole + 1, // the package's id
        NameRole,                         // its name (see packageName)
        HighlightsRole,                   // its selling points, each "• <text>"
        PriceRole,                        // "€5.00"
        BuyLabelRole,                     // "Buy for €5.00"
        RecommendedRole,                  // the package the wallet was opened for
        BusyRole,                         // this package is being bought
        ActionableRole,                   // its button can be pressed (no purchase runs)
        ConfirmTextRole,                  // "Buy Starter for €5.00?": asked before buying
    };
    Q_ENUM(Role)

    explicit PackageListModel(QObject *parent = nullptr);

    void setPackages(const QList<BillingPackageEntity> &packages);
    void setPreferred(const std::optional<QString> &preferred);
    // The package being bought, none when no purchase runs.
    void setBuying(const std::optional<QString> &packageId);

    QHash<int, QByteArray> roleNames() const override;

protected:
    QString recordId(const BillingPackageEntity &p) const override { return p.id; }
    QVariant roleData(const BillingPackageEntity &p, int role) const override;

private:
    std::optional<QString> m_preferred;
    std::optional<QString> m_buying;
};

// An operation's row: its key and the operation's place in the list it came in. The list is
// the model's own, shared and not copied, so a row is a few words: the rows' storage grows by
// doubling, and a page added at thousands of rows then moves a little memory, not every
// operation shown.
struct TransactionRecord
{
    QString key;
    QList<BillingTransactionEntity> list;
    qsizetype at = 0;

    const BillingTransactionEntity &operation() const { return list.at(at); }
};

// Wallet operations, in the service's order, optionally only the first few. A long list is
// shown a page at a time: the list view asks for the next page (`fetchMore`) as it scrolls
// towards the end, so no turn of the event loop makes rows for thousands of operations.
class TransactionListModel : public KeyedListModel<TransactionRecord>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a billing view-model")
public:
    enum Role {
        TxIdRole = Qt::UserRole + 1, // the operation's id
        TitleRole,                   // the type's name
        SubtitleRole,                // "<feature> · <date>" or the date
        AmountRole,                  // "+1.25 μORV"
        CreditRole,                  // money came in
        IconRole,                    // the arrow's icon name
    };
    Q_ENUM(Role)

    // Rows made at once and added by each `fetchMore`.
    static constexpr int kPageRows = 100;

    // `maxRows` 0 shows every operation.
    explicit TransactionListModel(int maxRows = 0, QObject *parent = nullptr);

    // Keeps as many rows shown as before (at least a page).
    void setTransactions(const QList<BillingTransactionEntity> &transactions);

    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    // The next page, asked for by the list itself as it nears its end: Qt 6.4's view asks
    // (`fetchMore`) only when the last row's delegate is made anew, never when it comes back
    // from the reuse pool, so a scrolled list stopped at its first page.
    Q_INVOKABLE void showMore() { fetchMore({}); }

protected:
    QString recordId(const TransactionRecord &r) const override { return r.key; }
    QVariant roleData(const TransactionRecord &r, int role) const override;
    // The rows' texts follow from the record alone (and the language, refreshed apart).
    bool sameValues(const TransactionRecord &a, const TransactionRecord &b) const override
    {
        return a.operation() == b.operation();
    }

private:
    int m_maxRows;
    QList<BillingTransactionEntity> m_all; // every operation (up to m_maxRows)
    QHash<QString, int> m_seen;            // the keys of the rows shown
    // Operations of m_all made into rows so far: the next page starts here. Not the row
    // count, which is smaller when a key is refused as a duplicate.
    qsizetype m_shown = 0;
    bool m_filling = false;
};

// The price book in its display order (see pricebookOrder).
class PricebookListModel : public KeyedListModel<KeyedRecord<PricebookItemEntity>>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the price book's view-model")
public:
    enum Role {
        FeatureKeyRole = Qt::UserRole + 1, // the feature's key
        TitleRole,                         // the feature's short name, or its key
        SubtitleRole,                      // "$0.002 × 1.5 / 1K tokens"
        PriceRole,                         // "$0.002"
    };
    Q_ENUM(Role)

    explicit PricebookListModel(QObject *parent = nullptr);

    // The items as received; the model orders them.
    void setItems(const QList<PricebookItemEntity> &items);

    QHash<int, QByteArray> roleNames() const override;

protected:
    QString recordId(const KeyedRecord<PricebookItemEntity> &r) const override { return r.key; }
    QVariant roleData(const KeyedRecord<PricebookItemEntity> &r, int role) const override;
};

// The six AI feature switches.
class AiToggleListModel : public KeyedListModel<ToggleRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the AI features view-model")
public:
    enum Role {
        FeatureKeyRole = Qt::UserRole + 1, // the feature's key
        TitleRole,                         // the feature's long name
        KnownRole,                         // the switch's value is known (a list was loaded)
        EnabledRole,                       // the switch is on
        SubtitleRole,                      // a faded note under the title, or ""
        ConfigureLinkRole,                 // the row links to the AI twin's settings
    };
    Q_ENUM(Role)

    explicit AiToggleListModel(QObject *parent = nullptr);

    // The list last loaded; none when none was.
    void setToggles(const std::optional<QList<FeatureToggleEntity>> &toggles);

    QHash<int, QByteArray> roleNames() const override;

protected:
    QString recordId(const ToggleRow &r) const override { return r.featureKey; }
    QVariant roleData(const ToggleRow &r, int role) const override;

private:
    std::optional<QList<FeatureToggleEntity>> m_toggles;
};

} // namespace orvel
