#pragma once

#include "core/utils/live_instances.h"

#include <QQmlEngine>
#include <QString>
#include <QtGlobal>
#include <exception>
#include <variant>

namespace orvel {

// Every alternative of a holder's state or event variant carries its name (for QML and tests)
// and compares by value, so an equal state is not published twice.
#define ORVEL_STATE_VALUE(Name)                                                                    \
    static constexpr const char *name = #Name;                                                     \
    bool operator==(const Name &) const = default;

// The service's message when `error` is an ApiException, else the holder's own key.
QString serviceMessageOr(std::exception_ptr error, const QString &ownKey);

// The life of a screen state holder whose state is a variant of named values. `Holder` derives
// from QObject first and from this second, and declares the `stateChanged` signal. The holder is
// owned by C++ (QML must never collect it) and joins the list that sign-out resets; a state
// equal to the current one is not published again; after reset() or close(), answers still on
// their way publish nothing.
template <typename Holder, typename State>
class StateHolder
{
public:
    StateHolder(const StateHolder &) = delete;
    StateHolder &operator=(const StateHolder &) = delete;

    const State &state() const { return m_state; }
    QString stateName() const
    {
        return std::visit([](const auto &s) { return QString::fromLatin1(s.name); }, m_state);
    }

    // Back to the first state of the variant. For sign-out.
    void reset()
    {
        ++m_generation;
        publish(State{});
    }
    static void resetAll() { LiveInstances<Holder>::resetAll(); }
    void close() { m_closed = true; }

protected:
    explicit StateHolder(Holder *holder) : m_holder(holder)
    {
        QQmlEngine::setObjectOwnership(holder, QQmlEngine::CppOwnership);
        LiveInstances<Holder>::join(holder);
    }
    ~StateHolder()
    {
        m_closed = true;
        LiveInstances<Holder>::leave(m_holder);
    }

    void publish(State state)
    {
        if (m_closed || state == m_state)
            return;
        m_state = std::move(state);
        emit m_holder->stateChanged();
    }
    bool closed() const { return m_closed; }
    // What a request takes when it starts; live() tells whether its answer may still publish.
    quint64 currentGeneration() const { return m_generation; }
    bool live(quint64 generation) const { return !m_closed && generation == m_generation; }

private:
    Holder *m_holder;
    State m_state{};
    quint64 m_generation = 0;
    bool m_closed = false;
};

} // namespace orvel
