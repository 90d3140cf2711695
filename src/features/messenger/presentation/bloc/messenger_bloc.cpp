// The state holder's queue: events in, each handed to its handler in arrival order; closing
// and sign-out. The handlers live in the messenger_bloc_*.cpp files beside this one.
#include "messenger_bloc.h"
#include "messenger_bloc_helpers.h"

#include "core/notifications/desktop_notifications_service.h"
#include "core/notifications/notification_service.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/data/pending_message_service.h"
#include "features/messenger/domain/messenger_repository.h"

#include <QLoggingCategory>
#include <QUuid>
#include <algorithm>

namespace orvel {

using namespace bloc_detail;

namespace {

// Handler failures caught in dispatch() are logged under the first category; the second is used
// when reading stored mesh history fails.
Q_LOGGING_CATEGORY(lcMessengerBloc, "orvel.messenger.bloc")
Q_LOGGING_CATEGORY(lcMeshBloc, "orvel.messenger.bloc.mesh")

QString randomTempId()
{
    // Gives 41 characters: the five of "temp_" and the 36 of a UUID written with its hyphens but
    // without braces.
    return kTempIdPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

} // namespace

// The initialisers read m_deps, not the parameter, because deps has already been moved from by
// then. This relies on m_deps being declared before m_clock and m_notices in the class: members
// are built in declaration order, so moving m_deps below them would make them read an object that
// does not exist yet.
MessengerBloc::MessengerBloc(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_clock(m_deps.clock ? *m_deps.clock : Clock::instance()),
      m_notices(std::make_unique<Notices>(Notices{
          m_deps.desktopNotifications ? *m_deps.desktopNotifications
                                      : DesktopNotificationsService::instance()}))
{
    // Filled in only when the caller gave no generator, so a supplied one can hand out predictable
    // ids.
    if (!m_deps.newTempId)
        m_deps.newTempId = randomTempId;
    if (m_deps.lifecycle) {
        // The connection is kept so close() can end it by itself. Without a lifecycle source it
        // stays a default connection, and disconnecting that does nothing.
        m_lifecycleConnection = connect(m_deps.lifecycle, &LifecycleSource::stateChanged, this,
                                        &MessengerBloc::onLifecycleChanged);
    }
}

MessengerBloc::~MessengerBloc()
{
    // Does nothing if close() was already called. Handlers still waiting at this point are not
    // cancelled here; they find out through stale(), whose QPointer turns null once the object is
    // gone.
    close();
}

// Queues the event and returns; no handler runs inside this call, so the caller still sees the old
// state right afterwards.
void MessengerBloc::add(MessengerEvent event)
{
    if (m_closed)
        return;
    // The observer has to come before the push, since the event is moved into the queue there and
    // would be hollow afterwards.
    if (m_deps.onEvent)
        m_deps.onEvent(event);
    m_queue.push_back(std::move(event));
    scheduleDrain();
}

void MessengerBloc::scheduleDrain()
{
    // At most one drain is outstanding. Three add() calls in a row post one call that works
    // through all three events, and an event added while draining is picked up by the running
    // loop, which checks the queue again after each handler.
    if (m_drainScheduled || m_draining)
        return;
    m_drainScheduled = true;
    // A queued call runs from the event loop, after the code that called add() has returned. Qt
    // drops it if the object is destroyed first.
    QMetaObject::invokeMethod(this, &MessengerBloc::drain, Qt::QueuedConnection);
}

void MessengerBloc::drain()
{
    m_drainScheduled = false;
    // Set before the first handler runs, so that an add() made inside a handler does not post a
    // second drain.
    m_draining = true;
    // A handler can lead to this object being deleted, for instance through a slot connected to
    // stateChanged. The guarded pointer turns null then, and the loop returns without touching any
    // member again.
    Self self(this);
    // Each handler runs to its first wait (or its end) before the next one starts; events
    // added meanwhile join the end of the queue.
    while (!m_queue.empty() && !m_closed) {
        // The event leaves the queue before its handler runs. The handler may call close() or
        // resetForSignOut(), both of which clear the queue; a reference to the front would then
        // dangle, and a later pop would act on an empty queue.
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
    // Comparing whole states here lets handlers publish without first checking whether they
    // changed anything.
    if (m_closed || state == m_state)
        return;
    // Stored before the signal, so a slot that calls state() reads the new value. Directly
    // connected slots run before publish() returns, still inside the handler that published.
    m_state = state;
    emit stateChanged();
}

int MessengerBloc::liveSubscriptionCount() const
{
    // A Connection converts to true while it is still connected, so slots never filled and
    // connections already broken both count as zero. The result lies between 0 and
    // kSubscriptionCount.
    return int(std::count_if(m_subscriptions.cbegin(), m_subscriptions.cend(),
                             [](const QMetaObject::Connection &c) { return bool(c); }));
}

// Picks the handler by the event's type. Plain handlers are finished when their call returns;
// those that return a task go through detach and may carry on long after dispatch() has ended.
// std::visit needs a match for every alternative, so a new event type without an entry here does
// not compile.
void MessengerBloc::dispatch(MessengerEvent event)
{
    const auto detach = [](QCoro::Task<> task, const char *name) {
        runDetached(std::move(task), QStringLiteral("[MessengerBloc] ") + QLatin1String(name));
    };
    // An exception from a plain handler ends here, and drain() goes on with the next event. One
    // thrown inside a task's body is kept in the task instead and does not reach this catch.
    try {
        std::visit(
            Overloaded{
                [this](const ConnectMessenger &e) { onConnect(e); },
                [this](const DisconnectMessenger &) { onDisconnect(); },
                [this, &detach](const LoadConversations &) {
                    detach(onLoadConversations(), "LoadConversations");
                },
                [this, &detach](const OpenConversation &e) {
                    // The handler takes its event by value, so the copy lives in the coroutine. A
                    // reference would dangle after the first wait, because the event dies when
                    // dispatch() returns.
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
                    // The message goes from the list at once, while the reload joins the end of
                    // the queue and starts after the events already waiting there.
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
                    // The repository call is made while the arguments are built, so if it throws
                    // directly, onGroupChange does not start. The two flags are its members and
                    // list switches: adding and removing people set both, a role change sets
                    // members alone, and the remaining group requests set list alone.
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
                    // This event and UpdateGroupSettings share one repository call but fill
                    // different fields; those not assigned here keep their defaults.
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
                    // The user id is passed along for an acceptance; a rejection leaves it at its
                    // default empty string.
                    detach(onAnswerContactRequest(e.requestId, true, e.userId),
                           "AcceptContactRequest");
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

// Calling it again has no effect. The last state stays readable through state().
void MessengerBloc::close()
{
    if (m_closed)
        return;
    QObject::disconnect(m_lifecycleConnection);
    cancelSubscriptions();
    // The clock holds these timers, not this object, so clearing the map alone would leave them
    // running.
    for (const quint64 id : std::as_const(m_typingTimers))
        m_clock.cancel(id);
    m_typingTimers.clear();
    // A drain already posted then finds nothing to do. If close() is called from within a handler,
    // that handler's own event is unaffected, having been moved out of the queue.
    m_queue.clear();
    // From here on gone() is true for every generation, so a handler that checks it after a wait
    // stops.
    m_closed = true;
}

// Unlike close(), this leaves m_closed false, so the same object can serve the next account.
void MessengerBloc::resetForSignOut()
{
    // A handler that started under generation 4 compares it with 5 after its wait, and gone()
    // answers true. Raising the number comes first, so all the clearing below already belongs to
    // the new generation.
    ++m_generation;
    m_queue.clear();
    cancelSubscriptions();
    // These sets and maps are keyed by ids from the account being left. A held delete or an
    // acknowledged temporary id kept here would carry over into the next sign-in.
    m_inFlight.clear();
    m_acked.clear();
    m_heldDeletes.clear();
    m_droppedEchoes.clear();
    m_loadingOlder.clear();
    m_unconfirmed.clear();
    for (const quint64 id : std::as_const(m_typingTimers))
        m_clock.cancel(id);
    m_typingTimers.clear();
    // The three flags return to their initial values here, without relying on an abandoned handler
    // to lower them.
    m_isSyncing = false;
    m_loadingConversations = false;
    m_reloadConversations = false;
    // Published last, so slots that run on the signal find the bookkeeping already empty. If the
    // state was already the initial one, no signal is sent.
    publish(MessengerState{});
}

// ---- What the handlers share ----------------------------------------------------------------

IsoDateTime MessengerBloc::now() const
{
    // Time comes from the injected clock in UTC, so a replaced clock governs every caller of this
    // method.
    return IsoDateTime::fromQDateTime(m_clock.nowUtc());
}

QString MessengerBloc::fallbackSender() const
{
    // Used while no user id is known. An id that is set but empty is returned as it is.
    return m_state.currentUserId.value_or(PendingMessageService::kUnknownSender);
}

QList<PendingMessageRecord> MessengerBloc::outboxRecords() const
{
    QList<PendingMessageRecord> out;
    // The outbox is read afresh on each call. Since parsing is lenient, a record with a value of
    // the wrong type still appears in the result, with that field absent.
    for (const Json &json : m_deps.outbox.getAll())
        out << PendingMessageRecord::fromJson(json);
    return out;
}

QList<MessageEntity> MessengerBloc::loadMeshHistory(const QString &conversationId) const
{
    // All or nothing: if the third stored message fails to parse, the two already read are dropped
    // as well.
    try {
        QList<MessageEntity> out;
        for (const Json &json : m_deps.cache.getMeshMessagesFor(conversationId))
            out << MessageEntity::fromJson(json);
        return out;
    } catch (const std::exception &e) {
        qCWarning(lcMeshBloc).noquote() << "[mesh-bloc] _loadMeshHistory(" + conversationId +
                                               ") failed: " + errorText(e);
        // The caller cannot tell a failed read from a conversation without mesh messages; the log
        // line is the one trace of the difference.
        return {};
    }
}

} // namespace orvel
