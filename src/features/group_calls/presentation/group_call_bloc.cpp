/*
 * Turns socket pushes and user actions into one current GroupCallState. Both enter through add,
 * which dispatches on the event's type: push handlers finish before add returns, while user
 * actions start detached coroutines that await m_work and react to its failure. Push handlers
 * compare the payload's call with the one held in the state, build a changed copy and pass it to
 * emitState. That method is the single place where the state is replaced and announced, and it
 * does nothing after close.
 */
#include "group_call_bloc.h"

#include "core/services/call_state_service.h"
#include "core/utils/overloaded.h"
#include "core/utils/run_detached.h"
#include "features/group_calls/data/group_call_dtos.h"
#include "features/group_calls/data/group_call_repository_impl.h"
#include "features/messenger/data/messenger_remote_data_source.h"

#include <QLoggingCategory>
#include <QPointer>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcGroupCall, "orvel.groupcall")

namespace orvel {

namespace {

// The initial m_work. The co_return after the throw is what makes this function a coroutine: the
// exception is kept in the task and rethrown where a handler awaits it.
QCoro::Task<> noWriteEndpoint(const GroupCallEvent &)
{
    throw std::runtime_error("group calls cannot be changed from this client");
    co_return;
}

// An optional text of a payload: absent and null give none, another kind is an error.
std::optional<QString> payloadOptionalText(const Json &payload, const char *key)
{
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null())
        return std::nullopt;
    // The error leaves the push handler before it has changed the state; add logs it.
    if (!it->is_string())
        throw JsonFormatError(std::string(key) + ": not a text");
    return toQString(it->get<std::string>());
}

// Works for each state because the state macro gives every struct its own name constant; a state
// without one would not compile.
const char *stateClassName(const GroupCallState &state)
{
    return std::visit([](const auto &s) { return s.name; }, state);
}

} // namespace

// Every event type has its own lambda, so a type added to the variant without a text here stops
// the build. InviteMore with call c1 and users u1 and u2 gives "GroupCallEvent.inviteMore(callId:
// c1, userIds: [u1, u2])".
QString toString(const GroupCallEvent &event)
{
    return std::visit(
        Overloaded{
            [](const StatusUpdated &e) {
                return QStringLiteral("GroupCallEvent.statusUpdated(payload: ") +
                       dumpJson(e.payload) + u')';
            },
            [](const Kicked &e) {
                return QStringLiteral("GroupCallEvent.kicked(payload: ") + dumpJson(e.payload) +
                       u')';
            },
            [](const MuteRequested &e) {
                return QStringLiteral("GroupCallEvent.muteRequested(payload: ") +
                       dumpJson(e.payload) + u')';
            },
            [](const HostChanged &e) {
                return QStringLiteral("GroupCallEvent.hostChanged(payload: ") +
                       dumpJson(e.payload) + u')';
            },
            [](const Ended &e) {
                return QStringLiteral("GroupCallEvent.ended(payload: ") + dumpJson(e.payload) +
                       u')';
            },
            [](const CreateCall &e) {
                return QStringLiteral("GroupCallEvent.createCall(userIds: [%1])")
                    .arg(e.userIds.join(QStringLiteral(", ")));
            },
            [](const JoinCall &e) {
                return QStringLiteral("GroupCallEvent.joinCall(callId: %1)").arg(e.callId);
            },
            [](const DeclineCall &e) {
                return QStringLiteral("GroupCallEvent.declineCall(callId: %1)").arg(e.callId);
            },
            [](const LeaveCall &e) {
                return QStringLiteral("GroupCallEvent.leaveCall(callId: %1)").arg(e.callId);
            },
            [](const InviteMore &e) {
                // Both values go into one arg call, so a "%2" inside the call id is not taken for
                // a placeholder.
                return QStringLiteral("GroupCallEvent.inviteMore(callId: %1, userIds: [%2])")
                    .arg(e.callId, e.userIds.join(QStringLiteral(", ")));
            },
            [](const Kick &e) {
                return QStringLiteral("GroupCallEvent.kick(callId: %1, userId: %2)")
                    .arg(e.callId, e.userId);
            },
            [](const MuteAll &e) {
                return QStringLiteral("GroupCallEvent.muteAll(callId: %1)").arg(e.callId);
            },
            [](const EndCall &e) {
                return QStringLiteral("GroupCallEvent.endCall(callId: %1)").arg(e.callId);
            },
        },
        event);
}

QString toString(const GroupCallState &state)
{
    return std::visit(
        Overloaded{
            [](const GroupCallIdle &) { return QStringLiteral("GroupCallState.idle()"); },
            [](const GroupCallCreating &) { return QStringLiteral("GroupCallState.creating()"); },
            [](const GroupCallLobby &s) {
                return QStringLiteral("GroupCallState.lobby(call: ") + s.call.toString() + u')';
            },
            [](const GroupCallActive &s) {
                return QStringLiteral("GroupCallState.active(call: ") + s.call.toString() + u')';
            },
            [](const GroupCallError &s) {
                return QStringLiteral("GroupCallState.error(message: ") + s.message + u')';
            },
        },
        state);
}

GroupCallBloc::GroupCallBloc(GroupCallRepository &repository, MessengerRemoteDataSource &realtime,
                             QObject *parent)
    : QObject(parent), m_repository(repository), m_realtime(realtime), m_work(noWriteEndpoint)
{
    subscribeSocket();
}

GroupCallBloc::~GroupCallBloc()
{
    // Closing emits no signal; the last state just stays until the members go.
    close();
}

void GroupCallBloc::subscribeSocket()
{
    // Each connection is kept so that close can cut exactly these. The lambdas copy the payload
    // into an event, and this as context object ends them with the holder.
    auto *ds = &m_realtime;
    m_subscriptions << connect(ds, &MessengerRemoteDataSource::gcStatusStream, this,
                               [this](const Json &p) { add(StatusUpdated{p}); });
    m_subscriptions << connect(ds, &MessengerRemoteDataSource::gcKickedStream, this,
                               [this](const Json &p) { add(Kicked{p}); });
    m_subscriptions << connect(ds, &MessengerRemoteDataSource::gcMuteRequestStream, this,
                               [this](const Json &p) { add(MuteRequested{p}); });
    m_subscriptions << connect(ds, &MessengerRemoteDataSource::gcHostChangedStream, this,
                               [this](const Json &p) { add(HostChanged{p}); });
    m_subscriptions << connect(ds, &MessengerRemoteDataSource::gcEndedStream, this,
                               [this](const Json &p) { add(Ended{p}); });
}

void GroupCallBloc::close()
{
    for (const QMetaObject::Connection &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
    // The flag covers what disconnecting cannot reach: events added directly, and coroutines still
    // waiting for their work, whose later emitState then has no effect.
    m_closed = true;
}

QString GroupCallBloc::stateName() const
{
    // Gives the kind of state and nothing of its content: a lobby that gains an invite still reads
    // "GroupCallLobby", though stateChanged is emitted.
    return QLatin1String(stateClassName(m_state));
}

// Takes the state by value, so a state built from the current call is a complete copy before
// m_state is overwritten. Equal states are not filtered: setting the same one again emits
// stateChanged again.
void GroupCallBloc::emitState(GroupCallState state)
{
    if (m_closed)
        return;
    // Every transition looks up the process's call lines; entering a call state changes none
    // of them, as this client holds no media connection for group calls.
    (void)CallStateService::instance();
    m_state = std::move(state);
    emit stateChanged();
}

// The pointer leads into m_state and is good only until the next emitState, so handlers copy the
// call before they change it.
const GroupCall *GroupCallBloc::currentCall() const
{
    if (const auto *lobby = std::get_if<GroupCallLobby>(&m_state))
        return &lobby->call;
    if (const auto *active = std::get_if<GroupCallActive>(&m_state))
        return &active->call;
    return nullptr;
}

// A push about another call must not end, kick or change the current one.
bool GroupCallBloc::namesCurrentCall(const Json &payload) const
{
    const GroupCall *call = currentCall();
    if (!call)
        return false;
    // An absent id, or one that is not a text, counts as another call and not as an error: with c1
    // current, a payload whose id is the number 1 gives false.
    const auto it = payload.find("groupCallId");
    return it != payload.end() && it->is_string() && toQString(it->get<std::string>()) == call->id;
}

void GroupCallBloc::add(GroupCallEvent event)
{
    if (m_closed)
        return;
    try {
        std::visit(Overloaded{
                       [this](const StatusUpdated &e) { onStatusUpdated(e); },
                       [this](const Kicked &e) { onKicked(e); },
                       [this](const MuteRequested &e) { onMuteRequested(e); },
                       [this](const HostChanged &e) { onHostChanged(e); },
                       [this](const Ended &e) { onEnded(e); },
                       [this](const CreateCall &e) {
                           // The coroutines take their event by value, because the one in add is
                           // gone once add returns while the work may still be waiting.
                           runDetached(onCreate(e), QStringLiteral("GroupCallBloc.create"));
                       },
                       [this](const JoinCall &e) {
                           runDetached(onJoin(e), QStringLiteral("GroupCallBloc.join"));
                       },
                       [this, &event](const auto &) {
                           // The typed lambdas win over this generic one, which leaves six
                           // actions. A failed InviteMore, Kick or MuteAll keeps the state; a
                           // failed DeclineCall, LeaveCall or EndCall makes it idle. An event type
                           // added without its own lambda would end up in the second group.
                           if (std::holds_alternative<InviteMore>(event) ||
                               std::holds_alternative<Kick>(event) ||
                               std::holds_alternative<MuteAll>(event))
                               runDetached(onSwallowedAction(event),
                                           QStringLiteral("GroupCallBloc.action"));
                           else
                               runDetached(onEndingAction(event),
                                           QStringLiteral("GroupCallBloc.action"));
                       },
                   },
                   event);
    } catch (const std::exception &error) {
        // An unreadable push ends its own handler; the state stays and later events go on.
        qCWarning(lcGroupCall).noquote()
            << "[GroupCallBloc] event handler failed:" << QString::fromUtf8(error.what());
    }
}

// Replaces the whole invite list of the current call and lets the status pick the next state. In a
// lobby with two invites, a push for the same call with one invite and status ACTIVE gives
// GroupCallActive with one invite.
void GroupCallBloc::onStatusUpdated(const StatusUpdated &event)
{
    // Pushes that arrive during a join are dropped, not queued for later.
    if (m_joining) {
        qCDebug(lcGroupCall).noquote() << "[GroupCallBloc] _onStatusUpdated suppressed during JoinCall";
        return;
    }
    const Json &payload = event.payload;
    // This text serves the log line alone; the comparison with the current call reads the payload
    // again.
    const auto idIt = payload.find("groupCallId");
    const QString id = idIt == payload.end()
                           ? QStringLiteral("null")
                           : (idIt->is_string() ? toQString(idIt->get<std::string>())
                                                : dumpJson(*idIt));
    // An absent or null list counts as empty, so such a push clears the invites of the call it
    // names.
    Json invites = Json::array();
    if (const auto it = payload.find("invites"); it != payload.end() && !it->is_null()) {
        if (!it->is_array())
            throw JsonFormatError("invites: not a list");
        invites = *it;
    }
    qCDebug(lcGroupCall).noquote() << "[GroupCallBloc] _onStatusUpdated id=" + id +
                                          " state=" + stateName() +
                                          " invitesCount=" + QString::number(invites.size());
    if (!namesCurrentCall(payload))
        return;
    // The dereference relies on the check above, which is true only when there is a current call.
    GroupCall call = *currentCall();
    call.invites.clear();
    for (const Json &invite : invites) {
        // One unreadable invite rejects the whole push: the changes so far are in the local copy,
        // so the state keeps its old list.
        if (!invite.is_object())
            throw JsonFormatError("invites: element not an object");
        call.invites.append(GroupCallRepositoryImpl::toInviteEntity(
            GroupCallInviteDto::fromJson(invite)));
    }
    const std::optional<QString> status = payloadOptionalText(payload, "status");
    if (status == u"ENDED") {
        emitState(GroupCallIdle{});
    } else if (status == u"ACTIVE") {
        call.status = GroupCallStatus::active;
        emitState(GroupCallActive{call});
    } else if (status == u"LOBBY") {
        call.status = GroupCallStatus::lobby;
        emitState(GroupCallLobby{call});
    } else if (std::holds_alternative<GroupCallActive>(m_state)) {
        // With an absent or unknown status the kind of state stays, and so does call.status. The
        // last branch can only mean a lobby, as the call was found in one of the two call states.
        emitState(GroupCallActive{call});
    } else {
        emitState(GroupCallLobby{call});
    }
}

void GroupCallBloc::onKicked(const Kicked &event)
{
    // The call id is all that is read here; who was removed is not compared.
    if (namesCurrentCall(event.payload))
        emitState(GroupCallIdle{});
}

void GroupCallBloc::onMuteRequested(const MuteRequested &event)
{
    // In a lobby the request is ignored. In an active call the state stays as it is and just the
    // signal goes out.
    if (!std::holds_alternative<GroupCallActive>(m_state) || !namesCurrentCall(event.payload))
        return;
    emit muteRequested(currentCall()->id);
}

void GroupCallBloc::onHostChanged(const HostChanged &event)
{
    const std::optional<QString> newHost = payloadOptionalText(event.payload, "newHostUserId");
    if (!newHost || !namesCurrentCall(event.payload))
        return;
    GroupCall call = *currentCall();
    call.hostUserId = *newHost;
    // The id stands in for the name, and the old host's picture is dropped, in case the new host
    // is not among the invites. For new host u2, an invite of u2 named "Guest" gives the name
    // "Guest"; without one the name is "u2".
    call.hostDisplayName = *newHost;
    call.hostAvatarUrl.reset();
    for (const GroupCallInvite &invite : std::as_const(call.invites)) {
        if (invite.userId == *newHost) {
            call.hostDisplayName = invite.displayName;
            call.hostAvatarUrl = invite.avatarUrl;
            break;
        }
    }
    if (std::holds_alternative<GroupCallActive>(m_state))
        emitState(GroupCallActive{call});
    else
        emitState(GroupCallLobby{call});
}

void GroupCallBloc::onEnded(const Ended &event)
{
    (void)payloadOptionalText(event.payload, "reason");
    // Goes to idle whatever text the reason holds, and without one too.
    if (namesCurrentCall(event.payload))
        emitState(GroupCallIdle{});
}

// Shows GroupCallCreating while the work runs. With the initial m_work the states are
// GroupCallCreating, then GroupCallError with kCreateFailed; work that succeeds sets no state
// here.
QCoro::Task<> GroupCallBloc::onCreate(CreateCall event)
{
    // The holder may be destroyed while the work is awaited, so this guard is asked before
    // emitState touches a member.
    QPointer<GroupCallBloc> self(this);
    emitState(GroupCallCreating{});
    // m_work receives the variant by reference; this copy in the coroutine's frame lives until the
    // work has ended.
    const GroupCallEvent work = event;
    try {
        co_await m_work(work);
    } catch (const std::exception &) {
        if (self)
            emitState(GroupCallError{kCreateFailed});
    }
}

QCoro::Task<> GroupCallBloc::onJoin(JoinCall event)
{
    QPointer<GroupCallBloc> self(this);
    // Set before the first wait, so that no status push can slip in between the start of the work
    // and the flag.
    m_joining = true;
    const GroupCallEvent work = event;
    bool failed = false;
    try {
        co_await m_work(work);
    } catch (const std::exception &) {
        // The failure is only noted here, since the flag has to be cleared first, on success and
        // failure alike. If it stayed set, every later status push would be dropped.
        failed = true;
    }
    if (!self)
        co_return;
    m_joining = false;
    // Comes after the flag is cleared, so a listener of stateChanged already sees isJoining as
    // false.
    if (failed)
        emitState(GroupCallError{kJoinFailed});
}

// Declining, leaving and ending: failed work still takes the user out of the call by going to
// idle, without an error message. Work that succeeds changes no state here.
QCoro::Task<> GroupCallBloc::onEndingAction(GroupCallEvent event)
{
    QPointer<GroupCallBloc> self(this);
    try {
        co_await m_work(event);
    } catch (const std::exception &) {
        if (self)
            emitState(GroupCallIdle{});
    }
}

// Needs no guard like the other coroutines, because it touches no member after the wait.
QCoro::Task<> GroupCallBloc::onSwallowedAction(GroupCallEvent event)
{
    try {
        co_await m_work(event);
    } catch (const std::exception &) {
        // Inviting, removing and muting everyone fail quietly; the call goes on.
    }
}

} // namespace orvel
