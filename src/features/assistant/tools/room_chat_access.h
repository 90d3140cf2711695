#pragma once

#include "core/utils/json.h"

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

// What a text is worth sending: the trimmed text, or the sentence telling why not.
struct RoomChatTextCheck
{
    std::optional<QString> text;
    std::optional<QString> message;
    bool isValid() const { return text.has_value(); }
};

// The text chat of the voice room the user is in, as the assistant's tools use it: the active
// call line's room name and room token, the text check, and the room chat's send and history,
// both authorised by the room token.
class RoomChatAccess
{
public:
    static constexpr qsizetype kMaxTextLength = 500;

    virtual ~RoomChatAccess() = default;

    virtual std::optional<QString> roomName() const = 0;
    virtual std::optional<QString> roomToken() const = 0;
    // A value that is not a text counts as empty; the text is trimmed; 1 to 500 characters
    // pass.
    virtual RoomChatTextCheck checkText(const Json &value) const { return checkRoomChatText(value); }
    virtual QCoro::Task<> send(QString roomName, QString roomToken, QString clientMsgId,
                               QString senderName, QString text) = 0;
    // The whole history, oldest first.
    virtual QCoro::Task<QList<RoomChatLine>> history(QString roomName, QString roomToken) = 0;

    static RoomChatTextCheck checkRoomChatText(const Json &value);
};

} // namespace orvel
