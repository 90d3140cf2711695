#pragma once

#include "features/assistant/domain/assistant_action.h"
#include "features/assistant/domain/tools/assistant_session_hooks.h"
#include "features/assistant/domain/tools/assistant_tool_services.h"
#include "features/assistant/domain/tools/tool_args.h"
#include "features/assistant/domain/tools/tool_memory.h"

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orvel {

class Clock;
struct ToolAskQueue;

// What the executor hands every call, shared by the calls and the executor.
struct ToolCallShared
{
    AssistantSessionHooks hooks;
    std::function<void(const AssistantAction &)> onAction;
    AssistantToolServices services;
    Clock *clock;
    // What the reading calls have shown the model (names behind ids), for the questions.
    std::shared_ptr<ToolMemory> memory = std::make_shared<ToolMemory>();
    // The questions in turn, and the answers the user declined (the executor's).
    std::shared_ptr<ToolAskQueue> asking;
};

// What a tool family sees of its executor for one call: the services (looked up when asked),
// the screen's hooks, the action report and the clock. Lives as long as the call.
class ToolContext
{
public:
    explicit ToolContext(std::shared_ptr<const ToolCallShared> shared) : m_shared(std::move(shared))
    {
    }

    Clock &clock() const { return *m_shared->clock; }
    const AssistantSessionHooks &hooks() const { return m_shared->hooks; }

    // Each throws ToolError naming the service when it is not available.
    DioClient &dio() const { return need(m_shared->services.dio, "DioClient"); }
    SecureStorageService &secureStorage() const
    {
        return need(m_shared->services.secureStorage, "SecureStorageService");
    }
    UpdateCheckService &updateCheck() const
    {
        return need(m_shared->services.updateCheck, "UpdateCheckService");
    }
    MessengerRemoteDataSource &messengerRemote() const
    {
        return need(m_shared->services.messengerRemote, "MessengerRemoteDataSource");
    }
    IMessengerRepository &messengerRepository() const
    {
        return need(m_shared->services.messengerRepository, "IMessengerRepository");
    }
    captured::NotificationPermissionService &notificationPermission() const
    {
        return need(m_shared->services.notificationPermission, "NotificationPermissionService");
    }
    captured::NotificationStore &notificationStore() const
    {
        return need(m_shared->services.notificationStore, "NotificationStore");
    }
    BillingRepository &billing() const
    {
        return need(m_shared->services.billing, "BillingRepository");
    }
    AgentClient &agent() const { return need(m_shared->services.agent, "AgentClient"); }
    MessengerStateAccess &messengerState() const
    {
        return need(m_shared->services.messengerState, "MessengerStateAccess");
    }
    RoomChatAccess &roomChat() const { return need(m_shared->services.roomChat, "RoomChatAccess"); }

    // The screen's language; "ru" without a screen to ask (the screen's own fallback).
    QString currentLanguage() const
    {
        const auto &language = m_shared->hooks.currentLanguage;
        return language ? language() : QStringLiteral("ru");
    }

    // Hands the action to the screen; whatever the callback throws fails the call.
    void report(const AssistantAction &action) const;

    ToolMemory &memory() const { return *m_shared->memory; }

private:
    template <typename T> static T &need(const std::function<T *()> &lookup, const char *name)
    {
        T *service = lookup ? lookup() : nullptr;
        if (!service)
            throw ToolError(QString::fromLatin1(name) + QStringLiteral(" is not available"));
        return *service;
    }

    std::shared_ptr<const ToolCallShared> m_shared;
};

// One reading tool: reads its arguments, does its work, answers the text the model reads.
using ToolHandler = QCoro::Task<QString> (*)(const ToolContext &context, ToolArgs args);

// A writing tool's call read once into its request (refused with ToolError when an argument
// breaks its rule or names something the user cannot be shown): the question the user is
// asked, built from that request only, and the work that carries out that same request. When
// the tool's own rules answer the call without doing anything (no call in progress, a
// refusal it gives in its own words), `answer` holds that answer and nothing is asked.
struct PreparedCall
{
    ToolConfirmation question;
    std::function<QCoro::Task<QString>()> run;
    std::optional<QString> answer;
};
using ToolPreparer = QCoro::Task<PreparedCall> (*)(const ToolContext &context, ToolArgs args);

// The call that runs `work` with the request (taken by value, so it lives in the call).
template <typename Request>
PreparedCall prepared(ToolConfirmation question, const ToolContext &context, Request request,
                      QCoro::Task<QString> (*work)(ToolContext, Request))
{
    PreparedCall call;
    call.question = std::move(question);
    call.run = [context, request = std::move(request), work] { return work(context, request); };
    return call;
}

// The call answered at once with `answer`, nothing asked or done.
inline PreparedCall answeredAtOnce(QString answer)
{
    PreparedCall call;
    call.answer = std::move(answer);
    return call;
}

} // namespace orvel
