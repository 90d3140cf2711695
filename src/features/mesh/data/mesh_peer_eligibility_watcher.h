#pragma once

#include "features/mesh/data/protocol/peer_id.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

namespace orvel {

class HiveContactKeyStore;
namespace mesh {
class MeshTransport;
struct PeerDiscovered;
struct PeerLost;
} // namespace mesh

// Turns devices coming into and going out of reach into contacts that can or cannot be
// reached over the mesh: a contact is eligible while at least one of its devices is present.
class MeshPeerEligibilityWatcher : public QObject
{
    Q_OBJECT
public:
    MeshPeerEligibilityWatcher(mesh::MeshTransport &transport, HiveContactKeyStore &contacts,
                               QObject *parent = nullptr);

    // Subscribes to discoveries and losses; a second start changes nothing.
    void start();
    // No more changes are emitted.
    void close();

signals:
    void eligibilityChanged(const QString &contactUserId, bool eligible);

private:
    void onDiscovered(const mesh::PeerId &device);
    void onLost(const mesh::PeerId &device);
    std::optional<QString> userIdForDevice(const mesh::PeerId &device) const;

    mesh::MeshTransport &m_transport;
    HiveContactKeyStore &m_contacts;
    QMetaObject::Connection m_discoveries;
    QMetaObject::Connection m_losses;
    QHash<QString, QSet<mesh::PeerId>> m_present;
    bool m_closed = false;
};

} // namespace orvel
