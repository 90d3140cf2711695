/*
 * Stamps outgoing packets with prefix-plus-counter ids and recognises repeated incoming ids
 * through a bounded set.
 */
#include "room_data_packet_ids.h"

#include <QUuid>

namespace orvel {

RoomDataPacketIds::RoomDataPacketIds()
    : m_prefix(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

QString RoomDataPacketIds::next()
{
    return m_prefix + u'_' + QString::number(m_counter++);
}

bool RoomDataPacketIds::isDuplicate(const QString &id)
{
    if (m_seen.contains(id))
        return true;
    m_seen.insert(id);
    // The 201st distinct id empties the set, itself included, and is still reported as new.
    if (m_seen.size() > kMaxSeen)
        m_seen.clear();
    return false;
}

} // namespace orvel
