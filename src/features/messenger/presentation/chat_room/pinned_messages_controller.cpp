/*
 * Keeps a conversation's pinned messages and removes pins optimistically: the local list changes
 * at once, the request goes out through the supplied callbacks, and reconcile() fetches the list
 * again to correct it. load() fills the list first. Removing all pins takes two calls:
 * beginUnpinAll() sets m_unpinningAll, and finishUnpinAll() clears it on refusal or leaves that to
 * reconcile(). Coroutines hold a guarded pointer, since the controller may be destroyed while they
 * wait.
 */
#include "pinned_messages_controller.h"

#include "core/utils/outside_text.h"
#include "core/utils/run_detached.h"

#include <QPointer>
#include <algorithm>

namespace orvel {

PinnedMessagesController::PinnedMessagesController(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    Q_ASSERT(m_deps.clock);
}

QVariantList PinnedMessagesController::rows() const
{
    QVariantList out;
    for (const MessageEntity &m : m_pinned) {
        // The cut comes first, and each line break then becomes one space, so the preview keeps
        // its cut length.
        QString preview = cutText(m.content, kPreviewTextUnits);
        preview.replace(u'\n', u' ');
        out.append(QVariantMap{{QStringLiteral("messageId"), m.id},
                               {QStringLiteral("sender"), shownName(m.senderName.value_or(QString()))},
                               {QStringLiteral("preview"), preview}});
    }
    return out;
}

void PinnedMessagesController::load()
{
    runDetached(loadTask(), QStringLiteral("[Pinned] load"));
}

QCoro::Task<> PinnedMessagesController::loadTask()
{
    QPointer<PinnedMessagesController> self(this);
    QList<MessageEntity> answer;
    try {
        if (m_deps.fetch) {
            QCoro::Task<QList<MessageEntity>> request = m_deps.fetch(m_deps.conversationId);
            answer = co_await std::move(request);
        }
    } catch (const std::exception &) {
        // The list stays empty.
    }
    if (!self)
        co_return;
    // Reached after a failure or without a fetch callback too, so loading ends in those cases with
    // an empty list.
    self->m_pinned = answer;
    self->m_loading = false;
    emit self->changed();
}

void PinnedMessagesController::unpin(const QString &messageId)
{
    if (!m_deps.canUnpin)
        return;
    if (m_deps.send)
        m_deps.send(UnpinMessage{m_deps.conversationId, messageId});
    m_pinned.removeIf([&](const MessageEntity &m) { return m.id == messageId; });
    emit changed();
    runDetached(reconcile(false, messageId, false), QStringLiteral("[Pinned] reconcile"));
}

bool PinnedMessagesController::beginUnpinAll()
{
    if (!m_deps.canUnpin || m_unpinningAll)
        return false;
    // The flag stays set through the dialog, the request and the refetch, so a second dialog
    // cannot open meanwhile.
    m_unpinningAll = true;
    emit changed();
    return true;
}

void PinnedMessagesController::finishUnpinAll(bool confirmed)
{
    if (!m_unpinningAll)
        return;
    if (!confirmed) {
        m_unpinningAll = false;
        emit changed();
        return;
    }
    if (m_deps.send)
        m_deps.send(UnpinAllMessages{m_deps.conversationId});
    m_pinned.clear();
    emit changed();
    runDetached(reconcile(true, std::nullopt, true), QStringLiteral("[Pinned] reconcile"));
}

void PinnedMessagesController::choose(const QString &messageId)
{
    if (m_deps.choose)
        m_deps.choose(messageId);
}

QCoro::Task<> PinnedMessagesController::reconcile(bool expectEmpty, std::optional<QString> expectGone,
                                                  bool endsUnpinAll)
{
    QPointer<PinnedMessagesController> self(this);
    struct Finish
    {
        // Its destructor runs at whichever co_return ends the coroutine, so a failed fetch cannot
        // leave the controller stuck in the unpinning state.
        QPointer<PinnedMessagesController> owner;
        bool active;
        ~Finish()
        {
            if (active && owner) {
                owner->m_unpinningAll = false;
                emit owner->changed();
            }
        }
    } finish{self, endsUnpinAll};

    for (int attempt = 1; attempt <= kReconcileAttempts; ++attempt) {
        // The pauses grow: 250, 500 and 750 ms, so the third fetch starts at least 1.5 s after the
        // removal.
        co_await m_deps.clock->sleep(attempt * kReconcileStepMs, this);
        if (!self || !m_deps.fetch)
            co_return;
        QList<MessageEntity> answer;
        try {
            QCoro::Task<QList<MessageEntity>> request = m_deps.fetch(m_deps.conversationId);
            answer = co_await std::move(request);
        } catch (const std::exception &) {
            // The optimistic list stays.
            co_return;
        }
        if (!self)
            co_return;
        const bool settled =
            expectEmpty ? answer.isEmpty()
                        : (!expectGone || std::none_of(answer.cbegin(), answer.cend(), [&](const auto &m) {
                               return m.id == *expectGone;
                           }));
        // An answer that still holds the removed pin is dropped while attempts remain, so the pin
        // does not flicker back. The last answer is taken as it is, which brings back a pin the
        // service kept.
        if (settled || attempt == kReconcileAttempts) {
            m_pinned = answer;
            emit changed();
            co_return;
        }
    }
}

} // namespace orvel
