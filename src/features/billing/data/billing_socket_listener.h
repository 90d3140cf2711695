#pragma once

#include "core/utils/json.h"

#include <QString>
#include <functional>

namespace orvel {

class BillingEventBus;

// Binds the four billing events of the realtime connection and turns each payload into a
// typed event on the bus. Holds the bus and nothing else.
class BillingSocketListener
{
public:
    using Handler = std::function<void(const Json &payload)>;
    // Registers a handler for an event name on the connection of the moment.
    using Register = std::function<void(const QString &event, Handler handler)>;

    explicit BillingSocketListener(BillingEventBus &bus) : m_bus(bus) {}

    // Registers "billing_balance_changed", "ai_session_started", "ai_session_terminated" and
    // "billing_low_balance_warning", in this order. Called again for every new connection.
    void attach(const Register &on);

    // One event's handling, as attach() registers it: a payload that is not an object is
    // ignored; a key of the event that is neither a text nor null publishes nothing and is
    // logged as "[BillingSocket] <event> parse error: <error>".
    void handle(const QString &event, const Json &payload);

private:
    BillingEventBus &m_bus;
};

} // namespace orvel
