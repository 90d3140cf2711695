/*
 * Answers the assistant's calls about the user's profile, its sections and the wallet. Reading
 * calls fetch at once and encode the result, while changing calls check their arguments and return
 * a PreparedCall whose question and stored work come from the same values. That work runs after
 * the preparing coroutine has ended, so the context and request are kept by value. Profile and
 * section calls let exceptions pass to the caller; wallet calls turn them into an answer with
 * "error" and "details".
 */
#include "profile_tools.h"

#include "core/api/dio_client.h"
#include "features/assistant/domain/tools/tool_results.h"
#include "features/assistant/domain/tools/tool_targets.h"
#include "features/billing/domain/billing_repository.h"

#include <algorithm>

namespace orvel::profile_tools {

namespace {

const QString kProfile = QStringLiteral("/profile");
// Reading and saving use this path as it stands; deleting adds the section type as one more
// segment.
const QString kSections = QStringLiteral("/profile-sections");

// The section types and feature switches the catalogue offers; a value that goes into a path
// must be one of them.
const QStringList kSectionTypes{QStringLiteral("VALUES"),     QStringLiteral("WORLDVIEW"),
                                QStringLiteral("SKILLS"),     QStringLiteral("INTERESTS"),
                                QStringLiteral("DESIRES"),    QStringLiteral("BACKGROUND"),
                                QStringLiteral("LIKES"),      QStringLiteral("DISLIKES")};
// The match is exact, so a key in another case, such as "Web_Search", is refused.
const QStringList kFeatureKeys{QStringLiteral("voice_assistant"), QStringLiteral("web_search"),
                               QStringLiteral("ai_twin"),         QStringLiteral("outbound_call"),
                               QStringLiteral("whisper_transcribe"),
                               QStringLiteral("meeting_summary")};

// An omitted visibility is left out of the request body, not replaced by one of these.
const QStringList kVisibilities{QStringLiteral("PUBLIC"), QStringLiteral("CONTACTS"),
                                QStringLiteral("PRIVATE")};

// Carries path and body from the preparing call to putNow, so the body the question was built from
// is the one sent.
struct PutRequest
{
    QString path;
    Json body;
};

// Carries out both updateProfile and upsertSection. The parameters are values because the put can
// suspend: a coroutine keeps its own copy of a value, but of a reference only the reference.
QCoro::Task<QString> putNow(ToolContext context, PutRequest r)
{
    Json answer = co_await context.dio().put(r.path, r.body);
    co_return encodeToolResult(answerObject(std::move(answer)));
}

QCoro::Task<QString> deleteNow(ToolContext context, QString path)
{
    // The reply's content is not read. Getting past this line without an exception is what "ok"
    // reports.
    co_await context.dio().del(path);
    co_return encodeToolResult(Json{{"ok", true}});
}

// Keeps a fixed code in "error" and the varying cause in "details", so the model can tell which
// operation failed whatever the exception's text says.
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
    // The amount goes as text, so a reader that holds numbers as floating point cannot round its
    // digits.
    out["amountPlanck"] = toStd(t.amountPlanck);
    // The key is written even without a feature, with null as its value, so the records have the
    // same keys throughout.
    out["featureKey"] = t.featureKey ? Json(toStd(*t.featureKey)) : Json(nullptr);
    out["createdAt"] = toStd(t.createdAt);
    return out;
}

} // namespace

namespace {

QCoro::Task<QString> setPreferredNameNow(ToolContext context, QString name)
{
    // The profile's field is "assistantName", while the tool's argument and its answer say "name".
    Json body = Json::object();
    body["assistantName"] = toStd(name);
    co_await context.dio().put(kProfile, body);
    // An exception from the put skips this, so the running client is not told of a name that was
    // not saved. The hook may be unset, and calling an empty std::function would throw.
    if (const auto &changed = context.hooks().onPreferredNameChanged)
        changed(name);
    Json out = Json::object();
    out["ok"] = true;
    out["name"] = toStd(name);
    co_return encodeToolResult(out);
}

} // namespace

QCoro::Task<PreparedCall> setPreferredName(const ToolContext &context, ToolArgs args)
{
    // Trimming comes first, so a break at either end is dropped and only one inside is refused:
    // "Nova\n" becomes "Nova", while "Nova\nStar" throws.
    QString name = ToolArgs::oneLine("name", args.optionalText("name").trimmed());
    // A missing, null or blank name arrives here as empty and gets an answer without a question; a
    // name that is not a text has already thrown.
    if (name.isEmpty())
        co_return answeredAtOnce(encodeToolError(QStringLiteral("empty_name")));
    ToolConfirmation question =
        toolQuestion(QStringLiteral("set_preferred_name"), ToolAction::SetPreferredName,
                     {questionLine(QuestionField::Name, name)});
    // The name is moved only now, after the question has read it.
    co_return prepared(std::move(question), context, std::move(name), &setPreferredNameNow);
}

// The unnamed parameter keeps the signature ToolHandler asks for; whatever arguments the model
// sends are ignored.
QCoro::Task<QString> getProfile(const ToolContext &context, ToolArgs)
{
    Json answer = co_await context.dio().get(kProfile);
    co_return encodeToolResult(answerObject(std::move(answer)));
}

QCoro::Task<PreparedCall> updateProfile(const ToolContext &context, ToolArgs args)
{
    // Whatever fields the model names go as they are, and each is shown.
    PutRequest r{kProfile, args.raw()};
    // Arguments that were not a JSON object also end here, since ToolArgs holds them as an empty
    // map.
    if (r.body.empty())
        throw ToolError(QStringLiteral("no fields to change"));
    // Unlike the ToolArgs readers, raw() keeps nulls: {"bio": null} counts as a field to change,
    // gets its line and is sent as null.
    QList<QuestionLine> lines;
    for (auto it = r.body.begin(); it != r.body.end(); ++it) {
        // A field's name and its text are each one line, shown as they go.
        QuestionLine line = questionLine(
            QuestionField::ProfileField,
            it->is_string() ? ToolArgs::oneLine("a profile field", toQString(it->get<std::string>()))
                            : dumpJson(*it));
        // The QuestionField is the same for each line, so the key is what tells the fields apart.
        line.key = ToolArgs::oneLine("a profile field's name", toQString(it.key()));
        lines << line;
    }
    ToolConfirmation question =
        toolQuestion(QStringLiteral("update_profile"), ToolAction::UpdateProfile, lines);
    co_return prepared(std::move(question), context, std::move(r), &putNow);
}

QCoro::Task<QString> getSections(const ToolContext &context, ToolArgs)
{
    Json answer = co_await context.dio().get(kSections);
    co_return encodeToolResult(answerList(std::move(answer)));
}

// Reads and checks the arguments, then builds the request and the question from them. With type
// "SKILLS", items ["Go", "Chess"] and nothing else, the body is {"type": "SKILLS", "content":
// {"items": ["Go", "Chess"]}}, and the question has one section line and a quote of two lines.
QCoro::Task<PreparedCall> upsertSection(const ToolContext &context, ToolArgs args)
{
    const QString type = args.choice("type", kSectionTypes);
    // Each item is a line of the question's list: one line each, or the list would show
    // another number of items than goes.
    const QStringList items = args.textList("items");
    // The trim serves only the test for blank items; an item with blanks around its text passes
    // and is sent with them.
    for (const QString &item : items)
        if (ToolArgs::oneLine("items", item).trimmed().isEmpty())
            throw ToolError(QStringLiteral("items holds an empty item; nothing was sent"));
    // The text is replaced by its shown form before the body and the quote are built, so both use
    // the same string.
    std::optional<QString> freeText = args.optionalTextOrNone("freeText");
    if (freeText)
        freeText = ToolArgs::textBlock("freeText", *freeText);
    // Missing or null means "do not send"; a value that is not a text throws here, and an unknown
    // text throws in choice.
    const bool hasVisibility = !args.textOrNull("visibility").is_null();
    const QString visibility = hasVisibility ? args.choice("visibility", kVisibilities) : QString();
    Json content = Json::object();
    // "items" is written in either case: leaving it out of the call sends an empty list, not a
    // body without the key.
    content["items"] = args.textListOrNull("items").is_null() ? Json::array()
                                                              : args.textListOrNull("items");
    // An omitted or null freeText leaves the key out, while a given one is written even when it is
    // empty.
    if (freeText)
        content["freeText"] = toStd(*freeText);
    PutRequest r{kSections, Json::object()};
    r.body["type"] = toStd(type);
    r.body["content"] = std::move(content);
    if (hasVisibility)
        r.body["visibility"] = toStd(visibility);
    QList<QuestionLine> lines{questionLine(QuestionField::Section, type)};
    if (hasVisibility)
        lines << questionLine(QuestionField::Visibility, visibility);
    QList<QuestionQuote> quotes;
    // Joining by line breaks keeps the items countable only because the loop above refused breaks
    // inside them.
    if (!items.isEmpty())
        quotes << questionQuote(QuoteLabel::Items, items.join(u'\n'));
    if (freeText && !freeText->trimmed().isEmpty())
        quotes << questionQuote(QuoteLabel::AboutText, *freeText);
    ToolConfirmation question =
        toolQuestion(QStringLiteral("upsert_section"), ToolAction::SaveSection, lines, quotes);
    co_return prepared(std::move(question), context, std::move(r), &putNow);
}

QCoro::Task<PreparedCall> deleteSection(const ToolContext &context, ToolArgs args)
{
    // A section is addressed by its type, not by an id: "LIKES" gives /profile-sections/LIKES. The
    // choice limits the path to the listed types.
    const QString type = args.choice("type", kSectionTypes);
    QString path = kSections + QLatin1Char('/') + ToolArgs::checkedSegment("type", type);
    ToolConfirmation question =
        toolQuestion(QStringLiteral("delete_section"), ToolAction::DeleteSection,
                     {questionLine(QuestionField::Section, type)});
    co_return prepared(std::move(question), context, std::move(path), &deleteNow);
}

QCoro::Task<QString> getBalance(const ToolContext &context, ToolArgs)
{
    QString failure;
    try {
        // The service is looked up inside the try, so a missing billing service also becomes
        // "failed_to_get_balance" instead of leaving the call as a ToolError.
        const WalletBalanceEntity balance = co_await context.billing().getBalance();
        Json out = Json::object();
        out["balanceMicroOrv"] = toStd(balance.balanceMicroOrv);
        out["balancePlanck"] = toStd(balance.balancePlanck);
        // Only the number of entries is given here, not the entries themselves.
        out["recentTxCount"] = balance.recentTx.size();
        co_return encodeToolResult(out);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    // Reached only through the handler above, as the try block ends in its own co_return.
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
            // With neither language present, the label stays the package id.
            if (p.label.contains(QStringLiteral("ru")))
                label = p.label.value(QStringLiteral("ru"));
            else if (p.label.contains(QStringLiteral("en")))
                label = p.label.value(QStringLiteral("en"));
            // Chosen apart from the label, so a package may show a Russian label with English
            // highlights. With neither language the list is empty.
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
            // The price is held in cents and given in euros: 1999 becomes 19.99.
            record["priceEur"] = double(p.priceEurCents) / 100.0;
            record["highlights"] = std::move(list);
            out.push_back(std::move(record));
        }
        // Success is a bare array, while failure is an object with "error".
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
        // A missing limit gives 10, 0 gives 1 and 500 gives 50. A fraction such as 5.5 throws, and
        // the handler below turns that into this tool's error answer.
        const qint64 limit = std::clamp<qint64>(args.integer("limit", 10), 1, 50);
        // The repository is not told the limit; the list it returns is cut here.
        const QList<BillingTransactionEntity> all = co_await context.billing().getTransactions();
        Json out = Json::array();
        // Takes entries from the front, so the repository's order decides which ones are given.
        for (qsizetype i = 0; i < all.size() && i < limit; ++i)
            out.push_back(transactionRecord(all.at(i)));
        co_return encodeToolResult(out);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    co_return walletError("failed_to_list_transactions", failure);
}

namespace {

// Filled by toggleFeature from checked arguments and kept in the prepared call until toggleNow
// runs.
struct ToggleRequest
{
    QString key;
    bool enabled = false;
};

QCoro::Task<QString> toggleNow(ToolContext context, ToggleRequest r)
{
    QString failure;
    try {
        // The answer below is built from what the service returns, not from the request, so a
        // state other than the one asked for shows in "enabled".
        const FeatureToggleEntity answered = co_await context.billing().setToggle(r.key, r.enabled);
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

} // namespace

QCoro::Task<PreparedCall> toggleFeature(const ToolContext &context, ToolArgs args)
{
    const Json &raw = args.raw();
    // A key that holds null counts as missing, as it does for the ToolArgs readers.
    const auto present = [&](const char *key) {
        const auto it = raw.find(key);
        return it != raw.end() && !it->is_null();
    };
    // Absence and a wrong value get different codes: without "enabled" the answer is
    // "invalid_args", with "enabled": "yes" it is "failed_to_toggle".
    if (!present("featureKey") || !present("enabled"))
        co_return answeredAtOnce(
            walletError("invalid_args", QStringLiteral("featureKey and enabled are required")));
    ToggleRequest r;
    try {
        r.key = args.choice("featureKey", kFeatureKeys);
        r.enabled = args.boolean("enabled");
    } catch (const ToolError &e) {
        // The wallet tools answer their arguments' failures in their own form.
        co_return answeredAtOnce(walletError("failed_to_toggle", QString::fromUtf8(e.what())));
    }
    // The direction lies in the action itself, so the feature is the only line needed.
    ToolConfirmation question = toolQuestion(
        QStringLiteral("toggle_feature"),
        r.enabled ? ToolAction::EnableFeature : ToolAction::DisableFeature,
        {questionLine(QuestionField::Feature, r.key)});
    co_return prepared(std::move(question), context, std::move(r), &toggleNow);
}

} // namespace orvel::profile_tools
