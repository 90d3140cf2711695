#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// Which title the tool confirmation dialog shows.
namespace ToolConfirmationKind {
Q_NAMESPACE
QML_ELEMENT
enum Value { Other, SendMail, AgentTask, Transcribe, Action };
Q_ENUM_NS(Value)

inline Value of(const QString &toolName)
{
    if (toolName == QLatin1String("send_mail"))
        return SendMail;
    if (toolName == QLatin1String("agent_task"))
        return AgentTask;
    if (toolName == QLatin1String("transcribe_meeting"))
        return Transcribe;
    // Tools that forward to others, sign devices out, switch paid features, delete or block:
    // their details name what is about to happen.
    static const char *const actions[] = {
        "forward_message", "terminate_session", "toggle_feature", "delete_contact",
        "block_contact",   "delete_note",       "delete_event",   "delete_section",
        "delete_last_own_message", "manage_group_members"};
    for (const char *name : actions) {
        if (toolName == QLatin1String(name))
            return Action;
    }
    return Other;
}
} // namespace ToolConfirmationKind

} // namespace orvel
