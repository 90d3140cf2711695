#pragma once

#include "core/utils/json.h"

#include <QString>
#include <optional>

namespace orvel::voice_tools {

// The pieces the screens' voice tools share.
// A text argument; absent or null gives none, another type fails the call.
std::optional<QString> textArg(const Json &args, const char *key);
// One function tool as the session settings list it.
Json functionTool(const char *name, const char *description, Json properties,
                  std::optional<Json> required = std::nullopt);
// A tool's plain success and failure outputs.
Json okAnswer();
Json errorAnswer(const char *text);
// The start and end of each listed event rewritten as local texts without a zone.
void toLocalTimes(Json &events);
// The settings a screen's session opens with: text and audio, the "alloy" voice, PCM16 both
// ways, the given transcription, the server's voice detection, the given tools chosen freely.
Json screenSessionSettings(const QString &instructions, Json transcription, Json tools);

} // namespace orvel::voice_tools
