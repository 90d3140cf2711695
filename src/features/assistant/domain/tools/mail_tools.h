#pragma once

#include "features/assistant/domain/tools/tool_context.h"

// The user's mailbox at the service, organisations, identity verification, web search, the
// agent runner and the release notes.
namespace orvel::mail_tools {

QCoro::Task<QString> checkMail(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> readMail(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> sendMail(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> createMailAppPassword(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getTenants(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getKycStatus(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> webSearch(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> agentTask(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getReleaseNotes(const ToolContext &context, ToolArgs args);

} // namespace orvel::mail_tools
