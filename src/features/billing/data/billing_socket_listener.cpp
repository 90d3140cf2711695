#include "billing_socket_listener.h"

#include "core/utils/logging.h"
#include "features/billing/domain/billing_event_bus.h"

#include <initializer_list>

namespace orvel {

namespace {

const char *typeName(const Json &value)
{
    return value.type_name();
}

// Every key of the event, in wire order, must be a text or null; returns the texts by key
// position (an absent or null key gives nothing). Throws JsonFormatError naming the key and
// the type it had, never the value.
std::vector<std::optional<QString>> readTexts(const Json &payload,
                                              std::initializer_list<const char *> keys)
{
    std::vector<std::optional<QString>> out;
    for (const char *key : keys) {
        const auto it = payload.find(key);
        if (it == payload.end() || it->is_null()) {
            out.emplace_back();
        } else if (it->is_string()) {
            out.emplace_back(toQString(it->get<std::string>()));
        } else {
            throw JsonFormatError(std::string(key) + ": expected text or null, got " +
                                  typeName(*it));
        }
    }
    return out;
}

} // namespace

void BillingSocketListener::attach(const Register &on)
{
    for (const char *event : {"billing_balance_changed", "ai_session_started",
                              "ai_session_terminated", "billing_low_balance_warning"}) {
        const QString name = QString::fromLatin1(event);
        on(name, [this, name](const Json &payload) { handle(name, payload); });
    }
}

void BillingSocketListener::handle(const QString &event, const Json &payload)
{
    if (!payload.is_object())
        return;
    try {
        if (event == u"billing_balance_changed") {
            const auto v = readTexts(payload, {"balancePlanck", "reason", "txId"});
            m_bus.pushBalance(BalanceChangedEvent{v[0].value_or(QStringLiteral("0"))});
        } else if (event == u"ai_session_started") {
            readTexts(payload, {"sessionId", "featureKey"});
            m_bus.pushSessionStarted(AiSessionStartedEvent{});
        } else if (event == u"ai_session_terminated") {
            const auto v = readTexts(payload, {"sessionId", "reason", "featureKey", "contextRef"});
            m_bus.pushSessionTerminated(AiSessionTerminatedEvent{
                v[0].value_or(QString()), v[1].value_or(QStringLiteral("failed"))});
        } else if (event == u"billing_low_balance_warning") {
            readTexts(payload, {"sessionId", "balancePlanck", "minReservePlanck"});
            m_bus.pushLowBalance(LowBalanceWarningEvent{});
        }
    } catch (const JsonFormatError &e) {
        qCDebug(lcBillingSocket).noquote()
            << "[BillingSocket] " + event + " parse error: " + QString::fromUtf8(e.what());
    }
}

} // namespace orvel
