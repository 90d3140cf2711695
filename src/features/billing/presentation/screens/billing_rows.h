#pragma once

#include "features/billing/domain/billing_entities.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvel {

class AppLocalizations;

// What the billing screens' rows show, computed without a window. Package texts, feature keys
// and units from the service are plain text; money stays the service's decimal text.

// The package's name: its "ru" label, else its "en" label, else its id, whatever the
// interface language. An empty label counts as none.
QString packageName(const BillingPackageEntity &package);
// The package's selling points for "ru", else "en", else none.
QStringList packageHighlights(const BillingPackageEntity &package);
// Euro cents as "5.00": integer arithmetic, "." and always two digits.
QString priceFromCents(qint64 cents);

// One wallet operation as a row.
struct TransactionRowTexts
{
    bool credit = false;
    QString icon;     // the arrow's icon name
    QString title;    // the type's name
    QString subtitle; // "<feature> · <date>", or the date alone
    QString amount;   // "+1.25 μORV": the sign from the type, never from the amount
    bool operator==(const TransactionRowTexts &) const = default;
};
TransactionRowTexts transactionRowTexts(const AppLocalizations &l10n,
                                        const BillingTransactionEntity &tx);

// The price book's rows: the known features in their fixed order (the last item of a key
// wins), then the other items in the order received, repeats kept.
QList<PricebookItemEntity> pricebookOrder(const QList<PricebookItemEntity> &items);
// The unit's name, or the unit as received when it is not one we name.
QString unitLabel(const AppLocalizations &l10n, const QString &unit);
// "$0.002 × 1.5 / 1K tokens"
QString pricebookSubtitle(const AppLocalizations &l10n, const PricebookItemEntity &item);

// One row of the AI feature switches.
struct ToggleRow
{
    QString featureKey;
    QString title;
    // The switch's value; none when no list was ever loaded (the state is not known).
    std::optional<bool> enabled;
    bool operator==(const ToggleRow &) const = default;
};
// The six known features in their fixed order; a later entry of a key wins, a key without an
// entry is on, other keys get no row. Without a list every row has no value.
QList<ToggleRow> toggleRows(const AppLocalizations &l10n,
                            const std::optional<QList<FeatureToggleEntity>> &toggles);

} // namespace orvel
