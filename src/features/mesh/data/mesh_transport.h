#pragma once

#include "features/mesh/data/protocol/frame.h"
#include "features/mesh/data/protocol/peer_id.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace orvel::mesh {

// What the transport advertises: this device's key and a name.
struct DeviceInfo
{
    PeerId peerId;
    QString deviceName;
};

// A device came into reach.
struct PeerDiscovered
{
    PeerId peerId;
};

// A device went out of reach.
struct PeerLost
{
    PeerId peerId;
};

// A voice datagram that arrived: the sending device and its bytes.
struct InboundDatagram
{
    PeerId sender;
    QByteArray bytes;
};

// Carries mesh frames and voice datagrams between devices nearby. One instance, shared by the
// mesh's services. Its streams are the signals below; implementations emit them from the event
// loop, never inside a call made on the transport.
class MeshTransport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts advertising this device and listening.
    virtual QCoro::Task<> start(DeviceInfo info) = 0;
    // Sends the encoded frame to the device.
    virtual QCoro::Task<> send(PeerId peer, QByteArray frame) = 0;
    virtual QCoro::Task<> sendDatagram(PeerId peer, QByteArray datagram) = 0;
    // Stops the transport.
    virtual QCoro::Task<> dispose() = 0;

signals:
    void inbound(const orvel::mesh::InboundFrame &frame);
    void inboundDatagrams(const orvel::mesh::InboundDatagram &datagram);
    void discoveries(const orvel::mesh::PeerDiscovered &event);
    void losses(const orvel::mesh::PeerLost &event);
};

// This platform has no mesh transport: every operation completes at once and does nothing,
// and no signal is ever emitted.
class MeshTransportDesktopStub final : public MeshTransport
{
    Q_OBJECT
public:
    using MeshTransport::MeshTransport;
    QCoro::Task<> start(DeviceInfo info) override;
    QCoro::Task<> send(PeerId peer, QByteArray frame) override;
    QCoro::Task<> sendDatagram(PeerId peer, QByteArray datagram) override;
    QCoro::Task<> dispose() override;
};

} // namespace orvel::mesh
