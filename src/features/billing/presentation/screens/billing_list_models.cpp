/*
 * Turns billing entities into rows for QML lists: packages, wallet operations, price book items
 * and feature switches. A setter hands its records to the KeyedListModel base, and roleData works
 * out a value when a role is asked for. Operations and price book items get their keys from
 * uniqueKey, while packages and switches go by their own ids. The operations model also pages: it
 * keeps the list and makes up to 100 rows per fetch, with m_shown and m_seen carrying the position
 * and the keys from page to page. Each model refreshes its language-dependent roles when the
 * language changes.
 */
#include "billing_list_models.h"

#include "features/billing/presentation/billing_formatters.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <QHash>

namespace orvel {

namespace {

// Asked for anew at each use and not kept, so a text made after a language change is in the new
// language.
const AppLocalizations &texts()
{
    return Localization::instance().current();
}

// The row key of a record with `id`: the id, or for a repeat the id with "#2", "#3", ... so that
// every entry the service sent keeps its row. A key already taken (an id that itself looks like
// "x#2") is skipped: the model would drop the row. `taken` holds the keys given so far, each
// with the next number to try after it.
QString uniqueKey(const QString &id, QHash<QString, int> &taken)
{
    // Ids "x", "x", "x" give "x", "x#2", "x#3". After an id that is itself "x#2", the second "x"
    // finds that key taken and becomes "x#3".
    QString key = id;
    if (taken.contains(key)) {
        // The counter belongs to the plain id, so a further repeat goes on from the last number
        // tried. The reference stays valid because nothing is inserted until the loop is over.
        int &next = taken[id];
        do
            key = id + u'#' + QString::number(next++);
        while (taken.contains(key));
    }
    taken.insert(key, 2);
    return key;
}

// Records [from, to) keyed by uniqueKey; `seen` holds the keys of the records before `from`.
template <typename T, typename IdOf>
std::vector<KeyedRecord<T>> keyed(const QList<T> &records, qsizetype from, qsizetype to,
                                  QHash<QString, int> &seen, IdOf idOf)
{
    std::vector<KeyedRecord<T>> out;
    // The clamp matters for a backward range: a negative difference cast to size_t would ask for a
    // huge amount.
    out.reserve(size_t(std::max<qsizetype>(0, to - from)));
    for (qsizetype i = from; i < to; ++i)
        out.push_back({uniqueKey(idOf(records[i]), seen), records[i]});
    return out;
}

// The first `limit` records, or the whole list when `limit` is 0 or less: 30 records give 10 rows
// for a limit of 10 and 30 for a limit of 50. Keys start from an empty set, so this is for a list
// keyed in one go, not by pages.
template <typename T, typename IdOf>
std::vector<KeyedRecord<T>> keyed(const QList<T> &records, qsizetype limit, IdOf idOf)
{
    QHash<QString, int> seen;
    return keyed(records, 0, limit > 0 ? std::min(limit, records.size()) : records.size(), seen,
                 idOf);
}

// Operations [from, to) of `all` as rows, keyed as `keyed` does.
std::vector<TransactionRecord> transactionRecords(const QList<BillingTransactionEntity> &all,
                                                  qsizetype from, qsizetype to,
                                                  QHash<QString, int> &seen)
{
    std::vector<TransactionRecord> out;
    out.reserve(size_t(std::max<qsizetype>(0, to - from)));
    for (qsizetype i = from; i < to; ++i)
        out.push_back({uniqueKey(all.at(i).id, seen), all, i});
    return out;
}

} // namespace

// --- packages --------------------------------------------------------------------------------

PackageListModel::PackageListModel(QObject *parent) : KeyedListModel(parent)
{
    // Names, highlights and prices are left out: they are made without the interface texts.
    connect(&Localization::instance(), &Localization::languageChanged, this,
            [this] { refreshRoles({BuyLabelRole, ConfirmTextRole}); });
}

void PackageListModel::setPackages(const QList<BillingPackageEntity> &packages)
{
    setRecords(std::vector<BillingPackageEntity>(packages.begin(), packages.end()));
}

void PackageListModel::setPreferred(const std::optional<QString> &preferred)
{
    m_preferred = preferred;
    refreshRoles({RecommendedRole});
}

// The wallet calls this at each packages state, so an unchanged value returns early.
// ActionableRole is refreshed too, as one purchase closes the buttons of the other packages as
// well.
void PackageListModel::setBuying(const std::optional<QString> &packageId)
{
    if (m_buying == packageId)
        return;
    m_buying = packageId;
    refreshRoles({BusyRole, ActionableRole});
}

QVariant PackageListModel::roleData(const BillingPackageEntity &p, int role) const
{
    switch (role) {
    case PackageIdRole:
        return p.id;
    case NameRole:
        return packageName(p);
    case HighlightsRole: {
        QStringList lines;
        for (const QString &point : packageHighlights(p))
            lines << QStringLiteral("• ") + point;
        return lines;
    }
    case PriceRole:
        return u'€' + priceFromCents(p.priceEurCents);
    case BuyLabelRole:
        return texts().billingBuyForPrice(priceFromCents(p.priceEurCents));
    case RecommendedRole:
        return m_preferred && *m_preferred == p.id;
    case BusyRole:
        return m_buying && *m_buying == p.id;
    case ActionableRole:
        // Goes by the model, not the row: while "a" is being bought, busy is true for "a" and
        // false for "b", but actionable is false for both.
        return !m_buying;
    case ConfirmTextRole:
        return texts().billingBuyConfirm(packageName(p), priceFromCents(p.priceEurCents));
    default:
        return {};
    }
}

QHash<int, QByteArray> PackageListModel::roleNames() const
{
    return {{PackageIdRole, "packageId"},     {NameRole, "name"},
            {HighlightsRole, "highlights"},   {PriceRole, "price"},
            {BuyLabelRole, "buyLabel"},       {RecommendedRole, "recommended"},
            {BusyRole, "busy"},               {ActionableRole, "actionable"},
            {ConfirmTextRole, "confirmText"}};
}

// --- transactions ----------------------------------------------------------------------------

TransactionListModel::TransactionListModel(int maxRows, QObject *parent)
    : KeyedListModel(parent), m_maxRows(maxRows)
{
    connect(&Localization::instance(), &Localization::languageChanged, this,
            [this] { refreshRoles({TitleRole, SubtitleRole}); });
}

// A reload keeps the depth reached. With no row cap, 250 operations first show 100 and, after two
// fetches, 250; a reload bringing 120 then shows 120. A shorter list lowers the depth: after one
// of 30, a list of 250 starts at 100 again.
void TransactionListModel::setTransactions(const QList<BillingTransactionEntity> &transactions)
{
    // The list is kept as given (shared, not copied); only the rows shown are keyed and
    // copied, a page at a time.
    m_all = m_maxRows > 0 && transactions.size() > m_maxRows ? transactions.first(m_maxRows)
                                                             : transactions;
    // The rows are keyed again from index 0; keys left from the last fill would turn an unchanged
    // "x" into "x#2", a different row.
    m_seen.clear();
    m_shown = std::min(std::max(m_shown, qsizetype(kPageRows)), m_all.size());
    // A view (or a model checker) may ask for more while the rows change: not before they
    // are in.
    m_filling = true;
    setRecords(transactionRecords(m_all, 0, m_shown, m_seen));
    m_filling = false;
}

// The list is flat, so a valid parent (a row) has nothing to fetch.
bool TransactionListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_filling && m_shown < m_all.size();
}

void TransactionListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // The rows shown are always made from the first m_shown of m_all, keyed in order, so the
    // next page is appended as it is, without a pass over the rows shown.
    const qsizetype from = m_shown;
    // With 250 operations the pages are [0, 100), [100, 200) and [200, 250). m_shown moves on
    // before the rows are in, and m_filling stops a nested request from starting at that early
    // value.
    m_shown = std::min(from + kPageRows, m_all.size());
    m_filling = true;
    appendRecords(transactionRecords(m_all, from, m_shown, m_seen));
    m_filling = false;
}

QVariant TransactionListModel::roleData(const TransactionRecord &r, int role) const
{
    const BillingTransactionEntity &tx = r.operation();
    // Answered before the row's texts are formatted, as the id needs none of them. Repeats with
    // different keys share this id.
    if (role == TxIdRole)
        return tx.id;
    const TransactionRowTexts row = transactionRowTexts(texts(), tx);
    switch (role) {
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case AmountRole:
        return row.amount;
    case CreditRole:
        return row.credit;
    case IconRole:
        return row.icon;
    default:
        return {};
    }
}

QHash<int, QByteArray> TransactionListModel::roleNames() const
{
    return {{TxIdRole, "txId"},     {TitleRole, "title"},   {SubtitleRole, "subtitle"},
            {AmountRole, "amount"}, {CreditRole, "credit"}, {IconRole, "icon"}};
}

// --- price book ------------------------------------------------------------------------------

PricebookListModel::PricebookListModel(QObject *parent) : KeyedListModel(parent)
{
    connect(&Localization::instance(), &Localization::languageChanged, this,
            [this] { refreshRoles({TitleRole, SubtitleRole}); });
}

// pricebookOrder has already reduced each known feature to one item, so "#2" keys arise here from
// repeated unknown features.
void PricebookListModel::setItems(const QList<PricebookItemEntity> &items)
{
    setRecords(keyed(pricebookOrder(items), 0,
                     [](const PricebookItemEntity &item) { return item.featureKey; }));
}

QVariant PricebookListModel::roleData(const KeyedRecord<PricebookItemEntity> &r, int role) const
{
    const PricebookItemEntity &item = r.record;
    switch (role) {
    case FeatureKeyRole:
        return item.featureKey;
    case TitleRole:
        return featureLabel(texts(), item.featureKey).value_or(item.featureKey);
    case SubtitleRole:
        return pricebookSubtitle(texts(), item);
    case PriceRole:
        return u'$' + item.costUsdPerUnit;
    default:
        return {};
    }
}

QHash<int, QByteArray> PricebookListModel::roleNames() const
{
    return {{FeatureKeyRole, "featureKey"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {PriceRole, "price"}};
}

// --- AI feature switches ---------------------------------------------------------------------

AiToggleListModel::AiToggleListModel(QObject *parent) : KeyedListModel(parent)
{
    connect(&Localization::instance(), &Localization::languageChanged, this,
            [this] {
                // Titles are stored in the rows, so they are made again from the list kept. The
                // subtitle is not part of ToggleRow and needs its own refresh.
                setToggles(m_toggles);
                refreshRoles({SubtitleRole});
            });
    // Gives the model its rows at once, with titles but no known values, before a list has loaded.
    setToggles(std::nullopt);
}

void AiToggleListModel::setToggles(const std::optional<QList<FeatureToggleEntity>> &toggles)
{
    m_toggles = toggles;
    const QList<ToggleRow> rows = toggleRows(texts(), m_toggles);
    setRecords(std::vector<ToggleRow>(rows.begin(), rows.end()));
}

QVariant AiToggleListModel::roleData(const ToggleRow &r, int role) const
{
    switch (role) {
    case FeatureKeyRole:
        return r.featureKey;
    case TitleRole:
        return r.title;
    case KnownRole:
        return r.enabled.has_value();
    case EnabledRole:
        // An unknown value reads as off, so a view must look at KnownRole to tell the two apart.
        return r.enabled.value_or(false);
    case SubtitleRole:
        return r.featureKey == u"web_search" ? texts().billingWebSearchSubtitle() : QString();
    case ConfigureLinkRole:
        return r.featureKey == u"ai_twin";
    default:
        return {};
    }
}

QHash<int, QByteArray> AiToggleListModel::roleNames() const
{
    return {{FeatureKeyRole, "featureKey"}, {TitleRole, "title"},
            {KnownRole, "known"},           {EnabledRole, "isOn"},
            {SubtitleRole, "subtitle"},     {ConfigureLinkRole, "configureLink"}};
}

} // namespace orvel
