#pragma once

#include "core/utils/json.h"
#include "features/assistant/domain/assistant_action.h"
#include "features/assistant/domain/tools/assistant_session_hooks.h"
#include "features/assistant/domain/tools/assistant_tool_services.h"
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
    // answers {"error": text}. A tool that is not read-only first asks the user through the
    // screen (declined: declinedByUserResult(), nothing sent); in a turn a notice started it
    // is refused without asking. Each such call ends in the screen's onToolOutcome.
    QCoro::Task<QString> execute(QString name, Json args, ToolTurn turn = ToolTurn::User);

    // "Ассистент" when the screen's language is "ru", else "Assistant".
    QString roomChatSenderName() const;

    // The names execute() answers, in no particular order.
    static QStringList toolNames();

private:
    std::shared_ptr<const ToolCallShared> m_shared;
};

} // namespace orvel
