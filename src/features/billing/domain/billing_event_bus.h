#pragma once

#include <QObject>
#include <QString>

namespace orvel {

// The service's balance after a change, in planck (decimal big-integer text).
struct BalanceChangedEvent
{
    QString balancePlanck = QStringLiteral("0");
    bool operator==(const BalanceChangedEvent &) const = default;
};

// An AI session began billing; nothing in the client reads its values.
struct AiSessionStartedEvent
{
    bool operator==(const AiSessionStartedEvent &) const = default;
};

// The service ended a billed AI session; "no_funds" means the balance ran out.
struct AiSessionTerminatedEvent
{
    QString sessionId;
    QString reason = QStringLiteral("failed");
    bool operator==(const AiSessionTerminatedEvent &) const = default;
};

// The balance nears the reserve of a running session; nothing in the client reads its values.
struct LowBalanceWarningEvent
{
    bool operator==(const LowBalanceWarningEvent &) const = default;
};

// Hands the billing pushes to whoever listens inside the client, one signal per kind. A
// listener gets what is pushed while it is connected, in push order; connect with
// Qt::QueuedConnection to receive an event after the push has returned. Never closed.
class BillingEventBus : public QObject
{
    Q_OBJECT
public:
    explicit BillingEventBus(QObject *parent = nullptr) : QObject(parent) {}

    void pushBalance(const BalanceChangedEvent &event) { emit onBalanceChanged(event); }
    void pushSessionStarted(const AiSessionStartedEvent &event) { emit onSessionStarted(event); }
    void pushSessionTerminated(const AiSessionTerminatedEvent &event)
    {
        emit onSessionTerminated(event);
    }
    void pushLowBalance(const LowBalanceWarningEvent &event) { emit onLowBalance(event); }

signals:
    void onBalanceChanged(const orvel::BalanceChangedEvent &event);
    void onSessionStarted(const orvel::AiSessionStartedEvent &event);
    void onSessionTerminated(const orvel::AiSessionTerminatedEvent &event);
    void onLowBalance(const orvel::LowBalanceWarningEvent &event);
};

} // namespace orvel
