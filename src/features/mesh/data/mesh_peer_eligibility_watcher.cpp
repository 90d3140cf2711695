/*
 * Tracks which devices of each contact are in reach and signals only when a contact's device set
 * goes from empty to non-empty or back. A discovery is resolved from device to user key to user id
 * through the contact store. A loss is matched against the sets alone, so it works even if the
 * store no longer knows the device. Closing is final, since nothing resets the flag that silences
 * the signal.
 */
#include "mesh_peer_eligibility_watcher.h"

#include "features/mesh/data/contact_key_store.h"
#include "features/mesh/data/mesh_transport.h"

namespace orvel {

MeshPeerEligibilityWatcher::MeshPeerEligibilityWatcher(mesh::MeshTransport &transport,
                                                       HiveContactKeyStore &contacts,
                                                       QObject *parent)
    : QObject(parent), m_transport(transport), m_contacts(contacts)
{
}

void MeshPeerEligibilityWatcher::start()
{
    if (!m_discoveries)
        m_discoveries = connect(&m_transport, &mesh::MeshTransport::discoveries, this,
                                [this](const mesh::PeerDiscovered &e) { onDiscovered(e.peerId); });
    if (!m_losses)
        m_losses = connect(&m_transport, &mesh::MeshTransport::losses, this,
                           [this](const mesh::PeerLost &e) { onLost(e.peerId); });
}

void MeshPeerEligibilityWatcher::close()
{
    m_closed = true;
    disconnect(m_discoveries);
    disconnect(m_losses);
}

std::optional<QString> MeshPeerEligibilityWatcher::userIdForDevice(const mesh::PeerId &device) const
{
    std::optional<mesh::PeerId> userPk;
    try {
        userPk = m_contacts.lookupUserByDevice(device);
    } catch (const std::exception &) {
        // A failed lookup counts as an unknown device, so the discovery is ignored.
        return std::nullopt;
    }
    if (!userPk)
        return std::nullopt;
    for (const auto &[userId, key] : m_contacts.allUserIdMappings()) {
        if (key == *userPk)
            return userId;
    }
    return std::nullopt;
}

void MeshPeerEligibilityWatcher::onDiscovered(const mesh::PeerId &device)
{
    const std::optional<QString> userId = userIdForDevice(device);
    if (!userId)
        return;
    // Creates the set on a contact's first device. With devices A then B, only A finds it empty
    // and emits.
    QSet<mesh::PeerId> &present = m_present[*userId];
    const bool wasEmpty = present.isEmpty();
    present.insert(device);
    if (wasEmpty && !m_closed)
        emit eligibilityChanged(*userId, true);
}

void MeshPeerEligibilityWatcher::onLost(const mesh::PeerId &device)
{
    // Ids are collected first because removing entries inside the loop would invalidate the
    // iterator.
    QStringList emptied;
    for (auto it = m_present.begin(); it != m_present.end(); ++it) {
        if (it->remove(device) && it->isEmpty())
            emptied << it.key();
    }
    for (const QString &userId : emptied) {
        m_present.remove(userId);
        if (!m_closed)
            emit eligibilityChanged(userId, false);
    }
}

} // namespace orvel
