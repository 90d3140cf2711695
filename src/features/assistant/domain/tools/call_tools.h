#pragma once

#include "features/assistant/domain/tools/tool_context.h"

// Call history and recorded meetings over REST; the text chat of the voice room the user is
// in, through the active call line.
namespace orvel::call_tools {

QCoro::Task<QString> getCallHistory(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getMeetings(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getMeetingSummary(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> transcribeMeeting(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> sendRoomChat(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> readRoomChat(const ToolContext &context, ToolArgs args);

} // namespace orvel::call_tools
