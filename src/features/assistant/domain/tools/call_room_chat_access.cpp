/*
 * Adapts the call state and the room chat client to the interface the assistant's tools use. Room
 * name and token are read from the call state at each request, while sending and reading use the
 * values the caller passes in.
 */
#include "call_room_chat_access.h"

#include "core/services/call_state_service.h"
#include "features/voice/data/room_chat_api.h"

namespace orvel {

std::optional<QString> CallRoomChatAccess::roomName() const
{
    return m_calls.roomName();
}

std::optional<QString> CallRoomChatAccess::roomToken() const
{
    return m_calls.lkToken();
}

QCoro::Task<> CallRoomChatAccess::send(QString roomName, QString roomToken, QString clientMsgId,
                                       QString senderName, QString text)
{
    // The client takes these in a different order from this method, and as all five are strings a
    // swap would be easy to miss.
    co_await m_api.sendMessage(clientMsgId, roomToken, senderName, roomName, text);
}

QCoro::Task<QList<RoomChatLine>> CallRoomChatAccess::history(QString roomName, QString roomToken)
{
    const RoomChatHistoryPage page = co_await m_api.fetchHistory(roomToken, roomName);
    QList<RoomChatLine> lines;
    for (const RoomChatHistoryMessage &m : page.messages)
        lines.append({m.name, m.text});
    co_return lines;
}

} // namespace orvel
