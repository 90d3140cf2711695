/*
 * Runs the assistant's tools by name and answers each call with text. execute() finds the handler
 * in the dispatch table, gives it a ToolContext and its arguments, and waits for it; a handler
 * reports failure by throwing, and execute() turns that into an encoded error. The hooks, action
 * callback, services and clock sit in one constant block made by the constructor and shared by the
 * calls. Through the context a handler uses that block, announces actions with report() and asks
 * the user with confirm().
 */
#include "assistant_tools_executor.h"

#include "core/api/api_exception.h"
#include "core/utils/clock.h"
#include "core/utils/logging.h"
#include "features/assistant/tools/messenger_tools.h"
#include "features/assistant/tools/tool_context.h"
#include "features/assistant/tools/tool_results.h"

#include <QDebug>
#include <QHash>

namespace orvel {

void ToolContext::report(const AssistantAction &action) const
{
    // The callback is optional; without one the action goes unreported and the tool carries on.
    if (m_shared->onAction)
        m_shared->onAction(action);
}

// Gives true only when the hook was there and the user agreed; with nobody to ask, the answer is
// no. The coroutine works on this context's hooks by reference, so the context must live until the
// answer arrives. execute() holds it in its own frame for that time.
QCoro::Task<bool> ToolContext::confirm(ToolConfirmation confirmation) const
{
    const auto &ask = m_shared->hooks.confirmToolCall;
    if (!ask)
        co_return false;
    const bool agreed = co_await ask(std::move(confirmation));
    co_return agreed;
}

namespace {

QCoro::Task<QString> endSession(const ToolContext &context, ToolArgs)
{
    const auto &end = context.hooks().endSession;
    // Throwing here lets execute() encode the error, like any other failed tool.
    if (!end)
        throw ToolError(QStringLiteral("the session cannot be ended from here"));
    const QString text = co_await end();
    co_return text;
}

// The PIN is the last barrier when the device is lost: only the user, re-authenticated in
// Settings, turns it off.
QCoro::Task<QString> disablePin(const ToolContext &, ToolArgs)
{
    // The refusal is returned, not thrown, so execute() hands this text on as it stands. Neither
    // the context nor the arguments are looked at, so no wording of the call changes the answer.
    co_return encodeToolResult(Json{{"ok", false},
                                    {"error", "Disabling the PIN requires user authentication. "
                                              "Please go to Settings to turn it off."}});
}

// Tools whose family is not part of this build yet.
QCoro::Task<QString> notAvailable(const ToolContext &, ToolArgs)
{
    throw ToolError(QStringLiteral("this tool is not available in this version"));
    // Never reached, but its presence makes the function a coroutine. The throw above is then
    // stored in the task and comes out where execute() awaits it.
    co_return QString();
}

using namespace messenger_tools;

// The one dispatch table: every name the executor answers.
const QHash<QString, ToolHandler> &dispatchTable()
{
    // Built once, on the first call, and constant afterwards. Names must be unique, as a hash
    // keeps one handler per key. To bring a tool to life, replace its notAvailable entry with the
    // real handler; the name is already listed by toolNames().
    static const QHash<QString, ToolHandler> table{
        // Messenger.
        {QStringLiteral("search_contacts"), &searchContacts},
        {QStringLiteral("get_conversations"), &getConversations},
        {QStringLiteral("get_contacts"), &getContacts},
        {QStringLiteral("get_messages"), &getMessages},
        {QStringLiteral("send_message"), &sendMessage},
        {QStringLiteral("delete_last_own_message"), &deleteLastOwnMessage},
        {QStringLiteral("react_to_message"), &reactToMessage},
        {QStringLiteral("forward_message"), &forwardMessage},
        {QStringLiteral("transcribe_voice_message"), &transcribeVoiceMessage},
        {QStringLiteral("archive_conversation"), &archiveConversation},
        {QStringLiteral("pin_conversation"), &pinConversation},
        {QStringLiteral("pin_message"), &pinMessage},
        {QStringLiteral("unpin_message"), &unpinMessage},
        {QStringLiteral("list_pinned"), &listPinned},
        {QStringLiteral("send_contact_request"), &sendContactRequest},
        {QStringLiteral("get_contact_requests"), &getContactRequests},
        {QStringLiteral("respond_contact_request"), &respondContactRequest},
        {QStringLiteral("delete_contact"), &deleteContact},
        {QStringLiteral("block_contact"), &blockContact},
        {QStringLiteral("create_group"), &createGroup},
        {QStringLiteral("manage_group_members"), &manageGroupMembers},
        {QStringLiteral("ask_analyst"), &askAnalyst},
        {QStringLiteral("get_analyst_result"), &getAnalystResult},
        {QStringLiteral("messenger_read_recent"), &messengerReadRecent},
        {QStringLiteral("messenger_reply"), &messengerReply},
        // Calendar and notes.
        {QStringLiteral("get_notes"), &notAvailable},
        {QStringLiteral("create_note"), &notAvailable},
        {QStringLiteral("delete_note"), &notAvailable},
        {QStringLiteral("get_events"), &notAvailable},
        {QStringLiteral("create_event"), &notAvailable},
        {QStringLiteral("delete_event"), &notAvailable},
        // Profile, sections and wallet.
        {QStringLiteral("set_preferred_name"), &notAvailable},
        {QStringLiteral("get_profile"), &notAvailable},
        {QStringLiteral("update_profile"), &notAvailable},
        {QStringLiteral("get_sections"), &notAvailable},
        {QStringLiteral("upsert_section"), &notAvailable},
        {QStringLiteral("delete_section"), &notAvailable},
        {QStringLiteral("get_balance"), &notAvailable},
        {QStringLiteral("get_packages"), &notAvailable},
        {QStringLiteral("list_recent_transactions"), &notAvailable},
        {QStringLiteral("toggle_feature"), &notAvailable},
        // Settings, sessions and security.
        {QStringLiteral("get_sessions"), &notAvailable},
        {QStringLiteral("terminate_session"), &notAvailable},
        {QStringLiteral("get_settings"), &notAvailable},
        {QStringLiteral("set_theme"), &notAvailable},
        {QStringLiteral("set_language"), &notAvailable},
        {QStringLiteral("set_biometric"), &notAvailable},
        {QStringLiteral("disable_pin"), &disablePin},
        // Calls, meetings and room chat.
        {QStringLiteral("get_call_history"), &notAvailable},
        {QStringLiteral("get_meetings"), &notAvailable},
        {QStringLiteral("get_meeting_summary"), &notAvailable},
        {QStringLiteral("transcribe_meeting"), &notAvailable},
        {QStringLiteral("send_room_chat"), &notAvailable},
        {QStringLiteral("read_room_chat"), &notAvailable},
        // Mail, organisations, web search, agent and release notes.
        {QStringLiteral("check_mail"), &notAvailable},
        {QStringLiteral("read_mail"), &notAvailable},
        {QStringLiteral("send_mail"), &notAvailable},
        {QStringLiteral("create_mail_app_password"), &notAvailable},
        {QStringLiteral("get_tenants"), &notAvailable},
        {QStringLiteral("get_kyc_status"), &notAvailable},
        {QStringLiteral("web_search"), &notAvailable},
        {QStringLiteral("agent_task"), &notAvailable},
        {QStringLiteral("get_release_notes"), &notAvailable},
        // The session.
        {QStringLiteral("end_session"), &endSession},
    };
    return table;
}

QString errorText(const std::exception &e)
{
    // An API error is asked for its own description. For other types the cast gives null, and
    // what() is read as UTF-8.
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return api->toString();
    return QString::fromUtf8(e.what());
}

} // namespace

// Uses the clock from Clock::instance(); the other constructor lets the caller supply one.
AssistantToolsExecutor::AssistantToolsExecutor(AssistantSessionHooks hooks, ActionCallback onAction,
                                               AssistantToolServices services)
    : AssistantToolsExecutor(std::move(hooks), std::move(onAction), std::move(services),
                             Clock::instance())
{
}

AssistantToolsExecutor::AssistantToolsExecutor(AssistantSessionHooks hooks, ActionCallback onAction,
                                               AssistantToolServices services, Clock &clock)
    : m_shared(std::make_shared<const ToolCallShared>(
          ToolCallShared{std::move(hooks), std::move(onAction), std::move(services), &clock}))
{
}

AssistantToolsExecutor::~AssistantToolsExecutor() = default;

QStringList AssistantToolsExecutor::toolNames()
{
    // The keys come from the dispatch table itself, so the list matches what execute() answers,
    // including tools that only reply that they are not available. A hash has no fixed order, so
    // callers must not count on one.
    return dispatchTable().keys();
}

QString AssistantToolsExecutor::roomChatSenderName() const
{
    const auto &language = m_shared->hooks.currentLanguage;
    // The hook is tested before it is called. Without it, or with a language other than "ru", the
    // English name is used.
    const bool russian = language && language() == u"ru";
    return russian ? QStringLiteral("Ассистент") : QStringLiteral("Assistant");
}

// The name and arguments are taken by value because a coroutine may outlast the caller's
// variables; its own copies stay valid across each wait.
QCoro::Task<QString> AssistantToolsExecutor::execute(QString name, Json args)
{
    // The lookup is exact. Both iterators must come from the same hash, which holds because
    // dispatchTable() returns a reference to one static table.
    const auto it = dispatchTable().constFind(name);
    if (it == dispatchTable().constEnd())
        co_return QStringLiteral("Unknown tool: ") + name;
    const ToolHandler handler = it.value();
    // The call keeps its own share: the screen may close while it runs.
    const ToolContext context(m_shared);
    ToolArgs toolArgs(std::move(args));
    QString result;
    QString failure;
    // The catch blocks only note the failure, so success and failure both pass the single log line
    // before the result is returned.
    bool failed = false;
    try {
        // The call and the wait are both inside the try, so an error is caught whether the handler
        // throws at once or after a pause.
        QCoro::Task<QString> call = handler(context, std::move(toolArgs));
        result = co_await std::move(call);
    } catch (const std::exception &e) {
        failed = true;
        failure = errorText(e);
    } catch (...) {
        // Something thrown that is not a std::exception carries no text to read, so a fixed phrase
        // stands in.
        failed = true;
        failure = QStringLiteral("unexpected failure");
    }
    // Never the arguments, texts or results: they are the user's.
    qCDebug(lcAssistant).noquote()
        << QStringLiteral("[Assistant] tool ") + name +
               (failed ? QStringLiteral(" failed") : QStringLiteral(" ok"));
    if (failed)
        co_return encodeToolError(failure);
    co_return result;
}

} // namespace orvel
