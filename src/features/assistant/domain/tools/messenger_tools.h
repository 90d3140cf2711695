#pragma once

#include "features/assistant/domain/tools/tool_context.h"

// The messenger family: look-ups and contacts over REST, sending and reactions on the realtime
// connection, archive, pins and deletion through the messenger state, and the notifications
// other messaging applications left on the device.
// The writing tools answer their call read into its request (PreparedCall).
namespace orvel::messenger_tools {

QCoro::Task<QString> searchContacts(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getConversations(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getContacts(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getMessages(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> sendMessage(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> deleteLastOwnMessage(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> reactToMessage(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> forwardMessage(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> transcribeVoiceMessage(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> archiveConversation(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> pinConversation(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> pinMessage(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> unpinMessage(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> listPinned(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> sendContactRequest(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getContactRequests(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> respondContactRequest(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> deleteContact(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> blockContact(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> createGroup(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> manageGroupMembers(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> askAnalyst(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getAnalystResult(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> messengerReadRecent(const ToolContext &context, ToolArgs args);
QCoro::Task<PreparedCall> messengerReply(const ToolContext &context, ToolArgs args);

} // namespace orvel::messenger_tools
