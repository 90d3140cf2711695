#pragma once

#include "features/assistant/domain/tools/assistant_session_hooks.h"

#include <QString>

namespace orvel {

class AppLocalizations;

// The writing tool's action in the interface language, naming its target ("Send to: Team").
QString toolActionText(const ToolConfirmation &confirmation, const AppLocalizations &t);
// What the confirmation dialog shows: the action, then the text to be sent in quotes.
QString toolConfirmationDetails(const ToolConfirmation &confirmation, const AppLocalizations &t);
// The line the assistant's chat keeps of how the call ended.
QString toolOutcomeLine(const ToolConfirmation &confirmation, ToolOutcome outcome,
                        const AppLocalizations &t);

} // namespace orvel
