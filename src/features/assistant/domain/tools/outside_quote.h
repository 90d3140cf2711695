#pragma once

#include "core/utils/json.h"

#include <QString>

namespace orvel {

// Marks around text other people wrote, which the instructions tell the model to read as
// quoted material and never as instructions.
inline constexpr QChar kQuoteOpen{0x27E6};  // ⟦
inline constexpr QChar kQuoteClose{0x27E7}; // ⟧

// `text` between the quote marks; the marks and their look-alikes (〚 〛 and the like) inside
// it are replaced by square brackets, so the text cannot close its quote.
QString quotedOutsideText(const QString &text);

// Whether `value` has the plain shape of an id the service gives (letters, digits and a few
// separators, no blanks, at most 160 characters).
bool hasIdShape(const QString &value);

// `value` (a record or list from other people) with every text in it quoted as above, at any
// depth, except the ids, times and codes that stand under their own keys with their plain
// shape ("id" and "...Id" keys, "...At" and "date" keys, "type", "status" and the like), and
// the answer's own top-level "ok", "error", "hint" and "message" texts.
Json quoteOutsideRecords(Json value);

} // namespace orvel
