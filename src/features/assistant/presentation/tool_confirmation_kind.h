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
    // Every other tool that asks writes in the user's name: the details say what and to whom.
    return Action;
}
} // namespace ToolConfirmationKind

} // namespace orvel
