#pragma once

#include "core/utils/json.h"
#include "core/api/api_exception.h"

#include <QString>
#include <exception>

namespace orvel {

// A tool's answer as the model reads it: compact JSON, keys in the order built, non-ASCII
// written as it is.
QString encodeToolResult(const Json &value);
// The error form of a whole call: {"error": message}.
QString encodeToolError(const QString &message);
// What a tool that needs the user's consent answers when it did not get it:
// {"ok": false, "error": "declined_by_user"}.
QString declinedByUserResult();

// The first `limit` UTF-16 units of `text`, one fewer when the cut would split a surrogate
// pair, so the answer stays valid UTF-8.
QString cutUtf16(const QString &text, qsizetype limit);

// A service answer of the kind a tool expects; any other kind fails the call.
Json answerObject(Json answer);
Json answerList(Json answer);
// A key of an answer object, null when it is absent.
Json fieldOrNull(const Json &object, const char *key);

} // namespace orvel
