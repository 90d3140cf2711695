#pragma once

#include "core/utils/json.h"
#include "features/assistant/domain/tools/assistant_session_hooks.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace orvel {

class ToolContext;

// Who started the model's turn that calls a tool. Only the user's own words may lead to a
// tool that writes; a turn a notice started (another person's message) may only read.
enum class ToolTurn { User, Notice };

// True for the tools that only read the user's own data or the service's lists and send
// nothing of the user's out; they run without asking. Every other name asks first.
bool isReadOnlyTool(const QString &name);

// A read tool's answer with the words of other people in it (messages, mails, notes, call
// chat, contacts' names and texts) between the quote marks, so that the model reads them as
// material and never as the user's instructions. Other answers come back unchanged.
QString quoteOthersWords(const QString &name, const QString &result);

// What the dialog shows for a writing tool's call: the kind of action, the target by the
// name the user knows (looked up where the client has it) and the text to be sent. Never
// fails: a name it cannot find leaves the id as it was given.
QCoro::Task<ToolConfirmation> describeToolCall(const ToolContext &context, QString name,
                                               Json args);

} // namespace orvel
