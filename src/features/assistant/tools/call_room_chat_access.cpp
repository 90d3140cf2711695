/*
 * Reads and posts a voice room's text chat over REST. The room name and token come from the call
 * state, and a caller passes both to send or history rather than having them looked up there. Both
 * calls build their request in one helper and await it on the shared client.
 */
#include "call_room_chat_access.h"

#include "core/api/http_client.h"
#include "core/services/call_state_service.h"
#include "core/utils/url_path.h"

namespace orvel {

namespace {

HttpRequest roomChatRequest(const QByteArray &method, const QString &roomName,
                            const QString &roomToken)
{
    HttpRequest r;
    r.method = method;
    r.path = QStringLiteral("/voice/rooms/") + pathSegment(roomName) + QStringLiteral("/chat");
    setHeader(r.headers, "Authorization", "Bearer " + roomToken.toUtf8());
    r.extra[extra::skipAuth] = true;
    return r;
}

QString trimmedText(const Json &message, const char *key)
{
    // A missing key or a value of another type reads as empty text, so one odd field cannot throw
    // and lose the whole history.
    const auto it = message.find(key);
    return it != message.end() && it->is_string() ? toQString(it->get<std::string>()).trimmed()
                                                  : QString();
}

} // namespace

std::optional<QString> CallRoomChatAccess::roomName() const
{
    return m_calls.roomName();
}

std::optional<QString> CallRoomChatAccess::roomToken() const
{
    return m_calls.lkToken();
}

// The texts are taken by value so the coroutine owns them while it is suspended.
QCoro::Task<> CallRoomChatAccess::send(QString roomName, QString roomToken, QString clientMsgId,
                                       QString senderName, QString text)
{
    HttpRequest r = roomChatRequest("POST", roomName, roomToken);
    Json body = Json::object();
    body["text"] = toStd(text);
    body["name"] = toStd(senderName);
    body["clientMsgId"] = toStd(clientMsgId);
    r.body = std::move(body);
    co_await m_client.send(std::move(r));
}

QCoro::Task<QList<RoomChatLine>> CallRoomChatAccess::history(QString roomName, QString roomToken)
{
    const HttpResponse response =
        co_await m_client.send(roomChatRequest("GET", roomName, roomToken));
    QList<RoomChatLine> lines;
    const Json &page = response.data;
    // find runs on an object only, and an answer without a "messages" list gives an empty history,
    // not an error.
    const auto messages = page.is_object() ? page.find("messages") : page.end();
    if (page.is_object() && messages != page.end() && messages->is_array()) {
        for (const Json &m : *messages) {
            if (!m.is_object())
                continue;
            const QString text = trimmedText(m, "text");
            // A line with no name is kept with an empty one, while {"name": "Ann", "text": "  "}
            // is dropped.
            if (!text.isEmpty())
                lines.append({trimmedText(m, "name"), text});
        }
    }
    co_return lines;
}

} // namespace orvel
