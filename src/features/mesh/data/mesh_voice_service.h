#pragma once

#include "features/mesh/data/protocol/envelope.h"
#include "features/mesh/data/mesh_services.h"
#include "features/mesh/data/mesh_transport.h"
#include "features/mesh/data/protocol/peer_id.h"
#include "features/mesh/data/protocol/voice_datagram.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace orvel {
class Clock;
class ClockTimer;
class MeshMessagingService;
}

namespace orvel::mesh {

class MeshVoiceEngine;

// Why a call ended, in this order; the history stores the member's name.
enum class EndReason {
    userHangup,
    remoteHangup,
    rejectedByCallee,
    inviteTimeout,
    inviteFailed, // the invitation could not be delivered
    noKeepalive,
    peerLost,     // the transport lost the peer's device
    error,
};
QString endReasonName(EndReason reason);
std::optional<EndReason> endReasonFromName(const QString &name);

struct IdleState
{
    bool operator==(const IdleState &) const = default;
};
struct InvitingState
{
    PeerId peer;
    quint32 callId = 0;
    QDateTime at;
    bool operator==(const InvitingState &) const = default;
};
struct IncomingState
{
    PeerId peer;
    quint32 callId = 0;
    QDateTime at;
    bool operator==(const IncomingState &) const = default;
};
struct ActiveState
{
    PeerId peer;
    quint32 callId = 0;
    QDateTime since;
    bool operator==(const ActiveState &) const = default;
};
struct EndedState
{
    quint32 callId = 0;
    EndReason reason = EndReason::userHangup;
    bool operator==(const EndedState &) const = default;
};

using CallState = std::variant<IdleState, InvitingState, IncomingState, ActiveState, EndedState>;

// "IdleState", "InvitingState(peer=<prefix>, callId=N)" and so on.
QString callStateText(const CallState &state);
// The call id of any state but Idle.
std::optional<quint32> callIdOf(const CallState &state);
// The peer of an inviting, incoming or active state.
std::optional<PeerId> peerOf(const CallState &state);

// What calls need from the mesh: envelopes both ways, datagrams both ways, the datagram keys
// and lost peers.
class MeshCallChannel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<> sendEnvelope(Envelope envelope, PeerId peer) = 0;
    virtual QCoro::Task<> sendDatagram(PeerId peer, QByteArray datagram) = 0;
    virtual std::optional<MeshDatagramCiphers> datagramCiphersFor(const PeerId &peer) = 0;
signals:
    void inbound(const orvel::mesh::InboundEnvelope &envelope);
    void datagram(const orvel::mesh::InboundDatagram &datagram);
    void peerLost(const orvel::mesh::PeerId &peer);
};

// The channel over the messaging service and its transport.
class MessagingCallChannel final : public MeshCallChannel
{
    Q_OBJECT
public:
    MessagingCallChannel(MeshMessagingService &messaging, MeshTransport &transport,
                         QObject *parent = nullptr);
    QCoro::Task<> sendEnvelope(Envelope envelope, PeerId peer) override;
    QCoro::Task<> sendDatagram(PeerId peer, QByteArray datagram) override;
    std::optional<MeshDatagramCiphers> datagramCiphersFor(const PeerId &peer) override;

private:
    MeshMessagingService &m_messaging;
    MeshTransport &m_transport;
};

// One-to-one voice calls between mesh devices, one call at a time. Signalling travels as
// envelopes, voice as sealed datagrams; `states` publishes every state entered, in order.
class MeshVoiceService final : public QObject, public orvel::MeshVoiceService
{
    Q_OBJECT
public:
    static constexpr qint64 kInviteTimeoutMs = 30000;
    static constexpr qint64 kKeepaliveMs = 1000;
    static constexpr qint64 kWatchdogMs = 3000;
    static constexpr qint64 kEndedToIdleMs = 2000;

    using EngineFactory = std::function<std::unique_ptr<MeshVoiceEngine>()>;
    using BusyCheck = std::function<bool()>;
    // 32 bits from a secure random source.
    using RandomSource = std::function<quint32()>;

    MeshVoiceService(MeshCallChannel &channel, Clock &clock, EngineFactory engines,
                     BusyCheck busy = {}, RandomSource random = {}, QObject *parent = nullptr);
    ~MeshVoiceService() override;

    // Listens to the channel; a second call does nothing.
    QCoro::Task<> start() override;

    const CallState &state() const { return m_state; }
    bool isMuted() const { return m_muted; }

    // From IdleState only: "accept(): not in IncomingState (current=...)" style errors
    // (MeshStateError) elsewhere.
    QCoro::Task<> invite(PeerId peer);
    QCoro::Task<> accept();
    QCoro::Task<> reject(QString reason = QStringLiteral("declined"));
    QCoro::Task<> hangUp();
    // Kept for an engine that starts later; the running engine drops captured audio.
    QCoro::Task<> setMuted(bool muted);

    static Json codecParams();

signals:
    void states(const orvel::mesh::CallState &state);

private:
    void onEnvelope(const InboundEnvelope &inbound);
    void onDatagram(const InboundDatagram &datagram);
    void onPeerLost(const PeerId &peer);
    void onInvite(const PeerId &sender, quint32 callId);
    void onOutbound(const QByteArray &opusFrame);
    QCoro::Task<> onAcceptReceived(PeerId peer, quint32 callId);
    QCoro::Task<> activate(PeerId peer, quint32 callId);
    QCoro::Task<> leaveActive();
    void setState(CallState state);
    void resetWatchdog();
    void onWatchdog();
    void endNow(quint32 callId, EndReason reason);
    Envelope envelope(const QString &type, quint32 callId, Json extra) const;
    // Sends without waiting; a failure is logged with `what`.
    void sendDetached(const QString &type, quint32 callId, const PeerId &peer,
                      const QString &what);
    quint32 newCallId();
    quint32 randomBelowMax();

    MeshCallChannel &m_channel;
    Clock &m_clock;
    EngineFactory m_engines;
    BusyCheck m_busy;
    RandomSource m_random;
    CallState m_state = IdleState{};
    bool m_started = false;
    ClockTimer *m_inviteTimer = nullptr;
    ClockTimer *m_keepalive = nullptr;
    ClockTimer *m_watchdog = nullptr;
    std::unique_ptr<MeshVoiceEngine> m_engine;
    QMetaObject::Connection m_outboundConnection;
    std::optional<MeshDatagramCiphers> m_ciphers;
    quint64 m_generation = 0;
    quint32 m_lastCallId = 0;
    bool m_muted = false;
};

} // namespace orvel::mesh

Q_DECLARE_METATYPE(orvel::mesh::CallState)
