/*
 * Replaces both sides of a call service: the channel to its peers and the audio engine. Outgoing
 * envelopes and datagrams are logged, and incoming envelopes are raised as signals when the test
 * asks for them. The engine reports into a log that the test shares, so the results can be read
 * without access to the engine object, even after it is gone.
 */
#pragma once

#include "features/mesh/data/mesh_messaging_service.h"
#include "features/mesh/data/mesh_voice_audio.h"
#include "features/mesh/data/mesh_voice_service.h"

#include <QObject>
#include <memory>
#include <qcoro/qcorosignal.h>

// A call service's surroundings for tests: a channel that records what is sent and delivers
// what the test says, and an engine that records what it is given.
namespace orvel::test {

using namespace orvel::mesh;

inline const PeerId kPeer(QByteArray(32, '\x22'));
inline const PeerId kOther(QByteArray(32, '\x33'));

class FakeChannel final : public MeshCallChannel
{
public:
    QList<std::pair<PeerId, Envelope>> sent;
    QList<std::pair<PeerId, QByteArray>> datagrams;
    QStringList failing; // envelope types whose send fails
    // Empty until the test sets it; the same value is then returned for whichever peer is asked
    // about.
    std::optional<MeshDatagramCiphers> ciphers;

    QCoro::Task<> sendEnvelope(Envelope envelope, PeerId peer) override
    {
        // Logged before the failure check, so an attempt that fails still appears in sent and in
        // types().
        sent.append({peer, envelope});
        // Thrown inside a coroutine, so the error reaches the sender when it awaits the task, not
        // at the call itself.
        if (failing.contains(envelope.type))
            throw MeshTimeoutError("handshake did not complete");
        co_return;
    }
    QCoro::Task<> sendDatagram(PeerId peer, QByteArray datagram) override
    {
        datagrams.append({peer, datagram});
        co_return;
    }
    std::optional<MeshDatagramCiphers> datagramCiphersFor(const PeerId &) override
    {
        return ciphers;
    }
    QStringList types() const
    {
        QStringList out;
        for (const auto &[peer, e] : sent)
            out << e.type;
        return out;
    }
    void receive(const PeerId &from, const QString &type, Json extra)
    {
        Envelope e;
        e.type = type;
        e.convId = QStringLiteral("call-x");
        e.clientId = QStringLiteral("x");
        e.sentAt = IsoDateTime::fromMsSinceEpoch(0);
        e.extra = std::move(extra);
        // With receivers in the same thread and default connections, their slots have run by the
        // time receive returns, up to the first point where they suspend.
        emit inbound(InboundEnvelope{from, e});
    }
    void receive(const PeerId &from, const QString &type, qint64 callId)
    {
        receive(from, type, Json{{"call_id", callId}});
    }
};

// Carries switches in and results out. failStart and holdStart are read when start() runs, so set
// them before that; failStart wins if both are set.
struct EngineLog
{
    int created = 0;
    int started = 0;
    int stopped = 0;
    bool failStart = false;
    bool holdStart = false;
    bool muted = false;
    QList<std::pair<quint64, QByteArray>> received;
};

class FakeEngine final : public MeshVoiceEngine
{
    Q_OBJECT
public:
    explicit FakeEngine(std::shared_ptr<EngineLog> log) : m_log(std::move(log)) {}
    QCoro::Task<> start() override
    {
        if (m_log->failStart)
            throw std::runtime_error("no microphone available");
        // Suspends until the test emits released. started is counted only afterwards, so a held
        // engine still shows 0 and a test can act while the start is pending.
        if (m_log->holdStart)
            co_await qCoro(this, &FakeEngine::released);
        ++m_log->started;
    }
    QCoro::Task<> stop() override
    {
        ++m_log->stopped;
        co_return;
    }
    void receive(quint64 sequence, QByteArray payload) override
    {
        m_log->received.append({sequence, payload});
    }
    void setMuted(bool muted) override { m_log->muted = muted; }
    void speak(const QByteArray &frame) { emit outbound(frame); }
signals:
    void released();

private:
    std::shared_ptr<EngineLog> m_log;
};


} // namespace orvel::test
