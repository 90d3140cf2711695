#pragma once

#include <QSet>
#include <QString>

namespace orvel {

// Ids of the data packets one call screen sends ("<uuid>_<n>", n from 0), and the filter of
// packet ids already received, shared by every line the screen shows.
class RoomDataPacketIds
{
public:
    static constexpr int kMaxSeen = 200;

    RoomDataPacketIds();
    explicit RoomDataPacketIds(QString prefix) : m_prefix(std::move(prefix)) {}

    QString next();
    // Remembers the id; true when it was seen before. The set is emptied, rather than
    // trimmed, once it grows beyond 200 ids.
    bool isDuplicate(const QString &id);

    QString prefix() const { return m_prefix; }

private:
    QString m_prefix;
    qint64 m_counter = 0;
    QSet<QString> m_seen;
};

} // namespace orvel
