/*
 * Collects voice-session entries in a waiting list and passes them to the injected send function
 * as one batch. Each addition restarts a single-shot timer whose timeout runs the flush, and the
 * flush can also be called directly. The waiting list is shared by adding, dropping and flushing,
 * so an entry can be withdrawn only until a flush takes it.
 */
#include "features/assistant/presentation/chat/assistant_chat_logger.h"

#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "features/assistant/domain/assistant_action.h"

#include <QPointer>

namespace orvel {

AssistantChatLogger::AssistantChatLogger(Send send, Clock &clock, QObject *parent)
    : QObject(parent), m_send(std::move(send)), m_timer(new ClockTimer(clock, this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &ClockTimer::timeout, this,
            [this] { runDetached(flushNow(), QStringLiteral("[Assistant] chat log")); });
}

AssistantChatLogger::~AssistantChatLogger() = default;

void AssistantChatLogger::add(Json entry)
{
    m_pending.append(std::move(entry));
    m_timer->stop();
    // Restarting makes this a debounce: entries added at 0 s and 2 s leave together at 5 s.
    m_timer->start(kDebounceMs);
}

void AssistantChatLogger::addUser(const QString &text, const QString &itemId)
{
    add(Json{{"role", "user"}, {"source", "voice"}, {"text", toStd(text)},
             {"itemId", toStd(itemId)}});
}

void AssistantChatLogger::addAssistant(const QString &text)
{
    add(Json{{"role", "assistant"}, {"source", "voice"}, {"text", toStd(text)}});
}

void AssistantChatLogger::addAction(const AssistantAction &action, const QString &text)
{
    add(Json{{"role", "assistant"},
             {"source", "voice"},
             {"text", toStd(text)},
             {"action", action.toJson()}});
}

void AssistantChatLogger::dropByItemId(const QString &itemId)
{
    const std::string id = toStd(itemId);
    m_pending.removeIf([&](const Json &entry) {
        return entry.contains("itemId") && entry["itemId"].is_string()
            && entry["itemId"].get<std::string>() == id;
    });
}

void AssistantChatLogger::dispose()
{
    m_timer->stop();
}

QCoro::Task<> AssistantChatLogger::flushNow()
{
    m_timer->stop();
    if (m_pending.isEmpty())
        co_return;
    QList<Json> batch;
    // The list is emptied before the send suspends, so entries added meanwhile form a new batch.
    // The itemId serves only local matching and is not sent.
    for (Json entry : std::exchange(m_pending, {})) {
        entry.erase("itemId");
        batch.append(std::move(entry));
    }
    QPointer<AssistantChatLogger> self(this);
    bool ok = true;
    try {
        co_await m_send(batch);
    } catch (const std::exception &) {
        ok = false;
    }
    // The logger may be destroyed while the send is suspended; no member is touched after that.
    if (!self)
        co_return;
    if (ok) {
        m_requeued = false;
    } else if (!m_requeued) {
        m_requeued = true;
        // The failed batch goes in front of newer entries, keeping spoken order.
        m_pending = batch + m_pending;
    }
}

} // namespace orvel
