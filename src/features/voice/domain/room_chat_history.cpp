/*
 * Turns the JSON answers of the room chat into plain structs. The history parser runs each entry
 * through the message parser and keeps the usable ones in their order; a missing or mistyped field
 * falls back to a default and does not fail the whole answer.
 */
#include "room_chat_history.h"
#include "core/utils/json_integer.h"

namespace orvel {

QDateTime roomChatTime(const Json &object)
{
    const auto it = object.find("ts");
    // A ts of 1000 gives one second after the epoch; a missing or non-integer one falls through to
    // the current time.
    if (const std::optional<qint64> ms = it != object.end() ? integerFromJson(*it) : std::nullopt)
        return QDateTime::fromMSecsSinceEpoch(*ms);
    return QDateTime::currentDateTime();
}

std::optional<RoomChatHistoryMessage> parseRoomChatMessage(const Json &object)
{
    if (!object.is_object())
        return std::nullopt;
    RoomChatHistoryMessage m;
    // Trimmed before the test, so a text of blanks counts as no message.
    m.text = stringAt(object, "text").value_or(QString()).trimmed();
    if (m.text.isEmpty())
        return std::nullopt;
    m.msgId = stringAt(object, "msgId").value_or(QString());
    m.name = stringAt(object, "name").value_or(QString()).trimmed();
    m.time = roomChatTime(object);
    const auto own = object.find("own");
    // Only a JSON true counts; 1 or the string "true" leave the message as someone else's.
    m.own = own != object.end() && own->is_boolean() && own->get<bool>();
    m.clientMsgId = stringAt(object, "clientMsgId");
    return m;
}

RoomChatHistoryPage parseRoomChatHistory(const Json &answer)
{
    RoomChatHistoryPage page;
    if (!answer.is_object())
        return page;
    const auto messages = answer.find("messages");
    if (messages != answer.end() && messages->is_array()) {
        for (const Json &item : *messages) {
            // An unusable entry is skipped alone; its neighbours are kept.
            if (std::optional<RoomChatHistoryMessage> m = parseRoomChatMessage(item))
                page.messages.append(std::move(*m));
        }
    }
    const auto seq = answer.find("seq");
    if (seq != answer.end())
        if (const std::optional<qint64> n = integerFromJson(*seq))
            page.seq = *n;
    const auto truncated = answer.find("truncated");
    page.truncated = truncated != answer.end() && truncated->is_boolean() && truncated->get<bool>();
    return page;
}

RoomChatSendResult parseRoomChatSendResult(const Json &answer)
{
    return {stringAt(answer, "msgId").value_or(QString())};
}

} // namespace orvel
