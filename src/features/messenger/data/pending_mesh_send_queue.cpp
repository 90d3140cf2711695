/*
 * Holds texts waiting for a mesh peer, in memory, and remembers per text who already got it. A map
 * finds entries by temporary id while a separate list keeps their order, so both must change
 * together. Delivery only marks an entry; it stays for the other participants until remove or
 * clear.
 */
#include "pending_mesh_send_queue.h"

namespace orvel {

void PendingMeshSendQueue::enqueue(const QString &clientTempId, const QString &content,
                                   const QString &conversationId, const IsoDateTime &sentAt)
{
    // Queuing a known id again keeps its place but replaces the text and forgets its deliveries.
    if (!m_entries.contains(clientTempId))
        m_order.append(clientTempId);
    m_entries.insert(clientTempId, Entry{{clientTempId, conversationId, content, sentAt}, {}});
}

void PendingMeshSendQueue::remove(const QString &clientTempId)
{
    if (m_entries.remove(clientTempId))
        m_order.removeOne(clientTempId);
}

void PendingMeshSendQueue::clear()
{
    m_order.clear();
    m_entries.clear();
}

QList<PendingMeshSendEntry> PendingMeshSendQueue::dueFor(const ParticipantsOf &participantsOf,
                                                         const QString &contactUserId) const
{
    QList<PendingMeshSendEntry> due;
    for (const QString &id : m_order) {
        // Dereferenced unchecked because each id in the list has an entry.
        const Entry &e = *m_entries.constFind(id);
        if (e.deliveredTo.contains(contactUserId))
            continue;
        if (participantsOf(e.entry.conversationId).contains(contactUserId))
            due.append(e.entry);
    }
    return due;
}

std::optional<bool> PendingMeshSendQueue::markDelivered(const QString &clientTempId,
                                                        const QString &contactUserId)
{
    const auto it = m_entries.find(clientTempId);
    if (it == m_entries.end())
        return std::nullopt;
    // Read before the insert, which would make it false every time.
    const bool first = it->deliveredTo.isEmpty();
    it->deliveredTo.insert(contactUserId);
    return first;
}

} // namespace orvel
