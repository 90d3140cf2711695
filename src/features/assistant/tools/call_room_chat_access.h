#pragma once

#include "features/assistant/tools/room_chat_access.h"

namespace orvel {

class CallStateService;
class HttpClient;

// The room chat of the active call line: its room name and room token from the call state,
// and the chat's REST routes on the configured client, authorised by the room token alone
// (the request skips the user's token) and addressed relative to the active API base, so the
// token never leaves the service.
class CallRoomChatAccess final : public RoomChatAccess
{
public:
    CallRoomChatAccess(CallStateService &calls, HttpClient &client)
        : m_calls(calls), m_client(client)
    {
    }

    std::optional<QString> roomName() const override;
    std::optional<QString> roomToken() const override;
    // POST "/voice/rooms/<room>/chat" {"text", "name", "clientMsgId"}.
    QCoro::Task<> send(QString roomName, QString roomToken, QString clientMsgId,
                       QString senderName, QString text) override;
    // GET "/voice/rooms/<room>/chat": objects only, texts and names trimmed, empty texts
    // dropped.
    QCoro::Task<QList<RoomChatLine>> history(QString roomName, QString roomToken) override;

private:
    CallStateService &m_calls;
    HttpClient &m_client;
};

} // namespace orvel
