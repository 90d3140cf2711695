#pragma once

#include "core/utils/json.h"

#include <QString>
#include <initializer_list>

namespace orvel {

// Marks around text other people wrote, which the instructions tell the model to read as
// quoted material and never as instructions.
inline constexpr QChar kQuoteOpen{0x27E6};  // ⟦
inline constexpr QChar kQuoteClose{0x27E7}; // ⟧

// `text` between the quote marks; marks inside it are replaced by square brackets.
QString quotedOutsideText(const QString &text);

// `value` with every text found under one of `keys`, at any depth of objects and lists,
// quoted as above. Other values and keys stay as they are.
Json quoteOutsideFields(Json value, std::initializer_list<const char *> keys);

} // namespace orvel
