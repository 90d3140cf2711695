#pragma once

#include "features/assistant/domain/tools/tool_context.h"

// Sign-in sessions over REST; theme, language and the lock switches in the secure store,
// applied to the running client through the screen's hooks.
namespace orvel::settings_tools {

QCoro::Task<QString> getSessions(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> terminateSession(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getSettings(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> setTheme(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> setLanguage(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> setBiometric(const ToolContext &context, ToolArgs args);

} // namespace orvel::settings_tools
