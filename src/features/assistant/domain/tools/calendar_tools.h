#pragma once

#include "features/assistant/domain/tools/tool_context.h"

// Notes and calendar events, straight at the service: the screens see a tool's change after
// their next refresh.
namespace orvel::calendar_tools {

QCoro::Task<QString> getNotes(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> createNote(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> deleteNote(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getEvents(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> createEvent(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> deleteEvent(const ToolContext &context, ToolArgs args);

} // namespace orvel::calendar_tools
