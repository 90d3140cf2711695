/*
 * A mesh within one process, where transports hand their bytes to a shared network object that
 * delivers them on a later event-loop turn. start() puts a transport on the network's list and
 * announces it; sends are logged and queued, and a flush emits them at the receivers, looked up by
 * peer id. dispose(), a restart and destruction all go through leave(), which announces the loss.
 * Both sides hold each other through QPointer, so either may be destroyed first.
 */
#include "in_memory_mesh_transport.h"

#include <QMetaObject>
#include <algorithm>
#include <stdexcept>

namespace orvel::test {

InMemoryMeshNetwork::~InMemoryMeshNetwork()
{
    // A QPointer turns null only in the QObject destructor, after m_started is gone. Clearing it
    // here keeps a transport from calling detach() on a half-destroyed network.
    for (const QPointer<InMemoryMeshTransport> &t : std::as_const(m_started))
        if (t)
            t->m_network = nullptr;
}

std::unique_ptr<InMemoryMeshTransport> InMemoryMeshNetwork::createTransport()
{
    // The constructor is private and open to this class as a friend, so std::make_unique could not
    // call it.
    return std::unique_ptr<InMemoryMeshTransport>(new InMemoryMeshTransport(*this));
}

InMemoryMeshTransport *InMemoryMeshNetwork::find(const mesh::PeerId &id) const
{
    for (const QPointer<InMemoryMeshTransport> &t : m_started)
        if (t && t->m_info && t->m_info->peerId == id)
            return t.data();
    return nullptr;
}

void InMemoryMeshNetwork::attach(InMemoryMeshTransport *transport)
{
    const mesh::PeerId self = transport->m_info->peerId;
    QList<QPointer<InMemoryMeshTransport>> others;
    // Copied before the newcomer is added, so it does not discover itself.
    for (const QPointer<InMemoryMeshTransport> &t : std::as_const(m_started))
        if (t)
            others << t;
    m_started << QPointer<InMemoryMeshTransport>(transport);
    QPointer<InMemoryMeshTransport> joined(transport);
    // Both sides hear of each other on a later turn, like every other event.
    QMetaObject::invokeMethod(
        this,
        [joined, others, self] {
            for (const QPointer<InMemoryMeshTransport> &other : others) {
                if (!other || !other->m_info || !joined || !joined->m_info)
                    continue;
                emit other->discoveries(mesh::PeerDiscovered{self});
                emit joined->discoveries(mesh::PeerDiscovered{other->m_info->peerId});
            }
        },
        Qt::QueuedConnection);
}

// Reads the id from m_info, so leave() must call this before it resets m_info.
void InMemoryMeshNetwork::detach(InMemoryMeshTransport *transport)
{
    const mesh::PeerId gone = transport->m_info->peerId;
    m_started.removeIf([transport](const QPointer<InMemoryMeshTransport> &t) {
        return !t || t.data() == transport;
    });
    const QList<QPointer<InMemoryMeshTransport>> others = m_started;
    QMetaObject::invokeMethod(
        this,
        [others, gone] {
            for (const QPointer<InMemoryMeshTransport> &other : others)
                if (other && other->m_info)
                    emit other->losses(mesh::PeerLost{gone});
        },
        Qt::QueuedConnection);
}

void InMemoryMeshNetwork::post(Delivery delivery)
{
    QList<Sent> &log = delivery.datagram ? sentDatagrams : sentFrames;
    // Logged before the drop check, so tests see dropped sends too.
    log.append({delivery.from, delivery.to, delivery.bytes});
    if (delivery.datagram ? dropDatagrams : dropFrames)
        return;
    const bool reorder = delivery.datagram ? reorderDatagrams : reorderFrames;
    if (reorder) {
        // Ahead of every delivery of its kind still waiting in this turn.
        auto firstOfKind = std::find_if(m_pending.begin(), m_pending.end(), [&](const Delivery &d) {
            return d.datagram == delivery.datagram;
        });
        // Frames A, B, C sent in one turn arrive as C, B, A, while datagrams keep their own order.
        // If none of the kind is waiting, the position is the end and this simply appends.
        m_pending.insert(firstOfKind, std::move(delivery));
    } else {
        m_pending.append(std::move(delivery));
    }
    if (!m_flushScheduled) {
        m_flushScheduled = true;
        QMetaObject::invokeMethod(this, &InMemoryMeshNetwork::flush, Qt::QueuedConnection);
    }
}

void InMemoryMeshNetwork::flush()
{
    m_flushScheduled = false;
    // The queue is emptied before anything is emitted, so replies sent by listeners collect in a
    // fresh queue and get a flush of their own on a later turn.
    const QList<Delivery> due = std::exchange(m_pending, {});
    for (const Delivery &d : due) {
        // A receiver can leave while earlier deliveries of this turn are handled.
        InMemoryMeshTransport *to = find(d.to);
        if (!to)
            continue;
        // A datagram is passed on raw with its sender's id; a frame is decoded first, and one that
        // does not decode is silently dropped.
        if (d.datagram) {
            emit to->inboundDatagrams(mesh::InboundDatagram{d.from, d.bytes});
        } else if (const std::optional<mesh::InboundFrame> frame = mesh::decodeFrame(d.bytes)) {
            emit to->inbound(*frame);
        }
    }
}

InMemoryMeshTransport::~InMemoryMeshTransport()
{
    leave();
}

QCoro::Task<> InMemoryMeshTransport::start(mesh::DeviceInfo info)
{
    if (!m_network)
        throw std::runtime_error("in-memory mesh network is gone");
    // Starting again first leaves under the old id, so the others hear of the loss before the new
    // discovery.
    leave();
    m_info = std::move(info);
    m_network->attach(this);
    co_return;
}

QCoro::Task<> InMemoryMeshTransport::send(mesh::PeerId peer, QByteArray frame)
{
    if (!m_info || !m_network)
        throw std::runtime_error("in-memory mesh transport not started");
    m_network->post({m_info->peerId, peer, std::move(frame), false});
    co_return;
}

QCoro::Task<> InMemoryMeshTransport::sendDatagram(mesh::PeerId peer, QByteArray datagram)
{
    if (!m_info || !m_network)
        throw std::runtime_error("in-memory mesh transport not started");
    m_network->post({m_info->peerId, peer, std::move(datagram), true});
    co_return;
}

QCoro::Task<> InMemoryMeshTransport::dispose()
{
    leave();
    co_return;
}

void InMemoryMeshTransport::leave()
{
    if (m_info && m_network)
        m_network->detach(this);
    // An empty m_info marks the transport as not started, which makes a second leave() do nothing.
    m_info.reset();
}

} // namespace orvel::test
