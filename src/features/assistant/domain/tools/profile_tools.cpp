#include "profile_tools.h"

#include "core/api/dio_client.h"
#include "features/assistant/domain/tools/tool_results.h"
#include "features/billing/domain/billing_repository.h"

#include <algorithm>

namespace orvel::profile_tools {

namespace {

const QString kProfile = QStringLiteral("/profile");
const QString kSections = QStringLiteral("/profile-sections");

// The section types and feature switches the catalogue offers; a value that goes into a path
// must be one of them.
const QStringList kSectionTypes{QStringLiteral("VALUES"),     QStringLiteral("WORLDVIEW"),
                                QStringLiteral("SKILLS"),     QStringLiteral("INTERESTS"),
                                QStringLiteral("DESIRES"),    QStringLiteral("BACKGROUND"),
                                QStringLiteral("LIKES"),      QStringLiteral("DISLIKES")};
const QStringList kFeatureKeys{QStringLiteral("voice_assistant"), QStringLiteral("web_search"),
                               QStringLiteral("ai_twin"),         QStringLiteral("outbound_call"),
                               QStringLiteral("whisper_transcribe"),
                               QStringLiteral("meeting_summary")};

// The profile fields the model may change; anything else it sends is dropped, so that no
// field the service keeps about the user (e-mail, roles, verification) is written by a tool.
constexpr const char *kProfileFields[] = {"firstName", "lastName", "phone"};

QString oneOf(const ToolArgs &args, const char *key, const QStringList &allowed)
{
    const QString value = args.pathText(key);
    if (!allowed.contains(value))
        throw ToolError(QString::fromLatin1(key) + QStringLiteral(" is not one of the allowed values"));
    return ToolArgs::checkedSegment(key, value);
}

QString walletError(const char *error, const QString &details)
{
    Json out = Json::object();
    out["error"] = error;
    out["details"] = toStd(details);
    return encodeToolResult(out);
}

Json transactionRecord(const BillingTransactionEntity &t)
{
    Json out = Json::object();
    out["type"] = toStd(t.type);
    out["amountPlanck"] = toStd(t.amountPlanck);
    out["featureKey"] = t.featureKey ? Json(toStd(*t.featureKey)) : Json(nullptr);
    out["createdAt"] = toStd(t.createdAt);
    return out;
}

} // namespace

QCoro::Task<QString> setPreferredName(const ToolContext &context, ToolArgs args)
{
    const QString name = args.optionalText("name").trimmed();
    if (name.isEmpty())
        co_return encodeToolError(QStringLiteral("empty_name"));
    Json body = Json::object();
    body["assistantName"] = toStd(name);
    co_await context.dio().put(kProfile, body);
    if (const auto &changed = context.hooks().onPreferredNameChanged)
        changed(name);
    Json out = Json::object();
    out["ok"] = true;
    out["name"] = toStd(name);
    co_return encodeToolResult(out);
}

QCoro::Task<QString> getProfile(const ToolContext &context, ToolArgs)
{
    Json answer = co_await context.dio().get(kProfile);
    co_return encodeToolResult(answerObject(std::move(answer)));
}

QCoro::Task<QString> updateProfile(const ToolContext &context, ToolArgs args)
{
    Json body = Json::object();
    for (const char *key : kProfileFields) {
        const Json value = args.textOrNull(key);
        if (!value.is_null())
            body[key] = value;
    }
    Json answer = co_await context.dio().put(kProfile, body);
    co_return encodeToolResult(answerObject(std::move(answer)));
}

QCoro::Task<QString> getSections(const ToolContext &context, ToolArgs)
{
    Json answer = co_await context.dio().get(kSections);
    co_return encodeToolResult(answerList(std::move(answer)));
}

QCoro::Task<QString> upsertSection(const ToolContext &context, ToolArgs args)
{
    const Json type = args.textOrNull("type");
    const Json items = args.textListOrNull("items");
    const Json freeText = args.textOrNull("freeText");
    const Json visibility = args.textOrNull("visibility");
    Json content = Json::object();
    content["items"] = items.is_null() ? Json::array() : items;
    if (!freeText.is_null())
        content["freeText"] = freeText;
    Json body = Json::object();
    body["type"] = type;
    body["content"] = std::move(content);
    if (!visibility.is_null())
        body["visibility"] = visibility;
    Json answer = co_await context.dio().put(kSections, body);
    co_return encodeToolResult(answerObject(std::move(answer)));
}

QCoro::Task<QString> deleteSection(const ToolContext &context, ToolArgs args)
{
    const QString type = oneOf(args, "type", kSectionTypes);
    const QString path = kSections + QLatin1Char('/') + type;
    co_await context.dio().del(path);
    co_return encodeToolResult(Json{{"ok", true}});
}

// The wallet tools answer every failure, their arguments' included, in their own error
// object with the failure's text as "details".
QCoro::Task<QString> getBalance(const ToolContext &context, ToolArgs)
{
    QString failure;
    try {
        const WalletBalanceEntity balance = co_await context.billing().getBalance();
        Json out = Json::object();
        out["balanceMicroOrv"] = toStd(balance.balanceMicroOrv);
        out["balancePlanck"] = toStd(balance.balancePlanck);
        out["recentTxCount"] = balance.recentTx.size();
        co_return encodeToolResult(out);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    co_return walletError("failed_to_get_balance", failure);
}

QCoro::Task<QString> getPackages(const ToolContext &context, ToolArgs)
{
    QString failure;
    try {
        const QList<BillingPackageEntity> packages = co_await context.billing().getPackages();
        Json out = Json::array();
        for (const BillingPackageEntity &p : packages) {
            // Russian first, then English, whatever the user's language.
            QString label = p.id;
            if (p.label.contains(QStringLiteral("ru")))
                label = p.label.value(QStringLiteral("ru"));
            else if (p.label.contains(QStringLiteral("en")))
                label = p.label.value(QStringLiteral("en"));
            QStringList highlights;
            if (p.highlights.contains(QStringLiteral("ru")))
                highlights = p.highlights.value(QStringLiteral("ru"));
            else if (p.highlights.contains(QStringLiteral("en")))
                highlights = p.highlights.value(QStringLiteral("en"));
            Json list = Json::array();
            for (const QString &h : highlights)
                list.push_back(toStd(h));
            Json record = Json::object();
            record["id"] = toStd(p.id);
            record["label"] = toStd(label);
            record["priceEur"] = double(p.priceEurCents) / 100.0;
            record["highlights"] = std::move(list);
            out.push_back(std::move(record));
        }
        co_return encodeToolResult(out);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    co_return walletError("failed_to_get_packages", failure);
}

QCoro::Task<QString> listRecentTransactions(const ToolContext &context, ToolArgs args)
{
    QString failure;
    try {
        const qint64 limit = std::clamp<qint64>(args.integer("limit", 10), 1, 50);
        const QList<BillingTransactionEntity> all = co_await context.billing().getTransactions();
        Json out = Json::array();
        for (qsizetype i = 0; i < all.size() && i < limit; ++i)
            out.push_back(transactionRecord(all.at(i)));
        co_return encodeToolResult(out);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    co_return walletError("failed_to_list_transactions", failure);
}

QCoro::Task<QString> toggleFeature(const ToolContext &context, ToolArgs args)
{
    const Json &raw = args.raw();
    const auto present = [&](const char *key) {
        const auto it = raw.find(key);
        return it != raw.end() && !it->is_null();
    };
    if (!present("featureKey") || !present("enabled"))
        co_return walletError("invalid_args", QStringLiteral("featureKey and enabled are required"));
    QString failure;
    try {
        const QString key = args.requiredText("featureKey");
        if (!kFeatureKeys.contains(key))
            throw ToolError(QStringLiteral("featureKey is not one of the allowed values"));
        const bool enabled = args.boolean("enabled");
        const FeatureToggleEntity answered = co_await context.billing().setToggle(key, enabled);
        Json out = Json::object();
        out["ok"] = true;
        out["featureKey"] = toStd(answered.featureKey);
        out["enabled"] = answered.enabled;
        co_return encodeToolResult(out);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    co_return walletError("failed_to_toggle", failure);
}

} // namespace orvel::profile_tools
