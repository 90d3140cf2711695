#pragma once

#include <QByteArray>
#include <QObject>
#include <qcoro/qcorotask.h>

namespace orvel {

// Carries mesh frames and voice datagrams between devices.
class MeshTransport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<> sendFrame(QByteArray peer, QByteArray frame) = 0;
    virtual void dispose() = 0;

signals:
    void frameReceived(const QByteArray &peer, const QByteArray &frame);
    void datagramReceived(const QByteArray &peer, const QByteArray &datagram);
    void peerDiscovered(const QByteArray &peer);
    void peerLost(const QByteArray &peer);
};

// The desktop has no mesh transport: nothing is ever received, sending does nothing.
class MeshTransportDesktopStub final : public MeshTransport
{
    Q_OBJECT
public:
    using MeshTransport::MeshTransport;
    QCoro::Task<> sendFrame(QByteArray, QByteArray) override { co_return; }
    void dispose() override {}
};

} // namespace orvel
