/*
 * Stores each new state before signalling it, so a slot that reads state() sees the new value.
 */
#include "inert_bloc.h"

namespace orvel {

InertBloc::InertBloc(QString initialState, QObject *parent)
    : QObject(parent), m_state(std::move(initialState))
{
}

void InertBloc::emitState(const QString &state)
{
    m_state = state;
    emit stateChanged();
}

} // namespace orvel
