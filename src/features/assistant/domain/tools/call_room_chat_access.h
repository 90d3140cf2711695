#pragma once

#include "features/assistant/domain/tools/room_chat_access.h"

namespace orvel {

class CallStateService;
class RoomChatApi;

// The room chat of the active call line: its room name and room token from the call state,
// and the room chat's own client (authorised by the room token alone).
class CallRoomChatAccess final : public RoomChatAccess
{
public:
    CallRoomChatAccess(CallStateService &calls, RoomChatApi &api)
        : m_calls(calls), m_api(api)
    {
    }

    std::optional<QString> roomName() const override;
    std::optional<QString> roomToken() const override;
    // POST "/voice/rooms/<room>/chat" {"text", "name", "clientMsgId"}.
    QCoro::Task<> send(QString roomName, QString roomToken, QString clientMsgId,
                       QString senderName, QString text) override;
    // The whole history as the chat's reader keeps it.
    QCoro::Task<QList<RoomChatLine>> history(QString roomName, QString roomToken) override;

private:
    CallStateService &m_calls;
    RoomChatApi &m_api;
};

} // namespace orvel
