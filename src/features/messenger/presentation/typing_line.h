#pragma once

#include <QString>
#include <QStringList>

namespace orvel {

// What a conversation shows while others type, from what each typist sent (a name, or a status
// of the assistant's work): a status alone, as it is; else that one or several are typing,
// with the names, in the interface language.
QString typingLine(const QStringList &texts);

} // namespace orvel
