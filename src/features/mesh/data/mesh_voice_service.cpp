/*
 * Runs one voice call at a time as a state machine held in m_state: idle, then inviting or
 * incoming, active, ended, and back to idle after a delay. User calls, channel envelopes and
 * timers drive the changes, and setState() publishes them. Both sides reach activate(), the caller
 * on a received accept and the callee after sending one; it installs the engine and keys that
 * leaveActive() later takes down. start() must run before anything from the channel is heard. A
 * wait can let the state change or the service be destroyed, so code after a co_await cannot rely
 * on pointers taken before it.
 */
#include "mesh_voice_service.h"

#include "core/crypto/crypto.h"
#include "core/utils/clock.h"
#include "core/utils/exception_text.h"
#include "core/utils/json_integer.h"
#include "core/utils/run_detached.h"
#include "features/mesh/data/mesh_messaging_service.h"
#include "features/mesh/data/mesh_voice_audio.h"
#include "features/mesh/data/protocol/mesh_errors.h"

#include <QLoggingCategory>
#include <QMetaEnum>

Q_LOGGING_CATEGORY(lcMeshVoice, "orvel.mesh.voice")

namespace orvel::mesh {

namespace {

// These strings travel in Envelope::type. onEnvelope() drops types without the "call_" prefix, so
// a new one must keep it.
const QString kInvite = QStringLiteral("call_invite");
const QString kAccept = QStringLiteral("call_accept");
const QString kReject = QStringLiteral("call_reject");
const QString kEnd = QStringLiteral("call_end");
const QString kKeepalive = QStringLiteral("call_keepalive");

// Indexed by the number of the EndReason, so the order must match the enum: inviteTimeout is 3 and
// reads the fourth name. A reason added to the enum needs its name at the same position here.
const char *const kReasonNames[] = {"userHangup",  "remoteHangup", "rejectedByCallee",
                                    "inviteTimeout", "inviteFailed", "noKeepalive",
                                    "peerLost",    "error"};

// Waits for a send and drops its failure: busy answers, keepalives and voice frames.
QCoro::Task<> ignoringFailure(QCoro::Task<> task)
{
    // Catches std::exception only; a thrown value of another type still leaves the coroutine.
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
    }
}

} // namespace

QString endReasonName(EndReason reason)
{
    return QString::fromLatin1(kReasonNames[int(reason)]);
}

std::optional<EndReason> endReasonFromName(const QString &name)
{
    // The inverse of endReasonName(): the index of the matching name is the enum value. The
    // comparison is exact and case-sensitive, and an unknown name gives nullopt.
    for (int i = 0; i < int(std::size(kReasonNames)); ++i)
        if (name == QLatin1String(kReasonNames[i]))
            return EndReason(i);
    return std::nullopt;
}

QString callStateText(const CallState &state)
{
    return std::visit(
        [](const auto &s) -> QString {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, IdleState>)
                return QStringLiteral("IdleState");
            else if constexpr (std::is_same_v<T, EndedState>)
                return QStringLiteral("EndedState(callId=%1, reason=%2)")
                    .arg(s.callId)
                    .arg(endReasonName(s.reason));
            else {
                // The last branch takes whatever is left, so a new state with a peer would print
                // as "ActiveState" until it gets its own case here.
                const char *name = std::is_same_v<T, InvitingState>   ? "InvitingState"
                                   : std::is_same_v<T, IncomingState> ? "IncomingState"
                                                                      : "ActiveState";
                return QStringLiteral("%1(peer=%2, callId=%3)")
                    .arg(QLatin1String(name), s.peer.shortPrefix())
                    .arg(s.callId);
            }
        },
        state);
}

std::optional<quint32> callIdOf(const CallState &state)
{
    return std::visit(
        [](const auto &s) -> std::optional<quint32> {
            if constexpr (std::is_same_v<std::decay_t<decltype(s)>, IdleState>)
                return std::nullopt;
            else
                return s.callId;
        },
        state);
}

// An ended call has no peer. This is why late envelopes and peer losses stop having an effect once
// EndedState is entered.
std::optional<PeerId> peerOf(const CallState &state)
{
    if (const auto *s = std::get_if<InvitingState>(&state))
        return s->peer;
    if (const auto *s = std::get_if<IncomingState>(&state))
        return s->peer;
    if (const auto *s = std::get_if<ActiveState>(&state))
        return s->peer;
    return std::nullopt;
}

MessagingCallChannel::MessagingCallChannel(MeshMessagingService &messaging,
                                           MeshTransport &transport, QObject *parent)
    : MeshCallChannel(parent), m_messaging(messaging), m_transport(transport)
{
    connect(&messaging, &MeshMessagingService::inbound, this, &MeshCallChannel::inbound);
    connect(&transport, &MeshTransport::inboundDatagrams, this, &MeshCallChannel::datagram);
    // The transport reports a PeerLost record while the channel's signal carries just the peer id,
    // so this one needs a lambda instead of a direct signal-to-signal connection.
    connect(&transport, &MeshTransport::losses, this,
            [this](const PeerLost &lost) { emit peerLost(lost.peerId); });
}

QCoro::Task<> MessagingCallChannel::sendEnvelope(Envelope envelope, PeerId peer)
{
    co_await m_messaging.sendEnvelope(std::move(envelope), peer);
}

QCoro::Task<> MessagingCallChannel::sendDatagram(PeerId peer, QByteArray datagram)
{
    co_await m_transport.sendDatagram(peer, std::move(datagram));
}

std::optional<MeshDatagramCiphers> MessagingCallChannel::datagramCiphersFor(const PeerId &peer)
{
    return m_messaging.datagramCiphersFor(peer);
}

MeshVoiceService::MeshVoiceService(MeshCallChannel &channel, Clock &clock, EngineFactory engines,
                                   BusyCheck busy, RandomSource random, QObject *parent)
    : QObject(parent), m_channel(channel), m_clock(clock), m_engines(std::move(engines)),
      m_busy(std::move(busy)), m_random(std::move(random))
{
    qRegisterMetaType<CallState>();
    // Without an injected source, ids come from the crypto module, four random bytes read as one
    // quint32.
    if (!m_random) {
        m_random = [] {
            quint32 value = 0;
            crypto::randomBytes(reinterpret_cast<std::uint8_t *>(&value), sizeof value);
            return value;
        };
    }
    m_inviteTimer = new ClockTimer(clock, this);
    m_inviteTimer->setSingleShot(true);
    m_keepalive = new ClockTimer(clock, this);
    m_keepalive->setInterval(kKeepaliveMs);
    m_watchdog = new ClockTimer(clock, this);
    // Fires once unless resetWatchdog() starts it again, so it measures the silence since the peer
    // was last heard.
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &ClockTimer::timeout, this, &MeshVoiceService::onWatchdog);
    // The timer repeats for the whole call. The state is read at each tick, so a tick outside
    // ActiveState sends nothing.
    connect(m_keepalive, &ClockTimer::timeout, this, [this] {
        if (const auto *active = std::get_if<ActiveState>(&m_state)) {
            runDetached(ignoringFailure(m_channel.sendEnvelope(
                            envelope(kKeepalive, active->callId, Json::object()), active->peer)),
                        QStringLiteral("[mesh-voice]"));
        }
    });
}

MeshVoiceService::~MeshVoiceService()
{
    // Members are destroyed in reverse order, so m_ciphers goes before m_engine. A frame emitted
    // while the engine shuts down must not reach onOutbound() by then.
    disconnect(m_outboundConnection);
}

QCoro::Task<> MeshVoiceService::start()
{
    // A second set of connections would handle each envelope and datagram twice.
    if (m_started)
        co_return;
    m_started = true;
    connect(&m_channel, &MeshCallChannel::inbound, this, &MeshVoiceService::onEnvelope);
    connect(&m_channel, &MeshCallChannel::datagram, this, &MeshVoiceService::onDatagram);
    connect(&m_channel, &MeshCallChannel::peerLost, this, &MeshVoiceService::onPeerLost);
}

Json MeshVoiceService::codecParams()
{
    // Sent to the caller inside call_accept. At 16000 samples per second a 20 ms frame holds 320
    // samples, and 24000 bits per second averages 480 bits, or 60 bytes, per frame.
    Json params = Json::object();
    params["audio"] = "opus";
    params["rate"] = 16000;
    params["channels"] = 1;
    params["frame_ms"] = 20;
    params["bitrate"] = 24000;
    params["fec"] = false;
    return params;
}

Envelope MeshVoiceService::envelope(const QString &type, quint32 callId, Json extra) const
{
    Envelope e;
    e.v = 1;
    e.type = type;
    // The id appears in hexadecimal in the text fields but as a number in call_id: 255 gives
    // convId "call-ff", clientId "ff" and call_id 255. Receivers here read call_id alone.
    const QString hex = QString::number(callId, 16);
    e.convId = QStringLiteral("call-") + hex;
    e.clientId = hex;
    e.sentAt = IsoDateTime::fromQDateTime(m_clock.nowUtc());
    Json full = Json::object();
    full["call_id"] = callId;
    // Extra fields are copied last, so a key named call_id in `extra` would replace the id set
    // above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        full[it.key()] = it.value();
    e.extra = std::move(full);
    return e;
}

void MeshVoiceService::sendDetached(const QString &type, quint32 callId, const PeerId &peer,
                                    const QString &what)
{
    // The lambda captures nothing on purpose. Its closure dies when this method returns, while the
    // coroutine may still be waiting; parameters taken by value live in the coroutine frame
    // instead.
    auto send = [](QCoro::Task<> task, QString what) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception &e) {
            qCWarning(lcMeshVoice).noquote()
                << "[mesh-voice] " + what + " send failed: " + exceptionText(e);
        }
    };
    runDetached(send(m_channel.sendEnvelope(envelope(type, callId, Json::object()), peer), what),
                QStringLiteral("[mesh-voice]"));
}

quint32 MeshVoiceService::newCallId()
{
    // Draws again on 0 or on the id this service used last, so two outgoing calls in a row differ.
    // The invite timeout and the return to idle compare ids to tell calls apart.
    for (;;) {
        const quint32 id = m_random();
        if (id != 0 && id != m_lastCallId)
            return m_lastCallId = id;
    }
}

quint32 MeshVoiceService::randomBelowMax()
{
    // Redraws instead of clamping, which keeps the remaining values 0 to 0xFFFFFFFE equally
    // likely.
    for (;;) {
        const quint32 value = m_random();
        if (value != 0xFFFFFFFFu)
            return value;
    }
}

void MeshVoiceService::setState(CallState state)
{
    m_state = std::move(state);
    if (const auto *ended = std::get_if<EndedState>(&m_state)) {
        const quint32 callId = ended->callId;
        // Each ended call gets its own timer, which deletes itself on firing. It returns to idle
        // only if that same call is still the one shown as ended. Until then, for 2000 ms,
        // invite() throws and incoming invitations are answered "busy".
        auto *toIdle = new ClockTimer(m_clock, this);
        toIdle->setSingleShot(true);
        connect(toIdle, &ClockTimer::timeout, this, [this, toIdle, callId] {
            toIdle->deleteLater();
            const auto *current = std::get_if<EndedState>(&m_state);
            if (current && current->callId == callId)
                setState(IdleState{});
        });
        toIdle->start(kEndedToIdleMs);
    }
    // A slot may change the state again during the signal. The copy keeps the argument unchanged
    // for the slots that run after it.
    const CallState published = m_state;
    emit states(published);
}

void MeshVoiceService::endNow(quint32 callId, EndReason reason)
{
    // Harmless when the timer is not running, so callers need not know whether the call was still
    // being invited. Stopping the engine is left to the caller, through leaveActive().
    m_inviteTimer->stop();
    setState(EndedState{callId, reason});
}

QCoro::Task<> MeshVoiceService::invite(PeerId peer)
{
    if (!std::holds_alternative<IdleState>(m_state) || (m_busy && m_busy()))
        throw MeshStateError(("invite(): not in IdleState (current=" + callStateText(m_state) + ")")
                                 .toStdString());
    const quint32 callId = newCallId();
    // Entered before the send, so that an accept arriving while the envelope is still being sent
    // finds a matching InvitingState.
    setState(InvitingState{peer, callId, m_clock.nowUtc()});
    // Removes the handler of the previous invitation. Without this, each call would add one more
    // lambda to the same timer.
    m_inviteTimer->disconnect();
    connect(m_inviteTimer, &ClockTimer::timeout, this, [this, callId, peer] {
        const auto *inviting = std::get_if<InvitingState>(&m_state);
        if (!inviting || inviting->callId != callId)
            return;
        setState(EndedState{callId, EndReason::inviteTimeout});
        // A callee that never showed its sheet would otherwise stay incoming and answer
        // every later invitation "busy".
        sendDetached(kEnd, callId, peer, QStringLiteral("call_end"));
    });
    m_inviteTimer->start(kInviteTimeoutMs);
    // The service may be destroyed during the wait; the pointer then turns null and no member may
    // be touched.
    QPointer<MeshVoiceService> self(this);
    try {
        co_await m_channel.sendEnvelope(envelope(kInvite, callId, Json::object()), peer);
    } catch (const std::exception &e) {
        if (!self)
            throw;
        // The timeout or a hang-up may have ended the call while the send was pending. In that
        // case its reason stays, but the caller of invite() still gets the exception.
        const auto *inviting = std::get_if<InvitingState>(&m_state);
        if (inviting && inviting->callId == callId)
            endNow(callId, EndReason::inviteFailed);
        throw;
    }
}

QCoro::Task<> MeshVoiceService::accept()
{
    const auto *incoming = std::get_if<IncomingState>(&m_state);
    if (!incoming)
        throw MeshStateError(("accept(): not in IncomingState (current=" + callStateText(m_state)
                              + ")")
                                 .toStdString());
    // Copied because `incoming` points into m_state and becomes invalid as soon as the state
    // changes during a wait.
    const PeerId peer = incoming->peer;
    const quint32 callId = incoming->callId;
    QPointer<MeshVoiceService> self(this);
    // A catch block cannot contain co_await, so the exception is kept here and the cleanup below,
    // which has to wait for the engine, runs after the handler.
    std::exception_ptr failure;
    try {
        Json extra = Json::object();
        extra["codec_params"] = codecParams();
        extra["datagram_seq_init"] = randomBelowMax();
        // The accept goes out before the local engine starts. If activation then fails, the caller
        // may already be in the call, which is why the failure path also sends call_end.
        co_await m_channel.sendEnvelope(envelope(kAccept, callId, std::move(extra)), peer);
        if (!self)
            co_return;
        co_await activate(peer, callId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (!self)
        std::rethrow_exception(failure);
    // The sheet was already answered: staying incoming would leave nothing to press.
    const auto *still = std::get_if<IncomingState>(&m_state);
    if (still && still->callId == callId) {
        setState(EndedState{callId, EndReason::error});
        sendDetached(kEnd, callId, peer, QStringLiteral("call_end"));
    }
    // Runs even if the call has already ended, as it also raises the generation, which makes an
    // activation still in progress discard its engine.
    co_await leaveActive();
    // The user interface ends up with both the EndedState and the original error.
    std::rethrow_exception(failure);
}

QCoro::Task<> MeshVoiceService::reject(QString reason)
{
    const auto *incoming = std::get_if<IncomingState>(&m_state);
    if (!incoming)
        throw MeshStateError(("reject(): not in IncomingState (current=" + callStateText(m_state)
                              + ")")
                                 .toStdString());
    const PeerId peer = incoming->peer;
    const quint32 callId = incoming->callId;
    Json extra = Json::object();
    extra["reason"] = toStd(reason);
    QPointer<MeshVoiceService> self(this);
    try {
        co_await m_channel.sendEnvelope(envelope(kReject, callId, std::move(extra)), peer);
    } catch (const std::exception &) {
        // Rethrowing is all that can be done without the service.
        if (!self)
            throw;
        const auto *still = std::get_if<IncomingState>(&m_state);
        if (still && still->callId == callId) {
            setState(EndedState{callId, EndReason::userHangup});
            // The rejection did not get through, so a plain call_end gives the caller another
            // chance to stop ringing.
            sendDetached(kEnd, callId, peer, QStringLiteral("call_end"));
        }
        throw;
    }
    if (!self)
        co_return;
    // The caller may have hung up during the send; a state already changed by that is left alone.
    const auto *still = std::get_if<IncomingState>(&m_state);
    if (still && still->callId == callId)
        setState(EndedState{callId, EndReason::userHangup});
}

QCoro::Task<> MeshVoiceService::hangUp()
{
    const std::optional<PeerId> peer = peerOf(m_state);
    // An incoming call is turned down with reject(), not here. Idle and ended calls have no peer,
    // so hanging up twice does nothing.
    if (!peer || std::holds_alternative<IncomingState>(m_state))
        co_return;
    // Each state that has a peer also has a call id, so the optional is filled here.
    const quint32 callId = *callIdOf(m_state);
    m_inviteTimer->stop();
    // Not awaited: a handshake may take 10 s and the user has hung up now.
    sendDetached(kEnd, callId, *peer, QStringLiteral("call_end"));
    setState(EndedState{callId, EndReason::userHangup});
    co_await leaveActive();
}

QCoro::Task<> MeshVoiceService::setMuted(bool muted)
{
    // The choice outlives the call: activate() applies it to the next engine, and nothing else
    // resets it.
    m_muted = muted;
    if (m_engine)
        m_engine->setMuted(muted);
    co_return;
}

void MeshVoiceService::onEnvelope(const InboundEnvelope &inbound)
{
    const Envelope &e = inbound.envelope;
    if (!e.type.startsWith(QLatin1String("call_")) || !e.extra || !e.extra->is_object())
        return;
    // The range is checked before the cast, so 4294967296 is refused instead of wrapping to 0. A
    // missing or non-integer id drops the envelope.
    const auto it = e.extra->find("call_id");
    const std::optional<qint64> raw =
        it == e.extra->end() ? std::nullopt : integerFromJson(*it, {.min = 0, .max = 0xFFFFFFFFll});
    if (!raw)
        return;
    const auto callId = quint32(*raw);
    // Handled ahead of the peer check below, because an invitation arrives when there is no
    // current peer, or comes from a different one.
    if (e.type == kInvite) {
        onInvite(inbound.sender, callId);
        return;
    }
    // Everything else must come from the peer of the current call. Idle and ended states have
    // none, so stragglers from a finished call stop here.
    const std::optional<PeerId> peer = peerOf(m_state);
    if (!peer || *peer != inbound.sender)
        return;
    if (e.type == kAccept) {
        runDetached(onAcceptReceived(inbound.sender, callId), QStringLiteral("[mesh-voice]"));
    } else if (e.type == kReject) {
        const auto *inviting = std::get_if<InvitingState>(&m_state);
        if (inviting && inviting->callId == callId)
            endNow(callId, EndReason::rejectedByCallee);
    } else if (e.type == kEnd) {
        // An envelope about an earlier call with the same peer carries another id and must not end
        // this one.
        if (callIdOf(m_state) != callId)
            return;
        endNow(callId, EndReason::remoteHangup);
        runDetached(leaveActive(), QStringLiteral("[mesh-voice]"));
    } else if (e.type == kKeepalive) {
        const auto *active = std::get_if<ActiveState>(&m_state);
        if (active && active->callId == callId)
            resetWatchdog();
    }
}

void MeshVoiceService::onInvite(const PeerId &sender, quint32 callId)
{
    const bool busy = m_busy && m_busy();
    // Any state but idle counts as busy, so two devices that invite each other at the same moment
    // both answer "busy" and both invitations end as rejectedByCallee.
    if (!std::holds_alternative<IdleState>(m_state) || busy) {
        Json extra = Json::object();
        extra["reason"] = "busy";
        runDetached(ignoringFailure(
                        m_channel.sendEnvelope(envelope(kReject, callId, std::move(extra)), sender)),
                    QStringLiteral("[mesh-voice]"));
        return;
    }
    setState(IncomingState{sender, callId, m_clock.nowUtc()});
}

QCoro::Task<> MeshVoiceService::onAcceptReceived(PeerId peer, quint32 callId)
{
    const auto *inviting = std::get_if<InvitingState>(&m_state);
    if (!inviting || inviting->callId != callId)
        co_return;
    // The state stays inviting while the engine starts, so a running timer could still end an
    // accepted call with inviteTimeout.
    m_inviteTimer->stop();
    QPointer<MeshVoiceService> self(this);
    QString failure;
    try {
        co_await activate(peer, callId);
        co_return;
    } catch (const std::exception &e) {
        failure = exceptionText(e);
    }
    if (!self)
        co_return;
    qCWarning(lcMeshVoice).noquote() << "[mesh-voice] activation failed: " + failure;
    // A call that ended during activation keeps its reason; only one still in progress becomes an
    // error.
    if (callIdOf(m_state) == callId && !std::holds_alternative<EndedState>(m_state))
        setState(EndedState{callId, EndReason::error});
    co_await leaveActive();
}

QCoro::Task<> MeshVoiceService::activate(PeerId peer, quint32 callId)
{
    // Marks this attempt. If a first accept takes generation 1 and a duplicate takes 2 while the
    // first engine is starting, the first attempt sees 1 != 2 on resuming and stops its own
    // engine. leaveActive() raises the number too, so a hang-up during the start has the same
    // effect.
    const quint64 generation = ++m_generation;
    std::optional<MeshDatagramCiphers> ciphers;
    try {
        // A failure here does not stop the call: it becomes active without keys, and onOutbound()
        // and onDatagram() then drop voice frames.
        ciphers = m_channel.datagramCiphersFor(peer);
    } catch (const std::exception &e) {
        qCWarning(lcMeshVoice).noquote() << "[mesh-voice] no datagram keys: " + exceptionText(e);
    }
    std::unique_ptr<MeshVoiceEngine> engine = m_engines();
    QPointer<MeshVoiceService> self(this);
    co_await engine->start();
    if (!self)
        co_return;
    if (generation != m_generation) {
        try {
            co_await engine->stop();
        } catch (const std::exception &) {
        }
        co_return;
    }
    // The members are filled before ActiveState is published, so a slot reacting to it finds the
    // engine and keys in place.
    m_ciphers = std::move(ciphers);
    m_engine = std::move(engine);
    m_engine->setMuted(m_muted);
    m_outboundConnection = connect(m_engine.get(), &MeshVoiceEngine::outbound, this,
                                   &MeshVoiceService::onOutbound);
    setState(ActiveState{peer, callId, m_clock.nowUtc()});
    // Started at once, so a peer that is never heard after activation also ends the call.
    resetWatchdog();
    m_keepalive->start();
}

QCoro::Task<> MeshVoiceService::leaveActive()
{
    ++m_generation;
    m_watchdog->stop();
    m_keepalive->stop();
    disconnect(m_outboundConnection);
    // Taken out of the member before the wait. A second leaveActive() then finds nothing to stop,
    // and a newer activation can install its own engine meanwhile.
    std::unique_ptr<MeshVoiceEngine> engine = std::move(m_engine);
    // The outbound counter lives with the peer's session, so a later call continues it.
    m_ciphers.reset();
    if (!engine)
        co_return;
    try {
        co_await engine->stop();
    } catch (const std::exception &e) {
        qCWarning(lcMeshVoice).noquote() << "[mesh-voice] engine stop failed: " + exceptionText(e);
    }
}

void MeshVoiceService::onOutbound(const QByteArray &opusFrame)
{
    const auto *active = std::get_if<ActiveState>(&m_state);
    if (!active || !m_ciphers)
        return;
    try {
        // The counter moves before encryption, so a number is not reused even when encrypting or
        // sending fails: from 41 this frame takes 42, and the next takes 43 regardless.
        const quint64 sequence = ++*m_ciphers->lastOutboundSequence;
        MeshVoiceFrame frame;
        frame.callId = active->callId;
        frame.sequence = sequence;
        frame.payload = m_ciphers->outbound.encrypt(opusFrame, sequence);
        runDetached(ignoringFailure(m_channel.sendDatagram(active->peer, frame.encode())),
                    QStringLiteral("[mesh-voice]"));
    } catch (const std::exception &) {
    }
}

void MeshVoiceService::onDatagram(const InboundDatagram &datagram)
{
    // Only a sealed frame of this call from its peer proves the peer alive; anything else is
    // dropped without touching the watchdog.
    const auto *active = std::get_if<ActiveState>(&m_state);
    if (!active || datagram.sender != active->peer || !m_ciphers || !m_engine)
        return;
    try {
        const MeshVoiceFrame frame = MeshVoiceFrame::decode(datagram.bytes);
        if (frame.callId != active->callId)
            return;
        // The sequence carried in the frame must be the one the sender encrypted with. A failure
        // throws past both the watchdog and the engine.
        QByteArray opusFrame = m_ciphers->inbound.decrypt(frame.payload, frame.sequence);
        resetWatchdog();
        m_engine->receive(frame.sequence, std::move(opusFrame));
    } catch (const std::exception &) {
    }
}

void MeshVoiceService::onPeerLost(const PeerId &peer)
{
    const std::optional<PeerId> current = peerOf(m_state);
    // The transport reports losses of other devices as well; those leave the call alone.
    if (!current || *current != peer)
        return;
    endNow(*callIdOf(m_state), EndReason::peerLost);
    runDetached(leaveActive(), QStringLiteral("[mesh-voice]"));
}

void MeshVoiceService::resetWatchdog()
{
    // Restarts the full 3000 ms. With a keepalive each 1000 ms, one lost keepalive leaves a gap of
    // about 2000 ms and the call survives, while a longer silence ends it.
    m_watchdog->start(kWatchdogMs);
}

void MeshVoiceService::onWatchdog()
{
    const auto *active = std::get_if<ActiveState>(&m_state);
    if (!active)
        return;
    // The new state is built from active->callId before m_state is replaced; `active` must not be
    // used after this line.
    setState(EndedState{active->callId, EndReason::noKeepalive});
    runDetached(leaveActive(), QStringLiteral("[mesh-voice]"));
}

} // namespace orvel::mesh
