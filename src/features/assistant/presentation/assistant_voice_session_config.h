#pragma once

#include "core/utils/json.h"
#include "features/assistant/domain/tools/outside_quote.h"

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

// How much of a new message's text the model is told.
inline constexpr qsizetype kIncomingNoticeUnits = 2000;

// What the model is told about a new messenger message, or none when it is not to be told.
// `chatConversationId`: the text chat's own conversation. The sender and the text are quoted.
std::optional<QString> incomingMessageNotice(const MessageEntity &message,
                                             const std::optional<QString> &chatConversationId);
// The first `limit` UTF-16 units followed by "..." when longer; a surrogate pair is never split.
QString cutNoticeText(const QString &text, qsizetype limit = 600);

} // namespace orvel
