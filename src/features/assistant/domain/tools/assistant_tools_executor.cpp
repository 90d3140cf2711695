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

#include <QDebug>
#include <QHash>

namespace orvel {

void ToolContext::report(const AssistantAction &action) const
{
    if (m_shared->onAction)
        m_shared->onAction(action);
}

namespace {

// False when the screen cannot ask or the user declined.
QCoro::Task<bool> askUser(const AssistantSessionHooks &hooks, ToolConfirmation confirmation)
{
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
    const Json parsed = Json::parse(toStd(result), nullptr, false);
    if (parsed.is_discarded())
        return false;
    if (!parsed.is_object())
        return true;
    if (parsed.contains("error"))
        return false;
    const auto ok = parsed.find("ok");
    return ok == parsed.end() || *ok != false;
}

QString refusedResult()
{
    return encodeToolResult(
        Json{{"ok", false},
             {"error", "refused: this turn was started by a notice, not by the user. Tell the "
                       "user what you would do and wait for their own request."}});
}

QCoro::Task<QString> endSession(const ToolContext &context, ToolArgs)
{
    const auto &end = context.hooks().endSession;
    if (!end)
        throw ToolError(QStringLiteral("the session cannot be ended from here"));
    const QString text = co_await end();
    co_return text;
}

// The PIN is the last barrier when the device is lost: only the user, re-authenticated in
// Settings, turns it off.
QCoro::Task<QString> disablePin(const ToolContext &, ToolArgs)
{
    co_return encodeToolResult(Json{{"ok", false},
                                    {"error", "Disabling the PIN requires user authentication. "
                                              "Please go to Settings to turn it off."}});
}

using namespace messenger_tools;

// The one dispatch table: every name the executor answers.
const QHash<QString, ToolHandler> &dispatchTable()
{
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
        {QStringLiteral("get_notes"), &calendar_tools::getNotes},
        {QStringLiteral("create_note"), &calendar_tools::createNote},
        {QStringLiteral("delete_note"), &calendar_tools::deleteNote},
        {QStringLiteral("get_events"), &calendar_tools::getEvents},
        {QStringLiteral("create_event"), &calendar_tools::createEvent},
        {QStringLiteral("delete_event"), &calendar_tools::deleteEvent},
        // Profile, sections and wallet.
        {QStringLiteral("set_preferred_name"), &profile_tools::setPreferredName},
        {QStringLiteral("get_profile"), &profile_tools::getProfile},
        {QStringLiteral("update_profile"), &profile_tools::updateProfile},
        {QStringLiteral("get_sections"), &profile_tools::getSections},
        {QStringLiteral("upsert_section"), &profile_tools::upsertSection},
        {QStringLiteral("delete_section"), &profile_tools::deleteSection},
        {QStringLiteral("get_balance"), &profile_tools::getBalance},
        {QStringLiteral("get_packages"), &profile_tools::getPackages},
        {QStringLiteral("list_recent_transactions"), &profile_tools::listRecentTransactions},
        {QStringLiteral("toggle_feature"), &profile_tools::toggleFeature},
        // Settings, sessions and security.
        {QStringLiteral("get_sessions"), &settings_tools::getSessions},
        {QStringLiteral("terminate_session"), &settings_tools::terminateSession},
        {QStringLiteral("get_settings"), &settings_tools::getSettings},
        {QStringLiteral("set_theme"), &settings_tools::setTheme},
        {QStringLiteral("set_language"), &settings_tools::setLanguage},
        {QStringLiteral("set_biometric"), &settings_tools::setBiometric},
        {QStringLiteral("disable_pin"), &disablePin},
        // Calls, meetings and room chat.
        {QStringLiteral("get_call_history"), &call_tools::getCallHistory},
        {QStringLiteral("get_meetings"), &call_tools::getMeetings},
        {QStringLiteral("get_meeting_summary"), &call_tools::getMeetingSummary},
        {QStringLiteral("transcribe_meeting"), &call_tools::transcribeMeeting},
        {QStringLiteral("send_room_chat"), &call_tools::sendRoomChat},
        {QStringLiteral("read_room_chat"), &call_tools::readRoomChat},
        // Mail, organisations, web search, agent and release notes.
        {QStringLiteral("check_mail"), &mail_tools::checkMail},
        {QStringLiteral("read_mail"), &mail_tools::readMail},
        {QStringLiteral("send_mail"), &mail_tools::sendMail},
        {QStringLiteral("create_mail_app_password"), &mail_tools::createMailAppPassword},
        {QStringLiteral("get_tenants"), &mail_tools::getTenants},
        {QStringLiteral("get_kyc_status"), &mail_tools::getKycStatus},
        {QStringLiteral("web_search"), &mail_tools::webSearch},
        {QStringLiteral("agent_task"), &mail_tools::agentTask},
        {QStringLiteral("get_release_notes"), &mail_tools::getReleaseNotes},
        // The session.
        {QStringLiteral("end_session"), &endSession},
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

AssistantToolsExecutor::AssistantToolsExecutor(AssistantSessionHooks hooks, ActionCallback onAction,
                                               AssistantToolServices services, Clock &clock)
    : m_shared(std::make_shared<const ToolCallShared>(
          ToolCallShared{std::move(hooks), std::move(onAction), std::move(services), &clock}))
{
}

AssistantToolsExecutor::~AssistantToolsExecutor() = default;

QStringList AssistantToolsExecutor::toolNames()
{
    return dispatchTable().keys();
}

QString AssistantToolsExecutor::roomChatSenderName() const
{
    const auto &language = m_shared->hooks.currentLanguage;
    const bool russian = language && language() == u"ru";
    return russian ? QStringLiteral("Ассистент") : QStringLiteral("Assistant");
}

QCoro::Task<QString> AssistantToolsExecutor::execute(QString name, Json args, ToolTurn turn)
{
    const auto it = dispatchTable().constFind(name);
    if (it == dispatchTable().constEnd())
        co_return QStringLiteral("Unknown tool: ") + name;
    const ToolHandler handler = it.value();
    // The call keeps its own share: the screen may close while it runs.
    const std::shared_ptr<const ToolCallShared> shared = m_shared;
    const ToolContext context(shared);
    // Nothing leaves in the user's name unless the user asked and then agreed.
    std::optional<ToolConfirmation> writing;
    if (!isReadOnlyTool(name)) {
        writing = co_await describeToolCall(context, name, args);
        if (turn == ToolTurn::Notice) {
            tellOutcome(shared->hooks, *writing, ToolOutcome::Refused);
            co_return refusedResult();
        }
        const bool agreed = co_await askUser(shared->hooks, *writing);
        if (!agreed) {
            tellOutcome(shared->hooks, *writing, ToolOutcome::Declined);
            co_return declinedByUserResult();
        }
    }
    ToolArgs toolArgs(std::move(args));
    QString result;
    QString failure;
    bool failed = false;
    try {
        QCoro::Task<QString> call = handler(context, std::move(toolArgs));
        result = co_await std::move(call);
    } catch (const std::exception &e) {
        failed = true;
        failure = failureText(e);
    } catch (...) {
        failed = true;
        failure = QStringLiteral("unexpected failure");
    }
    // Never the arguments, texts or results: they are the user's.
    qCDebug(lcAssistant).noquote()
        << QStringLiteral("[Assistant] tool ") + name +
               (failed ? QStringLiteral(" failed") : QStringLiteral(" ok"));
    if (failed)
        result = encodeToolError(failure);
    else
        result = quoteOthersWords(name, result);
    if (writing)
        tellOutcome(shared->hooks, *writing,
                    resultSaysDone(result) ? ToolOutcome::Done : ToolOutcome::Failed);
    co_return result;
}

} // namespace orvel
