#pragma once

#include "features/voice/domain/room_chat_history.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class DioClient;
class HttpClient;

// The room's chat over REST, authorised by the room's media token alone: the request skips
// the user's own token, so a 401 here never touches the user's sign-in. Every failure
// (transport, status, an answer that is not an object) reaches the caller unchanged.
class RoomChatApi
{
public:
    explicit RoomChatApi(DioClient &dio);
    explicit RoomChatApi(HttpClient &client) : m_client(&client) {}
    virtual ~RoomChatApi() = default;

    // GET "/voice/rooms/<room>/chat", with "since" only when given.
    virtual QCoro::Task<RoomChatHistoryPage> fetchHistory(QString roomToken, QString roomName,
                                                          std::optional<qint64> since = {});
    // POST the same path with {"text", "name", "clientMsgId"}.
    virtual QCoro::Task<RoomChatSendResult> sendMessage(QString clientMsgId, QString roomToken,
                                                        QString senderName, QString roomName,
                                                        QString text);

protected:
    // For stand-ins that answer without a client.
    RoomChatApi() = default;

private:
    QCoro::Task<Json> request(QByteArray method, QString roomToken, QString roomName,
                              std::optional<qint64> since, std::optional<Json> body);

    HttpClient *m_client = nullptr;
};

} // namespace orvel
