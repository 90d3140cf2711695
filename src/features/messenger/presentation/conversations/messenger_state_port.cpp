/*
 * Forwards state, events and the change signal between the port and a bloc it does not own.
 */
#include "messenger_state_port.h"

#include "features/messenger/presentation/bloc/messenger_bloc.h"

namespace orvel {

MessengerBlocPort::MessengerBlocPort(MessengerBloc &bloc, QObject *parent)
    : MessengerStatePort(parent), m_bloc(&bloc)
{
    connect(&bloc, &MessengerBloc::stateChanged, this, &MessengerStatePort::stateChanged);
}

const MessengerState &MessengerBlocPort::state() const
{
    // Static, so the returned reference stays valid after the call.
    static const MessengerState initial;
    return m_bloc ? m_bloc->state() : initial;
}

void MessengerBlocPort::add(MessengerEvent event)
{
    if (m_bloc)
        m_bloc->add(std::move(event));
}

} // namespace orvel
