/*
 * Two thin adapters let the desktop shell use the messenger's state holder and its realtime source
 * through narrow interfaces. Calls from the shell go down as events or direct calls, while changes
 * come back up as forwarded signals. Neither adapter keeps state of its own, so a getter reads the
 * wrapped object at the moment it is called.
 */
#include "shell_messenger.h"

#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace orvel {

// The bloc is held by reference and not owned, so it must outlive this adapter.
MessengerBlocShellState::MessengerBlocShellState(MessengerBloc &bloc, QObject *parent)
    : ShellMessengerState(parent), m_bloc(bloc)
{
    connect(&m_bloc, &MessengerBloc::stateChanged, this, &ShellMessengerState::stateChanged);
}

bool MessengerBlocShellState::isConnected() const
{
    return m_bloc.state().isConnected;
}

std::optional<QString> MessengerBlocShellState::currentUserId() const
{
    return m_bloc.currentUserId();
}

std::optional<QVariantMap> MessengerBlocShellState::pendingCallInvite() const
{
    const std::optional<Json> &invite = m_bloc.state().pendingCallInvite;
    // A payload that is not a JSON object, such as a string or an array, counts as no invitation.
    if (!invite || !invite->is_object())
        return std::nullopt;
    // The value goes through JSON text to change from the messenger's JSON type to Qt's. Text that
    // Qt could not parse would give an empty map, not nullopt.
    return QJsonDocument::fromJson(dumpJsonBytes(*invite)).object().toVariantMap();
}

void MessengerBlocShellState::connectMessenger(const QString &accessToken,
                                               const std::optional<QString> &userId)
{
    m_bloc.add(ConnectMessenger{accessToken, userId});
}

void MessengerBlocShellState::dismissCallInvite()
{
    m_bloc.add(DismissCallInvite{});
}

RemoteDataSourceShellRealtime::RemoteDataSourceShellRealtime(MessengerRemoteDataSource &source,
                                                             QObject *parent)
    : ShellRealtime(parent), m_source(source)
{
    connect(&m_source, &MessengerRemoteDataSource::disconnectStream, this,
            &ShellRealtime::disconnected);
    connect(&m_source, &MessengerRemoteDataSource::reconnectStream, this,
            &ShellRealtime::connected);
    connect(&m_source, &MessengerRemoteDataSource::refusedStream, this, &ShellRealtime::refused);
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
