#pragma once

#include "core/utils/json.h"
#include "features/voice/domain/room_chat_text.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

// A line of the room chat as the tools read it: trimmed, never empty.
struct RoomChatLine
{
    QString name;
    QString text;
};

// The text chat of the voice room the user is in, as the assistant's tools use it: the active
// call line's room name and room token, the text check, and the room chat's send and history,
// both authorised by the room token.
class RoomChatAccess
{
public:
    virtual ~RoomChatAccess() = default;

    virtual std::optional<QString> roomName() const = 0;
    virtual std::optional<QString> roomToken() const = 0;
    // The room chat's own text rule.
    virtual RoomChatTextParse checkText(const Json &value) const { return parseRoomChatText(value); }
    virtual QCoro::Task<> send(QString roomName, QString roomToken, QString clientMsgId,
                               QString senderName, QString text) = 0;
    // The whole history, oldest first.
    virtual QCoro::Task<QList<RoomChatLine>> history(QString roomName, QString roomToken) = 0;
};

} // namespace orvel
