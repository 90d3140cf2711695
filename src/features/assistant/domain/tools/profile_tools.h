#pragma once

#include "features/assistant/domain/tools/tool_context.h"

// How to address the user, the profile and its sections over REST, and the wallet through
// the billing repository. The screens see a change after their next load.
namespace orvel::profile_tools {

QCoro::Task<PreparedCall> setPreferredName(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getProfile(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> updateProfile(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getSections(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> upsertSection(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> deleteSection(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getBalance(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getPackages(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> listRecentTransactions(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> toggleFeature(const ToolContext &context, ToolArgs args);

} // namespace orvel::profile_tools
