// The state holder's connection: connect and disconnect, the push subscriptions, reconnects
// and resumes, and the service's acknowledgements of sent messages.
#include "messenger_bloc.h"
#include "messenger_bloc_helpers.h"

#include "core/notifications/notification_service.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/utils/run_detached.h"
#include "features/messenger/domain/messenger_repository.h"

#include <QLoggingCategory>
#include <algorithm>

namespace orvel {

using namespace bloc_detail;

namespace {

// Joins the repository's signals to the state holder's events. onConnect subscribes first and then
// connects, and from there most pushes are checked for their required keys and passed to add(),
// while reconnects, disconnects and acknowledgements call their handlers directly. m_inFlight
// holds the temporary ids of sends under way: it is emptied on connect, on a lost connection and
// on a reconnect, and an acknowledgement removes its one id. Reconciling notifications and
// fetching contact keys run detached, so their failures are caught and logged in small wrapper
// coroutines.
Q_LOGGING_CATEGORY(lcBlocConnection, "orvel.messenger.bloc")
Q_LOGGING_CATEGORY(lcMeshConnect, "orvel.messenger.bloc.meshconnect")
Q_LOGGING_CATEGORY(lcMeshReconnect, "orvel.messenger.bloc.meshreconnect")
Q_LOGGING_CATEGORY(lcMessengerResume, "orvel.messenger.bloc.resume")

QStringList textsAt(const Json &json, const char *key)
{
    // A missing key or a value that is no array gives an empty list, and elements that are not
    // texts are skipped: "a", 3, "b" gives "a" and "b".
    QStringList out;
    const auto it = json.find(key);
    if (it == json.end() || !it->is_array())
        return out;
    for (const Json &v : *it) {
        if (v.is_string())
            out << toQString(v.get<std::string>());
    }
    return out;
}

QList<Json> objectsAt(const Json &json, const char *key)
{
    // As textsAt, but keeps the elements that are objects.
    QList<Json> out;
    const auto it = json.find(key);
    if (it == json.end() || !it->is_array())
        return out;
    for (const Json &v : *it) {
        if (v.is_object())
            out << v;
    }
    return out;
}

using Category = const QLoggingCategory &(*)();

// The parameters are taken by value because the run is detached: they live in the coroutine's
// frame after the caller's locals are gone. The category is passed as a function, which is what
// the logging macro calls.
QCoro::Task<> reconcileLogged(NotificationService service, QString failureLine,
                              Category category)
{
    try {
        co_await service.reconcile();
    } catch (const std::exception &e) {
        qCWarning(category).noquote() << failureLine + errorText(e);
    }
}

// Catches its own failure, so one contact whose keys cannot be fetched does not disturb the
// fetches for the others.
QCoro::Task<> fetchKeysLogged(MessengerBloc::ContactKeyFetch fetch, QString userId)
{
    try {
        co_await fetch(userId);
    } catch (const std::exception &e) {
        qCWarning(lcMeshReconnect).noquote()
            << "[mesh-reconnect] fetchContactKeys(" + userId + ") still failing: " + errorText(e);
    }
}

} // namespace

// ---- Connection and push wiring -------------------------------------------------------------

void MessengerBloc::onConnect(const ConnectMessenger &event)
{
    // Listeners first, with no wait before the connect, so a quick first "connect" is heard.
    subscribe(event.userId);
    m_deps.repository.connect(event.token);
    // Emptied before resendPending, so that the resend starts with no id still counted as in
    // flight from an earlier connection.
    m_inFlight.clear();
    resendPending(event.userId);
    add(SyncMessagesRequested{});
    reconcileDetached(QStringLiteral("[mesh-connect] initial reconcile failed: "));
    // isConnected is set once connect() has returned, without waiting for the socket to report.
    // The user id is published along with it; onTypingReceived relies on it to filter out the
    // user's own typing.
    publish(m_state.copyWith({.isConnected = true, .currentUserId = event.userId}));
    add(LoadConversations{});
    add(LoadContactRequests{});
    add(LoadBadgeCounts{});
}

void MessengerBloc::onDisconnect()
{
    // The subscriptions stay in place here. A later subscribe() replaces them slot by slot, and
    // cancelSubscriptions() drops them.
    if (m_deps.disconnectRealtime)
        m_deps.disconnectRealtime();
    publish(m_state.copyWith({.isConnected = false}));
}

void MessengerBloc::cancelSubscriptions()
{
    for (QMetaObject::Connection &c : m_subscriptions) {
        QObject::disconnect(c);
        // Resetting the handle makes a second call harmless, as disconnecting an empty connection
        // does nothing.
        c = {};
    }
}

void MessengerBloc::subscribe(const std::optional<QString> &userId)
{
    using R = IMessengerRepository;
    R *repo = &m_deps.repository;
    int slot = 0;
    // Each call fills the next slot and drops the connection that was there, so connecting again
    // does not deliver a push twice. The slots are matched by position, so the order of the calls
    // below must be the same on each run.
    const auto keep = [this, &slot](QMetaObject::Connection c) {
        QObject::disconnect(m_subscriptions[size_t(slot)]);
        m_subscriptions[size_t(slot)] = c;
        ++slot;
    };
    // Wraps a function that builds an event from a payload into a slot that adds that event. The
    // function is captured by value, since the slot outlives this method.
    const auto payloadEvent = [this](auto make) {
        return [this, make](const Json &payload) { add(make(payload)); };
    };
    // An answered or ended call dismisses the pending invitation only if the room is the same:
    // with "r1" pending, the end of "r2" changes nothing.
    const auto dismissFor = [this](const QString &roomName) {
        if (!m_state.pendingCallInvite)
            return;
        if (stringAt(*m_state.pendingCallInvite, "roomName") == roomName)
            add(DismissCallInvite{});
    };

    // 1, 2: the data source's connection streams, which the repository forwards.
    keep(connect(repo, &R::reconnectStream, this, [this, userId] { onReconnected(userId); }));
    keep(connect(repo, &R::disconnectStream, this, [this] { onSocketDisconnected(); }));
    keep(connect(repo, &R::messageStream, this,
                 [this](const MessageEntity &m) { add(MessageReceived{m}); }));
    keep(connect(repo, &R::callInviteStream, this,
                 payloadEvent([](const Json &p) { return CallInviteReceived{p}; })));
    keep(connect(repo, &R::callAnsweredStream, this, dismissFor));
    keep(connect(repo, &R::callEndedStream, this, dismissFor));
    // Without an id there is no message to find. The other fields stay optional, and
    // onMessageUpdated reads a missing one as "unchanged".
    keep(connect(repo, &R::messageUpdatedStream, this, [this](const Json &p) {
        const std::optional<QString> id = stringAt(p, "id");
        if (!id)
            return;
        add(MessageUpdated{*id, boolAt(p, "isDelivered"), boolAt(p, "isRead"),
                           stringAt(p, "content"), boolAt(p, "isEdited")});
    }));
    keep(connect(repo, &R::messagesReadStream, this, [this](const Json &p) {
        const std::optional<QString> conversationId = stringAt(p, "conversationId");
        const QStringList ids = textsAt(p, "messageIds");
        // A read push that names no messages has nothing to mark and is dropped.
        if (conversationId && !ids.isEmpty())
            add(MessagesRead{*conversationId, ids});
    }));
    // One event type serves the six group pushes, and the name put in here tells its handler which
    // one came. The name is turned into a QString that the slot owns.
    const auto group = [&payloadEvent](const char *name) {
        const QString eventName = QString::fromLatin1(name);
        return payloadEvent(
            [eventName](const Json &p) { return GroupEventReceived{eventName, p}; });
    };
    keep(connect(repo, &R::groupUpdatedStream, this, group("group_updated")));
    keep(connect(repo, &R::groupMemberAddedStream, this, group("group_member_added")));
    keep(connect(repo, &R::groupMemberRemovedStream, this, group("group_member_removed")));
    keep(connect(repo, &R::groupRoleChangedStream, this, group("group_role_changed")));
    keep(connect(repo, &R::groupCreatedStream, this, group("group_created")));
    keep(connect(repo, &R::groupDeletedStream, this, group("group_deleted")));
    keep(connect(repo, &R::groupCallStartedStream, this, [this](const Json &p) {
        const std::optional<QString> conversationId = stringAt(p, "conversationId");
        const std::optional<QString> roomName = stringAt(p, "roomName");
        if (conversationId && roomName)
            add(GroupCallStarted{*conversationId, *roomName});
    }));
    keep(connect(repo, &R::groupCallEndedStream, this, [this](const Json &p) {
        const std::optional<QString> conversationId = stringAt(p, "conversationId");
        // A push that carries a groupCallId key is passed over here, whatever the key's value.
        if (conversationId && !p.contains("groupCallId"))
            add(GroupCallEnded{*conversationId});
    }));
    keep(connect(repo, &R::conversationStateStream, this,
                 payloadEvent([](const Json &p) { return ConversationStateReceived{p}; })));
    const auto pin = [&payloadEvent](const char *name) {
        const QString eventName = QString::fromLatin1(name);
        return payloadEvent([eventName](const Json &p) { return PinEventReceived{eventName, p}; });
    };
    keep(connect(repo, &R::messagePinnedStream, this, pin("message_pinned")));
    keep(connect(repo, &R::messageUnpinnedStream, this, pin("message_unpinned")));
    keep(connect(repo, &R::pinsClearedStream, this, pin("pins_cleared")));
    keep(connect(repo, &R::messageDeletedStream, this, [this](const Json &p) {
        const std::optional<QString> messageId = stringAt(p, "messageId");
        const std::optional<QString> conversationId = stringAt(p, "conversationId");
        if (messageId && conversationId)
            add(MessageDeleted{*messageId, *conversationId});
    }));
    // Handled at once and not as an event, so the in-flight id is cleared while the signal is
    // being delivered.
    keep(connect(repo, &R::messageAckedStream, this,
                 [this](const Json &p) { onMessageAcked(p); }));
    keep(connect(repo, &R::typingStream, this, [this](const Json &p) {
        const std::optional<QString> conversationId = stringAt(p, "conversationId");
        const std::optional<QString> userId = stringAt(p, "userId");
        if (!conversationId || !userId)
            return;
        // A push without a boolean isTyping counts as "stopped typing" and so clears the user's
        // mark.
        add(TypingReceived{*conversationId, *userId, stringAt(p, "userName"),
                           boolAt(p, "isTyping").value_or(false), stringAt(p, "typingText"),
                           stringAt(p, "topicId")});
    }));
    keep(connect(repo, &R::contactRequestStream, this,
                 payloadEvent([](const Json &p) { return ContactRequestReceived{p}; })));
    keep(connect(repo, &R::contactAcceptedStream, this,
                 payloadEvent([](const Json &p) { return ContactRequestAccepted{p}; })));
    keep(connect(repo, &R::socketErrorStream, this,
                 [this](const QString &message) { add(SocketErrorReceived{message}); }));
    keep(connect(repo, &R::reactionUpdatedStream, this, [this](const Json &p) {
        const std::optional<QString> messageId = stringAt(p, "messageId");
        const std::optional<QString> conversationId = stringAt(p, "conversationId");
        // A missing reactions key gives an empty list, which onReactionUpdated takes as clearing
        // the message's reactions.
        if (messageId && conversationId)
            add(ReactionUpdated{*messageId, *conversationId, objectsAt(p, "reactions")});
    }));
    keep(connect(repo, &R::analystChunkStream, this, [this](const AnalystChunk &c) {
        add(AnalystChunkReceived{c.conversationId, c.text});
    }));
    keep(connect(repo, &R::analystSeamStream, this,
                 [this](const AnalystSeam &s) { add(AnalystSeamReceived{s}); }));
    keep(connect(repo, &R::meshMessageStream, this, [this](const MeshInboundMessage &m) {
        add(MeshMessageReceived{m.conversationId, m.senderUserId, m.content, m.sentAt});
    }));
    keep(connect(repo, &R::meshOutboundStream, this, [this](const MeshOutboundMessage &m) {
        add(MeshMessageSent{m});
    }));
    // Adding or removing a keep() call above means changing kSubscriptionCount with it. The check
    // runs in debug builds only, as Q_ASSERT is compiled out of release builds.
    Q_ASSERT(slot == kSubscriptionCount);
}

void MessengerBloc::onReconnected(const std::optional<QString> &userId)
{
    qCDebug(lcMeshReconnect).noquote()
        << QStringLiteral("[mesh-reconnect] socket reconnected — resending pending + "
                          "refreshing contact keys");
    // The same order as in onConnect: forget what was in flight, then resend, then ask for missed
    // messages. The user id is the one given when subscribing.
    m_inFlight.clear();
    resendPending(userId);
    refreshMeshContactKeys();
    add(SyncMessagesRequested{});
    reconcileDetached(QStringLiteral("[mesh-reconnect] reconcile failed: "));
}

void MessengerBloc::onSocketDisconnected()
{
    // The size is logged before the clear below, which would make it 0.
    qCDebug(lcBlocConnection).noquote() << QStringLiteral("[MessengerBloc] disconnect — clearing ") +
                                              QString::number(m_inFlight.size()) +
                                              QStringLiteral(" in-flight tempIds");
    m_inFlight.clear();
}

void MessengerBloc::refreshMeshContactKeys()
{
    try {
        if (!m_deps.deviceKeySync)
            return;
        // The fetch function is asked for anew on each refresh and may be empty, in which case
        // there is nothing to do.
        const ContactKeyFetch fetch = m_deps.deviceKeySync();
        if (!fetch)
            return;
        // Keeps it to one fetch per person, even when several direct conversations have the same
        // other user.
        QSet<QString> asked;
        for (const ConversationEntity &c : std::as_const(m_state.conversations)) {
            if (c.type != conversation_type::kDirect || !c.otherUserId ||
                c.otherUserId->isEmpty() || asked.contains(*c.otherUserId))
                continue;
            asked.insert(*c.otherUserId);
            // The fetches are started one after another without waiting, so a slow one does not
            // hold up the reconnect.
            runDetached(fetchKeysLogged(fetch, *c.otherUserId),
                        QStringLiteral("[mesh-reconnect] fetchContactKeys"));
        }
    } catch (const std::exception &e) {
        qCWarning(lcMeshReconnect).noquote()
            << "[mesh-reconnect] _refreshMeshContactKeys error: " + errorText(e);
    }
}

void MessengerBloc::reconcileDetached(const QString &failureLine)
{
    // The log category is picked by the first word of the line: "[mesh-connect] initial reconcile
    // failed: " gives "[mesh-connect]". A line with an unknown tag is logged as a reconnect, so a
    // new caller needs its tag added here.
    const QString tag = failureLine.section(u' ', 0, 0);
    const Category category = tag == QLatin1String("[mesh-connect]")     ? lcMeshConnect
                              : tag == QLatin1String("[messenger-resume]") ? lcMessengerResume
                                                                           : lcMeshReconnect;
    // Without a read state there is nothing to reconcile against, and the call does nothing.
    if (!m_deps.readState)
        return;
    NotificationService service(NotificationService::Deps{
        m_deps.readState.get(), &m_notices->desktop, nullptr});
    runDetached(reconcileLogged(service, failureLine, category),
                QStringLiteral("[MessengerBloc] reconcile"));
}

void MessengerBloc::onLifecycleChanged()
{
    // Other lifecycle changes, such as going to the background, are ignored, and so is a resume
    // after closing.
    if (m_closed || !m_deps.lifecycle || m_deps.lifecycle->state() != AppLifecycleState::Resumed)
        return;
    add(SyncMessagesRequested{});
    reconcileDetached(QStringLiteral("[messenger-resume] reconcile failed: "));
}

void MessengerBloc::onDismissCallInvite()
{
    QHash<QString, QList<MessageEntity>> messages = m_state.messages;
    for (auto it = messages.begin(); it != messages.end(); ++it) {
        // Looks before removing, so the lists without an invitation card are left untouched. Cards
        // are known by the prefix of their id, and those of all conversations go, not just those
        // of one room.
        const bool hasCard = std::any_of(it->cbegin(), it->cend(), [](const MessageEntity &m) {
            return m.id.startsWith(kCallInvitePrefix);
        });
        if (hasCard)
            it->removeIf([](const MessageEntity &m) { return m.id.startsWith(kCallInvitePrefix); });
    }
    publish(m_state.copyWith({.messages = messages, .clearCallInvite = true}));
}

void MessengerBloc::onMessageAcked(const Json &payload)
{
    // The temporary id is the key to all the bookkeeping below, so an acknowledgement without it
    // is ignored.
    const std::optional<QString> tempId = stringAt(payload, "clientTempId");
    if (!tempId)
        return;
    const std::optional<QString> messageId = stringAt(payload, "messageId");
    // A deletion waiting for this id comes first, and the pair is then not recorded. Otherwise,
    // for temporary id t1 and service id m9, m_acked learns that they belong together, which lets
    // onEditMessage turn t1 into m9.
    if (messageId && m_heldDeletes.contains(*tempId))
        sendHeldDelete(*tempId, *messageId);
    else if (messageId)
        m_acked.acknowledge(*messageId, *tempId);
    // Cleared even when the acknowledgement has no messageId, since the service has answered for
    // this send either way.
    m_inFlight.remove(*tempId);
    qCDebug(lcBlocConnection).noquote()
        << "[MessengerBloc] message_acked: cleared in-flight tempId=" + *tempId +
               " messageId=" + messageId.value_or(QStringLiteral("null"));
}

} // namespace orvel
