#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace orvel {

// One message of a room chat history answer.
struct RoomChatHistoryMessage
{
    // Always a text here; empty when the answer had none.
    std::optional<QString> msgId;
    QString text;
    QString name;
    QDateTime time;
    bool own = false;
    std::optional<QString> clientMsgId;
};

// One answer of the history request.
struct RoomChatHistoryPage
{
    QList<RoomChatHistoryMessage> messages;
    qint64 seq = 0;
    bool truncated = false;
};

struct RoomChatSendResult
{
    QString msgId;
};

// The readers never throw: missing or mistyped fields take their defaults.
RoomChatHistoryPage parseRoomChatHistory(const Json &answer);
// None when the text is blank.
std::optional<RoomChatHistoryMessage> parseRoomChatMessage(const Json &object);
RoomChatSendResult parseRoomChatSendResult(const Json &answer);
// "ts" as milliseconds since the epoch in local time, else now.
QDateTime roomChatTime(const Json &object);

} // namespace orvel
