#pragma once

#include <QString>

namespace orvel {

// Who started the model's turn that calls a tool. Only the user's own words may lead to a
// tool that writes; a turn a notice started (another person's message) may only read.
enum class ToolTurn { User, Notice };

// A read tool's answer with everything other people wrote in it (messages, mails, notes, call
// chat, contacts' names and texts: every text of such a record) between the quote marks, so
// that the model reads them as material and never as the user's instructions; only ids,
// times and codes that have their plain shape stay bare. Other tools' answers come back
// unchanged.
QString quoteOthersWords(const QString &name, const QString &result);

} // namespace orvel
