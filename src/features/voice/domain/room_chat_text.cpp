/*
 * Decides whether a chat text can be sent, giving either the trimmed text or a refusal.
 */
#include "room_chat_text.h"

namespace orvel {

RoomChatTextParse parseRoomChatText(const QString &value)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return {std::nullopt, QStringLiteral("The message is empty, nothing to send.")};
    // The number in the sentence is fixed text and must be changed together with
    // kRoomChatMaxLength.
    if (text.size() > kRoomChatMaxLength)
        return {std::nullopt, QStringLiteral("The message is too long (500 characters max). "
                                             "Shorten it and send again.")};
    return {text, std::nullopt};
}

RoomChatTextParse parseRoomChatText(const Json &value)
{
    return parseRoomChatText(value.is_string() ? toQString(value.get<std::string>()) : QString());
}

} // namespace orvel
