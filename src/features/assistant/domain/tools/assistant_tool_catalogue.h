#pragma once

#include "core/utils/json.h"

namespace orvel {

// The function tools the assistant's model may call, built anew on each call.
// Translator mode: the one tool that leaves it; otherwise the 65 tools of the assistant, each
// {"type": "function", "name", "description", "parameters"}.
Json assistantToolSchemas(bool translatorMode);
// The same 65 tools in the chat-completions form: {"type": "function", "function": {"name",
// "description", "parameters"}}.
Json assistantToolSchemasForCompletions();

} // namespace orvel
