/*
 * Carries out a tool call the model made, given by name and JSON arguments, and returns the text
 * the model gets back. execute() finds the name in the dispatch table: a reading tool runs at
 * once, while a writing tool is first turned into a prepared request, then put to the user through
 * askInTurn(), and run only after a yes. Hooks, services, memory and the queue of questions live
 * in one ToolCallShared, which each running call co-owns, so a call can outlast the executor.
 * Exceptions from tools are turned into error results for the model. The queue has no lock: it
 * relies on calls interleaving only where they co_await.
 */
#include "assistant_tools_executor.h"

#include "core/api/api_exception.h"
#include "core/utils/clock.h"
#include "core/utils/logging.h"
#include "features/assistant/domain/tools/calendar_tools.h"
#include "features/assistant/domain/tools/call_tools.h"
#include "features/assistant/domain/tools/mail_tools.h"
#include "features/assistant/domain/tools/messenger_tools.h"
#include "features/assistant/domain/tools/profile_tools.h"
#include "features/assistant/domain/tools/settings_tools.h"
#include "features/assistant/domain/tools/tool_context.h"
#include "features/assistant/domain/tools/tool_results.h"
#include "features/assistant/domain/tools/tool_targets.h"

#include "core/utils/wakeup.h"

#include <QDebug>
#include <QHash>
#include <QStringList>

namespace orvel {

// One question at a time, so that after a "no" the rest of that answer's calls are refused
// before any of them is asked. Answers are named by the caller (the voice response, the chat
// round); the newest few declined ones are kept.
struct ToolAskQueue
{
    // True while a question is open. askInTurn() sets it with no co_await after finding it false,
    // so two calls on the same thread cannot both take the turn.
    bool busy = false;
    // Raised once busy is cleared and a refusal is recorded, so a woken call sees both changes.
    Wakeup freed;
    // Answer ids, oldest first. An empty id is never entered, since it would tie unrelated calls
    // together.
    QStringList declined;
};

// The callback is optional, and calling an empty std::function would throw into the tool, so
// without one the action is dropped.
void ToolContext::report(const AssistantAction &action) const
{
    if (m_shared->onAction)
        m_shared->onAction(action);
}

namespace {

// False when the screen cannot ask or the user declined.
QCoro::Task<bool> askUser(const AssistantSessionHooks &hooks, ToolConfirmation confirmation)
{
    // A missing hook counts as a no, which means a writing tool cannot run where there is no way
    // to ask.
    if (!hooks.confirmToolCall)
        co_return false;
    const bool agreed = co_await hooks.confirmToolCall(std::move(confirmation));
    co_return agreed;
}

void tellOutcome(const AssistantSessionHooks &hooks, const ToolConfirmation &confirmation,
                 ToolOutcome outcome)
{
    if (!hooks.onToolOutcome)
        return;
    // By now the tool may already have done its work; an exception from the screen would lose the
    // result and make a finished action look failed.
    try {
        hooks.onToolOutcome(confirmation, outcome);
    } catch (const std::exception &) {
        // The line is the screen's business; the call's answer stands.
    }
}

// A tool reports its own failures as {"error": ...} or {"ok": false, ...}; the room chat's
// refusals are plain sentences.
bool resultSaysDone(const QString &result)
{
    // With false as the last argument a text that is not JSON gives a discarded value instead of
    // an exception, so a plain sentence counts as not done.
    const Json parsed = Json::parse(toStd(result), nullptr, false);
    if (parsed.is_discarded())
        return false;
    // Arrays and single values have no place for an error mark, so they count as done.
    if (!parsed.is_object())
        return true;
    // The presence of the key decides, whatever its value: {"error": null} is a failure too.
    if (parsed.contains("error"))
        return false;
    const auto ok = parsed.find("ok");
    // No "ok" means done, so {"id": "5"} passes. Otherwise only a JSON false fails: {"ok": false}
    // is a failure, while {"ok": 0} is not, because a number never equals a boolean here.
    return ok == parsed.end() || *ok != false;
}

// Written for the model, not for the screen: it says why nothing was done and tells the model to
// wait for the user's own request.
QString refusedResult()
{
    return encodeToolResult(
        Json{{"ok", false},
             {"error", "refused: this turn was started by a notice, not by the user. Tell the "
                       "user what you would do and wait for their own request."}});
}

// Used for a call that was never shown to the user, because an earlier one of the same answer was
// declined; a call the user declined directly gets declinedByUserResult() instead.
QString restDeclinedResult()
{
    return encodeToolResult(
        Json{{"ok", false},
             {"error", "declined_by_user: the user declined an earlier action of this answer, "
                       "so none of its further actions was done. Ask the user what they want."}});
}

QCoro::Task<QString> endSession(const ToolContext &context, ToolArgs)
{
    const auto &end = context.hooks().endSession;
    // The throw is caught in execute() and reaches the model as an error result, like other tool
    // failures.
    if (!end)
        throw ToolError(QStringLiteral("the session cannot be ended from here"));
    const QString text = co_await end();
    co_return text;
}

// The PIN is the last barrier when the device is lost: only the user, re-authenticated in
// Settings, turns it off.
QCoro::Task<QString> disablePin(const ToolContext &, ToolArgs)
{
    // Registered as a reading tool because it changes nothing: the model gets this refusal at
    // once, and the user is not asked about an action that will not happen.
    co_return encodeToolResult(Json{{"ok", false},
                                    {"error", "Disabling the PIN requires user authentication. "
                                              "Please go to Settings to turn it off."}});
}

// One name of the table: a tool that only reads (runs at once), one that writes (read into
// its request, asked, then carried out), or one that changes the session (refused to a
// notice's turn).
struct ToolEntry
{
    // Exactly one of read and write is set. execute() tests write and otherwise calls read without
    // a check, so an entry with neither would call a null pointer.
    ToolHandler read = nullptr;
    ToolPreparer write = nullptr;
    // Looked at only for a turn started by a notice; in the user's own turn such a tool runs
    // without a question.
    bool changesSession = false;
};

ToolEntry reads(ToolHandler handler)
{
    return {handler, nullptr, false};
}

// This choice is what brings in the confirmation. A tool listed with reads() by mistake would run
// unasked, also in a notice's turn.
ToolEntry writes(ToolPreparer preparer)
{
    return {nullptr, preparer, false};
}

using namespace messenger_tools;

// The one dispatch table: every name the executor answers.
const QHash<QString, ToolEntry> &dispatchTable()
{
    // Built once, on first use, and constant afterwards, so iterators into it stay valid. Each
    // name must appear once, since a QHash holds one value per key. web_search and agent_task
    // stand under writes() too, so the user agrees before they run.
    static const QHash<QString, ToolEntry> table{
        // Messenger.
        {QStringLiteral("search_contacts"), reads(&searchContacts)},
        {QStringLiteral("get_conversations"), reads(&getConversations)},
        {QStringLiteral("get_contacts"), reads(&getContacts)},
        {QStringLiteral("get_messages"), reads(&getMessages)},
        {QStringLiteral("send_message"), writes(&sendMessage)},
        {QStringLiteral("delete_last_own_message"), writes(&deleteLastOwnMessage)},
        {QStringLiteral("react_to_message"), writes(&reactToMessage)},
        {QStringLiteral("forward_message"), writes(&forwardMessage)},
        {QStringLiteral("transcribe_voice_message"), writes(&transcribeVoiceMessage)},
        {QStringLiteral("archive_conversation"), writes(&archiveConversation)},
        {QStringLiteral("pin_conversation"), writes(&pinConversation)},
        {QStringLiteral("pin_message"), writes(&pinMessage)},
        {QStringLiteral("unpin_message"), writes(&unpinMessage)},
        {QStringLiteral("list_pinned"), reads(&listPinned)},
        {QStringLiteral("send_contact_request"), writes(&sendContactRequest)},
        {QStringLiteral("get_contact_requests"), reads(&getContactRequests)},
        {QStringLiteral("respond_contact_request"), writes(&respondContactRequest)},
        {QStringLiteral("delete_contact"), writes(&deleteContact)},
        {QStringLiteral("block_contact"), writes(&blockContact)},
        {QStringLiteral("create_group"), writes(&createGroup)},
        {QStringLiteral("manage_group_members"), writes(&manageGroupMembers)},
        {QStringLiteral("ask_analyst"), writes(&askAnalyst)},
        {QStringLiteral("get_analyst_result"), reads(&getAnalystResult)},
        {QStringLiteral("messenger_read_recent"), reads(&messengerReadRecent)},
        {QStringLiteral("messenger_reply"), writes(&messengerReply)},
        // Calendar and notes.
        {QStringLiteral("get_notes"), reads(&calendar_tools::getNotes)},
        {QStringLiteral("create_note"), writes(&calendar_tools::createNote)},
        {QStringLiteral("delete_note"), writes(&calendar_tools::deleteNote)},
        {QStringLiteral("get_events"), reads(&calendar_tools::getEvents)},
        {QStringLiteral("create_event"), writes(&calendar_tools::createEvent)},
        {QStringLiteral("delete_event"), writes(&calendar_tools::deleteEvent)},
        // Profile, sections and wallet.
        {QStringLiteral("set_preferred_name"), writes(&profile_tools::setPreferredName)},
        {QStringLiteral("get_profile"), reads(&profile_tools::getProfile)},
        {QStringLiteral("update_profile"), writes(&profile_tools::updateProfile)},
        {QStringLiteral("get_sections"), reads(&profile_tools::getSections)},
        {QStringLiteral("upsert_section"), writes(&profile_tools::upsertSection)},
        {QStringLiteral("delete_section"), writes(&profile_tools::deleteSection)},
        {QStringLiteral("get_balance"), reads(&profile_tools::getBalance)},
        {QStringLiteral("get_packages"), reads(&profile_tools::getPackages)},
        {QStringLiteral("list_recent_transactions"), reads(&profile_tools::listRecentTransactions)},
        {QStringLiteral("toggle_feature"), writes(&profile_tools::toggleFeature)},
        // Settings, sessions and security.
        {QStringLiteral("get_sessions"), reads(&settings_tools::getSessions)},
        {QStringLiteral("terminate_session"), writes(&settings_tools::terminateSession)},
        {QStringLiteral("get_settings"), reads(&settings_tools::getSettings)},
        {QStringLiteral("set_theme"), writes(&settings_tools::setTheme)},
        {QStringLiteral("set_language"), writes(&settings_tools::setLanguage)},
        {QStringLiteral("set_biometric"), writes(&settings_tools::setBiometric)},
        {QStringLiteral("disable_pin"), reads(&disablePin)},
        // Calls, meetings and room chat.
        {QStringLiteral("get_call_history"), reads(&call_tools::getCallHistory)},
        {QStringLiteral("get_meetings"), reads(&call_tools::getMeetings)},
        {QStringLiteral("get_meeting_summary"), reads(&call_tools::getMeetingSummary)},
        {QStringLiteral("transcribe_meeting"), writes(&call_tools::transcribeMeeting)},
        {QStringLiteral("send_room_chat"), writes(&call_tools::sendRoomChat)},
        {QStringLiteral("read_room_chat"), reads(&call_tools::readRoomChat)},
        // Mail, organisations, web search, agent and release notes.
        {QStringLiteral("check_mail"), reads(&mail_tools::checkMail)},
        {QStringLiteral("read_mail"), reads(&mail_tools::readMail)},
        {QStringLiteral("send_mail"), writes(&mail_tools::sendMail)},
        {QStringLiteral("create_mail_app_password"), writes(&mail_tools::createMailAppPassword)},
        {QStringLiteral("get_tenants"), reads(&mail_tools::getTenants)},
        {QStringLiteral("get_kyc_status"), reads(&mail_tools::getKycStatus)},
        {QStringLiteral("web_search"), writes(&mail_tools::webSearch)},
        {QStringLiteral("agent_task"), writes(&mail_tools::agentTask)},
        {QStringLiteral("get_release_notes"), reads(&mail_tools::getReleaseNotes)},
        // The session.
        {QStringLiteral("end_session"), ToolEntry{&endSession, nullptr, true}},
    };
    return table;
}

} // namespace

AssistantToolsExecutor::AssistantToolsExecutor(AssistantSessionHooks hooks, ActionCallback onAction,
                                               AssistantToolServices services)
    : AssistantToolsExecutor(std::move(hooks), std::move(onAction), std::move(services),
                             Clock::instance())
{
}

// The clock is kept as a pointer and must outlive the executor and its running calls. The shared
// struct is const, but memory and the queue hang off it by pointer and do change; each executor
// starts with its own empty pair.
AssistantToolsExecutor::AssistantToolsExecutor(AssistantSessionHooks hooks, ActionCallback onAction,
                                               AssistantToolServices services, Clock &clock)
    : m_shared(std::make_shared<const ToolCallShared>(
          ToolCallShared{std::move(hooks), std::move(onAction), std::move(services), &clock,
                         std::make_shared<ToolMemory>(), std::make_shared<ToolAskQueue>()}))
{
}

// Gives up only the executor's own share; calls still running keep the hooks, memory and queue
// alive until they finish.
AssistantToolsExecutor::~AssistantToolsExecutor() = default;

// The names come in hash order, which is not fixed, so sort them before comparing. The list is not
// the catalogue's: it has disable_pin, but not start_call or enter_translator_mode.
QStringList AssistantToolsExecutor::toolNames()
{
    return dispatchTable().keys();
}

// The reference is valid only while the shared state lives, so it should not be kept beyond the
// executor.
ToolMemory &AssistantToolsExecutor::memory() const
{
    return *m_shared->memory;
}

// Unlike a tool, this is called outside execute(), so the ToolError for a blank label reaches the
// caller, who has to catch it.
QString AssistantToolsExecutor::conversationLabel(const QString &conversationId) const
{
    const QuestionLine line =
        conversationLine(ToolContext(m_shared), "conversationId", conversationId);
    if (line.text.trimmed().isEmpty())
        throw ToolError(QStringLiteral("conversationId names nothing the user can be shown; find "
                                       "it with get_conversations first"));
    return line.text;
}

// True for send_mail, false for get_notes. An unknown name and end_session give false as well, so
// false does not mean that the tool merely reads.
bool AssistantToolsExecutor::writes(const QString &name)
{
    const auto it = dispatchTable().constFind(name);
    return it != dispatchTable().constEnd() && it->write;
}

// The language is asked on each call, so a change during the session takes effect. Only "ru"
// exactly gives the Russian name; any other code, or a missing hook, gives the English one.
QString AssistantToolsExecutor::roomChatSenderName() const
{
    const auto &language = m_shared->hooks.currentLanguage;
    const bool russian = language && language() == u"ru";
    return russian ? QStringLiteral("Ассистент") : QStringLiteral("Assistant");
}

namespace {

// Bounds the list of refusals over a long session: the 33rd refused answer pushes out the oldest,
// and a late call of that one would be asked about again.
constexpr qsizetype kDeclinedAnswersKept = 32;

// Asks in turn; false without asking when the user already declined this answer.
QCoro::Task<std::optional<bool>> askInTurn(std::shared_ptr<const ToolCallShared> shared,
                                           ToolConfirmation question, QString answerId)
{
    // The reference stays valid across the waits because this coroutine holds shared by value.
    ToolAskQueue &queue = *shared->asking;
    // A loop, not an if: several calls may wake together, the first takes the turn, and the others
    // must find busy set and wait again.
    while (queue.busy)
        co_await queue.freed.next();
    // Checked after the wait, so a no given meanwhile counts. With three calls of answer "r1", a
    // no to the first makes the second and third return nullopt without a question.
    if (!answerId.isEmpty() && queue.declined.contains(answerId))
        co_return std::nullopt;
    queue.busy = true;
    bool agreed = false;
    try {
        agreed = co_await askUser(shared->hooks, std::move(question));
    } catch (...) {
        // A question that failed counts as a no. Letting the exception through would leave busy
        // set, and later questions would wait forever.
        agreed = false;
    }
    queue.busy = false;
    if (!agreed && !answerId.isEmpty()) {
        queue.declined.append(answerId);
        while (queue.declined.size() > kDeclinedAnswersKept)
            queue.declined.removeFirst();
    }
    // Comes last, so that woken calls of the same answer already find their id among the declined
    // ones.
    queue.freed.raise();
    co_return agreed;
}

} // namespace

// Gives back a text in each case: the result, an encoded error, a refusal, or "Unknown tool: ..."
// for a name missing from the table. An empty answerId is allowed, but then a no affects this call
// alone.
QCoro::Task<QString> AssistantToolsExecutor::execute(QString name, Json args, ToolTurn turn,
                                                     QString answerId)
{
    const auto it = dispatchTable().constFind(name);
    if (it == dispatchTable().constEnd())
        co_return QStringLiteral("Unknown tool: ") + name;
    const ToolEntry entry = it.value();
    // The call keeps its own share: the screen may close while it runs.
    const std::shared_ptr<const ToolCallShared> shared = m_shared;
    const ToolContext context(shared);
    // Decided before the tool runs. No outcome is reported, since without a prepared request there
    // is no question to attach it to.
    if (entry.changesSession && turn == ToolTurn::Notice)
        co_return refusedResult();
    // A writing call is read into its request once: the question describes that request and
    // the work carries out that same request.
    std::optional<PreparedCall> prepared;
    QString result;
    QString failure;
    bool failed = false;
    try {
        if (entry.write) {
            // Preparing checks and reads the arguments but must not yet act: the user has not been
            // asked at this point. If it throws, prepared stays empty and the failure is returned
            // without a question.
            QCoro::Task<PreparedCall> preparing = entry.write(context, ToolArgs(std::move(args)));
            prepared = co_await std::move(preparing);
        } else {
            QCoro::Task<QString> call = entry.read(context, ToolArgs(std::move(args)));
            result = co_await std::move(call);
        }
    } catch (const std::exception &e) {
        failed = true;
        failure = failureText(e);
    } catch (...) {
        failed = true;
        failure = QStringLiteral("unexpected failure");
    }
    // The preparer may settle the call itself, with nothing left to ask. That answer is returned
    // as it stands, past the question, the log line and the outcome.
    if (prepared && prepared->answer)
        co_return *prepared->answer;
    if (prepared && !failed) {
        // Nothing leaves in the user's name unless the user asked and then agreed.
        const ToolConfirmation &question = prepared->question;
        // Tested after preparing, not before, because the screen is told what was refused and
        // needs the question's text for it.
        if (turn == ToolTurn::Notice) {
            tellOutcome(shared->hooks, question, ToolOutcome::Refused);
            co_return refusedResult();
        }
        // Three answers: true runs the request, false means the user declined this one, and no
        // value means an earlier call of the same answer was declined.
        const std::optional<bool> agreed = co_await askInTurn(shared, question, answerId);
        if (!agreed || !*agreed) {
            tellOutcome(shared->hooks, question, ToolOutcome::Declined);
            const QString declined = agreed ? declinedByUserResult() : restDeclinedResult();
            co_return declined;
        }
        try {
            // The request stays in prepared for the whole run, so what the user agreed to is what
            // is carried out.
            QCoro::Task<QString> work = prepared->run();
            result = co_await std::move(work);
        } catch (const std::exception &e) {
            failed = true;
            failure = failureText(e);
        } catch (...) {
            failed = true;
            failure = QStringLiteral("unexpected failure");
        }
    }
    // Never the arguments, texts or results: they are the user's.
    qCDebug(lcAssistant).noquote()
        << QStringLiteral("[Assistant] tool ") + name +
               (failed ? QStringLiteral(" failed") : QStringLiteral(" ok"));
    if (failed)
        result = encodeToolError(failure);
    else
        result = quoteOthersWords(name, result);
    // Set only for writing tools, so reads report no outcome. A tool that returned {"ok": false}
    // without throwing is still reported as Failed, because the result itself is examined.
    if (prepared)
        tellOutcome(shared->hooks, prepared->question,
                    resultSaysDone(result) ? ToolOutcome::Done : ToolOutcome::Failed);
    co_return result;
}

} // namespace orvel
