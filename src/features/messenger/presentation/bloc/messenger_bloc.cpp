#include "messenger_bloc.h"
#include "messenger_bloc_helpers.h"

#include "core/api/api_exception.h"
#include "core/notifications/desktop_notifications_service.h"
#include "core/notifications/notification_service.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/utils/clock.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"
#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/data/pending_mesh_send_queue.h"
#include "features/messenger/data/pending_message_service.h"
#include "features/messenger/domain/messenger_repository.h"

#include <QLoggingCategory>
#include <QUuid>
#include <algorithm>

namespace orvel {

using namespace bloc_detail;

namespace {

Q_LOGGING_CATEGORY(lcMessengerBloc, "orvel.messenger.bloc")
Q_LOGGING_CATEGORY(lcMeshConnect, "orvel.messenger.bloc.meshconnect")
Q_LOGGING_CATEGORY(lcMeshReconnect, "orvel.messenger.bloc.meshreconnect")
Q_LOGGING_CATEGORY(lcMeshBloc, "orvel.messenger.bloc.mesh")
Q_LOGGING_CATEGORY(lcMessengerResume, "orvel.messenger.bloc.resume")

QStringList textsAt(const Json &json, const char *key)
{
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

// The messages of a page or cached list, newest or oldest first as given; an element that
// does not read is skipped with one line naming the error.
QList<MessageEntity> readMessages(const Json &list)
{
    QList<MessageEntity> out;
    if (list.is_null())
        return out;
    if (!list.is_array())
        throw JsonFormatError("messages: expected a list");
    out.reserve(qsizetype(list.size()));
    for (const Json &element : list) {
        try {
            out << MessageEntity::fromJson(element);
        } catch (const std::exception &e) {
            qCWarning(lcMessengerBloc).noquote()
                << "[MessengerBloc] skipped malformed message: " + QString::fromUtf8(e.what());
        }
    }
    return out;
}

using Category = const QLoggingCategory &(*)();

QCoro::Task<> reconcileLogged(NotificationService service, QString failureLine,
                              Category category)
{
    try {
        co_await service.reconcile();
    } catch (const std::exception &e) {
        qCWarning(category).noquote() << failureLine + errorText(e);
    }
}

QCoro::Task<> fetchKeysLogged(MessengerBloc::ContactKeyFetch fetch, QString userId)
{
    try {
        co_await fetch(userId);
    } catch (const std::exception &e) {
        qCWarning(lcMeshReconnect).noquote()
            << "[mesh-reconnect] fetchContactKeys(" + userId + ") still failing: " + errorText(e);
    }
}

QString randomTempId()
{
    return kTempIdPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

} // namespace

struct MessengerBloc::Notices
{
    DesktopNotificationsService &desktop;
};

MessengerBloc::MessengerBloc(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_clock(m_deps.clock ? *m_deps.clock : Clock::instance()),
      m_notices(std::make_unique<Notices>(Notices{
          m_deps.desktopNotifications ? *m_deps.desktopNotifications
                                      : DesktopNotificationsService::instance()}))
{
    if (!m_deps.newTempId)
        m_deps.newTempId = randomTempId;
    if (m_deps.lifecycle) {
        m_lifecycleConnection = connect(m_deps.lifecycle, &LifecycleSource::stateChanged, this,
                                        &MessengerBloc::onLifecycleChanged);
    }
}

MessengerBloc::~MessengerBloc()
{
    close();
}

void MessengerBloc::add(MessengerEvent event)
{
    if (m_closed)
        return;
    if (m_deps.onEvent)
        m_deps.onEvent(event);
    m_queue.push_back(std::move(event));
    scheduleDrain();
}

void MessengerBloc::scheduleDrain()
{
    if (m_drainScheduled || m_draining)
        return;
    m_drainScheduled = true;
    QMetaObject::invokeMethod(this, &MessengerBloc::drain, Qt::QueuedConnection);
}

void MessengerBloc::drain()
{
    m_drainScheduled = false;
    m_draining = true;
    Self self(this);
    // Each handler runs to its first wait (or its end) before the next one starts; events
    // added meanwhile join the end of the queue.
    while (!m_queue.empty() && !m_closed) {
        MessengerEvent event = std::move(m_queue.front());
        m_queue.pop_front();
        dispatch(std::move(event));
        if (!self)
            return;
    }
    m_draining = false;
}

void MessengerBloc::publish(const MessengerState &state)
{
    if (m_closed || state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

int MessengerBloc::liveSubscriptionCount() const
{
    return int(std::count_if(m_subscriptions.cbegin(), m_subscriptions.cend(),
                             [](const QMetaObject::Connection &c) { return bool(c); }));
}

void MessengerBloc::dispatch(MessengerEvent event)
{
    const auto detach = [](QCoro::Task<> task, const char *name) {
        runDetached(std::move(task), QStringLiteral("[MessengerBloc] ") + QLatin1String(name));
    };
    try {
        std::visit(
            Overloaded{
                [this](const ConnectMessenger &e) { onConnect(e); },
                [this](const DisconnectMessenger &) { onDisconnect(); },
                [this, &detach](const LoadConversations &) {
                    detach(onLoadConversations(), "LoadConversations");
                },
                [this, &detach](const OpenConversation &e) {
                    detach(onOpenConversation(e), "OpenConversation");
                },
                [this](const SendMessage &e) { onSendMessage(e); },
                [this, &detach](const LoadMoreMessages &e) {
                    detach(onLoadMoreMessages(e), "LoadMoreMessages");
                },
                [this](const ClearNewConversation &) {
                    publish(m_state.copyWith({.clearNewConversation = true}));
                },
                [this](const DismissCallInvite &) { onDismissCallInvite(); },
                [this](const ClearSocketError &) {
                    publish(m_state.copyWith({.clearSocketError = true}));
                },
                [this](const SocketErrorReceived &e) {
                    publish(m_state.copyWith({.socketError = e.message}));
                },
                [this](const MessageReceived &e) { onMessageReceived(e.message); },
                [this](const MeshMessageReceived &e) { onMeshMessageReceived(e); },
                [this](const MeshMessageSent &e) { onMeshMessageSent(e); },
                [this](const CallInviteReceived &e) { onCallInviteReceived(e.payload); },
                [this, &detach](const SyncMessagesRequested &) {
                    detach(onSyncMessages(), "SyncMessagesRequested");
                },
                [this](const EditMessage &e) { onEditMessage(e); },
                [this](const DeleteMessage &e) { onDeleteMessage(e); },
                [this](const MessageDeleted &e) {
                    removeMessage(e.conversationId, e.messageId);
                    add(LoadConversations{});
                },
                [this, &detach](const ForwardMessages &e) {
                    detach(onForwardMessages(e), "ForwardMessages");
                },
                [this](const ReactToMessage &e) {
                    m_deps.repository.reactToMessage(e.conversationId, e.messageId, e.emoji);
                },
                [this](const ReactionUpdated &e) { onReactionUpdated(e); },
                [this](const MessageUpdated &e) { onMessageUpdated(e); },
                [this](const MessagesRead &e) { onMessagesRead(e); },
                [this](const MarkConversationRead &e) { onMarkConversationRead(e); },
                [this](const SendTyping &e) {
                    m_deps.repository.sendTyping(e.conversationId, e.isTyping);
                },
                [this](const TypingReceived &e) { onTypingReceived(e); },
                [this, &detach](const PinMessage &e) { detach(onPinMessage(e), "PinMessage"); },
                [this, &detach](const UnpinMessage &e) {
                    detach(onUnpinMessage(e), "UnpinMessage");
                },
                [this, &detach](const UnpinAllMessages &e) {
                    detach(onUnpinAllMessages(e), "UnpinAllMessages");
                },
                [this, &detach](const DismissPins &e) { detach(onDismissPins(e), "DismissPins"); },
                [this](const PinEventReceived &e) { onPinEventReceived(e); },
                [this, &detach](const MuteConversation &e) {
                    detach(onMuteConversation(e), "MuteConversation");
                },
                [this, &detach](const UnmuteConversation &e) {
                    detach(onUnmuteConversation(e), "UnmuteConversation");
                },
                [this, &detach](const SetConversationPinned &e) {
                    detach(onSetConversationPinned(e), "SetConversationPinned");
                },
                [this, &detach](const SetConversationArchived &e) {
                    detach(onSetConversationArchived(e), "SetConversationArchived");
                },
                [this](const ConversationStateReceived &e) { onConversationStateReceived(e); },
                [this, &detach](const SaveDraft &e) { detach(onSaveDraft(e), "SaveDraft"); },
                [this, &detach](const LoadBadgeCounts &) {
                    detach(onLoadBadgeCounts(), "LoadBadgeCounts");
                },
                [this, &detach](const UpdateBadgeCounts &e) {
                    detach(onUpdateBadgeCounts(e), "UpdateBadgeCounts");
                },
                [this, &detach](const CreateGroup &e) { detach(onCreateGroup(e), "CreateGroup"); },
                [this, &detach](const StartConversationWith &e) {
                    detach(onStartConversationWith(e), "StartConversationWith");
                },
                [this, &detach](const LoadGroupMembers &e) {
                    detach(onLoadGroupMembers(e), "LoadGroupMembers");
                },
                [this, &detach](const AddGroupMembers &e) {
                    detach(onGroupChange(m_deps.repository.addGroupMembers(e.conversationId,
                                                                           e.userIds),
                                         e.conversationId, true, true),
                           "AddGroupMembers");
                },
                [this, &detach](const RemoveGroupMember &e) {
                    detach(onGroupChange(m_deps.repository.removeGroupMember(e.conversationId,
                                                                             e.userId),
                                         e.conversationId, true, true),
                           "RemoveGroupMember");
                },
                [this, &detach](const ChangeGroupRole &e) {
                    detach(onGroupChange(m_deps.repository.changeGroupMemberRole(
                                             e.conversationId, e.userId, e.role),
                                         e.conversationId, true, false),
                           "ChangeGroupRole");
                },
                [this, &detach](const UpdateGroupInfo &e) {
                    GroupInfoChanges changes;
                    changes.name = e.name;
                    changes.avatarUrl = e.avatarUrl;
                    changes.description = e.description;
                    detach(onGroupChange(m_deps.repository.updateGroupInfo(e.conversationId,
                                                                           changes),
                                         e.conversationId, false, true),
                           "UpdateGroupInfo");
                },
                [this, &detach](const UpdateGroupSettings &e) {
                    GroupInfoChanges changes;
                    changes.slowMode = e.slowMode;
                    changes.topicsEnabled = e.topicsEnabled;
                    changes.autoDeleteDays = e.autoDeleteDays;
                    detach(onGroupChange(m_deps.repository.updateGroupInfo(e.conversationId,
                                                                           changes),
                                         e.conversationId, false, true),
                           "UpdateGroupSettings");
                },
                [this, &detach](const LeaveGroup &e) {
                    detach(onGroupChange(m_deps.repository.leaveGroup(e.conversationId),
                                         e.conversationId, false, true),
                           "LeaveGroup");
                },
                [this, &detach](const DeleteGroup &e) {
                    detach(onGroupChange(m_deps.repository.deleteGroup(e.conversationId),
                                         e.conversationId, false, true),
                           "DeleteGroup");
                },
                [this](const GroupEventReceived &e) { onGroupEventReceived(e); },
                [this, &detach](const SendContactRequest &e) {
                    detach(onSendContactRequest(e), "SendContactRequest");
                },
                [this, &detach](const LoadContactRequests &) {
                    detach(onLoadContactRequests(), "LoadContactRequests");
                },
                [this, &detach](const LoadSentContactRequests &) {
                    detach(onLoadSentContactRequests(), "LoadSentContactRequests");
                },
                [this, &detach](const AcceptContactRequest &e) {
                    detach(onAnswerContactRequest(e.requestId, true), "AcceptContactRequest");
                },
                [this, &detach](const RejectContactRequest &e) {
                    detach(onAnswerContactRequest(e.requestId, false), "RejectContactRequest");
                },
                [this](const ContactRequestReceived &e) { onContactRequestReceived(e); },
                [this](const ContactRequestAccepted &) { onContactRequestAccepted(); },
                [this, &detach](const SearchUsers &e) { detach(onSearchUsers(e), "SearchUsers"); },
                [this](const GroupCallStarted &e) { onGroupCallStarted(e); },
                [this](const GroupCallEnded &e) { onGroupCallEnded(e); },
                [this](const AnalystChunkReceived &e) { onAnalystChunk(e); },
                [this](const AnalystSeamReceived &e) { onAnalystSeam(e); },
                // Nothing sends it and nothing is defined for it.
                [](const AnalystPendingTextCleared &) {},
            },
            event);
    } catch (const std::exception &e) {
        qCWarning(lcMessengerBloc).noquote()
            << "[MessengerBloc] handler failed: " + QString::fromUtf8(e.what());
    }
}

void MessengerBloc::close()
{
    if (m_closed)
        return;
    QObject::disconnect(m_lifecycleConnection);
    cancelSubscriptions();
    for (const quint64 id : std::as_const(m_typingTimers))
        m_clock.cancel(id);
    m_typingTimers.clear();
    m_queue.clear();
    m_closed = true;
}

void MessengerBloc::resetForSignOut()
{
    ++m_generation;
    m_queue.clear();
    cancelSubscriptions();
    m_inFlight.clear();
    m_acked.clear();
    m_heldDeletes.clear();
    m_droppedEchoes.clear();
    m_loadingOlder.clear();
    for (const quint64 id : std::as_const(m_typingTimers))
        m_clock.cancel(id);
    m_typingTimers.clear();
    m_isSyncing = false;
    m_loadingConversations = false;
    m_reloadConversations = false;
    publish(MessengerState{});
}

// ---- Connection and push wiring -------------------------------------------------------------

void MessengerBloc::onConnect(const ConnectMessenger &event)
{
    // Listeners first, with no wait before the connect, so a quick first "connect" is heard.
    subscribe(event.userId);
    m_deps.repository.connect(event.token);
    m_inFlight.clear();
    resendPending(event.userId);
    add(SyncMessagesRequested{});
    reconcileDetached(QStringLiteral("[mesh-connect] initial reconcile failed: "));
    publish(m_state.copyWith({.isConnected = true, .currentUserId = event.userId}));
    add(LoadConversations{});
    add(LoadContactRequests{});
    add(LoadBadgeCounts{});
}

void MessengerBloc::onDisconnect()
{
    if (m_deps.disconnectRealtime)
        m_deps.disconnectRealtime();
    publish(m_state.copyWith({.isConnected = false}));
}

void MessengerBloc::cancelSubscriptions()
{
    for (QMetaObject::Connection &c : m_subscriptions) {
        QObject::disconnect(c);
        c = {};
    }
}

void MessengerBloc::subscribe(const std::optional<QString> &userId)
{
    using R = IMessengerRepository;
    R *repo = &m_deps.repository;
    int slot = 0;
    const auto keep = [this, &slot](QMetaObject::Connection c) {
        QObject::disconnect(m_subscriptions[size_t(slot)]);
        m_subscriptions[size_t(slot)] = c;
        ++slot;
    };
    const auto payloadEvent = [this](auto make) {
        return [this, make](const Json &payload) { add(make(payload)); };
    };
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
        if (conversationId && !ids.isEmpty())
            add(MessagesRead{*conversationId, ids});
    }));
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
    keep(connect(repo, &R::messageAckedStream, this,
                 [this](const Json &p) { onMessageAcked(p); }));
    keep(connect(repo, &R::typingStream, this, [this](const Json &p) {
        const std::optional<QString> conversationId = stringAt(p, "conversationId");
        const std::optional<QString> userId = stringAt(p, "userId");
        if (!conversationId || !userId)
            return;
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
        add(MeshMessageSent{m.id, m.conversationId, m.toUserId, m.clientTempId, m.content,
                            m.sentAt});
    }));
    Q_ASSERT(slot == kSubscriptionCount);
}

void MessengerBloc::onReconnected(const std::optional<QString> &userId)
{
    qCDebug(lcMeshReconnect).noquote()
        << QStringLiteral("[mesh-reconnect] socket reconnected — resending pending + "
                          "refreshing contact keys");
    m_inFlight.clear();
    resendPending(userId);
    refreshMeshContactKeys();
    add(SyncMessagesRequested{});
    reconcileDetached(QStringLiteral("[mesh-reconnect] reconcile failed: "));
}

void MessengerBloc::onSocketDisconnected()
{
    qCDebug(lcMessengerBloc).noquote() << QStringLiteral("[MessengerBloc] disconnect — clearing ") +
                                              QString::number(m_inFlight.size()) +
                                              QStringLiteral(" in-flight tempIds");
    m_inFlight.clear();
}

void MessengerBloc::refreshMeshContactKeys()
{
    try {
        if (!m_deps.deviceKeySync)
            return;
        const ContactKeyFetch fetch = m_deps.deviceKeySync();
        if (!fetch)
            return;
        QSet<QString> asked;
        for (const ConversationEntity &c : std::as_const(m_state.conversations)) {
            if (c.type != conversation_type::kDirect || !c.otherUserId ||
                c.otherUserId->isEmpty() || asked.contains(*c.otherUserId))
                continue;
            asked.insert(*c.otherUserId);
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
    const QString tag = failureLine.section(u' ', 0, 0);
    const Category category = tag == QLatin1String("[mesh-connect]")     ? lcMeshConnect
                              : tag == QLatin1String("[messenger-resume]") ? lcMessengerResume
                                                                           : lcMeshReconnect;
    if (!m_deps.readState)
        return;
    NotificationService service(NotificationService::Deps{
        m_deps.readState.get(), &m_notices->desktop, nullptr});
    runDetached(reconcileLogged(service, failureLine, category),
                QStringLiteral("[MessengerBloc] reconcile"));
}

void MessengerBloc::onLifecycleChanged()
{
    if (m_closed || !m_deps.lifecycle || m_deps.lifecycle->state() != AppLifecycleState::Resumed)
        return;
    add(SyncMessagesRequested{});
    reconcileDetached(QStringLiteral("[messenger-resume] reconcile failed: "));
}

void MessengerBloc::onDismissCallInvite()
{
    QHash<QString, QList<MessageEntity>> messages = m_state.messages;
    for (auto it = messages.begin(); it != messages.end(); ++it) {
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
    const std::optional<QString> tempId = stringAt(payload, "clientTempId");
    if (!tempId)
        return;
    const std::optional<QString> messageId = stringAt(payload, "messageId");
    if (messageId && m_heldDeletes.contains(*tempId))
        sendHeldDelete(*tempId, *messageId);
    else if (messageId)
        m_acked.acknowledge(*messageId, *tempId);
    m_inFlight.remove(*tempId);
    qCDebug(lcMessengerBloc).noquote()
        << "[MessengerBloc] message_acked: cleared in-flight tempId=" + *tempId +
               " messageId=" + messageId.value_or(QStringLiteral("null"));
}

// ---- Conversation list ----------------------------------------------------------------------

QCoro::Task<> MessengerBloc::onLoadConversations()
{
    // One load at a time: a request meanwhile asks for one more run after this one, so an
    // older answer never overwrites a newer list.
    if (m_loadingConversations) {
        m_reloadConversations = true;
        co_return;
    }
    m_loadingConversations = true;
    const quint64 generation = m_generation;
    Self self(this);
    do {
        m_reloadConversations = false;
        co_await loadConversationsOnce(generation);
        if (stale(self, generation))
            co_return;
    } while (m_reloadConversations);
    m_loadingConversations = false;
}

QCoro::Task<> MessengerBloc::loadConversationsOnce(quint64 generation)
{
    Self self(this);
    bool cachedShown = false;
    if (m_state.conversations.isEmpty()) {
        // An unreadable cache shows nothing here; the server's list follows.
        std::optional<QList<ConversationEntity>> cached = m_deps.cache.readConversations();
        if (cached && !cached->isEmpty()) {
            cachedShown = true;
            sortConversations(*cached);
            publish(m_state.copyWith({.conversations = *cached, .isLoading = true}));
        }
    }
    if (!cachedShown)
        publish(m_state.copyWith({.isLoading = true}));
    try {
        QList<ConversationEntity> list = co_await m_deps.repository.getConversations();
        if (stale(self, generation))
            co_return;
        sortConversations(list);
        QHash<QString, QString> calls = m_state.activeGroupCalls;
        for (const ConversationEntity &c : std::as_const(list)) {
            if (c.activeCallRoomName)
                calls.insert(c.id, *c.activeCallRoomName);
        }
        publish(m_state.copyWith({.conversations = list,
                                  .isLoading = false,
                                  .conversationsLoaded = true,
                                  .activeGroupCalls = calls,
                                  .clearError = true}));
        try {
            QList<Json> json;
            json.reserve(list.size());
            for (const ConversationEntity &c : std::as_const(list))
                json << c.toJson();
            m_deps.cache.saveConversations(json);
        } catch (const std::exception &e) {
            qCWarning(lcMessengerBloc).noquote()
                << "[MessengerBloc] conversation cache write failed: " + errorText(e);
        }
    } catch (const std::exception &e) {
        if (stale(self, generation))
            co_return;
        if (!m_state.conversations.isEmpty())
            publish(m_state.copyWith({.isLoading = false, .conversationsLoaded = true}));
        else
            publish(m_state.copyWith(
                {.isLoading = false, .conversationsLoaded = true, .error = errorText(e)}));
    }
}

// ---- Opening, older pages, sync -------------------------------------------------------------

QCoro::Task<> MessengerBloc::onOpenConversation(OpenConversation event)
{
    Self self(this);
    const quint64 generation = m_generation;
    const QString id = event.conversationId;
    m_deps.repository.joinConversation(id);

    bool cacheShown = false;
    const std::optional<QList<MessageEntity>> cached = m_deps.cache.readMessages(id);
    if (cached && !cached->isEmpty() && m_state.messages.value(id).isEmpty()) {
        QHash<QString, QList<MessageEntity>> messages = m_state.messages;
        messages.insert(id, mergeSortedById(*cached, loadMeshHistory(id)));
        publish(m_state.copyWith({.messages = messages, .isLoading = true}));
        cacheShown = true;
    }
    if (!cacheShown)
        publish(m_state.copyWith({.isLoading = true}));

    try {
        const std::optional<QString> noCursor;
        const std::optional<QString> topicId = event.topicId;
        const Json page = co_await m_deps.repository.getMessages(id, noCursor, topicId);
        if (stale(self, generation))
            co_return;
        const QList<MessageEntity> current = m_state.messages.value(id);
        QHash<QString, std::pair<bool, bool>> flags;
        for (const MessageEntity &m : current)
            flags.insert(m.id, {m.isDelivered, m.isRead});

        QList<MessageEntity> list = readMessages(member(page, "messages"));
        for (MessageEntity &m : list) {
            const auto it = flags.constFind(m.id);
            if (it == flags.cend())
                continue;
            // A mark that was set here never goes back.
            m.isDelivered = m.isDelivered || it->first;
            m.isRead = m.isRead || it->second;
        }
        std::reverse(list.begin(), list.end());
        for (const MessageEntity &m : current) {
            if (m.id.startsWith(kCallInvitePrefix) && m.isSystem)
                list << m;
        }
        appendPending(id, list, outboxRecords(), fallbackSender(), now());

        QHash<QString, QList<MessageEntity>> messages = m_state.messages;
        messages.insert(id, mergeSortedById(list, loadMeshHistory(id)));
        QHash<QString, std::optional<QString>> cursors = m_state.nextCursors;
        cursors.insert(id, stringAt(page, "nextCursor"));
        publish(m_state.copyWith({.messages = messages, .nextCursors = cursors, .isLoading = false}));

        // Call cards hold the room's end-to-end key: they never reach the disk.
        QList<Json> toCache;
        toCache.reserve(list.size());
        for (const MessageEntity &m : std::as_const(list)) {
            if (!m.id.startsWith(kCallInvitePrefix))
                toCache << m.toJson();
        }
        try {
            m_deps.cache.saveMessages(id, toCache);
        } catch (const std::exception &e) {
            qCWarning(lcMessengerBloc).noquote()
                << "[MessengerBloc] message cache write failed: " + errorText(e);
        }
    } catch (const std::exception &e) {
        if (stale(self, generation))
            co_return;
        QList<MessageEntity> list = m_state.messages.value(id);
        appendPending(id, list, outboxRecords(), fallbackSender(), now());
        if (!list.isEmpty()) {
            QHash<QString, QList<MessageEntity>> messages = m_state.messages;
            messages.insert(id, list);
            publish(m_state.copyWith({.messages = messages, .isLoading = false, .clearError = true}));
        } else {
            publish(m_state.copyWith({.isLoading = false, .error = errorText(e)}));
        }
    }
}

QCoro::Task<> MessengerBloc::onLoadMoreMessages(LoadMoreMessages event)
{
    Self self(this);
    const quint64 generation = m_generation;
    const QString id = event.conversationId;
    const std::optional<QString> cursor = m_state.nextCursors.value(id);
    if (!cursor || m_loadingOlder.contains(id))
        co_return;
    m_loadingOlder.insert(id);
    try {
        const std::optional<QString> noTopic;
        const Json page = co_await m_deps.repository.getMessages(id, cursor, noTopic);
        if (stale(self, generation))
            co_return;
        const QList<MessageEntity> current = m_state.messages.value(id);
        QSet<QString> shown;
        for (const MessageEntity &m : current)
            shown.insert(m.id);
        QList<MessageEntity> older;
        for (const MessageEntity &m : readMessages(member(page, "messages"))) {
            if (!shown.contains(m.id)) {
                shown.insert(m.id);
                older << m;
            }
        }
        std::reverse(older.begin(), older.end());
        older.append(current);
        QHash<QString, QList<MessageEntity>> messages = m_state.messages;
        messages.insert(id, older);
        QHash<QString, std::optional<QString>> cursors = m_state.nextCursors;
        cursors.insert(id, stringAt(page, "nextCursor"));
        publish(m_state.copyWith({.messages = messages, .nextCursors = cursors}));
    } catch (const std::exception &) {
        // Silent: the next request tries the same cursor.
    }
    if (!stale(self, generation))
        m_loadingOlder.remove(id);
}

QCoro::Task<> MessengerBloc::onSyncMessages()
{
    if (m_isSyncing)
        co_return;
    m_isSyncing = true;
    Self self(this);
    const quint64 generation = m_generation;
    try {
        SyncCursorStorage &storage = m_deps.syncCursor();
        std::optional<QString> cursor = storage.read();
        if (!cursor) {
            // The first run on this device only learns where "now" is.
            const SyncResult first = co_await m_deps.repository.sync(cursor);
            if (stale(self, generation))
                co_return;
            if (first.nextCursor)
                m_deps.syncCursor().write(*first.nextCursor);
        } else {
            for (int page = 0; page < kSyncPageLimit; ++page) {
                const SyncResult result = co_await m_deps.repository.sync(cursor);
                if (stale(self, generation))
                    co_return;
                for (const MessageEntity &m : result.messages)
                    add(MessageReceived{m});
                if (result.nextCursor) {
                    m_deps.syncCursor().write(*result.nextCursor);
                    cursor = result.nextCursor;
                }
                if (!result.hasMore)
                    break;
            }
        }
    } catch (const std::exception &e) {
        if (stale(self, generation))
            co_return;
        qCWarning(lcMessengerSync).noquote() << "[messenger-sync] failed: " + errorText(e);
    }
    m_isSyncing = false;
}

// ---- Messages -------------------------------------------------------------------------------

IsoDateTime MessengerBloc::now() const
{
    return IsoDateTime::fromQDateTime(m_clock.nowUtc());
}

QString MessengerBloc::fallbackSender() const
{
    return m_state.currentUserId.value_or(PendingMessageService::kUnknownSender);
}

QList<PendingMessageRecord> MessengerBloc::outboxRecords() const
{
    QList<PendingMessageRecord> out;
    for (const Json &json : m_deps.outbox.getAll())
        out << PendingMessageRecord::fromJson(json);
    return out;
}

QList<MessageEntity> MessengerBloc::loadMeshHistory(const QString &conversationId) const
{
    try {
        QList<MessageEntity> out;
        for (const Json &json : m_deps.cache.getMeshMessagesFor(conversationId))
            out << MessageEntity::fromJson(json);
        return out;
    } catch (const std::exception &e) {
        qCWarning(lcMeshBloc).noquote() << "[mesh-bloc] _loadMeshHistory(" + conversationId +
                                               ") failed: " + errorText(e);
        return {};
    }
}

void MessengerBloc::onSendMessage(const SendMessage &e)
{
    const QString tempId = m_deps.newTempId();
    const IsoDateTime sentAt = now().toLocal();
    const MessageEntity entry{.id = tempId,
                              .conversationId = e.conversationId,
                              .senderId = fallbackSender(),
                              .content = e.content,
                              .sentAt = sentAt,
                              .fileUrl = e.fileUrl,
                              .fileName = e.fileName,
                              .fileSize = e.fileSize,
                              .fileType = e.fileType,
                              .s3Key = e.s3Key,
                              .thumbnailSmallUrl = e.thumbnailSmallUrl,
                              .thumbnailMediumUrl = e.thumbnailMediumUrl,
                              .thumbnailLargeUrl = e.thumbnailLargeUrl,
                              .fileRecordId = e.fileRecordId,
                              .topicId = e.topicId,
                              .replyToId = e.replyToId,
                              .replyTo = localReplyPreview(m_state, e.conversationId,
                                                           e.replyToId)};
    QHash<QString, QList<MessageEntity>> messages = m_state.messages;
    QList<MessageEntity> list = messages.value(e.conversationId);
    list.append(entry);
    messages.insert(e.conversationId, list);
    publish(m_state.copyWith({.messages = messages}));
    try {
        m_deps.cache.appendMessage(e.conversationId, entry.toJson());
    } catch (const std::exception &err) {
        qCWarning(lcMessengerBloc).noquote()
            << "[MessengerBloc] message cache write failed: " + errorText(err);
    }

    const PendingMessageRecord record{.id = tempId,
                                      .conversationId = e.conversationId,
                                      .content = e.content,
                                      .fileUrl = e.fileUrl,
                                      .fileName = e.fileName,
                                      .fileSize = e.fileSize,
                                      .fileType = e.fileType,
                                      .s3Key = e.s3Key,
                                      .thumbnailSmallUrl = e.thumbnailSmallUrl,
                                      .thumbnailMediumUrl = e.thumbnailMediumUrl,
                                      .thumbnailLargeUrl = e.thumbnailLargeUrl,
                                      .fileRecordId = e.fileRecordId,
                                      .topicId = e.topicId,
                                      .replyToId = e.replyToId,
                                      .sentAt = sentAt.toIsoString(),
                                      .senderId = entry.senderId};
    try {
        m_deps.outbox.save(tempId, record.toJson());
    } catch (const std::exception &err) {
        // Still sent: a message that is not stored is better than one never sent.
        qCWarning(lcMessengerBloc).noquote()
            << "[MessengerBloc] outbox save failed: " + errorText(err);
    }
    m_inFlight.insert(tempId);
    OutgoingMessage out{.conversationId = e.conversationId,
                        .content = e.content,
                        .fileUrl = e.fileUrl,
                        .fileName = e.fileName,
                        .fileSize = e.fileSize,
                        .fileType = e.fileType,
                        .s3Key = e.s3Key,
                        .thumbnailSmallUrl = e.thumbnailSmallUrl,
                        .thumbnailMediumUrl = e.thumbnailMediumUrl,
                        .thumbnailLargeUrl = e.thumbnailLargeUrl,
                        .fileRecordId = e.fileRecordId,
                        .topicId = e.topicId,
                        .clientTempId = tempId,
                        .replyToId = e.replyToId,
                        .waveform = e.waveform.value_or(QList<double>()),
                        .durationMs = e.durationMs,
                        .silent = e.silent};
    m_deps.repository.sendMessage(out);
}

void MessengerBloc::settle(const QString &tempId, const QString &conversationId)
{
    try {
        m_deps.outbox.remove(tempId);
    } catch (const std::exception &e) {
        qCWarning(lcMessengerBloc).noquote()
            << "[MessengerBloc] outbox remove failed: " + errorText(e);
    }
    m_inFlight.remove(tempId);
    m_deps.meshQueue.remove(tempId);
    try {
        m_deps.cache.removeMessage(conversationId, tempId);
    } catch (const std::exception &e) {
        qCWarning(lcMessengerBloc).noquote()
            << "[MessengerBloc] message cache write failed: " + errorText(e);
    }
}

void MessengerBloc::onMessageReceived(const MessageEntity &received)
{
    MessageEntity m = received;
    qCDebug(lcMessengerBloc).noquote()
        << "[MessengerBloc] MessageReceived: id=" + m.id + " convId=" + m.conversationId;
    if (m_droppedEchoes.remove(m.id)) {
        qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] Echo of a deleted message, skipping";
        return;
    }
    QList<MessageEntity> list = m_state.messages.value(m.conversationId);
    if (std::any_of(list.cbegin(), list.cend(),
                    [&m](const MessageEntity &x) { return x.id == m.id; })) {
        qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] Duplicate message, skipping";
        return;
    }
    if (std::any_of(list.cbegin(), list.cend(),
                    [&m](const MessageEntity &x) { return isMeshTwin(x, m); })) {
        qCDebug(lcMessengerBloc).noquote()
            << "[MessengerBloc] Server echo deduped against mesh entry, skipping";
        // The mesh entry already stands for it; only the bookkeeping of its send remains.
        if (const std::optional<QString> tempId = m_acked.take(m.id))
            settle(*tempId, m.conversationId);
        return;
    }

    // An echo settles exactly one optimistic entry: the acknowledged one, else the oldest
    // with the same sender, text and file.
    std::optional<QString> tempId = m_acked.take(m.id);
    qsizetype at = -1;
    if (tempId) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).id == *tempId) {
                at = i;
                break;
            }
        }
    } else {
        for (qsizetype i = 0; i < list.size(); ++i) {
            const MessageEntity &x = list.at(i);
            if (x.id.startsWith(kTempIdPrefix) && x.senderId == m.senderId &&
                x.content == m.content && x.fileUrl == m.fileUrl) {
                at = i;
                tempId = x.id;
                break;
            }
        }
    }
    // A reply whose copy names the quoted message without its preview keeps the quote the
    // sender's optimistic entry showed, else the one built from the loaded messages.
    if (m.replyToId && !m.replyTo) {
        if (at >= 0 && list.at(at).replyTo && list.at(at).replyToId == m.replyToId)
            m.replyTo = list.at(at).replyTo;
        else
            m.replyTo = localReplyPreview(m_state, m.conversationId, m.replyToId);
    }
    if (at >= 0)
        list.removeAt(at);
    if (tempId)
        settle(*tempId, m.conversationId);

    // After the last entry sent no later than it: live messages land at the end, late sync
    // pages do not land below newer live ones.
    qsizetype position = list.size();
    while (position > 0 && m.sentAt.isBefore(list.at(position - 1).sentAt))
        --position;
    list.insert(position, m);

    QHash<QString, QList<MessageEntity>> messages = m_state.messages;
    messages.insert(m.conversationId, list);
    MessengerState::Patch patch{.messages = messages};
    if (at >= 0)
        emit echoReplaces(m.conversationId, *tempId, m.id);
    if (m.isSystem && m_state.pendingAnalystText.contains(m.conversationId)) {
        QHash<QString, QString> pending = m_state.pendingAnalystText;
        pending.remove(m.conversationId);
        patch.pendingAnalystText = pending;
    }
    publish(m_state.copyWith(std::move(patch)));
    try {
        m_deps.cache.appendMessage(m.conversationId, m.toJson());
    } catch (const std::exception &e) {
        qCWarning(lcMessengerBloc).noquote()
            << "[MessengerBloc] message cache write failed: " + errorText(e);
    }
    add(LoadConversations{});
    if (!m.isSystem && m.senderId != m_state.currentUserId)
        runDetached(maybeShowMessageNotice(m), QStringLiteral("[DesktopNotif] message"));
}

QCoro::Task<> MessengerBloc::maybeShowMessageNotice(MessageEntity m)
{
    try {
        if (m_deps.windowFocus && m_deps.windowFocus->isFocused())
            co_return;
        const IsoDateTime at = now();
        // Titled by the sender; a message without the sender's name by the conversation's.
        QString title = m.senderName.value_or(QString());
        for (const ConversationEntity &c : std::as_const(m_state.conversations)) {
            if (c.id != m.conversationId)
                continue;
            // Muted without end, or until a time still ahead.
            if (c.isMuted && (!c.mutedUntil || at.isBefore(*c.mutedUntil)))
                co_return;
            if (title.isEmpty())
                title = c.type == u"GROUP" || c.type == u"CHANNEL"
                            ? c.name.value_or(QString())
                            : c.otherUserName.value_or(c.name.value_or(QString()));
            break;
        }
        const DesktopNotificationsService::Text text =
            DesktopNotificationsService::chatText(title, m.content, m.fileName);
        const QString payload = QStringLiteral("chat:") + m.conversationId;
        co_await m_notices->desktop.showMessage(payload, text.title, text.body);
    } catch (const std::exception &e) {
        qCWarning(lcDesktopNotif).noquote() << "[DesktopNotif] showMessage failed: " + errorText(e);
    }
}

void MessengerBloc::onCallInviteReceived(const Json &payload)
{
    publish(m_state.copyWith({.pendingCallInvite = payload}));
    runDetached(showCallNotice(payload), QStringLiteral("[DesktopNotif] call"));
    const QString conversationId = stringAt(payload, "conversationId").value_or(QString());
    if (conversationId.isEmpty())
        return;
    const QString roomName = stringAt(payload, "roomName").value_or(QString());
    const std::optional<QString> fromUserName = stringAt(payload, "fromUserName");
    Json content = Json::object();
    content["action"] = "call_invite";
    content["roomName"] = toStd(roomName);
    content["fromUserId"] = toStd(stringAt(payload, "fromUserId").value_or(QString()));
    content["fromUserName"] = toStd(fromUserName.value_or(QString()));
    if (const std::optional<QString> key = stringAt(payload, "e2eeKey"))
        content["e2eeKey"] = toStd(*key);
    MessageEntity card{.id = kCallInvitePrefix + roomName,
                       .conversationId = conversationId,
                       .senderId = stringAt(payload, "fromUserId").value_or(QString()),
                       .content = dumpJson(content),
                       .sentAt = now().toLocal(),
                       .isSystem = true};
    if (fromUserName && !fromUserName->isEmpty())
        card.senderName = fromUserName;
    QList<MessageEntity> list = m_state.messages.value(conversationId);
    list.removeIf([&card](const MessageEntity &m) { return m.id == card.id; });
    list.append(card);
    QHash<QString, QList<MessageEntity>> messages = m_state.messages;
    messages.insert(conversationId, list);
    publish(m_state.copyWith({.messages = messages}));
}

QCoro::Task<> MessengerBloc::showCallNotice(Json payload)
{
    try {
        const bool focused = m_deps.windowFocus && m_deps.windowFocus->isFocused();
        const DesktopNotificationsService::Text text = DesktopNotificationsService::callText(
            stringAt(payload, "fromUserName").value_or(QString()));
        const QString notice =
            QStringLiteral("call:") + stringAt(payload, "roomName").value_or(QString());
        WindowFocus *window = m_deps.windowFocus;
        Self self(this);
        co_await m_notices->desktop.showMessage(notice, text.title, text.body);
        if (self && !focused && window)
            window->showAndFocus();
    } catch (const std::exception &e) {
        qCDebug(lcDesktopNotif).noquote() << "[DesktopNotif] showCallInvite failed: " + errorText(e);
    }
}

void MessengerBloc::onMeshMessageSent(const MeshMessageSent &e)
{
    const MessageEntity entry = meshEntry(e.id, e.conversationId, fallbackSender(), e.content,
                                          e.sentAt);
    QList<MessageEntity> list = m_state.messages.value(e.conversationId);
    if (!e.clientTempId.isEmpty())
        list.removeIf([&e](const MessageEntity &m) { return m.id == e.clientTempId; });
    if (std::none_of(list.cbegin(), list.cend(),
                     [&entry](const MessageEntity &m) { return m.id == entry.id; })) {
        list.append(entry);
        sortBySentAt(list);
    }
    QHash<QString, QList<MessageEntity>> messages = m_state.messages;
    messages.insert(e.conversationId, list);
    publish(m_state.copyWith({.messages = messages}));
}

void MessengerBloc::onMeshMessageReceived(const MeshMessageReceived &e)
{
    const MessageEntity entry = meshEntry(meshInId(e.senderUserId, e.sentAt), e.conversationId,
                                          e.senderUserId, e.content, e.sentAt);
    QList<MessageEntity> list = m_state.messages.value(e.conversationId);
    if (std::any_of(list.cbegin(), list.cend(),
                    [&entry](const MessageEntity &m) { return isMeshTwin(entry, m); })) {
        qCDebug(lcMessengerBloc).noquote()
            << "[MessengerBloc] Mesh inbound deduped against server entry, skipping";
        return;
    }
    if (std::any_of(list.cbegin(), list.cend(),
                    [&entry](const MessageEntity &m) { return m.id == entry.id; }))
        return;
    list.append(entry);
    sortBySentAt(list);
    QHash<QString, QList<MessageEntity>> messages = m_state.messages;
    messages.insert(e.conversationId, list);
    publish(m_state.copyWith({.messages = messages}));
}

void MessengerBloc::resendPending(const std::optional<QString> &userId)
{
    if (!userId || userId->isEmpty()) {
        qCDebug(lcMessengerBloc).noquote()
            << "[MessengerBloc] _resendPending skipped: currentUserId unknown";
        return;
    }
    const QString &u = *userId;
    // Records written before the user id was known are this account's.
    try {
        m_deps.outbox.claimUnowned(u);
    } catch (const std::exception &e) {
        qCWarning(lcMessengerBloc).noquote()
            << "[MessengerBloc] claiming unowned pending failed: " + errorText(e);
    }
    const IsoDateTime at = now();
    const auto evict = [this](const QString &tempId) {
        try {
            m_deps.outbox.remove(tempId);
        } catch (const std::exception &e) {
            qCWarning(lcMessengerBloc).noquote()
                << "[MessengerBloc] outbox remove failed: " + errorText(e);
        }
    };
    for (const PendingMessageRecord &r : outboxRecords()) {
        const QString &t = r.id;
        if (t.isEmpty())
            continue;
        if (r.senderId != u) {
            qCDebug(lcMessengerBloc).noquote()
                << "[MessengerBloc] Evict pending wrong/missing senderId: " + t + " senderId=" +
                       r.senderId.value_or(QStringLiteral("null")) + " current=" + u;
            evict(t);
            continue;
        }
        const std::optional<IsoDateTime> sentAt = r.sentAtTime();
        if (!sentAt) {
            qCDebug(lcMessengerBloc).noquote()
                << "[MessengerBloc] Evict pending without sentAt (legacy pre-1.0.86 entry): " + t;
            evict(t);
            continue;
        }
        const qint64 age = at.microsSinceEpoch() - sentAt->microsSinceEpoch();
        if (age > kPendingMaxAgeMicros) {
            qCDebug(lcMessengerBloc).noquote()
                << "[MessengerBloc] Evict aged pending: " + t + " age=" +
                       QString::number(age / 86'400'000'000) + "d";
            evict(t);
            continue;
        }
        if (m_inFlight.contains(t)) {
            qCDebug(lcMessengerBloc).noquote()
                << "[MessengerBloc] Skip resend: " + t + " already in flight";
            continue;
        }
        if (!r.conversationId || !r.content)
            continue;
        qCDebug(lcMessengerBloc).noquote()
            << "[MessengerBloc] Resend pending: " + t + " convId=" + *r.conversationId + " age=" +
                   QString::number(age / 60'000'000) + "m";
        m_inFlight.insert(t);
        m_deps.repository.sendMessage(OutgoingMessage{.conversationId = *r.conversationId,
                                                      .content = *r.content,
                                                      .fileUrl = r.fileUrl,
                                                      .fileName = r.fileName,
                                                      .fileSize = r.fileSize,
                                                      .fileType = r.fileType,
                                                      .s3Key = r.s3Key,
                                                      .thumbnailSmallUrl = r.thumbnailSmallUrl,
                                                      .thumbnailMediumUrl = r.thumbnailMediumUrl,
                                                      .thumbnailLargeUrl = r.thumbnailLargeUrl,
                                                      .fileRecordId = r.fileRecordId,
                                                      .topicId = r.topicId,
                                                      .clientTempId = t,
                                                      .replyToId = r.replyToId,
                                                      .waveform = {},
                                                      .durationMs = std::nullopt});
    }
}

} // namespace orvel
