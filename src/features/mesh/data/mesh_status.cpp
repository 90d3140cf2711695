/*
 * Holds the mesh status as a value and announces its changes. markRunning builds the next state
 * with copyWith and hands it to emitState, which stores and signals it only if it differs and the
 * bloc is still open.
 */
#include "mesh_status.h"

#include <QHashFunctions>

namespace orvel {

MeshStatus MeshStatus::copyWith(std::optional<bool> newRunning, std::optional<int> newPeerCount,
                                std::optional<QHash<QString, bool>> visibility) const
{
    MeshStatus next = *this;
    if (newRunning)
        next.running = *newRunning;
    if (newPeerCount)
        next.peerCount = *newPeerCount;
    if (visibility)
        next.visibilityByContactUserId = std::move(*visibility);
    return next;
}

std::size_t MeshStatus::hash() const
{
    std::size_t entries = 0;
    // A false entry still counts: it reads as unreachable just like a missing one, but the two
    // maps are not equal.
    for (auto it = visibilityByContactUserId.cbegin(); it != visibilityByContactUserId.cend(); ++it)
        entries += qHash(it.key(), 0) * 31 + (it.value() ? 1 : 0); // a sum ignores the order
    return qHashMulti(0, running, peerCount, entries);
}

MeshStatusBloc::MeshStatusBloc(Resolver deviceToUser, Resolver userToContact,
                               mesh::MeshTransport &transport, QObject *parent)
    : QObject(parent), m_transport(transport), m_deviceToUser(std::move(deviceToUser)),
      m_userToContact(std::move(userToContact))
{
}

void MeshStatusBloc::emitState(MeshStatus next)
{
    if (m_closed || next == m_state)
        return;
    // Stored before the signal, so a slot that reads state() sees the new value.
    m_state = std::move(next);
    emit stateChanged(m_state);
}

void MeshStatusBloc::markRunning(bool running)
{
    emitState(m_state.copyWith(running));
}

QStringList MeshStatusBloc::visibleParticipantsOf(const QStringList &userIds) const
{
    QStringList visible;
    for (const QString &id : userIds) {
        // Unknown ids count as not visible; repeated ids stay repeated.
        if (m_state.visibilityByContactUserId.value(id, false))
            visible << id;
    }
    return visible;
}

} // namespace orvel
