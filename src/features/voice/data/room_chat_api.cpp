/*
 * Reads and writes a room's chat over HTTP. Both public calls go through request(), which builds
 * the path, adds the room token and insists on an object as the answer; the parsers of the domain
 * layer then turn that object into typed results.
 */
#include "room_chat_api.h"

#include "core/api/dio_client.h"
#include "core/api/http_client.h"
#include "core/utils/url_path.h"

#include <stdexcept>

namespace orvel {

// Keeps a plain pointer into dio, which therefore has to outlive this object.
RoomChatApi::RoomChatApi(DioClient &dio) : m_client(&dio.rawClient()) {}

// The parameters are taken by value because the coroutine can still be suspended when the caller's
// own strings are gone.
QCoro::Task<Json> RoomChatApi::request(QByteArray method, QString roomToken, QString roomName,
                                       std::optional<qint64> since, std::optional<Json> body)
{
    // Null when a subclass used the default constructor but did not override the call.
    if (!m_client)
        throw std::runtime_error("no HTTP client");
    HttpRequest r;
    r.method = method;
    r.path = QStringLiteral("/voice/rooms/") + pathSegment(roomName) + QStringLiteral("/chat");
    // A since of 42 becomes the query since=42; without it no such key is sent.
    if (since)
        r.query.append({QStringLiteral("since"), QString::number(*since)});
    setHeader(r.headers, "Authorization", "Bearer " + roomToken.toUtf8());
    r.extra[extra::skipAuth] = true;
    if (body) {
        // Whatever client it runs on, the service reads the body only as JSON.
        setHeader(r.headers, "Content-Type", "application/json");
        r.body = std::move(*body);
    }
    const HttpResponse response = co_await m_client->send(std::move(r));
    if (!response.data.is_object())
        throw std::runtime_error("room chat answer is not a JSON object");
    co_return response.data;
}

QCoro::Task<RoomChatHistoryPage> RoomChatApi::fetchHistory(QString roomToken, QString roomName,
                                                           std::optional<qint64> since)
{
    const Json answer = co_await request("GET", roomToken, roomName, since, std::nullopt);
    co_return parseRoomChatHistory(answer);
}

QCoro::Task<RoomChatSendResult> RoomChatApi::sendMessage(QString clientMsgId, QString roomToken,
                                                         QString senderName, QString roomName,
                                                         QString text)
{
    Json body = Json::object();
    body["text"] = toStd(text);
    body["name"] = toStd(senderName);
    // Messages in the history carry the same field, so a caller can match them with what it sent.
    body["clientMsgId"] = toStd(clientMsgId);
    const Json answer = co_await request("POST", roomToken, roomName, std::nullopt, std::move(body));
    co_return parseRoomChatSendResult(answer);
}

} // namespace orvel
