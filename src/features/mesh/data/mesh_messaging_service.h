#pragma once

#include "features/mesh/data/protocol/envelope.h"
#include "features/mesh/data/mesh_static_key.h"
#include "features/mesh/data/protocol/frame.h"
#include "features/mesh/data/protocol/noise.h"
#include "features/mesh/data/protocol/voice_datagram.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class Clock;
class ContactKeyStore;
namespace mesh {
class MeshTransport;
}

// No session came up in time for a send.
class MeshTimeoutError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One Noise IK state per peer device: handshakes on demand, answers the peers' handshakes,
// seals envelopes into data frames and opens theirs. Serves only the devices its contact key
// store knows. Inbound frames are processed one at a time in arrival order; its timers run on
// the clock it is given.
class MeshMessagingService : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kHandshakeTimeoutMs = 10000;
    static constexpr int kResetLimit = 5;
    static constexpr qint64 kResetWindowMs = 60000;
    static constexpr qint64 kJitterBaseMs = 200;
    // The largest envelope a data frame can carry once sealed (its tag takes 16 bytes).
    static constexpr int kMaxEnvelopeBytes = mesh::Frame::kMaxPayloadBytes - 16;

    // A number in [0, 1) for the recovery jitter.
    using JitterSource = std::function<double()>;

    MeshMessagingService(std::unique_ptr<ContactKeyStore> contacts, mesh::MeshStaticKey staticKey,
                         mesh::MeshTransport &transport, Clock &clock, QObject *parent = nullptr);
    MeshMessagingService(std::unique_ptr<ContactKeyStore> contacts, mesh::MeshStaticKey staticKey,
                         mesh::MeshTransport &transport);
    ~MeshMessagingService() override;

    // The devices served; key sync fills it.
    ContactKeyStore &contacts() { return *m_contacts; }
    const QByteArray &staticPublicKey() const { return m_staticKey.publicKey(); }
    mesh::PeerId peerId() const { return m_staticKey.peerId(); }

    // Starts the transport under `deviceName` and listens to it; a second start replaces the
    // first one's subscriptions. A failure of the transport reaches the caller.
    QCoro::Task<> start(QString deviceName);
    // Sends one envelope to one device, handshaking first when there is no session. Fails with
    // MeshStateError "Unknown contact device: <hex>" for a device the contacts do not know,
    // MeshArgumentError "Frame payload over 65535 bytes" for an envelope too large for one
    // frame (before anything is sealed), MeshTimeoutError "handshake did not complete" when no
    // session is up 10 s after the send began to wait, or the transport's error.
    QCoro::Task<> sendEnvelope(mesh::Envelope envelope, mesh::PeerId toDevice);
    // Stops listening, forgets every peer's state, session and the in-memory contact keys and
    // stops the transport. The service can be started again.
    void dispose();

    bool isRunning() const { return m_running; }
    const QString &deviceName() const { return m_deviceName; }
    // The final handshake hash of the session with the device (for its voice datagrams).
    std::optional<mesh::NoiseKey> sessionHandshakeHash(const mesh::PeerId &peer) const;
    bool hasSession(const mesh::PeerId &peer) const;
    // The voice datagram ciphers for the device, from its session's handshake hash; none
    // without a session. Every call over one session gets the same keys and one shared
    // outbound counter; a new handshake starts a new counter.
    std::optional<mesh::MeshDatagramCiphers> datagramCiphersFor(const mesh::PeerId &peer);

    void setJitterSource(JitterSource source) { m_jitter = std::move(source); }
    void setEphemeralKeySource(mesh::NoiseIKHandshake::EphemeralKeySource source)
    {
        m_ephemeralKeys = std::move(source);
    }

signals:
    void inbound(const orvel::mesh::InboundEnvelope &envelope);

private:
    struct Waiter;
    struct PeerState;
    class WaitAwaiter;

    std::shared_ptr<PeerState> stateFor(const mesh::PeerId &peer);
    QCoro::Task<> sendFrame(mesh::PeerId peer, mesh::FrameType type, QByteArray payload);
    QCoro::Task<> initiateHandshake(mesh::PeerId peer, std::shared_ptr<PeerState> state);
    void enqueue(const mesh::InboundFrame &frame);
    QCoro::Task<> drain();
    QCoro::Task<> onInboundFrame(mesh::InboundFrame frame);
    QCoro::Task<> onHandshakeFrame(mesh::InboundFrame frame, std::shared_ptr<PeerState> state);
    QCoro::Task<> respond(mesh::PeerId peer, std::shared_ptr<PeerState> state,
                          std::unique_ptr<mesh::NoiseIKHandshake> handshake);
    void onDataFrame(const mesh::InboundFrame &frame, const std::shared_ptr<PeerState> &state);
    void triggerStaleRecovery(const mesh::PeerId &peer, const std::shared_ptr<PeerState> &state,
                              const QString &reason);
    QCoro::Task<> recover(mesh::PeerId peer, std::shared_ptr<PeerState> state);
    void resetPeerState(const mesh::PeerId &peer);
    bool allowReset(const mesh::PeerId &peer);
    std::unique_ptr<mesh::NoiseIKHandshake> newHandshake() const;
    void disconnectTransport();

    std::unique_ptr<ContactKeyStore> m_contacts;
    mesh::MeshStaticKey m_staticKey;
    mesh::MeshTransport &m_transport;
    Clock &m_clock;
    JitterSource m_jitter;
    mesh::NoiseIKHandshake::EphemeralKeySource m_ephemeralKeys;
    QHash<mesh::PeerId, std::shared_ptr<PeerState>> m_peers;
    QHash<mesh::PeerId, QList<qint64>> m_resets;
    QList<mesh::InboundFrame> m_queue;
    bool m_draining = false;
    QMetaObject::Connection m_inboundConnection;
    QMetaObject::Connection m_discoveryConnection;
    QString m_deviceName;
    bool m_running = false;
};

} // namespace orvel
