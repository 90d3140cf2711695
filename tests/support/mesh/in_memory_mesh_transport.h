#pragma once

#include "features/mesh/data/mesh_transport.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

namespace orvel::test {

class InMemoryMeshTransport;

// Any number of mesh devices in one process. Every delivery happens on a later event-loop turn,
// never inside the call that sent it. Switches drop or reorder frames and datagrams in flight.
class InMemoryMeshNetwork : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~InMemoryMeshNetwork() override;

    // A new device on this network; it is reachable once started.
    std::unique_ptr<InMemoryMeshTransport> createTransport();

    // Frames (datagrams) sent while the switch is on are lost.
    bool dropFrames = false;
    bool dropDatagrams = false;
    // Frames (datagrams) sent in one event-loop turn while the switch is on arrive in the
    // opposite order.
    bool reorderFrames = false;
    bool reorderDatagrams = false;

    // Every frame a transport handed to the network, in sending order (dropped ones too).
    struct Sent
    {
        mesh::PeerId from;
        mesh::PeerId to;
        QByteArray bytes;
    };
    QList<Sent> sentFrames;
    QList<Sent> sentDatagrams;

private:
    friend class InMemoryMeshTransport;
    struct Delivery
    {
        mesh::PeerId from;
        mesh::PeerId to;
        QByteArray bytes;
        bool datagram = false;
    };
    void attach(InMemoryMeshTransport *transport);
    void detach(InMemoryMeshTransport *transport);
    void post(Delivery delivery);
    void flush();
    InMemoryMeshTransport *find(const mesh::PeerId &id) const;

    QList<QPointer<InMemoryMeshTransport>> m_started;
    QList<Delivery> m_pending;
    bool m_flushScheduled = false;
};

class InMemoryMeshTransport final : public mesh::MeshTransport
{
    Q_OBJECT
public:
    ~InMemoryMeshTransport() override;

    // Joins the network: this device and every started one discover each other.
    QCoro::Task<> start(mesh::DeviceInfo info) override;
    // A frame for a device that is not on the network is lost, as over the air; the bytes are
    // read back with the frame decoder on arrival.
    QCoro::Task<> send(mesh::PeerId peer, QByteArray frame) override;
    QCoro::Task<> sendDatagram(mesh::PeerId peer, QByteArray datagram) override;
    // Leaves the network: the others lose this device.
    QCoro::Task<> dispose() override;

    bool isStarted() const { return m_info.has_value(); }
    const std::optional<mesh::DeviceInfo> &info() const { return m_info; }

private:
    friend class InMemoryMeshNetwork;
    explicit InMemoryMeshTransport(InMemoryMeshNetwork &network) : m_network(&network) {}
    void leave();

    QPointer<InMemoryMeshNetwork> m_network;
    std::optional<mesh::DeviceInfo> m_info;
};

} // namespace orvel::test
