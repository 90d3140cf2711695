/*
 * Builds mesh endpoints for tests inside one process. One kind runs the messaging service over an
 * in-memory network; the other sends hand-made frames and handshake messages. Both copy what
 * reaches them into lists that the test reads afterwards. Raw sends are started without waiting,
 * through a helper that turns the end of a coroutine into a flag and an error text.
 */
#pragma once

#include "core/utils/iso_date_time.h"
#include "features/mesh/data/contact_key_store.h"
#include "features/mesh/data/mesh_messaging_service.h"
#include "features/mesh/data/mesh_static_key.h"
#include "features/mesh/data/protocol/envelope.h"
#include "features/mesh/data/protocol/noise.h"
#include "support/fake_clock.h"
#include "support/mesh/in_memory_mesh_transport.h"

#include <QTest>
#include <memory>

namespace orvel::test {

// The end of a task started and not awaited.
struct Outcome
{
    bool done = false;
    QString error;
};

// The caller and the coroutine share the Outcome, so either may let go of it first. done becomes
// true on success and on a std::exception alike; only error tells the two apart.
inline std::shared_ptr<Outcome> launchOutcome(QCoro::Task<> task)
{
    auto outcome = std::make_shared<Outcome>();
    // Task and outcome come in as parameters because these live in the coroutine frame. Captures
    // would die with the lambda object when launchOutcome returns, while the coroutine may still
    // be suspended.
    auto wrap = [](QCoro::Task<> t, std::shared_ptr<Outcome> o) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            o->error = QString::fromUtf8(e.what());
        }
        o->done = true;
    };
    // Dropping the returned task does not cancel it; a QCoro coroutine runs on detached.
    wrap(std::move(task), outcome);
    return outcome;
}

inline mesh::Envelope textEnvelope(const QString &text, const QString &clientId = QStringLiteral("c"))
{
    mesh::Envelope e;
    e.type = QStringLiteral("text");
    e.convId = QStringLiteral("conv-1");
    e.clientId = clientId;
    e.text = text;
    e.sentAt = *IsoDateTime::parse(QStringLiteral("2026-01-05T10:00:00.000Z"));
    return e;
}

// One device with a messaging service on the in-memory network; what it received.
struct MeshDevice
{
    // Member order matters: the constructor uses key and transport to build service, and
    // destruction in reverse order ends the service before the transport it refers to.
    mesh::MeshStaticKey key = mesh::MeshStaticKey::generate();
    std::unique_ptr<InMemoryMeshTransport> transport;
    std::unique_ptr<MeshMessagingService> service;
    QList<mesh::InboundEnvelope> received;

    MeshDevice(InMemoryMeshNetwork &network, Clock &clock)
        : transport(network.createTransport()),
          service(std::make_unique<MeshMessagingService>(std::make_unique<ContactKeyStore>(), key,
                                                         *transport, clock))
    {
        // The lambda holds this, so a device must stay at its address once built; moving it would
        // leave received being filled through a stale pointer.
        QObject::connect(service.get(), &MeshMessagingService::inbound, service.get(),
                         [this](const mesh::InboundEnvelope &e) { received << e; });
    }
    mesh::PeerId id() const { return key.peerId(); }
    // Serves `other` as the device of a user of its own.
    void know(const mesh::PeerId &other)
    {
        // The user id is 32 'u' bytes on each call, so peers made known to the same device share
        // one user id.
        service->contacts().addContact(mesh::PeerId(QByteArray(32, 'u')), {other});
    }
    QStringList texts() const
    {
        QStringList out;
        for (const mesh::InboundEnvelope &e : received)
            out << e.envelope.text;
        return out;
    }
};

// A device the test drives by hand: raw frames under any sender, its own Noise state.
struct RawDevice
{
    mesh::MeshStaticKey key = mesh::MeshStaticKey::generate();
    std::unique_ptr<InMemoryMeshTransport> transport;
    QList<mesh::InboundFrame> frames;
    std::unique_ptr<mesh::NoiseSession> session;

    explicit RawDevice(InMemoryMeshNetwork &network) : transport(network.createTransport())
    {
        QObject::connect(transport.get(), &mesh::MeshTransport::inbound, transport.get(),
                         [this](const mesh::InboundFrame &f) { frames << f; });
    }
    mesh::PeerId id() const { return key.peerId(); }
    // The sender written in the frame is the caller's choice and need not match id(). The outcome
    // is dropped, so a failed send does not show in the test.
    void sendAs(const mesh::PeerId &sender, const mesh::PeerId &to, mesh::FrameType type,
                const QByteArray &payload)
    {
        const mesh::Frame frame{mesh::Frame::kVersion, type, sender, payload};
        launchOutcome(transport->send(to, frame.encode()));
    }
    void send(const mesh::PeerId &to, mesh::FrameType type, const QByteArray &payload)
    {
        sendAs(id(), to, type, payload);
    }
    // Message 1 of a handshake with `to` whose static key is `staticKey`.
    static QByteArray message1(const mesh::MeshStaticKey &staticKey, const mesh::PeerId &to,
                               std::unique_ptr<mesh::NoiseIKHandshake> *keep = nullptr)
    {
        auto handshake = std::make_unique<mesh::NoiseIKHandshake>();
        // An IK initiator must know the responder's static key before message 1; the 32 bytes of
        // the peer id are used as that key.
        handshake->startInitiator(staticKey.privateKey(), staticKey.publicKey(), {},
                                  QByteArray(reinterpret_cast<const char *>(to.data()), 32));
        const QByteArray m1 = handshake->writeMessage1();
        // Only the handshake that wrote message 1 can read the reply to it. Pass keep to go on
        // with the handshake; without it the state is destroyed here and just the bytes remain.
        if (keep)
            *keep = std::move(handshake);
        return m1;
    }
};

} // namespace orvel::test
