#pragma once

#include "features/assistant/domain/tools/tool_question.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

// How a writing tool's call ended, for the chat's line.
enum class ToolOutcome {
    Done,
    Declined, // the user said no
    Refused,  // not the user's request (a notice started the turn): never asked, never run
    Failed,   // agreed, but the tool reported a failure
};

// How the tools reach the assistant screen that owns the executor. The screen makes every
// callback harmless once it is gone (currentLanguage answers "ru", confirmToolCall false).
struct AssistantSessionHooks
{
    // Answers {"status":"ending"} and ends the voice session a little later.
    std::function<QCoro::Task<QString>()> endSession;
    std::function<void(const QString &name)> onPreferredNameChanged;
    std::function<void(const QString &theme)> applyTheme;
    std::function<void(const QString &languageCode)> applyLocale;
    std::function<QString()> currentLanguage;
    std::function<std::optional<QString>()> getConversationId;
    std::function<void(const std::optional<QString> &conversationId)> setConversationId;
    // True only when the user agreed in the dialog the screen showed.
    std::function<QCoro::Task<bool>(ToolConfirmation)> confirmToolCall;
    // Every writing tool's call ends here once: the screen keeps a line of it in the chat.
    std::function<void(const ToolConfirmation &, ToolOutcome)> onToolOutcome;
};

} // namespace orvel
