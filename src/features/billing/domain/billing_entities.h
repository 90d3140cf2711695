#pragma once

#include "core/utils/json.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvel {

// The wallet as the service describes it. Money is planck as decimal big-integer texts and
// never becomes a number here; the one integer is a package's price in euro cents.
//
// Each record reads from the service's JSON (keys equal to the field names) and throws
// JsonFormatError naming the record and field for a required key that is missing, null or of
// another type; toJson() writes every key, an absent optional value as null; toString() is
// the record's text for logs.

struct BillingTransactionEntity
{
    QString id;
    QString type;         // the service's kind of operation ("TOPUP", "AI_SPEND", ...)
    QString amountPlanck; // may carry a leading "-"
    std::optional<QString> featureKey;
    std::optional<QString> sessionId;
    QString createdAt; // ISO-8601
    QString status = QStringLiteral("COMPLETED");
    std::optional<Json> metadata; // an object

    static BillingTransactionEntity fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    // The metadata compares by key and value, whatever the key order.
    bool operator==(const BillingTransactionEntity &other) const;
};

struct WalletBalanceEntity
{
    QString balancePlanck;
    QString balanceMicroOrv; // the service's own rendering of the same balance
    std::optional<QString> custodialAddress;
    QList<BillingTransactionEntity> recentTx; // the service's order

    static WalletBalanceEntity fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const WalletBalanceEntity &) const = default;
};

struct BillingPackageEntity
{
    QString id;
    QString amountPlanck;
    qint64 priceEurCents = 0;           // a fractional price in the answer is cut toward zero
    QMap<QString, QString> label;          // language code → display name
    QMap<QString, QStringList> highlights; // language code → selling points

    static BillingPackageEntity fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const BillingPackageEntity &) const = default;
};

struct PricebookItemEntity
{
    QString featureKey;
    QString unit;             // "minute", "request", "call", "token", "token_1k", ...
    QString costUsdPerUnit;   // decimal text
    QString markupMultiplier; // decimal text
    QString minReservePlanck;

    static PricebookItemEntity fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const PricebookItemEntity &) const = default;
};

struct FeatureToggleEntity
{
    QString featureKey;
    bool enabled = false;

    static FeatureToggleEntity fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const FeatureToggleEntity &) const = default;
};

// A JSON array of objects, each read as T; anything else fails the whole list.
template <typename T> QList<T> listFromJson(const Json &json, const char *what)
{
    if (!json.is_array())
        throw JsonFormatError(std::string(what) + ": expected an array");
    QList<T> out;
    out.reserve(qsizetype(json.size()));
    for (const Json &element : json)
        out.push_back(T::fromJson(element));
    return out;
}

size_t qHash(const BillingTransactionEntity &e, size_t seed = 0);
size_t qHash(const WalletBalanceEntity &e, size_t seed = 0);
size_t qHash(const BillingPackageEntity &e, size_t seed = 0);
size_t qHash(const PricebookItemEntity &e, size_t seed = 0);
size_t qHash(const FeatureToggleEntity &e, size_t seed = 0);

} // namespace orvel
