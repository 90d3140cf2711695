// The state holder's handlers for changes to existing messages, read marks, typing, pins,
// conversation flags and drafts.
#include "messenger_bloc.h"
#include "messenger_bloc_helpers.h"

#include "core/utils/clock.h"
#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/data/pending_mesh_send_queue.h"
#include "features/messenger/data/pending_message_service.h"
#include "features/messenger/domain/messenger_repository.h"

#include <QLoggingCategory>
#include <algorithm>

namespace orvel {

using namespace bloc_detail;

namespace {

// Turns events into changed copies of m_state and hands them to publish. The two templates,
// withMessageChanged and withConversationChanged, copy a list, change the match and return nothing
// when there is none, which callers treat as no publish or as the unchanged state. Chat pinning,
// archiving and drafts are shown before the service answers, while message pins and mutes wait for
// its reply. The coroutine handlers take their event by value, so it outlives the waits, and check
// stale() before they publish after one. Messages that still carry a temporary id are matched to
// the service's id through m_acked, or their deletion waits in m_heldDeletes.
Q_LOGGING_CATEGORY(lcBlocChanges, "orvel.messenger.bloc")

// The index of `messageId` in `list`, or -1.
qsizetype indexOf(const QList<MessageEntity> &list, const QString &messageId)
{
    // With duplicate ids the first entry is the one found, so changes made through this index
    // reach that one alone.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == messageId)
            return i;
    }
    return -1;
}

// A text that reads as an ISO-8601 time; anything else is no time.
std::optional<IsoDateTime> timeAt(const Json &json, const char *key)
{
    // A missing key and an unreadable text both give nothing. Callers that must tell them apart
    // test the member for null before they call this.
    const std::optional<QString> text = stringAt(json, key);
    if (!text)
        return std::nullopt;
    return IsoDateTime::parse(*text);
}

// The state with the message list of `conversationId` replaced by `list`.
MessengerState withMessages(const MessengerState &state, const QString &conversationId,
                            const QList<MessageEntity> &list)
{
    QHash<QString, QList<MessageEntity>> messages = state.messages;
    // The copy shares its data with the state until this insert, which detaches it, so the given
    // state stays as it was. A conversation without a list gains one here, even when the list is
    // empty; callers that must not create it check beforehand.
    messages.insert(conversationId, list);
    return state.copyWith({.messages = messages});
}

// The state with `change` applied to one message; nothing when the conversation does not hold it.
template <class Change>
std::optional<MessengerState> withMessageChanged(const MessengerState &state,
                                                 const QString &conversationId,
                                                 const QString &messageId, Change change)
{
    // An unknown conversation yields an empty list, so it ends in the same "not found" result as
    // an unknown message.
    QList<MessageEntity> list = state.messages.value(conversationId);
    const qsizetype at = indexOf(list, messageId);
    if (at < 0)
        return std::nullopt;
    MessageEntity changed = list.at(at);
    // The change runs on a copy, which then replaces the entry at the same index, so the order of
    // the list is kept.
    change(changed);
    list.replace(at, changed);
    return withMessages(state, conversationId, list);
}

// Matters when the list holds a conversation twice. Unread counts and mutes are changed on every
// entry; pin counts, pin dismissals, drafts, archive times and chat pins on the first.
enum class Entries { First, Every };

// The state with `change` applied to the first (or every) entry of `conversationId`; nothing
// when the list has none.
template <class Change>
std::optional<MessengerState> withConversationChanged(const MessengerState &state,
                                                      const QString &conversationId,
                                                      Entries entries, Change change)
{
    QList<ConversationEntity> list = state.conversations;
    bool matched = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id != conversationId)
            continue;
        ConversationEntity changed = list.at(i);
        change(changed);
        list.replace(i, changed);
        matched = true;
        if (entries == Entries::First)
            break;
    }
    // Tells "not in the list" apart from a state that was rebuilt, so a caller can choose not to
    // publish.
    if (!matched)
        return std::nullopt;
    return state.copyWith({.conversations = list});
}

// The pin count a pin or unpin answers: 0 when it names none, nothing when it is not an integer
// (taken as a failure).
std::optional<qint64> answeredPinnedCount(const Json &reply)
{
    // An object with pinnedCount 3 gives 3, one without the key gives 0, and one whose pinnedCount
    // is a text gives nothing, on which the callers stop before changing the state.
    if (reply.is_object() && reply.contains("pinnedCount") && !integerAt(reply, "pinnedCount"))
        return std::nullopt;
    return integerAt(reply, "pinnedCount").value_or(0);
}

} // namespace

// ---- Edits, deletions, forwarding, reactions, read marks --------------------------------------

void MessengerBloc::onEditMessage(const EditMessage &e)
{
    // Two ids are in play: the local list is searched by the id in the event, while the service is
    // addressed by wireId. They differ for a message that was sent under a temporary id and has
    // since been acknowledged.
    QString wireId = e.messageId;
    if (e.messageId.startsWith(kTempIdPrefix)) {
        // The service knows the message only by its own id; before the acknowledgement there
        // is nothing to edit there, and the chat room offers no edit of such an entry.
        const std::optional<QString> acked = m_acked.messageIdFor(e.messageId);
        if (!acked)
            return;
        wireId = *acked;
    }
    // The new text is shown before the service has it. When the conversation does not hold the
    // message nothing is published, but the edit is still sent.
    if (auto edited = withMessageChanged(m_state, e.conversationId, e.messageId,
                                         [&e](MessageEntity &m) {
                                             m.content = e.content;
                                             m.isEdited = true;
                                         }))
        publish(*edited);
    m_deps.repository.editMessage(e.conversationId, wireId, e.content);
}

void MessengerBloc::removeMessage(const QString &conversationId, const QString &messageId)
{
    // Publishes even when nothing matched, and an unknown conversation then gains an empty list.
    // sendHeldDelete looks for the message first for that reason.
    QList<MessageEntity> list = m_state.messages.value(conversationId);
    list.removeIf([&messageId](const MessageEntity &m) { return m.id == messageId; });
    publish(withMessages(m_state, conversationId, list));
}

void MessengerBloc::onDeleteMessage(const DeleteMessage &e)
{
    const QString scope = e.forEveryone ? QStringLiteral("all") : QStringLiteral("self");
    // The entry leaves the screen before the service is told, whichever id it carries.
    removeMessage(e.conversationId, e.messageId);
    if (!e.messageId.startsWith(kTempIdPrefix)) {
        m_deps.repository.deleteMessage(e.conversationId, e.messageId, scope);
    } else {
        // An unsent entry must not come back from the outbox, and the service learns of it
        // under its own id: now when it was acknowledged, else at its acknowledgement.
        settle(e.messageId, e.conversationId);
        if (const std::optional<QString> acked = m_acked.messageIdFor(e.messageId)) {
            m_acked.take(*acked);
            m_droppedEchoes.insert(*acked);
            m_deps.repository.deleteMessage(e.conversationId, *acked, scope);
        } else {
            // Kept under the temporary id together with the scope, because the service's id is not
            // known yet. onMessageAcked finds the entry by that id and passes it to
            // sendHeldDelete.
            m_heldDeletes.insert(e.messageId, HeldDelete{e.conversationId, scope});
        }
    }
    add(LoadConversations{});
}

void MessengerBloc::sendHeldDelete(const QString &tempId, const QString &messageId)
{
    // Taking the entry also removes it, so a repeated acknowledgement does not send the deletion
    // again. The caller has to check that the entry exists, as onMessageAcked does; otherwise the
    // conversation and scope would be empty.
    const HeldDelete held = m_heldDeletes.take(tempId);
    m_droppedEchoes.insert(messageId);
    // The echo may have come first.
    if (indexOf(m_state.messages.value(held.conversationId), messageId) >= 0)
        removeMessage(held.conversationId, messageId);
    // Uses the scope chosen when the user deleted the entry, "all" or "self", however much later
    // the acknowledgement arrives.
    m_deps.repository.deleteMessage(held.conversationId, messageId, held.scope);
}

QCoro::Task<> MessengerBloc::onForwardMessages(ForwardMessages e)
{
    // With nothing to forward there is no request, and so no failure text either.
    if (e.messageIds.isEmpty())
        co_return;
    Self self(this);
    const quint64 generation = m_generation;
    try {
        // Success changes nothing in the state here; a failure shows up as the socketError text.
        co_await m_deps.repository.forwardMessages(e.targetConversationId, e.messageIds);
    } catch (const std::exception &err) {
        // The failure may arrive long after the request, so the check is needed in the handler too
        // before the state is touched.
        if (stale(self, generation))
            co_return;
        qCDebug(lcBlocChanges).noquote() << "[MessengerBloc] forward failed: " + errorText(err);
        publish(m_state.copyWith({.socketError = kForwardFailedText}));
    }
}

void MessengerBloc::onReactionUpdated(const ReactionUpdated &e)
{
    // The event's list replaces the message's reactions and is not merged with them, so an empty
    // list clears them.
    Json reactions = Json::array();
    for (const Json &r : e.reactions)
        reactions.push_back(r);
    if (auto updated = withMessageChanged(m_state, e.conversationId, e.messageId,
                                          [&reactions](MessageEntity &m) {
                                              m.reactions = JsonObjectList(reactions);
                                          }))
        publish(*updated);
}

void MessengerBloc::onMessageUpdated(const MessageUpdated &e)
{
    // The event does not name a conversation, so the lists are searched one after another until
    // one holds the message.
    for (auto it = m_state.messages.cbegin(); it != m_state.messages.cend(); ++it) {
        const qsizetype at = indexOf(*it, e.messageId);
        if (at < 0)
            continue;
        MessageEntity changed = it->at(at);
        // A field the event lacks keeps its value: an update that carries just isRead = true
        // leaves the text and the edited mark alone.
        changed.isDelivered = e.isDelivered.value_or(changed.isDelivered);
        changed.isRead = e.isRead.value_or(changed.isRead);
        changed.content = e.content.value_or(changed.content);
        changed.isEdited = e.isEdited.value_or(changed.isEdited);
        QList<MessageEntity> list = *it;
        list.replace(at, changed);
        publish(withMessages(m_state, it.key(), list));
        // The loop must end here: its iterator points into m_state, which publish is about to have
        // replaced. Going on would read the old container.
        return;
    }
}

void MessengerBloc::onMessagesRead(const MessagesRead &e)
{
    // A set keeps the lookup cheap when many ids meet a long list, since each message is tested
    // once against it.
    const QSet<QString> ids(e.messageIds.cbegin(), e.messageIds.cend());
    QList<MessageEntity> list = m_state.messages.value(e.conversationId);
    bool matched = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!ids.contains(list.at(i).id))
            continue;
        matched = true;
        MessageEntity changed = list.at(i);
        // A read message has been delivered too, so both marks are set even if no delivery was
        // reported before.
        changed.isDelivered = true;
        changed.isRead = true;
        list.replace(i, changed);
    }
    // Without this return, a conversation with no loaded messages would gain an empty list in the
    // state.
    if (!matched)
        return;
    publish(withMessages(m_state, e.conversationId, list));
}

void MessengerBloc::onMarkConversationRead(const MarkConversationRead &e)
{
    // The service is told even when the conversation is not in the local list; in that case the
    // state is published unchanged.
    m_deps.repository.markRead(e.conversationId);
    publish(withConversationChanged(m_state, e.conversationId, Entries::Every,
                                    [](ConversationEntity &c) { c.unreadCount = 0; })
                .value_or(m_state));
}

// ---- Typing ---------------------------------------------------------------------------------

void MessengerBloc::onTypingReceived(const TypingReceived &e)
{
    // The user's own typing is not shown back. While the current user is unknown nobody is
    // filtered out.
    if (m_state.currentUserId && e.userId == *m_state.currentUserId)
        return;
    QHash<QString, TypingEntries> typing = m_state.typingUsers;
    // For conversation c1 and topic t1 the entries live under "c1:t1"; without a topic they live
    // under "c1". The timer key for user u1 is "c1_u1".
    const QString key = e.topicId ? e.conversationId + u':' + *e.topicId : e.conversationId;
    const QString timerKey = e.conversationId + u'_' + e.userId;
    // The earlier timer has to go first. Left running, it would end the new typing mark too soon,
    // counted from the older event.
    if (const auto it = m_typingTimers.constFind(timerKey); it != m_typingTimers.cend()) {
        m_clock.cancel(*it);
        m_typingTimers.erase(it);
    }
    // Removes the user under one key, and the key itself once nobody is left, so the state holds
    // no empty typing entries.
    const auto drop = [&typing, &e](const QString &k) {
        auto it = typing.find(k);
        if (it == typing.end())
            return;
        it->remove(e.userId);
        if (it->isEmpty())
            typing.erase(it);
    };
    if (e.isTyping) {
        // Shows the typing text when there is one, else the user's name, else an empty text. A
        // repeated event for the same user overwrites the entry.
        typing[key].insert(e.userId, e.typingText.value_or(e.userName.value_or(QString())));
        Self self(this);
        const quint64 generation = m_generation;
        // The expiry is the same event with isTyping false, so a timeout and a "stopped typing"
        // push take the same path below.
        const TypingReceived expiry{e.conversationId, e.userId, std::nullopt, false,
                                    std::nullopt, e.topicId};
        const quint64 id = m_clock.schedule(kTypingExpiryMs, [self, generation, expiry] {
            // The timer can fire after the holder has moved on, so the check comes before self is
            // used.
            if (stale(self, generation))
                return;
            self->add(expiry);
        });
        m_typingTimers.insert(timerKey, id);
    } else {
        // A stop clears the topic's entry and the conversation-wide one. Without a topic both keys
        // are equal, and the second call finds nothing to do.
        drop(key);
        drop(e.conversationId);
    }
    publish(m_state.copyWith({.typingUsers = typing}));
}

// ---- Pins -----------------------------------------------------------------------------------

MessengerState MessengerBloc::withPinnedCount(const QString &conversationId, qint64 count) const
{
    // An unknown conversation gives back the current state, so callers can publish the result
    // without a test of their own.
    return withConversationChanged(m_state, conversationId, Entries::First,
                                   [count](ConversationEntity &c) { c.pinnedCount = count; })
        .value_or(m_state);
}

MessengerState MessengerBloc::withMessagePin(const QString &conversationId,
                                             const QString &messageId,
                                             const std::optional<IsoDateTime> &pinnedAt,
                                             const std::optional<QString> &pinnedById) const
{
    // Sets both pin fields together. Passing nothing for both is how an unpin removes the mark.
    return withMessageChanged(m_state, conversationId, messageId,
                              [&](MessageEntity &m) {
                                  m.pinnedAt = pinnedAt;
                                  m.pinnedById = pinnedById;
                              })
        .value_or(m_state);
}

QCoro::Task<> MessengerBloc::onPinMessage(PinMessage e)
{
    Self self(this);
    const quint64 generation = m_generation;
    try {
        // Nothing is shown until the service has answered, because the new count comes from its
        // reply.
        const Json reply = co_await m_deps.repository.pinMessage(e.conversationId, e.messageId);
        if (stale(self, generation))
            co_return;
        const std::optional<qint64> count = answeredPinnedCount(reply);
        if (!count)
            co_return;
        // The count is published before the mark, so a reply without a readable pinnedAt still
        // updates the count and just leaves the message as it was.
        publish(withPinnedCount(e.conversationId, *count));
        const std::optional<IsoDateTime> pinnedAt = timeAt(reply, "pinnedAt");
        if (!pinnedAt)
            co_return;
        // Read after the publish above and after the wait, so the message is looked up in the
        // present state and not in the one from the start.
        const QList<MessageEntity> list = m_state.messages.value(e.conversationId);
        const qsizetype at = indexOf(list, e.messageId);
        // The reply is not asked who pinned: it is the current user, or, when that is unknown,
        // whoever the message already names.
        const std::optional<QString> by =
            m_state.currentUserId ? m_state.currentUserId
                                  : (at >= 0 ? list.at(at).pinnedById : std::nullopt);
        publish(withMessagePin(e.conversationId, e.messageId, pinnedAt, by));
    } catch (const std::exception &) {
        // Not reported: the pin stays as the service last said.
    }
}

QCoro::Task<> MessengerBloc::onUnpinMessage(UnpinMessage e)
{
    Self self(this);
    const quint64 generation = m_generation;
    try {
        const Json reply = co_await m_deps.repository.unpinMessage(e.conversationId, e.messageId);
        if (stale(self, generation))
            co_return;
        // A count that is present but not an integer stops here, so neither the count nor the
        // message's mark changes.
        const std::optional<qint64> count = answeredPinnedCount(reply);
        if (!count)
            co_return;
        publish(withPinnedCount(e.conversationId, *count));
        publish(withMessagePin(e.conversationId, e.messageId, std::nullopt, std::nullopt));
    } catch (const std::exception &) {
    }
}

QCoro::Task<> MessengerBloc::onUnpinAllMessages(UnpinAllMessages e)
{
    Self self(this);
    const quint64 generation = m_generation;
    try {
        // The reply is not read: after success the count is 0 by definition.
        co_await m_deps.repository.unpinAll(e.conversationId);
        if (stale(self, generation))
            co_return;
        // The messages keep their marks until the service's "pins_cleared".
        publish(withPinnedCount(e.conversationId, 0));
    } catch (const std::exception &) {
    }
}

QCoro::Task<> MessengerBloc::onDismissPins(DismissPins e)
{
    Self self(this);
    const quint64 generation = m_generation;
    try {
        const Json reply = co_await m_deps.repository.dismissPins(e.conversationId, e.upTo);
        if (stale(self, generation))
            co_return;
        const Json &value = member(reply, "pinsDismissedAt");
        std::optional<IsoDateTime> dismissedAt;
        // A null value clears the dismissal. A value that is there but does not read as a time
        // changes nothing.
        if (!value.is_null()) {
            dismissedAt = timeAt(reply, "pinsDismissedAt");
            if (!dismissedAt)
                co_return; // not a time: as a failure
        }
        if (auto dismissed = withConversationChanged(
                m_state, e.conversationId, Entries::First,
                [&dismissedAt](ConversationEntity &c) { c.pinsDismissedAt = dismissedAt; }))
            publish(*dismissed);
    } catch (const std::exception &) {
    }
}

void MessengerBloc::onPinEventReceived(const PinEventReceived &e)
{
    const Json &p = e.payload;
    const std::optional<QString> conversationId = stringAt(p, "conversationId");
    if (!conversationId)
        return;
    if (e.eventName == QLatin1String("message_pinned")) {
        // Stricter than the reply to the user's own pin: a push without an integer pinnedCount is
        // ignored, where a reply without one counts as 0.
        const std::optional<qint64> count = integerAt(p, "pinnedCount");
        if (!count)
            return;
        publish(withPinnedCount(*conversationId, *count));
        const std::optional<QString> messageId = stringAt(p, "messageId");
        const std::optional<IsoDateTime> pinnedAt = timeAt(p, "pinnedAt");
        // The count published above stays even if the message or the time is missing; just the
        // mark is skipped.
        if (!messageId || !pinnedAt)
            return;
        publish(withMessagePin(*conversationId, *messageId, pinnedAt, stringAt(p, "pinnedById")));
    } else if (e.eventName == QLatin1String("message_unpinned")) {
        const std::optional<qint64> count = integerAt(p, "pinnedCount");
        if (!count)
            return;
        publish(withPinnedCount(*conversationId, *count));
        const std::optional<QString> messageId = stringAt(p, "messageId");
        if (!messageId)
            return;
        publish(withMessagePin(*conversationId, *messageId, std::nullopt, std::nullopt));
    } else if (e.eventName == QLatin1String("pins_cleared")) {
        publish(withPinnedCount(*conversationId, 0));
        // Conversations whose messages are not loaded are left out, since withMessages would
        // otherwise create an empty list for them.
        if (!m_state.messages.contains(*conversationId))
            return;
        QList<MessageEntity> list = m_state.messages.value(*conversationId);
        for (qsizetype i = 0; i < list.size(); ++i) {
            // Either field alone counts as a mark, so a message with a pinner but no time is
            // cleared too.
            if (!list.at(i).pinnedAt && !list.at(i).pinnedById)
                continue;
            MessageEntity changed = list.at(i);
            changed.pinnedAt = std::nullopt;
            changed.pinnedById = std::nullopt;
            list.replace(i, changed);
        }
        publish(withMessages(m_state, *conversationId, list));
    }
}

// ---- Conversation flags and drafts ----------------------------------------------------------

MessengerState
MessengerBloc::withListState(const QString &conversationId,
                             std::optional<std::optional<QString>> draft,
                             std::optional<std::optional<IsoDateTime>> archivedAt,
                             std::optional<std::optional<IsoDateTime>> chatPinnedAt) const
{
    // The outer optional says whether to touch a field, the inner one what to store. For draft, an
    // empty outer keeps the old text, an outer holding nothing clears it, and an outer holding
    // "hi" stores "hi".
    return withConversationChanged(m_state, conversationId, Entries::First,
                                   [&](ConversationEntity &c) {
                                       if (draft)
                                           c.draft = *draft;
                                       if (archivedAt)
                                           c.archivedAt = *archivedAt;
                                       if (chatPinnedAt)
                                           c.chatPinnedAt = *chatPinnedAt;
                                   })
        .value_or(m_state);
}

QCoro::Task<> MessengerBloc::onMuteConversation(MuteConversation e)
{
    Self self(this);
    const quint64 generation = m_generation;
    try {
        const Json reply = co_await m_deps.repository.muteConversation(e.conversationId, e.duration);
        if (stale(self, generation))
            co_return;
        // A null mutedUntil mutes without an end time: until stays empty and isMuted is still set
        // below.
        std::optional<IsoDateTime> until;
        if (!member(reply, "mutedUntil").is_null()) {
            until = timeAt(reply, "mutedUntil");
            if (!until)
                co_return; // not a time: as a failure
        }
        publish(withConversationChanged(m_state, e.conversationId, Entries::Every,
                                        [&until](ConversationEntity &c) {
                                            c.isMuted = true;
                                            c.mutedUntil = until;
                                        })
                    .value_or(m_state));
    } catch (const std::exception &) {
    }
}

QCoro::Task<> MessengerBloc::onUnmuteConversation(UnmuteConversation e)
{
    Self self(this);
    const quint64 generation = m_generation;
    try {
        co_await m_deps.repository.unmuteConversation(e.conversationId);
        if (stale(self, generation))
            co_return;
        // Reached after the service has agreed. The end time goes together with the flag, so no
        // old mutedUntil stays on an unmuted conversation.
        publish(withConversationChanged(m_state, e.conversationId, Entries::Every,
                                        [](ConversationEntity &c) {
                                            c.isMuted = false;
                                            c.mutedUntil = std::nullopt;
                                        })
                    .value_or(m_state));
    } catch (const std::exception &) {
    }
}

QCoro::Task<> MessengerBloc::onSetConversationPinned(SetConversationPinned e)
{
    Self self(this);
    const quint64 generation = m_generation;
    // Taken before the change is shown, because the old time is needed again if the service
    // refuses. The search stops at the first match, the same entry that withListState changes.
    std::optional<IsoDateTime> remembered;
    for (const ConversationEntity &c : std::as_const(m_state.conversations)) {
        if (c.id == e.conversationId) {
            remembered = c.chatPinnedAt;
            break;
        }
    }
    // The local clock supplies the time until a push from the service brings its own.
    const std::optional<IsoDateTime> value =
        e.pinned ? std::optional<IsoDateTime>(now().toLocal()) : std::nullopt;
    // The value is an optional variable, so even when empty it arrives as "store nothing" and
    // clears the pin. The bare nullopt arguments mean "leave alone" for the draft and the archive
    // time.
    publish(withListState(e.conversationId, std::nullopt, std::nullopt, value));
    try {
        co_await m_deps.repository.setChatPinned(e.conversationId, e.pinned);
    } catch (const std::exception &err) {
        if (stale(self, generation))
            co_return;
        qCDebug(lcBlocChanges).noquote()
            << "[MessengerBloc] setChatPinned failed: " + errorText(err);
        // Puts the remembered time back. If the chat was not pinned before, remembered is empty
        // and the pin is cleared again.
        publish(withListState(e.conversationId, std::nullopt, std::nullopt, remembered));
    }
}

QCoro::Task<> MessengerBloc::onSetConversationArchived(SetConversationArchived e)
{
    Self self(this);
    const quint64 generation = m_generation;
    // Works like the chat pin above: remember the old time, show the new one, and restore the old
    // one on failure.
    std::optional<IsoDateTime> remembered;
    for (const ConversationEntity &c : std::as_const(m_state.conversations)) {
        if (c.id == e.conversationId) {
            remembered = c.archivedAt;
            break;
        }
    }
    const std::optional<IsoDateTime> value =
        e.archived ? std::optional<IsoDateTime>(now().toLocal()) : std::nullopt;
    // The archive time is the third argument and the chat pin the fourth. Both have the same type,
    // so a swap would compile unnoticed.
    publish(withListState(e.conversationId, std::nullopt, value, std::nullopt));
    try {
        co_await m_deps.repository.setArchived(e.conversationId, e.archived);
    } catch (const std::exception &err) {
        if (stale(self, generation))
            co_return;
        qCDebug(lcBlocChanges).noquote() << "[MessengerBloc] setArchived failed: " + errorText(err);
        publish(withListState(e.conversationId, std::nullopt, remembered, std::nullopt));
    }
}

// An unreadable time clears its field just as a missing one does, unlike in onMuteConversation,
// where it leaves the state alone.
void MessengerBloc::onConversationStateReceived(const ConversationStateReceived &e)
{
    const std::optional<QString> conversationId = stringAt(e.payload, "conversationId");
    if (!conversationId)
        return;
    // Every key is passed: one the push lacks clears its field.
    publish(withListState(*conversationId, stringAt(e.payload, "draft"),
                          timeAt(e.payload, "archivedAt"), timeAt(e.payload, "chatPinnedAt")));
}

QCoro::Task<> MessengerBloc::onSaveDraft(SaveDraft e)
{
    Self self(this);
    const quint64 generation = m_generation;
    // The trimmed text is for the local list and the raw text goes to the service: "  hi " shows
    // as "hi" but is sent with its spaces. A text of blanks clears the local draft.
    const QString trimmed = e.text.trimmed();
    const std::optional<QString> local =
        trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    publish(withListState(e.conversationId, local, std::nullopt, std::nullopt));
    try {
        co_await m_deps.repository.saveDraft(e.conversationId, e.text);
    } catch (const std::exception &err) {
        // A failed save is logged and the draft stays in the list; it is not rolled back as a chat
        // pin is.
        if (stale(self, generation))
            co_return;
        qCDebug(lcBlocChanges).noquote() << "[MessengerBloc] saveDraft failed: " + errorText(err);
    }
}

} // namespace orvel
