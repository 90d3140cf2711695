/*
 * Completes each operation within the call itself, so awaiting these tasks never suspends and data
 * passed in is discarded.
 */
#include "mesh_transport.h"

namespace orvel::mesh {

QCoro::Task<> MeshTransportDesktopStub::start(DeviceInfo)
{
    co_return;
}

QCoro::Task<> MeshTransportDesktopStub::send(PeerId, QByteArray)
{
    co_return;
}

QCoro::Task<> MeshTransportDesktopStub::sendDatagram(PeerId, QByteArray)
{
    co_return;
}

QCoro::Task<> MeshTransportDesktopStub::dispose()
{
    co_return;
}

} // namespace orvel::mesh
