#pragma once

#include "features/assistant/domain/tools/tool_context.h"

// Sign-in sessions over REST; theme, language and the lock switches in the secure store,
// applied to the running client through the screen's hooks.
namespace orvel::settings_tools {

QCoro::Task<QString> getSessions(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> terminateSession(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getSettings(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> setTheme(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> setLanguage(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> setBiometric(const ToolContext &context, ToolArgs args);

} // namespace orvel::settings_tools
