#pragma once

#include "core/utils/json.h"

#include <QString>
#include <optional>

namespace orvel {

// What a text is worth sending: the trimmed text, or the sentence telling why not.
struct RoomChatTextParse
{
    std::optional<QString> text;
    std::optional<QString> message;
    bool isValid() const { return text.has_value(); }
};

inline constexpr qsizetype kRoomChatMaxLength = 500;

// A value that is not a text counts as empty; 1 to 500 UTF-16 units after trimming pass. The
// refusals are fixed English sentences (the assistant reads them).
RoomChatTextParse parseRoomChatText(const Json &value);
RoomChatTextParse parseRoomChatText(const QString &value);

} // namespace orvel
