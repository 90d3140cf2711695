#pragma once

#include "core/utils/json.h"
#include "features/assistant/domain/assistant_action.h"
#include "features/assistant/domain/tools/assistant_session_hooks.h"
#include "features/assistant/domain/tools/assistant_tool_services.h"
#include "features/assistant/domain/tools/tool_memory.h"
#include "features/assistant/domain/tools/tool_policy.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orvel {

class Clock;
struct ToolCallShared;

// Carries out the function calls of the assistant's model on the client and answers the one
// text the model reads back. Keeps no state between calls; overlapping calls share nothing.
// A call may outlive the executor: it holds its own share of the hooks and lookups.
class AssistantToolsExecutor
{
public:
    using ActionCallback = std::function<void(const AssistantAction &)>;

    AssistantToolsExecutor(AssistantSessionHooks hooks, ActionCallback onAction,
                           AssistantToolServices services);
    AssistantToolsExecutor(AssistantSessionHooks hooks, ActionCallback onAction,
                           AssistantToolServices services, Clock &clock);
    ~AssistantToolsExecutor();

    // Never fails: a name it does not know answers "Unknown tool: " and the name; anything a
    // tool throws (its arguments, the service, a missing service, the action callback)
    // answers {"error": text}. A writing tool's call is read into its request first (a value
    // outside its rules is refused to the model, nothing asked), then the user is asked
    // about that request through the screen, one question at a time, and that same request
    // is carried out (declined: declinedByUserResult(), nothing sent). In a turn a notice
    // started it is refused without asking, as is ending the session. `answerId` names the
    // model's answer the call belongs to: once the user declines one of its calls, its other
    // calls are refused without asking. Each writing call ends in the screen's onToolOutcome.
    QCoro::Task<QString> execute(QString name, Json args, ToolTurn turn = ToolTurn::User,
                                 QString answerId = {});

    // "Ассистент" when the screen's language is "ru", else "Assistant".
    QString roomChatSenderName() const;

    // What the reading calls have shown the model, shared by the calls.
    ToolMemory &memory() const;
    // The conversation as a question names it (a namesake told apart by what is known);
    // ToolError, saying why, when the user could not be shown which it is.
    QString conversationLabel(const QString &conversationId) const;

    // The names execute() answers, in no particular order.
    static QStringList toolNames();
    // Whether the tool writes in the user's name (and so asks first).
    static bool writes(const QString &name);

private:
    std::shared_ptr<const ToolCallShared> m_shared;
};

} // namespace orvel
