/*
 * Serves the assistant's tools for mail, tenants, identity status, web search, agent runs and
 * release notes. Reading tools ask the service and answer with encoded JSON at once. Tools that
 * send text out or start work come in two halves: the public function normalises the arguments and
 * builds a question, then gives prepared() that question, the request and a "Now" function that
 * does the work. Both halves share one request, so what is asked about is what is carried out.
 * Mail failures become short error codes, while getTenants, getKycStatus and webSearchNow let
 * exceptions pass to their caller.
 */
#include "mail_tools.h"

#include "core/api/api_exception.h"
#include "core/api/dio_client.h"
#include "core/services/update_check_service.h"
#include "core/utils/logging.h"
#include "features/agent_shell/data/agent_client.h"
#include "features/assistant/domain/tools/tool_results.h"
#include "features/assistant/domain/tools/tool_targets.h"

#include <QDebug>
#include <QRegularExpression>
#include <algorithm>

namespace orvel::mail_tools {

namespace {

// One path with three uses: GET lists the mails, POST sends one, and with a uid appended by
// mailPath it names a single mail.
const QString kMessages = QStringLiteral("/mail/messages");
// Counted in UTF-16 units, as cutUtf16 and QString count; it bounds how much of one mail's text
// readMail passes to the model.
constexpr qsizetype kMailTextLimit = 4000;

// Wraps a code as {"error": text}, so an expected failure reaches the model as an ordinary tool
// result and not as an exception.
QString error(const char *text)
{
    return encodeToolResult(Json{{"error", text}});
}

// The HTTP status of a failed request, or none for other exceptions. An empty optional compares
// unequal to any number, so a failure without a status falls through the 404 and 429 tests to the
// general error code.
std::optional<int> statusOf(const std::exception &e)
{
    // The pointer form of dynamic_cast gives null for another exception type; the reference form
    // would throw from inside the callers' catch blocks.
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return api->statusCode();
    return std::nullopt;
}

// Absent, null and non-text values all come out as an empty string, so callers have one case to
// test.
QString textField(const Json &object, const char *key)
{
    const Json value = fieldOrNull(object, key);
    return value.is_string() ? toQString(value.get<std::string>()) : QString();
}

// The sender's address: the service's own, else the part in angle brackets of "from", else
// "from" itself.
QString senderAddress(const Json &mail)
{
    // A text in "fromAddress" wins outright; "from" is parsed when the field is absent or not a
    // text.
    const Json address = fieldOrNull(mail, "fromAddress");
    if (address.is_string())
        return toQString(address.get<std::string>());
    const QString from = textField(mail, "from");
    // Asks for at least one character between the brackets, so an empty pair does not match and
    // the whole "from" is returned. With "Ann" followed by a bracketed address, the capture is the
    // address without its brackets.
    static const QRegularExpression angle(QStringLiteral("<([^>]+)>"));
    const QRegularExpressionMatch match = angle.match(from);
    return match.hasMatch() ? match.captured(1) : from;
}

// The uid is formatted from a number, so nothing in it can need escaping in the path.
QString mailPath(qint64 uid)
{
    return kMessages + QLatin1Char('/') + QString::number(uid);
}

// The addresses a recipient text names, as mail reads an address list: split at commas and
// semicolons outside quoted names and angle brackets, each trimmed, empty ones left out. A
// text of separators only is its one entry, so nothing of what is sent goes unshown.
QStringList recipientsOf(const QString &to)
{
    // One pass with two pieces of state: whether the position is inside a quoted name, and how
    // deep it is in angle brackets. For "Doe, Ann" in quotes, a bracketed address, a semicolon and
    // a second address, the comma is kept and the semicolon splits, giving two entries.
    QStringList out;
    QString current;
    bool quoted = false;
    int angle = 0;
    for (qsizetype i = 0; i < to.size(); ++i) {
        const QChar c = to.at(i);
        // Inside quotes a backslash takes the next character with it, so an escaped quote does not
        // end the name. The length test keeps a backslash at the very end from reading past the
        // text.
        if (quoted && c == u'\\' && i + 1 < to.size()) {
            current += c;
            current += to.at(++i);
            continue;
        }
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u'<')
            ++angle;
        else if (!quoted && c == u'>' && angle > 0)
            --angle;
        // A separator splits outside quotes and brackets alone, so a quote or bracket left open
        // keeps the rest of the text in one entry. A stray closing bracket has no effect, as the
        // depth does not go below zero.
        if (!quoted && angle == 0 && (c == u',' || c == u';')) {
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    // The last address has no separator after it, so the loop leaves it in current.
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    if (out.isEmpty())
        out << to;
    return out;
}

// Tells "not given" from a real zero, which args.number with a fallback of 0 cannot do. An
// explicit null counts as not given.
bool present(const ToolArgs &args, const char *key)
{
    const auto it = args.raw().find(key);
    return it != args.raw().end() && !it->is_null();
}

} // namespace

QCoro::Task<QString> checkMail(const ToolContext &context, ToolArgs args)
{
    // The model's number is brought into 1 to 20: 0 becomes 1 and 50 becomes 20.
    const qint64 limit = std::clamp<qint64>(args.number("limit", 5), 1, 20);
    Json emails = Json::array();
    std::size_t loaded = 0; // what the service listed, before the cut
    try {
        const Json answer = co_await context.dio().get(kMessages);
        const Json items = answerList(fieldOrNull(answerObject(answer), "items"));
        loaded = items.size();
        for (const Json &item : items) {
            // The request carries no limit, so the cut is made here. With 30 mails listed and a
            // limit of 5, "emails" holds 5 and "total_loaded" says 30.
            if (qint64(emails.size()) >= limit)
                break;
            Json summary = Json::object();
            // A fixed set of keys is copied, with null for a missing one, so each summary has the
            // same shape and other fields stay out of the model's input.
            for (const char *key : {"uid", "from", "fromAddress", "subject", "date", "seen", "snippet"})
                summary[key] = fieldOrNull(item, key);
            emails.push_back(std::move(summary));
        }
    } catch (const std::exception &e) {
        // On the list itself a 404 is read as "no mailbox", so the answer tells the model what to
        // suggest; in readMail the same status means that the one message is missing.
        if (statusOf(e) == 404)
            co_return error("no_mailbox_yet — suggest creating an address in Settings → Mail");
        co_return error("mail_unavailable");
    }
    Json out = Json::object();
    out["emails"] = std::move(emails);
    out["total_loaded"] = loaded;
    co_return encodeToolResult(out);
}

QCoro::Task<QString> readMail(const ToolContext &context, ToolArgs args)
{
    // Tested before the number is read, because a missing uid would otherwise turn into a request
    // for message 0.
    if (!present(args, "uid"))
        co_return error("uid_required");
    const qint64 uid = args.number("uid", 0);
    Json mail;
    try {
        mail = answerObject(co_await context.dio().get(mailPath(uid)));
    } catch (const std::exception &e) {
        if (statusOf(e) == 404)
            co_return error("message_not_found");
        co_return error("mail_unavailable");
    }
    // Attachments are reduced to their file names. If the field is no list, the result is an empty
    // array, not null.
    Json attachments = Json::array();
    const Json listed = fieldOrNull(mail, "attachments");
    if (listed.is_array())
        for (const Json &a : listed)
            attachments.push_back(fieldOrNull(a, "filename"));
    const Json text = fieldOrNull(mail, "text");
    Json out = Json::object();
    out["from"] = fieldOrNull(mail, "from");
    out["fromAddress"] = toStd(senderAddress(mail));
    out["to"] = fieldOrNull(mail, "to");
    out["subject"] = fieldOrNull(mail, "subject");
    out["date"] = fieldOrNull(mail, "date");
    // A text is cut to the limit without any mark that it was cut; another value, such as null,
    // goes through unchanged.
    out["text"] = text.is_string()
                      ? Json(toStd(cutUtf16(toQString(text.get<std::string>()), kMailTextLimit)))
                      : text;
    out["attachments"] = std::move(attachments);
    co_return encodeToolResult(out);
}

namespace {

// The mail in its final form. sendMail settles these values before the question is built, and
// sendMailNow posts them unchanged.
struct MailRequest
{
    QString to;
    QString subject;
    QString text;
    std::optional<QString> inReplyTo;
};

// Context and request are taken by value, so the coroutine holds its own copies while it is
// suspended on the request.
QCoro::Task<QString> sendMailNow(ToolContext context, MailRequest r)
{
    Json body = Json::object();
    body["to"] = toStd(r.to);
    body["subject"] = toStd(r.subject);
    body["text"] = toStd(r.text);
    // The key is left out altogether when there is no message id, instead of being sent as null or
    // empty.
    if (r.inReplyTo)
        body["inReplyTo"] = toStd(*r.inReplyTo);
    try {
        co_await context.dio().post(kMessages, body);
    } catch (const std::exception &e) {
        // 429 is HTTP's "Too Many Requests"; a code of its own lets the model tell a used-up limit
        // from a failed delivery.
        if (statusOf(e) == 429)
            co_return error("daily_send_limit_reached");
        co_return error("mail_send_failed");
    }
    // Names the recipient really used, which for a reply can differ from the `to` the model
    // passed.
    Json out = Json::object();
    out["ok"] = true;
    out["sent_to"] = toStd(r.to);
    co_return encodeToolResult(out);
}

} // namespace

// Mail leaves the service: the question shows where it really goes (a reply goes to the
// answered mail's sender, whatever `to` says), its subject and its text.
QCoro::Task<PreparedCall> sendMail(const ToolContext &context, ToolArgs args)
{
    MailRequest r;
    r.to = args.optionalText("to").trimmed();
    r.subject = args.optionalText("subject");
    r.text = args.optionalText("text");
    // Goes by presence and not by value, so a uid of 0 still counts as a reply.
    const std::optional<qint64> replyTo =
        present(args, "reply_to_uid") ? std::optional(args.number("reply_to_uid", 0))
                                      : std::nullopt;
    DioClient &dio = context.dio();
    bool reply = false;
    if (replyTo) {
        // Empty means that the mail could not be fetched. That switches off the reply handling
        // below, and the question then says SendMail instead of ReplyToMail.
        std::optional<Json> answered;
        try {
            answered = answerObject(co_await dio.get(mailPath(*replyTo)));
        } catch (const std::exception &) {
            answered.reset(); // sent as a new mail
        }
        if (answered) {
            reply = true;
            const QString sender = senderAddress(*answered).trimmed();
            // If the answered mail names no sender, the model's own `to` stays in place and is
            // shown in the question.
            if (!sender.isEmpty())
                r.to = sender;
            // A subject given by the model wins. Otherwise "Plan" becomes "Re: Plan" and "Re:
            // Plan" stays as it is; the test is case-sensitive.
            if (r.subject.isEmpty()) {
                const QString original = textField(*answered, "subject");
                r.subject =
                    original.startsWith(u"Re:") ? original : QStringLiteral("Re: ") + original;
            }
            // Without a textual message id the mail still counts as a reply to the sender, but
            // goes out with no inReplyTo.
            const Json messageId = fieldOrNull(*answered, "messageId");
            if (messageId.is_string())
                r.inReplyTo = toQString(messageId.get<std::string>());
        }
    }
    // Checked once the answered mail had its say: its sender and subject go out as well.
    r.to = ToolArgs::oneLine("to", r.to);
    r.subject = ToolArgs::oneLine("subject", r.subject);
    r.text = ToolArgs::textBlock("text", r.text);
    // Has to follow the reply handling: a reply may come without `to`, since the answered mail
    // supplies it. Ends the call without a question.
    if (r.to.isEmpty() || r.text.isEmpty())
        co_return answeredAtOnce(error("to_and_text_required"));
    // Every address the mail goes to, one per line; `to` itself goes as it is.
    QList<QuestionLine> lines{listLine(QuestionField::Recipient, recipientsOf(r.to))};
    if (!r.subject.isEmpty())
        lines << questionLine(QuestionField::Subject, r.subject);
    const ToolAction action = reply ? ToolAction::ReplyToMail : ToolAction::SendMail;
    ToolConfirmation question = toolQuestion(QStringLiteral("send_mail"), action, lines,
                                             {questionQuote(QuoteLabel::Text, r.text)});
    co_return prepared(std::move(question), context, std::move(r), &sendMailNow);
}

namespace {

// The service answers the new password once; it goes nowhere from here, the answer to the
// model included: the user reads it on the app-passwords screen.
QCoro::Task<QString> createAppPasswordNow(ToolContext context, QString label)
{
    // Declared outside the try so that the label, the one value kept from the answer, outlives it.
    Json answeredLabel;
    try {
        Json body = Json::object();
        body["label"] = toStd(label);
        const Json answer =
            co_await context.dio().post(QStringLiteral("/mail/app-passwords"), body);
        answeredLabel = fieldOrNull(answer, "label");
    } catch (const std::exception &) {
        co_return error("mail_unavailable");
    }
    Json out = Json::object();
    out["ok"] = true;
    out["label"] = answeredLabel;
    out["note"] = "Password created. Tell the user to open Settings → Mail → App passwords to "
                  "view it (it is NOT shown here for security).";
    co_return encodeToolResult(out);
}

} // namespace

QCoro::Task<PreparedCall> createMailAppPassword(const ToolContext &context, ToolArgs args)
{
    // A blank label falls back to the default before the question is built, so the user sees the
    // name that will really be used.
    QString label = ToolArgs::oneLine("label", args.optionalText("label").trimmed());
    if (label.isEmpty())
        label = QStringLiteral("Mail client");
    ToolConfirmation question =
        toolQuestion(QStringLiteral("create_mail_app_password"), ToolAction::CreateMailAppPassword,
                     {questionLine(QuestionField::Label, label)});
    co_return prepared(std::move(question), context, std::move(label), &createAppPasswordNow);
}

// Copies four fields per record. There is no catch here, so a failed request leaves as an
// exception and not as an error code.
QCoro::Task<QString> getTenants(const ToolContext &context, ToolArgs)
{
    const Json answer = answerList(co_await context.dio().get(QStringLiteral("/tenant")));
    Json out = Json::array();
    for (const Json &org : answer) {
        const Json item = answerObject(org);
        Json record = Json::object();
        for (const char *key : {"id", "name", "role", "membersCount"})
            record[key] = fieldOrNull(item, key);
        out.push_back(std::move(record));
    }
    co_return encodeToolResult(out);
}

QCoro::Task<QString> getKycStatus(const ToolContext &context, ToolArgs)
{
    Json answer = co_await context.dio().get(QStringLiteral("/kyc/status"));
    co_return encodeToolResult(answerObject(std::move(answer)));
}

namespace {

QCoro::Task<QString> webSearchNow(ToolContext context, QString query)
{
    Json body = Json::object();
    body["query"] = toStd(query);
    const Json answer =
        answerObject(co_await context.dio().post(QStringLiteral("/assistant/web-search"), body));
    const Json citations = fieldOrNull(answer, "citations");
    // The empty test is needed because all_of is true for an empty range, while the first element
    // is read below. One citation that is not a text means no link is reported; the model still
    // gets the whole answer.
    const bool linkable = citations.is_array() && !citations.empty() &&
                          std::all_of(citations.begin(), citations.end(),
                                      [](const Json &c) { return c.is_string(); });
    if (linkable)
        context.report({AssistantActionType::webLink, toQString(citations[0].get<std::string>()),
                        QStringLiteral("Найдено: ") + cutUtf16(query, 40), std::nullopt});
    co_return encodeToolResult(answer);
}

} // namespace

QCoro::Task<PreparedCall> webSearch(const ToolContext &context, ToolArgs args)
{
    QString query = ToolArgs::textBlock("query", args.optionalText("query"));
    // Trimming serves the test alone; the query is shown and sent as it was written.
    if (query.trimmed().isEmpty())
        throw ToolError(QStringLiteral("query is empty"));
    ToolConfirmation question = toolQuestion(QStringLiteral("web_search"), ToolAction::WebSearch,
                                             {}, {questionQuote(QuoteLabel::Query, query)});
    co_return prepared(std::move(question), context, std::move(query), &webSearchNow);
}

namespace {

// A run works on the service's machines in the user's name: the user agrees to the goal
// first. A run is never repeated by the client (a POST), so one "yes" is one run.
QCoro::Task<QString> agentTaskNow(ToolContext context, QString goal)
{
    AgentClient &agent = context.agent();
    const auto &hooks = context.hooks();
    // A hook that is not set counts as "no conversation". It is a lambda because the id is asked
    // for twice, before the run and possibly after it.
    const auto askId = [&hooks]() -> std::optional<QString> {
        return hooks.getConversationId ? hooks.getConversationId() : std::nullopt;
    };
    QString failure;
    try {
        const std::optional<QString> current = askId();
        const AgentRunResult result = co_await agent.runAgent(goal, current);
        // The run's own conversation id wins. Without one the hook is asked again, since its
        // answer may have changed while the run was awaited. An exception from the run skips this,
        // leaving the stored id untouched.
        const std::optional<QString> keep =
            result.conversationId() ? result.conversationId() : askId();
        if (hooks.setConversationId)
            hooks.setConversationId(keep);
        Json out = Json::object();
        out["finalText"] = toStd(result.finalText());
        out["aborted"] = result.aborted();
        co_return encodeToolResult(out);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    qCWarning(lcAssistant).noquote() << QStringLiteral("[Assistant] agent_task error: ") + failure;
    co_return encodeToolError(failure);
}

} // namespace

QCoro::Task<PreparedCall> agentTask(const ToolContext &context, ToolArgs args)
{
    QString goal = ToolArgs::textBlock("goal", args.optionalText("goal"));
    if (goal.isEmpty())
        co_return answeredAtOnce(error("goal is required"));
    // The result is unused: the runner is fetched here so that a failure to get it comes before
    // the user is asked, not after a "yes".
    context.agent();
    ToolConfirmation question = toolQuestion(QStringLiteral("agent_task"), ToolAction::AgentTask,
                                             {}, {questionQuote(QuoteLabel::Task, goal)});
    co_return prepared(std::move(question), context, std::move(goal), &agentTaskNow);
}

QCoro::Task<QString> getReleaseNotes(const ToolContext &context, ToolArgs args)
{
    QString failure;
    try {
        const QString version = args.optionalText("version").trimmed();
        const std::optional<UpdateInfo> info = co_await context.updateCheck().checkForUpdate();
        if (!info)
            co_return error("version_endpoint_unreachable");
        const QString language = context.currentLanguage();
        // With no version named, the notes of the latest one are looked up. Versions are compared
        // as exact text, so "1.2" does not find "1.2.0".
        const QString requested = version.isEmpty() ? info->latestVersion : version;
        const auto found = std::find_if(info->releases.begin(), info->releases.end(),
                                        [&](const ReleaseEntry &r) { return r.version == requested; });
        Json out = Json::object();
        out["currentVersion"] = toStd(info->currentVersion);
        out["latestVersion"] = toStd(info->latestVersion);
        out["updateAvailable"] = info->updateAvailable;
        out["requestedVersion"] = toStd(requested);
        // An unknown version is not an error: "found" is false, the notes fields are missing, and
        // "recentVersions" still shows the model what it could ask for.
        out["found"] = found != info->releases.end();
        if (found != info->releases.end()) {
            out["version"] = toStd(found->version);
            out["date"] = toStd(found->date);
            out["notes"] = toStd(found->notesFor(language));
        }
        Json recent = Json::array();
        // At most the first five releases, in the order the update check lists them; nothing is
        // sorted here.
        for (qsizetype i = 0; i < info->releases.size() && i < 5; ++i) {
            Json entry = Json::object();
            entry["version"] = toStd(info->releases.at(i).version);
            entry["date"] = toStd(info->releases.at(i).date);
            recent.push_back(std::move(entry));
        }
        out["recentVersions"] = std::move(recent);
        co_return encodeToolResult(out);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    Json out = Json::object();
    out["error"] = "failed_to_get_release_notes";
    out["details"] = toStd(failure);
    co_return encodeToolResult(out);
}

} // namespace orvel::mail_tools
