#include "shell_messenger.h"

#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"

namespace orvel {

MessengerBlocShellState::MessengerBlocShellState(MessengerBloc &bloc, QObject *parent)
    : ShellMessengerState(parent), m_bloc(bloc)
{
    connect(&m_bloc, &InertBloc::stateChanged, this, &ShellMessengerState::stateChanged);
}

std::optional<QString> MessengerBlocShellState::currentUserId() const
{
    return m_bloc.currentUserId();
}

void MessengerBlocShellState::connectMessenger(const QString &, const std::optional<QString> &)
{
    // The stand-in takes events by name; the token stays out of its event log.
    m_bloc.add(QStringLiteral("ConnectMessenger"));
}

void MessengerBlocShellState::dismissCallInvite()
{
    m_bloc.add(QStringLiteral("DismissCallInvite"));
}

RemoteDataSourceShellRealtime::RemoteDataSourceShellRealtime(MessengerRemoteDataSource &source,
                                                             QObject *parent)
    : ShellRealtime(parent), m_source(source)
{
    connect(&m_source, &MessengerRemoteDataSource::disconnectStream, this,
            &ShellRealtime::disconnected);
}

bool RemoteDataSourceShellRealtime::isConnected() const
{
    return m_source.isConnected();
}

void RemoteDataSourceShellRealtime::sendCallEnded(const QString &conversationId,
                                                  const QString &roomName)
{
    m_source.sendCallEnded(conversationId, roomName);
}

} // namespace orvel
