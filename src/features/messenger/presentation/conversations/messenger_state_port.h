#pragma once

#include "features/messenger/presentation/bloc/messenger_event.h"
#include "features/messenger/presentation/bloc/messenger_state.h"

#include <QObject>
#include <QPointer>

namespace orvel {

class MessengerBloc;

// What the conversation screens use of the messenger state holder: its state, its change
// signal and its events. Tests give a fake; the client gives the adapter below.
class MessengerStatePort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const MessengerState &state() const = 0;
    virtual void add(MessengerEvent event) = 0;

signals:
    void stateChanged();
};

// The port over the application's one MessengerBloc; a holder that is gone reads as the
// initial state and takes no events.
class MessengerBlocPort final : public MessengerStatePort
{
    Q_OBJECT
public:
    explicit MessengerBlocPort(MessengerBloc &bloc, QObject *parent = nullptr);

    const MessengerState &state() const override;
    void add(MessengerEvent event) override;

private:
    QPointer<MessengerBloc> m_bloc;
};

} // namespace orvel
