/*
 * Forwards calls from QML to the free billing formatters. Where a formatter expects a transaction,
 * the loose strings are wrapped in one; where it expects texts, the current language is passed.
 * The class keeps no state, so a label is in the language current at the call.
 */
#include "billing_format.h"

#include "features/billing/domain/billing_entities.h"
#include "features/billing/presentation/billing_formatters.h"
#include "l10n/localization.h"

namespace orvel {

namespace {

// Fills only the two fields the credit, label and icon rules read.
BillingTransactionEntity tx(const QString &type, const QString &amountPlanck)
{
    BillingTransactionEntity t;
    t.type = type;
    t.amountPlanck = amountPlanck;
    return t;
}

const AppLocalizations &texts()
{
    return Localization::instance().current();
}

} // namespace

QStringList BillingFormat::featureKeys() const
{
    return billingFeatureKeys();
}

QString BillingFormat::planckToMicroOrv(const QString &planck) const
{
    // Without the orvel:: prefix the name would find this member and call itself.
    return orvel::planckToMicroOrv(planck);
}

QString BillingFormat::formatIsoDate(const QString &iso) const
{
    return orvel::formatIsoDate(iso);
}

bool BillingFormat::isCreditTx(const QString &type, const QString &amountPlanck) const
{
    return orvel::isCreditTx(tx(type, amountPlanck));
}

QString BillingFormat::typeLabel(const QString &type) const
{
    // The label depends on the type alone, so the amount stays empty.
    return orvel::typeLabel(texts(), tx(type, QString()));
}

QString BillingFormat::txIcon(const QString &type, const QString &amountPlanck) const
{
    return orvel::txIcon(tx(type, amountPlanck));
}

QString BillingFormat::featureLabel(const QVariant &featureKey) const
{
    // QML undefined or null ends here, before toString could turn it into a key.
    if (featureKey.isNull() || !featureKey.isValid())
        return QString();
    return orvel::featureLabel(texts(), featureKey.toString()).value_or(QString());
}

QString BillingFormat::featureLabelLong(const QString &featureKey) const
{
    return orvel::featureLabelLong(texts(), featureKey);
}

} // namespace orvel
