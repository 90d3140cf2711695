#include "features/assistant/presentation/tool_confirmation_text.h"

#include "core/utils/outside_text.h"
#include "l10n/app_localizations.h"

namespace orvel {

namespace {

// A line of the chat carries only the start of a long text; the dialog shows it whole.
constexpr qsizetype kLineQuoteUnits = 120;

QString quoted(const QString &text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

} // namespace

QString toolActionText(const ToolConfirmation &c, const AppLocalizations &t)
{
    const QString &x = c.target;
    switch (c.ask) {
    case ToolAsk::Send: return t.assistantAskSend(x);
    case ToolAsk::Forward: return t.assistantAskForward(x);
    case ToolAsk::React: return t.assistantAskReact(x);
    case ToolAsk::DeleteMessage: return t.assistantAskDeleteMessage(x);
    case ToolAsk::ChangeChat: return t.assistantAskChangeChat(x);
    case ToolAsk::ContactRequest: return t.assistantAskContactRequest(x);
    case ToolAsk::ContactAnswer: return t.assistantAskContactAnswer(x);
    case ToolAsk::ContactRemove: return t.assistantAskContactRemove(x);
    case ToolAsk::Block: return t.assistantAskBlock(x);
    case ToolAsk::Group: return t.assistantAskGroup(x);
    case ToolAsk::CreateEntry: return t.assistantAskCreateEntry(x);
    case ToolAsk::DeleteEntry: return t.assistantAskDeleteEntry(x);
    case ToolAsk::Profile: return t.assistantAskProfile(x);
    case ToolAsk::Settings: return t.assistantAskSettings(x);
    case ToolAsk::SignOut: return t.assistantAskSignOut(x);
    case ToolAsk::Service: return t.assistantAskService(x);
    case ToolAsk::Other: break;
    }
    return t.assistantAskOther(x.isEmpty() ? c.toolName : x);
}

QString toolConfirmationDetails(const ToolConfirmation &c, const AppLocalizations &t)
{
    const QString action = toolActionText(c, t);
    if (c.quote.isEmpty())
        return action;
    return action + QStringLiteral("\n\n") + quoted(c.quote);
}

QString toolOutcomeLine(const ToolConfirmation &c, ToolOutcome outcome, const AppLocalizations &t)
{
    QString what = toolActionText(c, t);
    if (!c.quote.isEmpty())
        what += QStringLiteral(" ") + quoted(cutText(c.quote, kLineQuoteUnits));
    switch (outcome) {
    case ToolOutcome::Done: return t.assistantToolDone(what);
    case ToolOutcome::Declined: return t.assistantToolDeclined(what);
    case ToolOutcome::Refused: return t.assistantToolRefused(what);
    case ToolOutcome::Failed: break;
    }
    return t.assistantToolFailed(what);
}

} // namespace orvel
