#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

// A tool that spends money, mails outside the service or starts work on the service's machines
// asks the user first: its name and what it is about to do, as plain text.
struct ToolConfirmation
{
    QString toolName;
    QString details;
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
};

} // namespace orvel
