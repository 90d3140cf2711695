/*
 * Serves the instructions text of a locale from memory while it is fresh, and otherwise through
 * one request shared by the callers that ask meanwhile. A usable answer fills the memory maps and
 * the box; a failed or unusable one falls back to the text in the box. The request runs detached
 * from its callers, and an alive guard keeps it off the members once the repository has ended.
 */
#include "features/assistant/data/assistant_instructions_repository.h"

#include "core/api/dio_client.h"
#include "core/storage/box_store.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"

#include <qcoro/qcorosignal.h>

namespace orvel {

namespace {

QString boxKey(const QString &locale)
{
    return QStringLiteral("body_") + locale;
}

} // namespace

AssistantInstructionsRepository::AssistantInstructionsRepository(DioClient &dio, Box &box,
                                                                 Clock &clock)
    : m_dio(dio), m_box(box), m_clock(clock)
{
}

std::optional<QString> AssistantInstructionsRepository::fromBox(const QString &locale) const
{
    const std::optional<Json> stored = m_box.get(boxKey(locale));
    if (!stored || !stored->is_string())
        return std::nullopt;
    return toQString(stored->get<std::string>());
}

QCoro::Task<std::optional<QString>> AssistantInstructionsRepository::get(QString locale)
{
    // kFreshMs is 900,000, so a text fetched at 1,000,000 ms is served from memory up to 1,899,999
    // and requested again from 1,900,000. A box fallback sets no fetch time, so the next call asks
    // the service again.
    if (m_bodies.contains(locale) && m_fetchedAtMs.contains(locale)
        && m_clock.nowMs() - m_fetchedAtMs.value(locale) < kFreshMs)
        co_return std::optional<QString>(m_bodies.value(locale));

    std::shared_ptr<PendingInstructions> pending = m_inFlight.value(locale);
    if (!pending) {
        pending = std::make_shared<PendingInstructions>();
        m_inFlight.insert(locale, pending);
        // The lambda captures nothing: its parameters live in the coroutine frame, whereas
        // captures would be gone with the temporary lambda after the first suspension.
        runDetached(
            [](AssistantInstructionsRepository *self, AliveGuard alive, QString locale,
               std::shared_ptr<PendingInstructions> pending) -> QCoro::Task<> {
                std::optional<QString> text = co_await self->fetch(locale);
                // The waiters hold `pending`; they are answered even when the repository ended.
                if (alive && self->m_inFlight.value(locale) == pending)
                    self->m_inFlight.remove(locale);
                // The result and the flag are set before the signal, so a woken waiter finds the
                // complete answer.
                pending->result = std::move(text);
                pending->done = true;
                emit pending->finished();
            }(this, m_alive.guard(), locale, pending),
            QStringLiteral("[Assistant] instructions"));
    }
    // A fetch that finished without suspending has already emitted its signal, and waiting for it
    // now would never end. From here on only the local pending is used, so the repository may end
    // during the wait.
    if (!pending->done)
        co_await qCoro(pending.get(), &PendingInstructions::finished);
    co_return std::optional<QString>(pending->result);
}

QCoro::Task<std::optional<QString>> AssistantInstructionsRepository::fetch(QString locale)
{
    const AliveGuard alive = m_alive.guard();
    try {
        const QString path = QStringLiteral("/assistant/instructions");
        const QueryParams query{{QStringLiteral("locale"), locale}};
        const Json answer = co_await m_dio.get(path, query);
        if (!alive)
            co_return std::nullopt;
        if (!answer.is_object())
            co_return fromBox(locale);
        if (!answer.contains("body") || answer["body"].is_null())
            co_return fromBox(locale);
        if (!answer["body"].is_string())
            co_return fromBox(locale);
        const QString body = toQString(answer["body"].get<std::string>());
        if (body.isEmpty())
            co_return fromBox(locale);
        m_bodies.insert(locale, body);
        m_fetchedAtMs.insert(locale, m_clock.nowMs());
        m_box.put(boxKey(locale), Json(toStd(body)));
        co_return body;
    } catch (const std::exception &) {
    }
    // An exception can also arrive after the repository has ended, so the guard is checked again
    // before the box is read.
    if (!alive)
        co_return std::nullopt;
    co_return fromBox(locale);
}

} // namespace orvel
