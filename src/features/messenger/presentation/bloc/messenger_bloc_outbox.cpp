// The state holder's sending: the optimistic entry, the outbox that keeps a message across
// restarts until the service has it, resends after a reconnect, and settling a sent entry.
#include "messenger_bloc.h"
#include "messenger_bloc_helpers.h"

#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/data/pending_mesh_send_queue.h"
#include "features/messenger/data/pending_message_service.h"
#include "features/messenger/domain/messenger_repository.h"

#include <QLoggingCategory>

namespace orvel {

using namespace bloc_detail;

namespace {

// A send runs from onSendMessage, which shows an entry under a temporary id, stores it in the
// cache and the outbox, and hands it to the repository. When the echo arrives, onMessageReceived
// calls settle, which clears what was kept under that id. resendPending goes through the outbox
// again, drops records that no longer qualify and sends the rest under their old ids. m_inFlight
// links the three: an id in it has been handed over and not yet settled, so it is not sent twice.
Q_LOGGING_CATEGORY(lcBlocOutbox, "orvel.messenger.bloc")

} // namespace

// ---- Sending --------------------------------------------------------------------------------

void MessengerBloc::onSendMessage(const SendMessage &e)
{
    // The one key for the shown entry, the cached copy, the outbox record, the in-flight mark and
    // the outgoing message; settle needs nothing else but the conversation to clean up.
    const QString tempId = m_deps.newTempId();
    // Taken once, so the entry and the outbox record agree; resendPending later measures the
    // record's age from it.
    const IsoDateTime sentAt = now().toLocal();
    MessageEntity entry{.id = tempId,
                        .conversationId = e.conversationId,
                        .senderId = fallbackSender(),
                        .content = e.content,
                        .sentAt = sentAt,
                        .topicId = e.topicId,
                        .replyToId = e.replyToId,
                        .replyTo = localReplyPreview(m_state, e.conversationId,
                                                     e.replyToId)};
    copyMessageFile(e, entry);
    QHash<QString, QList<MessageEntity>> messages = m_state.messages;
    QList<MessageEntity> list = messages.value(e.conversationId);
    list.append(entry);
    messages.insert(e.conversationId, list);
    // Published before the repository is called, so an echo finds an optimistic entry to replace.
    publish(m_state.copyWith({.messages = messages}));
    try {
        m_deps.cache.appendMessage(e.conversationId, entry.toJson());
    } catch (const std::exception &err) {
        qCWarning(lcBlocOutbox).noquote()
            << "[MessengerBloc] message cache write failed: " + errorText(err);
    }

    // Holds what a resend needs after a restart, when the event is gone. The sender is stored too,
    // because resendPending drops records of another account.
    PendingMessageRecord record{.id = tempId,
                                .conversationId = e.conversationId,
                                .content = e.content,
                                .topicId = e.topicId,
                                .replyToId = e.replyToId,
                                .sentAt = sentAt.toIsoString(),
                                .senderId = entry.senderId};
    copyMessageFile(e, record);
    try {
        // Saved before sending: if the program stops in between, the record is still there to
        // resend.
        m_deps.outbox.save(tempId, record.toJson());
    } catch (const std::exception &err) {
        // Still sent: a message that is not stored is better than one never sent.
        qCWarning(lcBlocOutbox).noquote()
            << "[MessengerBloc] outbox save failed: " + errorText(err);
    }
    // Marked before the hand-over, so a resendPending that runs before the echo skips this record.
    m_inFlight.insert(tempId);
    OutgoingMessage out{.conversationId = e.conversationId,
                        .content = e.content,
                        .topicId = e.topicId,
                        .clientTempId = tempId,
                        .replyToId = e.replyToId,
                        .waveform = e.waveform.value_or(QList<double>()),
                        .durationMs = e.durationMs,
                        .silent = e.silent};
    copyMessageFile(e, out);
    m_deps.repository.sendMessage(out);
}

// Clears the stores but not the shown list: onMessageReceived takes the optimistic entry out of
// the state itself. Each store's failure is caught separately, so one does not keep the others
// from being cleared.
void MessengerBloc::settle(const QString &tempId, const QString &conversationId)
{
    try {
        m_deps.outbox.remove(tempId);
    } catch (const std::exception &e) {
        qCWarning(lcBlocOutbox).noquote()
            << "[MessengerBloc] outbox remove failed: " + errorText(e);
    }
    // Comes after the outbox removal: once the id has left this set, only a missing record keeps
    // resendPending from sending it again.
    m_inFlight.remove(tempId);
    m_deps.meshQueue.remove(tempId);
    try {
        // onMessageReceived caches the message under its final id, so the copy under the temporary
        // id would otherwise show up as a second one.
        m_deps.cache.removeMessage(conversationId, tempId);
    } catch (const std::exception &e) {
        qCWarning(lcBlocOutbox).noquote()
            << "[MessengerBloc] message cache write failed: " + errorText(e);
    }
}

// ---- Resending after a (re)connect ----------------------------------------------------------

void MessengerBloc::resendPending(const std::optional<QString> &userId)
{
    // Without a user id no record can be matched to its owner, so nothing is evicted or sent and
    // the outbox stays as it is.
    if (!userId || userId->isEmpty()) {
        qCDebug(lcBlocOutbox).noquote()
            << "[MessengerBloc] _resendPending skipped: currentUserId unknown";
        return;
    }
    const QString &u = *userId;
    // Records written before the user id was known are this account's.
    try {
        // Must run before the loop, which evicts a record without a sender just like one of
        // another account.
        m_deps.outbox.claimUnowned(u);
    } catch (const std::exception &e) {
        qCWarning(lcBlocOutbox).noquote()
            << "[MessengerBloc] claiming unowned pending failed: " + errorText(e);
    }
    const IsoDateTime at = now();
    const auto evict = [this](const QString &tempId) {
        try {
            m_deps.outbox.remove(tempId);
        } catch (const std::exception &e) {
            qCWarning(lcBlocOutbox).noquote()
                << "[MessengerBloc] outbox remove failed: " + errorText(e);
        }
    };
    for (const PendingMessageRecord &r : outboxRecords()) {
        const QString &t = r.id;
        if (t.isEmpty())
            continue;
        // An unset senderId also compares unequal to the id, so it lands here too.
        if (r.senderId != u) {
            qCDebug(lcBlocOutbox).noquote()
                << "[MessengerBloc] Evict pending wrong/missing senderId: " + t + " senderId=" +
                       r.senderId.value_or(QStringLiteral("null")) + " current=" + u;
            evict(t);
            continue;
        }
        const std::optional<IsoDateTime> sentAt = r.sentAtTime();
        if (!sentAt) {
            qCDebug(lcBlocOutbox).noquote()
                << "[MessengerBloc] Evict pending without sentAt (legacy pre-1.0.86 entry): " + t;
            evict(t);
            continue;
        }
        const qint64 age = at.microsSinceEpoch() - sentAt->microsSinceEpoch();
        // An age exactly at the limit is still sent. A record dated ahead of the clock has a
        // negative age and passes as well.
        if (age > kPendingMaxAgeMicros) {
            // Whole days, rounded down: 216'000'000'000 microseconds, two and a half days, prints
            // 2d.
            qCDebug(lcBlocOutbox).noquote()
                << "[MessengerBloc] Evict aged pending: " + t + " age=" +
                       QString::number(age / 86'400'000'000) + "d";
            evict(t);
            continue;
        }
        if (m_inFlight.contains(t)) {
            qCDebug(lcBlocOutbox).noquote()
                << "[MessengerBloc] Skip resend: " + t + " already in flight";
            continue;
        }
        // Only presence is tested, so an empty text, as with a bare file, still goes out. A record
        // skipped here stays in the outbox until the age check evicts it.
        if (!r.conversationId || !r.content)
            continue;
        qCDebug(lcBlocOutbox).noquote()
            << "[MessengerBloc] Resend pending: " + t + " convId=" + *r.conversationId + " age=" +
                   QString::number(age / 60'000'000) + "m";
        m_inFlight.insert(t);
        // Reuses the first attempt's temporary id, so the echo settles the same entry and record.
        OutgoingMessage out{.conversationId = *r.conversationId,
                            .content = *r.content,
                            .topicId = r.topicId,
                            .clientTempId = t,
                            .replyToId = r.replyToId,
                            .waveform = {},
                            .durationMs = std::nullopt};
        copyMessageFile(r, out);
        m_deps.repository.sendMessage(out);
    }
}

} // namespace orvel
