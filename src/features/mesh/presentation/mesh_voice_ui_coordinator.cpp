/*
 * Follows the states of one voice call and drives the navigator and the call history from them. A
 * signal enters through onState, which starts one detached coroutine per state; inviting and
 * incoming first look up the peer and then fill m_pending, which active and ended read to match
 * the call id and to know whether a screen is already up. Since a coroutine may wait while later
 * states arrive, the handlers check the pending call again instead of relying on order. The
 * navigator and the clock must be set before the first state comes; history, lookup, peerHook and
 * inForeground may stay empty.
 */
#include "mesh_voice_ui_coordinator.h"

#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "features/mesh/data/mesh_call_history.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QtQml/qqmlextensionplugin.h>

// Stands at global scope because the macro refers to a symbol the statically linked QML plugin
// defines there; without the reference the linker can leave the plugin out.
Q_IMPORT_QML_PLUGIN(OrvelId_MeshPlugin)

Q_LOGGING_CATEGORY(lcMeshVoiceUi, "orvel.mesh.voice.ui")

namespace orvel::mesh {

// Fills just the five functions that reach the call service; the caller adds the navigator, clock
// and the rest. Subscribing after the service is gone gives an empty connection, while the four
// action functions hold a plain reference, so the service must outlive their use.
MeshVoiceUiCoordinator::Deps MeshVoiceUiCoordinator::depsFor(mesh::MeshVoiceService &service)
{
    Deps d;
    QPointer<mesh::MeshVoiceService> s(&service);
    d.subscribe = [s](QObject *receiver, std::function<void(const CallState &)> onState) {
        if (!s)
            return QMetaObject::Connection();
        return QObject::connect(s.data(), &mesh::MeshVoiceService::states, receiver,
                                std::move(onState));
    };
    d.accept = [&service] { return service.accept(); };
    d.reject = [&service](QString reason) { return service.reject(std::move(reason)); };
    d.hangUp = [&service] { return service.hangUp(); };
    // The mute state is read when the function is called, so one stored function serves both
    // directions.
    d.toggleMute = [&service] { return service.setMuted(!service.isMuted()); };
    return d;
}

MeshVoiceUiCoordinator::MeshVoiceUiCoordinator(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
}

MeshVoiceUiCoordinator::~MeshVoiceUiCoordinator() = default;

QCoro::Task<> MeshVoiceUiCoordinator::start()
{
    // System call events carry nothing a mesh call acts on, so none are followed.
    if (m_started || !m_deps.subscribe)
        co_return;
    // Set before subscribing, so a second call cannot connect twice and handle each state twice.
    // The connection has this object as receiver and ends with it.
    m_started = true;
    m_deps.subscribe(this, [this](const CallState &state) { onState(state); });
}

// The handlers take their state by value: the reference is good only during the signal, but the
// coroutine goes on after its first wait. States outside these four are ignored.
void MeshVoiceUiCoordinator::onState(const CallState &state)
{
    const QString tag = QStringLiteral("[mesh-call-ui]");
    if (const auto *s = std::get_if<InvitingState>(&state))
        runDetached(handleInviting(*s), tag);
    else if (const auto *s = std::get_if<IncomingState>(&state))
        runDetached(handleIncoming(*s), tag);
    else if (const auto *s = std::get_if<ActiveState>(&state))
        runDetached(handleActive(*s), tag);
    else if (const auto *s = std::get_if<EndedState>(&state))
        runDetached(handleEnded(*s), tag);
}

void MeshVoiceUiCoordinator::hook(const PeerId &peer)
{
    if (m_deps.peerHook)
        m_deps.peerHook(peer);
}

std::unique_ptr<MeshVoiceCallScreenModel>
MeshVoiceUiCoordinator::screenFor(const CallState &state, const PeerId &peer,
                                  const MeshPeerInfo &info)
{
    MeshVoiceCallScreenModel::Inputs in;
    in.openedWith = state;
    in.peer = peer;
    in.peerName = info.name;
    in.avatarUrl = info.avatarUrl;
    in.mute = m_deps.toggleMute;
    in.hangUp = m_deps.hangUp;
    return std::make_unique<MeshVoiceCallScreenModel>(std::move(in), m_deps.subscribe,
                                                      *m_deps.clock);
}

QCoro::Task<std::optional<MeshPeerInfo>> MeshVoiceUiCoordinator::peerInfo(PeerId peer)
{
    // Its own copy: the lookup may outlive this coordinator while it waits.
    const auto lookup = m_deps.lookup;
    // Without a lookup the call goes on with empty details and the fallback name. A failed lookup
    // gives nullopt instead, on which the inviting and incoming handlers stop.
    if (!lookup)
        co_return MeshPeerInfo{};
    try {
        co_return co_await lookup(peer);
    } catch (const std::exception &e) {
        qCWarning(lcMeshVoiceUi).noquote()
            << "[mesh-call-ui] peer lookup failed: " + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
}

QCoro::Task<> MeshVoiceUiCoordinator::handleInviting(InvitingState state)
{
    // The coordinator can be destroyed during the lookup, so no member may be touched afterwards
    // until this pointer has been checked.
    QPointer<MeshVoiceUiCoordinator> self(this);
    const std::optional<MeshPeerInfo> found = co_await peerInfo(state.peer);
    if (!self || !found)
        co_return;
    const MeshPeerInfo &info = *found;
    hook(state.peer);
    // The last value marks the screen as shown already, so the later active state does not push a
    // second one.
    m_pending = PendingCall{state.callId, state.peer, info, true, state.at, std::nullopt, true};
    hook(state.peer);
    co_await m_deps.navigator->pushScreen(screenFor(state, state.peer, info));
}

QCoro::Task<> MeshVoiceUiCoordinator::handleIncoming(IncomingState state)
{
    QPointer<MeshVoiceUiCoordinator> self(this);
    const std::optional<MeshPeerInfo> found = co_await peerInfo(state.peer);
    if (!self || !found)
        co_return;
    const MeshPeerInfo &info = *found;
    hook(state.peer);
    m_pending = PendingCall{state.callId, state.peer, info, false, state.at, std::nullopt, false};
    // In the background no sheet is made, but m_pending is already set, so a call that becomes
    // active still gets its screen and its history entry.
    if (m_deps.inForeground && !m_deps.inForeground())
        co_return;
    // The sheet's callbacks keep copies of these functions and not this coordinator, so pressing a
    // button does not depend on its lifetime.
    auto accept = m_deps.accept;
    auto reject = m_deps.reject;
    auto sheet = std::make_unique<MeshIncomingCallSheetModel>(
        state.peer, info.name, info.avatarUrl,
        [accept] { runDetached(accept(), QStringLiteral("[mesh-call-ui] accept")); },
        [reject] {
            runDetached(reject(QStringLiteral("declined")), QStringLiteral("[mesh-call-ui] decline"));
        },
        *m_deps.clock);
    co_await m_deps.navigator->showSheet(std::move(sheet));
}

QCoro::Task<> MeshVoiceUiCoordinator::handleActive(ActiveState state)
{
    // An active state can come without a matching pending call, for example while the lookup still
    // waits; then the activation time is not recorded.
    if (m_pending && m_pending->callId == state.callId)
        m_pending->activatedAt = state.since;
    if (m_pending && m_pending->screenShown)
        co_return; // the screen already shown follows the state itself
    // For an incoming call the sheet gives way to the screen. With no pending call the details
    // stay empty and the screen shows the peer's key-based name.
    m_deps.navigator->popSheet();
    MeshPeerInfo info;
    if (m_pending) {
        m_pending->screenShown = true;
        info = m_pending->info;
    }
    hook(state.peer);
    co_await m_deps.navigator->pushScreen(screenFor(state, state.peer, info));
}

QCoro::Task<> MeshVoiceUiCoordinator::handleEnded(EndedState state)
{
    m_deps.navigator->popSheet();
    if (!m_pending || m_pending->callId != state.callId)
        co_return;
    const PendingCall call = *m_pending;
    // Copied and cleared before the history write is awaited, so a repeated end state for the same
    // call id finds nothing pending and adds no second entry.
    m_pending.reset();
    const QDateTime endedAt = m_deps.clock->nowUtc();
    MeshCallHistoryEntry entry;
    entry.callId = call.callId;
    entry.peerDevicePkBase64 = QString::fromLatin1(call.peer.toBytes().toBase64());
    entry.peerUserId = call.info.userId;
    entry.peerName = call.info.name;
    entry.isOutgoing = call.outgoing;
    entry.startedAt = IsoDateTime::fromQDateTime(call.startedAt.toUTC());
    // A call that never became active keeps both fields unset. One activated at 12:00:00 and ended
    // at 12:01:05 gets a duration of 65 seconds, ringing time not counted.
    if (call.activatedAt) {
        entry.activatedAt = IsoDateTime::fromQDateTime(call.activatedAt->toUTC());
        entry.durationSec = call.activatedAt->secsTo(endedAt);
    }
    entry.endedAt = IsoDateTime::fromQDateTime(endedAt);
    entry.endReason = endReasonName(state.reason);
    if (!m_deps.history)
        co_return;
    try {
        co_await m_deps.history->add(std::move(entry));
    } catch (const std::exception &e) {
        qCWarning(lcMeshVoiceUi).noquote()
            << "[mesh-call-ui] history write failed: " + QString::fromUtf8(e.what());
    }
}

} // namespace orvel::mesh
