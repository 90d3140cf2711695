/*
 * Converts the service's billing records between JSON, C++ values and log text, and hashes them
 * for use as keys. Reading goes key by key, and the first bad one throws, so a half-read record
 * never reaches the caller. Writing mirrors reading: what toJson() makes of a record that was read
 * can be read again. A wallet hands its transactions to their own conversion, comparison and hash.
 * Equality and qHash() cover the same fields and have to change together.
 */
#include "billing_entities.h"

#include "core/utils/json_record.h"

#include "core/utils/json_equivalence.h"
#include "core/utils/json_integer.h"

#include <cmath>
#include <limits>

namespace orvel {

using namespace record;

namespace {

// Euro cents: an integer read exactly; a fractional number cut toward zero.
qint64 cents(const Json &json, const char *record, const char *key)
{
    const Json *v = find(json, key);
    // A missing key gives a null v, which must not be dereferenced; it ends in fail() like a value
    // that yields no integer. For example, 499.9 gives 499 and -1.5 gives -1.
    if (const std::optional<qint64> c = v ? integerFromJson(*v, {.dropFraction = true})
                                          : std::nullopt)
        return *c;
    // Nothing is returned after this, so the function relies on fail() throwing. The readers below
    // do too: they use a pointer right after the check that would have failed on null.
    fail(record, key, "an integer number of cents", v);
}

// T needs a toString(). No entries give "[]"; entries a and b give "[a, b]".
template <typename T> QString showList(const QList<T> &list)
{
    QStringList parts;
    for (const T &e : list)
        parts << e.toString();
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

} // namespace

// ---------------------------------------------------------------------------------------------

BillingTransactionEntity BillingTransactionEntity::fromJson(const Json &json)
{
    static constexpr const char *r = "BillingTransactionEntity";
    object(json, r);
    BillingTransactionEntity e;
    e.id = text(json, r, "id");
    e.type = text(json, r, "type");
    e.amountPlanck = text(json, r, "amountPlanck");
    e.featureKey = optionalText(json, r, "featureKey");
    e.sessionId = optionalText(json, r, "sessionId");
    e.createdAt = text(json, r, "createdAt");
    // A missing status is filled in here, so toJson() later writes "COMPLETED" and not null.
    e.status = optionalText(json, r, "status").value_or(QStringLiteral("COMPLETED"));
    // A missing key and a JSON null both leave metadata empty. A metadata read here is therefore
    // an object, possibly an empty one, and {} stays different from none.
    if (const Json *m = find(json, "metadata"); m && !m->is_null()) {
        if (!m->is_object())
            fail(r, "metadata", "object or null", m);
        e.metadata = *m;
    }
    return e;
}

Json BillingTransactionEntity::toJson() const
{
    return Json{{"id", toStd(id)},
                {"type", toStd(type)},
                {"amountPlanck", toStd(amountPlanck)},
                {"featureKey", orNull(featureKey)},
                {"sessionId", orNull(sessionId)},
                {"createdAt", toStd(createdAt)},
                {"status", toStd(status)},
                {"metadata", metadata ? *metadata : Json(nullptr)}};
}

QString BillingTransactionEntity::toString() const
{
    return QStringLiteral("BillingTransactionEntity(id: ") + id + QStringLiteral(", type: ") +
           type + QStringLiteral(", amountPlanck: ") + amountPlanck +
           QStringLiteral(", featureKey: ") + show(featureKey) + QStringLiteral(", sessionId: ") +
           show(sessionId) + QStringLiteral(", createdAt: ") + createdAt +
           QStringLiteral(", status: ") + status + QStringLiteral(", metadata: ") +
           (metadata ? dumpJson(*metadata) : QStringLiteral("null")) + u')';
}

bool BillingTransactionEntity::operator==(const BillingTransactionEntity &o) const
{
    // The has_value() comparison has to come before the last term: once it holds, a set metadata
    // on this side means one on the other side too, so both can be dereferenced. If neither has
    // one, the deep comparison is skipped.
    return id == o.id && type == o.type && amountPlanck == o.amountPlanck &&
           featureKey == o.featureKey && sessionId == o.sessionId && createdAt == o.createdAt &&
           status == o.status && metadata.has_value() == o.metadata.has_value() &&
           (!metadata || jsonDeepEqual(*metadata, *o.metadata));
}

// ---------------------------------------------------------------------------------------------

WalletBalanceEntity WalletBalanceEntity::fromJson(const Json &json)
{
    static constexpr const char *r = "WalletBalanceEntity";
    object(json, r);
    WalletBalanceEntity e;
    e.balancePlanck = text(json, r, "balancePlanck");
    e.balanceMicroOrv = text(json, r, "balanceMicroOrv");
    e.custodialAddress = optionalText(json, r, "custodialAddress");
    // The list may be missing or null and is then empty. A bad entry fails the whole wallet, and
    // the error comes from the transaction's reader, so it names that record and not the wallet.
    if (const Json *tx = find(json, "recentTx"); tx && !tx->is_null()) {
        if (!tx->is_array())
            fail(r, "recentTx", "array or null", tx);
        e.recentTx = listFromJson<BillingTransactionEntity>(*tx, "WalletBalanceEntity.recentTx");
    }
    return e;
}

Json WalletBalanceEntity::toJson() const
{
    // Begun as an array because a default Json is null: a wallet without transactions is written
    // with [] here.
    Json tx = Json::array();
    for (const BillingTransactionEntity &t : recentTx)
        tx.push_back(t.toJson());
    return Json{{"balancePlanck", toStd(balancePlanck)},
                {"balanceMicroOrv", toStd(balanceMicroOrv)},
                {"custodialAddress", orNull(custodialAddress)},
                {"recentTx", std::move(tx)}};
}

QString WalletBalanceEntity::toString() const
{
    return QStringLiteral("WalletBalanceEntity(balancePlanck: ") + balancePlanck +
           QStringLiteral(", balanceMicroOrv: ") + balanceMicroOrv +
           QStringLiteral(", custodialAddress: ") + show(custodialAddress) +
           QStringLiteral(", recentTx: ") + showList(recentTx) + u')';
}

// ---------------------------------------------------------------------------------------------

BillingPackageEntity BillingPackageEntity::fromJson(const Json &json)
{
    static constexpr const char *r = "BillingPackageEntity";
    object(json, r);
    BillingPackageEntity e;
    e.id = text(json, r, "id");
    e.amountPlanck = text(json, r, "amountPlanck");
    e.priceEurCents = cents(json, r, "priceEurCents");
    const Json *label = find(json, "label");
    // Required, unlike recentTx: a missing or null label fails, while an empty object passes and
    // gives an empty map.
    if (!label || !label->is_object())
        fail(r, "label", "object", label);
    for (const auto &[language, name] : label->items()) {
        if (!name.is_string())
            fail(r, "label", "texts as values", &name);
        e.label.insert(toQString(language), toQString(name.get<std::string>()));
    }
    const Json *highlights = find(json, "highlights");
    if (!highlights || !highlights->is_object())
        fail(r, "highlights", "object", highlights);
    // Checked on two levels: {"en": ["Fast", "Simple"]} gives "en" two points, {"en": "Fast"}
    // fails as not an array, and {"en": ["Fast", 3]} fails on the 3. An empty array keeps its
    // language, with no points.
    for (const auto &[language, points] : highlights->items()) {
        if (!points.is_array())
            fail(r, "highlights", "arrays of texts as values", &points);
        QStringList list;
        for (const Json &p : points) {
            if (!p.is_string())
                fail(r, "highlights", "arrays of texts as values", &p);
            list << toQString(p.get<std::string>());
        }
        e.highlights.insert(toQString(language), list);
    }
    return e;
}

Json BillingPackageEntity::toJson() const
{
    // Begun as an object so that an empty map is written as {}; a null would be refused when
    // fromJson() reads the record again. The same goes for the highlights.
    Json labels = Json::object();
    for (auto it = label.cbegin(); it != label.cend(); ++it)
        labels[toStd(it.key())] = toStd(it.value());
    Json points = Json::object();
    for (auto it = highlights.cbegin(); it != highlights.cend(); ++it) {
        // A language without points must become [], since the reader accepts only arrays here.
        Json list = Json::array();
        for (const QString &p : it.value())
            list.push_back(toStd(p));
        points[toStd(it.key())] = std::move(list);
    }
    return Json{{"id", toStd(id)},
                {"amountPlanck", toStd(amountPlanck)},
                {"priceEurCents", priceEurCents},
                {"label", std::move(labels)},
                {"highlights", std::move(points)}};
}

QString BillingPackageEntity::toString() const
{
    // QMap runs in key order, so equal packages give the same text whatever order the service sent
    // the languages in.
    QStringList labels;
    for (auto it = label.cbegin(); it != label.cend(); ++it)
        labels << it.key() + QStringLiteral(": ") + it.value();
    QStringList points;
    for (auto it = highlights.cbegin(); it != highlights.cend(); ++it)
        points << it.key() + QStringLiteral(": [") + it.value().join(QStringLiteral(", ")) + u']';
    return QStringLiteral("BillingPackageEntity(id: ") + id + QStringLiteral(", amountPlanck: ") +
           amountPlanck + QStringLiteral(", priceEurCents: ") + QString::number(priceEurCents) +
           QStringLiteral(", label: {") + labels.join(QStringLiteral(", ")) +
           QStringLiteral("}, highlights: {") + points.join(QStringLiteral(", ")) +
           QStringLiteral("})");
}

// ---------------------------------------------------------------------------------------------

PricebookItemEntity PricebookItemEntity::fromJson(const Json &json)
{
    static constexpr const char *r = "PricebookItemEntity";
    object(json, r);
    // Filled by position: the values must stay in the order the struct declares its fields. All
    // five are texts, so a swapped pair would still compile. Braces evaluate from left to right,
    // so with several bad keys the error names the first in this order.
    return PricebookItemEntity{text(json, r, "featureKey"), text(json, r, "unit"),
                               text(json, r, "costUsdPerUnit"), text(json, r, "markupMultiplier"),
                               text(json, r, "minReservePlanck")};
}

Json PricebookItemEntity::toJson() const
{
    return Json{{"featureKey", toStd(featureKey)},
                {"unit", toStd(unit)},
                {"costUsdPerUnit", toStd(costUsdPerUnit)},
                {"markupMultiplier", toStd(markupMultiplier)},
                {"minReservePlanck", toStd(minReservePlanck)}};
}

QString PricebookItemEntity::toString() const
{
    return QStringLiteral("PricebookItemEntity(featureKey: ") + featureKey +
           QStringLiteral(", unit: ") + unit + QStringLiteral(", costUsdPerUnit: ") +
           costUsdPerUnit + QStringLiteral(", markupMultiplier: ") + markupMultiplier +
           QStringLiteral(", minReservePlanck: ") + minReservePlanck + u')';
}

// ---------------------------------------------------------------------------------------------

FeatureToggleEntity FeatureToggleEntity::fromJson(const Json &json)
{
    static constexpr const char *r = "FeatureToggleEntity";
    object(json, r);
    const Json *enabled = find(json, "enabled");
    // Only a JSON boolean counts; the number 1 or the text "true" fails. This is tested before
    // featureKey is read, so if both are bad the error names "enabled".
    if (!enabled || !enabled->is_boolean())
        fail(r, "enabled", "boolean", enabled);
    return FeatureToggleEntity{text(json, r, "featureKey"), enabled->get<bool>()};
}

Json FeatureToggleEntity::toJson() const
{
    return Json{{"featureKey", toStd(featureKey)}, {"enabled", enabled}};
}

QString FeatureToggleEntity::toString() const
{
    return QStringLiteral("FeatureToggleEntity(featureKey: ") + featureKey +
           QStringLiteral(", enabled: ") +
           (enabled ? QStringLiteral("true") : QStringLiteral("false")) + u')';
}

// ---------------------------------------------------------------------------------------------

size_t qHash(const BillingTransactionEntity &e, size_t seed)
{
    // value_or() makes a missing featureKey look like an empty one, which equality keeps apart, so
    // has_value() is hashed beside it. The metadata goes through jsonDeepHash() because equality
    // ignores key order; hashing its dumped text could give equal records different hashes.
    return qHashMulti(seed, e.id, e.type, e.amountPlanck, e.featureKey.value_or(QString()),
                      e.featureKey.has_value(), e.sessionId.value_or(QString()),
                      e.sessionId.has_value(), e.createdAt, e.status,
                      e.metadata ? jsonDeepHash(*e.metadata) : size_t(0), e.metadata.has_value());
}

size_t qHash(const WalletBalanceEntity &e, size_t seed)
{
    // The transactions are hashed in list order through their own qHash(), as list equality also
    // depends on the order.
    return qHashMulti(seed, e.balancePlanck, e.balanceMicroOrv,
                      e.custodialAddress.value_or(QString()), e.custodialAddress.has_value(),
                      qHashRange(e.recentTx.cbegin(), e.recentTx.cend()));
}

size_t qHash(const BillingPackageEntity &e, size_t seed)
{
    // Each step's result seeds the next, so every entry affects the final value. This works
    // because QMap iterates by key: equal maps feed their entries in the same order.
    size_t h = qHashMulti(seed, e.id, e.amountPlanck, e.priceEurCents);
    for (auto it = e.label.cbegin(); it != e.label.cend(); ++it)
        h = qHashMulti(h, it.key(), it.value());
    for (auto it = e.highlights.cbegin(); it != e.highlights.cend(); ++it)
        h = qHashMulti(h, it.key(), qHashRange(it.value().cbegin(), it.value().cend()));
    return h;
}

size_t qHash(const PricebookItemEntity &e, size_t seed)
{
    // The defaulted operator== picks up a field added to the struct by itself, but this list does
    // not. A field left out here keeps equal records hashing alike, yet records that differ only
    // in it would collide.
    return qHashMulti(seed, e.featureKey, e.unit, e.costUsdPerUnit, e.markupMultiplier,
                      e.minReservePlanck);
}

size_t qHash(const FeatureToggleEntity &e, size_t seed)
{
    return qHashMulti(seed, e.featureKey, e.enabled);
}

} // namespace orvel
