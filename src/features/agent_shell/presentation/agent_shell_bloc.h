#pragma once

#include "features/agent_shell/data/agent_client.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

struct AgentShellMessage
{
    QString role; // "user" or "agent"
    QString text;
    QDateTime createdAt;
    bool operator==(const AgentShellMessage &) const = default;
};

struct AgentShellState
{
    QList<AgentShellMessage> messages; // oldest first
    bool busy = false;
    std::optional<QString> error;
    std::optional<QString> conversationId;

    // Messages and the conversation keep their values when not given (an absent id never
    // clears a known one); the error is always the one given.
    AgentShellState copyWith(bool busy, std::optional<QList<AgentShellMessage>> messages = {},
                             std::optional<QString> error = {},
                             std::optional<QString> conversationId = {}) const;
    bool operator==(const AgentShellState &) const = default;
};

struct AgentShellSubmit
{
    QString text;
};

// The agent shell's runs: each goal goes to the agent runner with this screen's conversation.
class AgentShellBloc : public QObject
{
    Q_OBJECT
public:
    using Run = std::function<QCoro::Task<AgentRunResult>(QString goal,
                                                          std::optional<QString> conversationId)>;

    explicit AgentShellBloc(Run run, QObject *parent = nullptr);

    const AgentShellState &state() const { return m_state; }
    void add(AgentShellSubmit event);
    QCoro::Task<> onSubmit(QString goal);

signals:
    void stateChanged();

private:
    void emitState(AgentShellState state);

    Run m_run;
    AgentShellState m_state;
};

} // namespace orvel
