/*
 * Works out the texts and the order of the billing rows as plain functions that keep no state
 * between calls. The list models call them when filling rows or answering a role, and pass in the
 * interface texts where a result depends on the language. Decimal amounts from the service are
 * joined into the texts as strings, and the euro price is made with integers, so no floating-point
 * rounding comes in here.
 */
#include "billing_rows.h"

#include "features/billing/presentation/billing_formatters.h"
#include "l10n/app_localizations.h"

#include <QHash>

namespace orvel {

namespace {

// Tries "ru", then "en", and returns the first value that `present` accepts, or null. The pointer
// leads into `values`, so it holds only while that map lives unchanged.
template <typename T>
const T *byLanguage(const QMap<QString, T> &values, bool (*present)(const T &))
{
    for (const char *code : {"ru", "en"}) {
        const auto it = values.constFind(QString::fromLatin1(code));
        if (it != values.constEnd() && present(*it))
            return &*it;
    }
    return nullptr;
}

} // namespace

QString packageName(const BillingPackageEntity &package)
{
    // The type is named outright because a lambda converts to a function pointer only when T needs
    // no deducing. A label of blanks is passed over, but an accepted one is returned untrimmed.
    const QString *name = byLanguage<QString>(
        package.label, [](const QString &s) { return !s.trimmed().isEmpty(); });
    return name ? *name : package.id;
}

QStringList packageHighlights(const BillingPackageEntity &package)
{
    // Any entry is accepted, so an empty "ru" list wins over a filled "en" one.
    const QStringList *points =
        byLanguage<QStringList>(package.highlights, [](const QStringList &) { return true; });
    return points ? *points : QStringList();
}

QString priceFromCents(qint64 cents)
{
    // Through the unsigned magnitude, so that the smallest value has one too.
    const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    // The padding keeps the cents in place: 505 gives "5" and "05", so "5.05", and -5 gives
    // "-0.05".
    const QString fraction = QString::number(magnitude % 100).rightJustified(2, u'0');
    return (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) +
           u'.' + fraction;
}

TransactionRowTexts transactionRowTexts(const AppLocalizations &l10n,
                                        const BillingTransactionEntity &tx)
{
    TransactionRowTexts row;
    row.credit = isCreditTx(tx);
    row.icon = txIcon(tx);
    row.title = typeLabel(l10n, tx);
    QStringList parts;
    if (const std::optional<QString> feature = featureLabel(l10n, tx.featureKey);
        feature && !feature->isEmpty())
        parts << *feature;
    parts << formatIsoDate(tx.createdAt);
    row.subtitle = parts.join(QStringLiteral(" · "));
    QString amount = planckToMicroOrv(tx.amountPlanck);
    // The amount's own minus goes first, so the sign added below is the only one: "-1.25" on a
    // credit becomes "+1.25 μORV".
    if (amount.startsWith(u'-'))
        amount.remove(0, 1);
    row.amount = (row.credit ? u'+' : u'-') + amount + QStringLiteral(" μORV");
    return row;
}

QList<PricebookItemEntity> pricebookOrder(const QList<PricebookItemEntity> &items)
{
    const QStringList &known = billingFeatureKeys();
    // Holds the index of a known key's last item, as a later insert overwrites the earlier. With
    // known keys a, b and items b1, x1, a1, b2, x2 the result is a1, b2, x1, x2.
    QHash<QString, qsizetype> lastOfKey;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (known.contains(items[i].featureKey))
            lastOfKey.insert(items[i].featureKey, i);
    }
    QList<PricebookItemEntity> ordered;
    ordered.reserve(items.size());
    for (const QString &key : known) {
        if (const auto it = lastOfKey.constFind(key); it != lastOfKey.constEnd())
            ordered << items[*it];
    }
    for (const PricebookItemEntity &item : items) {
        if (!known.contains(item.featureKey))
            ordered << item;
    }
    return ordered;
}

QString unitLabel(const AppLocalizations &l10n, const QString &unit)
{
    if (unit == u"minute")
        return l10n.billingUnitMinute();
    if (unit == u"request")
        return l10n.billingUnitRequest();
    if (unit == u"token")
        return l10n.billingUnitToken();
    if (unit == u"token_1k" || unit == u"tokens_1k")
        return l10n.billingUnitTokens1k();
    if (unit == u"call")
        return l10n.billingUnitCall();
    return unit;
}

QString pricebookSubtitle(const AppLocalizations &l10n, const PricebookItemEntity &item)
{
    return u'$' + item.costUsdPerUnit + QStringLiteral(" × ") + item.markupMultiplier +
           QStringLiteral(" / ") + unitLabel(l10n, item.unit);
}

QList<ToggleRow> toggleRows(const AppLocalizations &l10n,
                            const std::optional<QList<FeatureToggleEntity>> &toggles)
{
    QHash<QString, bool> enabled;
    if (toggles) {
        for (const FeatureToggleEntity &t : *toggles)
            enabled.insert(t.featureKey, t.enabled);
    }
    QList<ToggleRow> rows;
    for (const QString &key : billingFeatureKeys()) {
        ToggleRow row{key, featureLabelLong(l10n, key), std::nullopt};
        // A loaded list without this key means on, so an empty loaded list turns all rows on,
        // while no list leaves them without a value.
        if (toggles)
            row.enabled = enabled.value(key, true);
        rows << row;
    }
    return rows;
}

} // namespace orvel
