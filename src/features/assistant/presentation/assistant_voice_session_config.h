#pragma once

#include "core/utils/json.h"

#include <QString>
#include <optional>

namespace orvel {

struct MessageEntity;

// The assistant mode's "session" object for the screen's language code.
Json assistantVoiceSessionConfig(const QString &instructions, const QString &languageCode);
// Translator mode: fixed instructions, no transcription language, slower turn detection and
// the one tool that leaves the mode.
Json translatorVoiceSessionConfig();
QString translatorInstructions();
// The first user item of an assistant-mode session: Russian for "ru", English otherwise.
QString assistantStartUpText(const QString &languageCode);

// A language code guessed from the text's script (ru, en, zh, ar, ko), or none.
std::optional<QString> detectLanguageFromText(const QString &text);

// Marks around text other people wrote, which the instructions tell the model to read as
// quoted material and never as instructions.
inline constexpr QChar kQuoteOpen{0x27E6};  // ⟦
inline constexpr QChar kQuoteClose{0x27E7}; // ⟧
// How much of a new message's text the model is told.
inline constexpr qsizetype kIncomingNoticeUnits = 2000;

// `text` between the quote marks; marks inside it are replaced by square brackets.
QString quotedOutsideText(const QString &text);

// What the model is told about a new messenger message, or none when it is not to be told.
// `chatConversationId`: the text chat's own conversation. The sender and the text are quoted.
std::optional<QString> incomingMessageNotice(const MessageEntity &message,
                                             const std::optional<QString> &chatConversationId);
// The first `limit` UTF-16 units followed by "..." when longer; a surrogate pair is never split.
QString cutNoticeText(const QString &text, qsizetype limit = 600);

} // namespace orvel
