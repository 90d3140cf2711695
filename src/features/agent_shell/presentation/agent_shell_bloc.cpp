/*
 * Holds the conversation of the agent page and moves it from one state to the next. add starts
 * onSubmit detached; that appends the user's message, awaits the run function, then appends the
 * answer or records the error. Each change goes through emitState, which stores the state before
 * it signals. A second goal is not refused during a run, so callers check busy first.
 */
#include "agent_shell_bloc.h"

#include "core/utils/run_detached.h"

#include <QPointer>

namespace orvel {

AgentShellState AgentShellState::copyWith(bool b, std::optional<QList<AgentShellMessage>> m,
                                          std::optional<QString> e,
                                          std::optional<QString> id) const
{
    AgentShellState next;
    next.busy = b;
    next.messages = m ? *m : messages;
    next.error = e;
    next.conversationId = id ? id : conversationId;
    return next;
}

AgentShellBloc::AgentShellBloc(Run run, QObject *parent) : QObject(parent), m_run(std::move(run))
{
}

void AgentShellBloc::emitState(AgentShellState state)
{
    m_state = std::move(state);
    emit stateChanged();
}

void AgentShellBloc::add(AgentShellSubmit event)
{
    runDetached(onSubmit(std::move(event.text)), QStringLiteral("[AgentShell] run"));
}

QCoro::Task<> AgentShellBloc::onSubmit(QString goal)
{
    // The bloc may be destroyed while the run is awaited; the pointer is then null and the
    // coroutine ends without touching members.
    QPointer<AgentShellBloc> self(this);
    QList<AgentShellMessage> messages = m_state.messages;
    messages.append({QStringLiteral("user"), goal, QDateTime::currentDateTime()});
    emitState(m_state.copyWith(true, messages));
    // Unset on the first run; later runs send the id kept from an earlier answer.
    const std::optional<QString> conversationId = m_state.conversationId;
    QString failure;
    try {
        const AgentRunResult result = co_await m_run(goal, conversationId);
        if (!self)
            co_return;
        const QString text = result.finalText().isEmpty() ? QStringLiteral("(empty response)")
                                                          : result.finalText();
        // Read again from the state, since it may have changed during the wait.
        QList<AgentShellMessage> now = m_state.messages;
        now.append({QStringLiteral("agent"), text, QDateTime::currentDateTime()});
        emitState(m_state.copyWith(false, now, std::nullopt, result.conversationId()));
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The user's message and the known conversation id survive a failed run.
    if (self)
        emitState(m_state.copyWith(false, std::nullopt, failure));
}

} // namespace orvel
