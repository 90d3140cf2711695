#pragma once

#include "features/assistant/domain/tools/tool_context.h"

// The messenger family: look-ups and contacts over REST, sending and reactions on the realtime
// connection, archive, pins and deletion through the messenger state, and the notifications
// other messaging applications left on the device.
namespace orvel::messenger_tools {

QCoro::Task<QString> searchContacts(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getConversations(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getContacts(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getMessages(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> sendMessage(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> deleteLastOwnMessage(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> reactToMessage(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> forwardMessage(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> transcribeVoiceMessage(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> archiveConversation(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> pinConversation(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> pinMessage(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> unpinMessage(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> listPinned(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> sendContactRequest(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getContactRequests(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> respondContactRequest(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> deleteContact(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> blockContact(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> createGroup(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> manageGroupMembers(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> askAnalyst(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> getAnalystResult(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> messengerReadRecent(const ToolContext &context, ToolArgs args);
QCoro::Task<QString> messengerReply(const ToolContext &context, ToolArgs args);

} // namespace orvel::messenger_tools
