#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orvel {

class AppLocalizations;
struct BillingTransactionEntity;

// The billing vocabulary on screen. Amounts stay decimal texts throughout.

// The feature keys the client names, in their display order.
const QStringList &billingFeatureKeys();

// Planck (a decimal integer text of any length, optionally with a leading "-") as micro-ORV:
// "1500000" → "1.5", "123" → "0.000123", "-0" → "-0"; a text that is no integer comes back
// unchanged. The separator is always ".", digits are never grouped.
QString planckToMicroOrv(const QString &planck);

// An ISO-8601 time as local "dd.MM.yyyy HH:mm"; a text that is no date comes back unchanged.
QString formatIsoDate(const QString &iso);

// Whether the transaction adds money to the wallet: by its type, else by its amount's sign.
bool isCreditTx(const BillingTransactionEntity &tx);

// The type's name on screen: top-up, refund or charge, else the service's type unchanged.
QString typeLabel(const AppLocalizations &l10n, const BillingTransactionEntity &tx);

// The icon name of the transaction's arrow: "south_west" for a credit, else "north_east".
QString txIcon(const BillingTransactionEntity &tx);

// A known feature's short and long names; any other key comes back unchanged.
std::optional<QString> featureLabel(const AppLocalizations &l10n,
                                    const std::optional<QString> &featureKey);
QString featureLabelLong(const AppLocalizations &l10n, const QString &featureKey);

} // namespace orvel
