/*
 * Keeps one Noise IK session per known peer and carries envelopes over it. Outgoing, sendEnvelope
 * starts a handshake if needed, waits on the peer's Waiter, then seals and sends. Incoming,
 * transport frames enter a queue that a single drain loop empties; handshake frames build a
 * session and wake the waiting sends, data frames are opened and emitted as inbound. A data frame
 * that cannot be opened resets the peer and starts a new handshake, within a limit per peer.
 * Coroutines share PeerState by shared_ptr and recheck the service through a QPointer after
 * suspending, since it can be destroyed meanwhile.
 */
#include "mesh_messaging_service.h"

#include "core/utils/clock.h"
#include "core/utils/exception_text.h"
#include "core/utils/json_bounded.h"
#include "core/utils/run_detached.h"
#include "features/mesh/data/contact_key_store.h"
#include "features/mesh/data/mesh_transport.h"
#include "features/mesh/data/protocol/mesh_errors.h"
#include "features/mesh/data/protocol/mesh_logging.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTimer>
#include <cmath>
#include <coroutine>
#include <vector>

namespace orvel {

using mesh::lcMeshFrame;
using mesh::lcMeshHandshake;
using mesh::lcMeshSend;

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Completed once, when a session is set for the peer; any number of sends wait on it.
struct MeshMessagingService::Waiter
{
    // Stays true after completion, so a send that begins to wait late passes await_ready() without
    // suspending.
    bool done = false;
    std::vector<std::function<void()>> onDone;
    void complete()
    {
        if (done)
            return;
        done = true;
        // Moved out before the loop, so a callback that adds to onDone cannot invalidate the
        // iteration.
        auto callbacks = std::move(onDone);
        for (auto &callback : callbacks)
            callback();
    }
};

// Held by shared_ptr because coroutines keep using it across suspensions, even after dispose() has
// emptied m_peers. resetPeerState() clears it in place, so a suspended coroutine sees the reset
// through its own pointer.
struct MeshMessagingService::PeerState
{
    std::unique_ptr<mesh::NoiseIKHandshake> handshake;
    std::unique_ptr<mesh::NoiseSession> session;
    // Tells how to read the next handshake frame: with a handshake pending and this true, it is
    // taken as message 2 of ours; with it false, as the peer starting again.
    bool isInitiator = false;
    std::shared_ptr<Waiter> handshakeDone;
    // Covers the time before handshake is set, above all the jitter sleep, when handshake is still
    // null and a second send would otherwise start its own handshake.
    bool initiating = false;
    // Survives resetPeerState(). Once true, every later handshake of ours is a recovery and is
    // delayed by the jitter; the very first one goes out at once.
    bool everEstablished = false;
    // The session the datagram counter belongs to (by its handshake hash) and the counter.
    mesh::NoiseKey datagramHash{};
    // Shared with the ciphers handed out, so all holders for one session advance the same counter.
    std::shared_ptr<quint64> datagramSequence;
};

// `co_await` gives true when the waiter completed, false when the time ran out first. A
// completion resumes the send on a later event-loop turn, never inside the frame that set the
// session; nothing resumes once the owner is gone.
class MeshMessagingService::WaitAwaiter
{
public:
    WaitAwaiter(std::shared_ptr<Waiter> waiter, Clock &clock, qint64 ms, QObject *owner)
        : m_waiter(std::move(waiter)), m_clock(clock), m_ms(ms), m_owner(owner),
          m_state(std::make_shared<State>())
    {
    }
    bool await_ready() const noexcept { return m_waiter->done; }
    // Registers two ways to wake the send, the timer and the waiter. Both hold the same State, and
    // whichever runs first sets resumed, which turns the other into a no-op; a coroutine handle
    // must not be resumed twice.
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state->handle = handle;
        const std::shared_ptr<State> state = m_state;
        const QPointer<QObject> owner = m_owner;
        Clock *clock = &m_clock;
        state->timer = m_clock.schedule(m_ms, [state, owner] {
            if (state->resumed || !owner)
                return;
            state->resumed = true;
            state->handle.resume();
        });
        m_waiter->onDone.push_back([state, owner, clock] {
            if (state->resumed || !owner)
                return;
            state->resumed = true;
            state->completed = true;
            clock->cancel(state->timer);
            // The owner is the timer's context object, so if it is destroyed before the next turn
            // the call is dropped and the coroutine stays suspended.
            QTimer::singleShot(0, owner.data(), [state] { state->handle.resume(); });
        });
    }
    // A null handle means await_ready() was true and the send never suspended, which counts as
    // completed.
    bool await_resume() const noexcept { return m_state->completed || !m_state->handle; }

private:
    struct State
    {
        std::coroutine_handle<> handle;
        bool resumed = false;
        bool completed = false;
        Clock::TimerId timer = 0;
    };
    std::shared_ptr<Waiter> m_waiter;
    Clock &m_clock;
    qint64 m_ms;
    QPointer<QObject> m_owner;
    std::shared_ptr<State> m_state;
};

// The jitter source defaults to Qt's global generator; setJitterSource() can replace it, for
// example with a fixed value for repeatable delays.
MeshMessagingService::MeshMessagingService(std::unique_ptr<ContactKeyStore> contacts,
                                           mesh::MeshStaticKey staticKey,
                                           mesh::MeshTransport &transport, Clock &clock,
                                           QObject *parent)
    : QObject(parent), m_contacts(std::move(contacts)), m_staticKey(std::move(staticKey)),
      m_transport(transport), m_clock(clock),
      m_jitter([] { return QRandomGenerator::global()->generateDouble(); })
{
}

MeshMessagingService::MeshMessagingService(std::unique_ptr<ContactKeyStore> contacts,
                                           mesh::MeshStaticKey staticKey,
                                           mesh::MeshTransport &transport)
    : MeshMessagingService(std::move(contacts), std::move(staticKey), transport,
                           Clock::instance())
{
}

// Defined here because ContactKeyStore is only forward-declared in the header, and unique_ptr
// needs the complete type to delete it.
MeshMessagingService::~MeshMessagingService() = default;

// Creates the entry on first use, so the result is never null. Read-only lookups use
// m_peers.value() instead, which gives a null pointer for an absent peer and adds nothing.
std::shared_ptr<MeshMessagingService::PeerState>
MeshMessagingService::stateFor(const mesh::PeerId &peer)
{
    std::shared_ptr<PeerState> &state = m_peers[peer];
    if (!state)
        state = std::make_shared<PeerState>();
    return state;
}

std::unique_ptr<mesh::NoiseIKHandshake> MeshMessagingService::newHandshake() const
{
    return std::make_unique<mesh::NoiseIKHandshake>(m_ephemeralKeys);
}

// The transport is started first; if that throws, the subscriptions and m_running stay as they
// were. Old connections are dropped before new ones are made, otherwise a second start would queue
// every frame twice.
QCoro::Task<> MeshMessagingService::start(QString deviceName)
{
    QPointer<MeshMessagingService> self(this);
    const mesh::DeviceInfo info{m_staticKey.peerId(), deviceName};
    co_await m_transport.start(info);
    if (!self)
        co_return;
    disconnectTransport();
    m_inboundConnection = connect(&m_transport, &mesh::MeshTransport::inbound, this,
                                  [this](const mesh::InboundFrame &frame) { enqueue(frame); });
    // Discovery only prepares an empty state. No handshake goes out until an envelope is sent or a
    // data frame calls for recovery.
    m_discoveryConnection = connect(&m_transport, &mesh::MeshTransport::discoveries, this,
                                    [this](const mesh::PeerDiscovered &event) {
                                        stateFor(event.peerId);
                                    });
    m_deviceName = deviceName;
    m_running = true;
}

void MeshMessagingService::disconnectTransport()
{
    disconnect(m_inboundConnection);
    disconnect(m_discoveryConnection);
    m_inboundConnection = {};
    m_discoveryConnection = {};
}

void MeshMessagingService::dispose()
{
    // Read before disconnectTransport() clears the handle. It limits the transport's dispose to a
    // service that was listening, so a second dispose() in a row does not repeat it.
    const bool wasListening = bool(m_inboundConnection);
    disconnectTransport();
    m_queue.clear();
    // Waiting sends hold their own state and run into their time-out.
    m_peers.clear();
    m_contacts->clear();
    m_running = false;
    m_deviceName.clear();
    if (wasListening)
        runDetached(m_transport.dispose(), QStringLiteral("[mesh-send] transport dispose"));
}

std::optional<mesh::NoiseKey> MeshMessagingService::sessionHandshakeHash(
    const mesh::PeerId &peer) const
{
    const std::shared_ptr<PeerState> state = m_peers.value(peer);
    if (!state || !state->session)
        return std::nullopt;
    return state->session->handshakeHash();
}

std::optional<mesh::MeshDatagramCiphers> MeshMessagingService::datagramCiphersFor(
    const mesh::PeerId &peer)
{
    const std::shared_ptr<PeerState> state = m_peers.value(peer);
    if (!state || !state->session)
        return std::nullopt;
    const mesh::NoiseKey hash = state->session->handshakeHash();
    // The counter restarts only when the handshake hash differs, that is, when the keys differ
    // too. Restarting it under the same hash would repeat sequence numbers with the same key. A
    // new object is made rather than the old one zeroed, so ciphers still held from the earlier
    // session keep their own count.
    if (!state->datagramSequence || state->datagramHash != hash) {
        state->datagramHash = hash;
        state->datagramSequence = std::make_shared<quint64>(0);
    }
    const QByteArrayView secret(reinterpret_cast<const char *>(hash.data()), qsizetype(hash.size()));
    // The direction follows from the two public keys, and inbound is simply the opposite one: if
    // we send aToB, we open bToA.
    const mesh::CipherDirection out = mesh::outboundDirection(
        m_staticKey.publicKey(), QByteArrayView(reinterpret_cast<const char *>(peer.data()), 32));
    const mesh::CipherDirection in = out == mesh::CipherDirection::aToB
                                         ? mesh::CipherDirection::bToA
                                         : mesh::CipherDirection::aToB;
    return mesh::MeshDatagramCiphers{mesh::MeshDatagramCipher::derive(in, secret),
                                     mesh::MeshDatagramCipher::derive(out, secret),
                                     state->datagramSequence};
}

bool MeshMessagingService::hasSession(const mesh::PeerId &peer) const
{
    const std::shared_ptr<PeerState> state = m_peers.value(peer);
    return state && state->session;
}

QCoro::Task<> MeshMessagingService::sendFrame(mesh::PeerId peer, mesh::FrameType type,
                                              QByteArray payload)
{
    const mesh::Frame frame{mesh::Frame::kVersion, type, m_staticKey.peerId(), payload};
    const QByteArray bytes = frame.encode();
    co_await m_transport.send(peer, bytes);
}

// Goes through up to three stages: start a handshake if nobody has, wait for the session, then
// seal and send. Sends that find a handshake under way skip the first stage and share its waiter.
QCoro::Task<> MeshMessagingService::sendEnvelope(mesh::Envelope envelope, mesh::PeerId toDevice)
{
    const mesh::PeerId peer = toDevice;
    const bool known = m_contacts->contains(peer);
    qCInfo(lcMeshSend).noquote() << "[mesh-send] sendEnvelope to=" + peer.logForm() +
                                        " convId=" + envelope.convId +
                                        " clientId=" + envelope.clientId + " known=" + yesNo(known);
    if (!known)
        throw mesh::MeshStateError(("Unknown contact device: " + peer.toHex()).toStdString());
    // Checked before anything is sealed: a refused frame must not use up a nonce.
    const QByteArray plaintext = envelope.toUtf8();
    if (plaintext.size() > kMaxEnvelopeBytes)
        throw mesh::MeshArgumentError("Frame payload over 65535 bytes");

    QPointer<MeshMessagingService> self(this);
    const std::shared_ptr<PeerState> state = stateFor(peer);
    if (!state->session && !state->handshake && !state->initiating) {
        state->initiating = true;
        state->handshakeDone = std::make_shared<Waiter>();
        qCInfo(lcMeshSend).noquote() << "[mesh-send] initiating new handshake";
        try {
            co_await initiateHandshake(peer, state);
        } catch (...) {
            state->initiating = false;
            throw;
        }
        if (!self)
            throw mesh::MeshStateError("mesh service is gone");
    }
    if (!state->session) {
        qCInfo(lcMeshSend).noquote() << "[mesh-send] awaiting handshake completion (10s timeout)";
        // Recovery and responder handshakes begin without a waiter, so the first send that has to
        // wait creates it.
        if (!state->handshakeDone)
            state->handshakeDone = std::make_shared<Waiter>();
        // Kept locally because the state's waiter may be replaced during the wait; the comparison
        // after a time-out relies on it.
        const std::shared_ptr<Waiter> waiter = state->handshakeDone;
        WaitAwaiter wait(waiter, m_clock, kHandshakeTimeoutMs, this);
        const bool done = co_await wait;
        if (!self)
            throw mesh::MeshStateError("mesh service is gone");
        if (!done) {
            qCWarning(lcMeshSend).noquote() << "[mesh-send] handshake TIMEOUT";
            // A handshake of ours whose message 1 was lost would otherwise stay for good.
            if (state->handshakeDone == waiter && !state->session &&
                (state->isInitiator || !state->handshake)) {
                // Clearing these lets the next send start afresh. Say sends at 0 s and 3 s share a
                // waiter: the first times out at 10 s and clears it, and a new send at 11 s makes
                // another. When the second times out at 13 s its waiter no longer matches, so the
                // handshake from 11 s is left alone.
                state->handshake.reset();
                state->isInitiator = false;
                state->initiating = false;
                state->handshakeDone.reset();
            }
            throw MeshTimeoutError("handshake did not complete");
        }
        // The send resumes a turn after completion, and a reset in between may have dropped the
        // session again.
        if (!state->session)
            throw MeshTimeoutError("handshake did not complete");
    }
    qCInfo(lcMeshSend).noquote() << "[mesh-send] session established, encrypting envelope";
    // Sealing and handing over are one step, so frames reach the transport in counter order.
    const QByteArray sealed = state->session->encrypt(plaintext);
    co_await sendFrame(peer, mesh::FrameType::data, sealed);
    qCInfo(lcMeshSend).noquote() << "[mesh-send] data frame sent";
}

// Sends message 1, after a random delay if this peer ever had a session. Both sides may notice a
// broken session at about the same time, and the delay makes it likelier that one starts while the
// other still waits and can answer.
QCoro::Task<> MeshMessagingService::initiateHandshake(mesh::PeerId peer,
                                                      std::shared_ptr<PeerState> state)
{
    if (state->everEstablished) {
        const double u = m_jitter ? m_jitter() : 0.0;
        // With a base of 200 ms the delay runs from 50 to 200 ms: u = 0 gives 200 * 0.25 = 50, u =
        // 0.5 gives 200 * 0.625 = 125.
        const qint64 delay = qint64(std::lround(double(kJitterBaseMs) * (0.25 + 0.75 * u)));
        qCInfo(lcMeshHandshake).noquote()
            << "[mesh-handshake] recovery init — jittering " + QString::number(delay) + "ms";
        QPointer<MeshMessagingService> self(this);
        co_await m_clock.sleep(delay, this);
        if (!self)
            co_return;
        // Checked again after the sleep, as the peer's own message 1 may have been answered
        // meanwhile. Going on would put a second handshake over the session just made.
        if (state->session || (state->handshake && !state->isInitiator)) {
            qCInfo(lcMeshHandshake).noquote()
                << "[mesh-handshake] recovery init cancelled — peer beat us";
            state->initiating = false;
            co_return;
        }
    }
    std::unique_ptr<mesh::NoiseIKHandshake> handshake = newHandshake();
    // In the IK pattern the initiator must know the responder's static key beforehand; the peer
    // id's bytes serve as that key.
    handshake->startInitiator(m_staticKey.privateKey(), m_staticKey.publicKey(), {},
                              QByteArrayView(peer.data(), mesh::PeerId::kBytes));
    const QByteArray message1 = handshake->writeMessage1();
    // Stored before sending, so that a message 2 arriving while the send is suspended finds the
    // handshake it belongs to.
    state->handshake = std::move(handshake);
    state->isInitiator = true;
    co_await sendFrame(peer, mesh::FrameType::handshake, message1);
}

// Starts a drain loop only if none runs. A frame that arrives while the loop is suspended is just
// appended, and the running loop takes it in turn.
void MeshMessagingService::enqueue(const mesh::InboundFrame &frame)
{
    m_queue.append(frame);
    if (!m_draining)
        runDetached(drain(), QStringLiteral("[mesh-frame]"));
}

QCoro::Task<> MeshMessagingService::drain()
{
    m_draining = true;
    QPointer<MeshMessagingService> self(this);
    while (!m_queue.isEmpty()) {
        mesh::InboundFrame frame = m_queue.takeFirst();
        // Caught per frame, so one failing frame does not stop those queued behind it.
        try {
            co_await onInboundFrame(std::move(frame));
        } catch (const std::exception &e) {
            if (self)
                qCWarning(lcMeshFrame).noquote() << "[mesh-frame] frame failed: " + exceptionText(e);
        }
        // Must come before the next use of m_queue or m_draining, which are gone with the service.
        if (!self)
            co_return;
    }
    m_draining = false;
}

QCoro::Task<> MeshMessagingService::onInboundFrame(mesh::InboundFrame frame)
{
    const bool known = m_contacts->contains(frame.sender);
    qCDebug(lcMeshFrame).noquote() << "[mesh-frame] ← type=" + mesh::toString(frame.type) +
                                          " from=" + frame.sender.logForm() +
                                          " known=" + yesNo(known);
    // Dropped before stateFor(), so unknown senders cannot add entries to m_peers.
    if (!known) {
        qCInfo(lcMeshFrame).noquote() << "[mesh-frame] DROPPED — unknown devicePk";
        co_return;
    }
    const std::shared_ptr<PeerState> state = stateFor(frame.sender);
    if (frame.type == mesh::FrameType::handshake)
        co_await onHandshakeFrame(std::move(frame), state);
    else
        onDataFrame(frame, state);
}

QCoro::Task<> MeshMessagingService::onHandshakeFrame(mesh::InboundFrame frame,
                                                     std::shared_ptr<PeerState> state)
{
    const mesh::PeerId peer = frame.sender;
    // True when this handshake frame can only be a new message 1: we already have a session, or we
    // were the responder. With only our own initiator handshake pending, the frame is read as
    // message 2 instead.
    const bool startedOver = state->session || (state->handshake && !state->isInitiator);
    if (startedOver || !state->handshake) {
        if (!startedOver)
            qCInfo(lcMeshFrame).noquote() << "[mesh-frame] starting RESPONDER handshake";
        // Read into a fresh handshake first: a frame that does not authenticate as the sender
        // changes nothing of what this peer has.
        std::unique_ptr<mesh::NoiseIKHandshake> handshake = newHandshake();
        try {
            handshake->startResponder({}, m_staticKey.privateKey(), m_staticKey.publicKey());
            handshake->readMessage1(frame.payload);
        } catch (const std::exception &e) {
            qCWarning(lcMeshHandshake).noquote()
                << "[mesh-handshake] handshake message 1 failed: " + exceptionText(e);
            co_return;
        }
        // The sender in the frame header is only a claim; the static key recovered from message 1
        // must equal it, or one device could replace another's session.
        if (handshake->remoteStaticKey() != std::optional<mesh::PeerId>(peer)) {
            qCWarning(lcMeshHandshake).noquote()
                << "[mesh-handshake] static key does not match sender, dropped";
            co_return;
        }
        if (startedOver) {
            // Asked only after the message has authenticated, so bad frames do not use up the
            // peer's reset allowance.
            if (!allowReset(peer))
                co_return;
            qCInfo(lcMeshHandshake).noquote()
                << "[mesh-handshake] peer reset detected, dropping cached session pk=" +
                       peer.logForm();
            resetPeerState(peer);
        }
        co_await respond(peer, state, std::move(handshake));
        co_return;
    }
    qCInfo(lcMeshFrame).noquote() << "[mesh-frame] initiator receiving msg2";
    try {
        state->handshake->readMessage2(frame.payload);
        const mesh::NoiseHandshakeResult result = state->handshake->finalizeWithHash();
        state->session = mesh::NoiseSession::forInitiator(result);
    } catch (const std::exception &e) {
        qCWarning(lcMeshHandshake).noquote()
            << "[mesh-handshake] handshake message 2 failed: " + exceptionText(e);
        co_return;
    }
    state->everEstablished = true;
    if (state->handshakeDone)
        state->handshakeDone->complete();
    qCInfo(lcMeshFrame).noquote() << "[mesh-frame] initiator handshake complete, session established";
}

// Sets the session before message 2 goes out and wakes the waiting sends. They resume on a later
// event-loop turn, so message 2 is handed to the transport ahead of their data frames, which the
// peer could not open without it.
QCoro::Task<> MeshMessagingService::respond(mesh::PeerId peer, std::shared_ptr<PeerState> state,
                                            std::unique_ptr<mesh::NoiseIKHandshake> handshake)
{
    QByteArray message2;
    try {
        message2 = handshake->writeMessage2();
        const mesh::NoiseHandshakeResult result = handshake->finalizeWithHash();
        state->session = mesh::NoiseSession::forResponder(result);
    } catch (const std::exception &e) {
        qCWarning(lcMeshHandshake).noquote()
            << "[mesh-handshake] handshake message 2 failed: " + exceptionText(e);
        co_return;
    }
    state->handshake = std::move(handshake);
    state->isInitiator = false;
    state->everEstablished = true;
    if (state->handshakeDone)
        state->handshakeDone->complete();
    co_await sendFrame(peer, mesh::FrameType::handshake, message2);
    qCInfo(lcMeshFrame).noquote()
        << "[mesh-frame] responder handshake complete, session established";
}

// The type of the exception decides the outcome. MeshFormatError means the frame was opened but
// its content is malformed, so the session is kept; other standard exceptions, such as a failed
// decrypt, lead to recovery.
void MeshMessagingService::onDataFrame(const mesh::InboundFrame &frame,
                                       const std::shared_ptr<PeerState> &state)
{
    if (!state->session) {
        qCInfo(lcMeshFrame).noquote()
            << "[mesh-frame] data frame but no session — triggering recovery";
        triggerStaleRecovery(frame.sender, state, QStringLiteral("no-session"));
        return;
    }
    try {
        const QByteArray plaintext = state->session->decrypt(frame.payload);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Qt's decoder works lazily: the conversion to QString does the decoding, so hasError() is
        // meaningful only after this line. The text itself is not used further.
        const QString text = decoder.decode(plaintext);
        if (decoder.hasError())
            throw mesh::MeshFormatError("envelope is not valid UTF-8");
        const std::optional<Json> json = parseBoundedJson(plaintext);
        if (!json)
            throw mesh::MeshFormatError("envelope is not valid JSON");
        if (!json->is_object())
            throw std::runtime_error("envelope JSON is not an object");
        const mesh::Envelope envelope = mesh::Envelope::fromJson(*json);
        qCInfo(lcMeshFrame).noquote()
            << "[mesh-frame] decrypted envelope, emitting InboundEnvelope convId=" +
                   envelope.convId;
        emit inbound(mesh::InboundEnvelope{frame.sender, envelope});
    } catch (const mesh::MeshFormatError &e) {
        qCWarning(lcMeshFrame).noquote() << "[mesh-frame] envelope decode failed: " + exceptionText(e);
    } catch (const std::exception &e) {
        qCWarning(lcMeshFrame).noquote()
            << "[mesh-frame] decrypt failed: " + exceptionText(e) + " — triggering recovery";
        triggerStaleRecovery(frame.sender, state, QStringLiteral("mac-error"));
    }
}

void MeshMessagingService::triggerStaleRecovery(const mesh::PeerId &peer,
                                                const std::shared_ptr<PeerState> &state,
                                                const QString &reason)
{
    // Asked before anything is cleared, so a refused recovery leaves the present state untouched.
    if (!allowReset(peer))
        return;
    qCInfo(lcMeshHandshake).noquote() << "[mesh-handshake] receiver-side stale recovery (reason=" +
                                             reason + ") pk=" + peer.logForm();
    resetPeerState(peer);
    // Marked so a send meanwhile waits for this handshake instead of starting a second one.
    state->initiating = true;
    runDetached(recover(peer, state), QStringLiteral("[mesh-handshake]"));
}

QCoro::Task<> MeshMessagingService::recover(mesh::PeerId peer, std::shared_ptr<PeerState> state)
{
    try {
        co_await initiateHandshake(peer, state);
    } catch (const std::exception &e) {
        state->initiating = false;
        qCWarning(lcMeshHandshake).noquote()
            << "[mesh-handshake] stale recovery init failed: " + exceptionText(e);
    }
}

void MeshMessagingService::resetPeerState(const mesh::PeerId &peer)
{
    const std::shared_ptr<PeerState> state = m_peers.value(peer);
    if (!state)
        return;
    qCInfo(lcMeshHandshake).noquote() << "[mesh-handshake] reset peer state pk=" + peer.logForm();
    state->handshake.reset();
    state->session.reset();
    state->isInitiator = false;
    state->initiating = false;
    state->handshakeDone.reset();
}

// Sliding window per peer, shared by resets the peer causes and those we start. A granted call is
// recorded at once; a refused one is not, so repeated refusals do not prolong the block.
bool MeshMessagingService::allowReset(const mesh::PeerId &peer)
{
    const qint64 now = m_clock.nowMs();
    QList<qint64> &history = m_resets[peer];
    // With resets at 0, 10, 20, 30 and 40 s, a sixth at 50 s is refused. At 61 s the cutoff is 1
    // s, the entry from 0 s drops out, and four remain, so it is granted.
    history.removeIf([now](qint64 t) { return t < now - kResetWindowMs; });
    if (history.size() < kResetLimit) {
        history.append(now);
        return true;
    }
    qCInfo(lcMeshHandshake).noquote() << "[mesh-handshake] reset suppressed — peer pk=" +
                                             peer.logForm() + " hit threshold (" +
                                             QString::number(kResetLimit) + " in " +
                                             QString::number(kResetWindowMs / 1000) + "s)";
    return false;
}

} // namespace orvel
