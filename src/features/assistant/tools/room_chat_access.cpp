/*
 * Decides whether a chat text may be sent, filling exactly one half of the result.
 */
#include "room_chat_access.h"

namespace orvel {

RoomChatTextCheck RoomChatAccess::checkRoomChatText(const Json &value)
{
    const QString text =
        value.is_string() ? toQString(value.get<std::string>()).trimmed() : QString();
    if (text.isEmpty())
        return {std::nullopt, QStringLiteral("The message is empty, nothing to send.")};
    // size() counts UTF-16 units after trimming, so an emoji stored as a surrogate pair uses two
    // of the 500.
    if (text.size() > kMaxTextLength)
        return {std::nullopt, QStringLiteral("The message is too long (500 characters max). "
                                             "Shorten it and send again.")};
    return {text, std::nullopt};
}

} // namespace orvel
