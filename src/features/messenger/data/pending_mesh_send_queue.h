#pragma once

#include "core/utils/iso_date_time.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace orvel {

// What dueFor hands out of a queued text.
struct PendingMeshSendEntry
{
    QString clientTempId;
    QString conversationId;
    QString content;
    IsoDateTime sentAt;
};

// Texts that found no reachable mesh peer, by temporary id in the order they were queued, each
// with the contacts it has since reached. In memory only; an entry goes when the service's echo
// of its message arrives (remove) or at sign-out (clear).
class PendingMeshSendQueue
{
public:
    using ParticipantsOf = std::function<QStringList(const QString &conversationId)>;

    // Under an id already queued: replaces that entry in its place, delivered set included.
    void enqueue(const QString &clientTempId, const QString &content,
                 const QString &conversationId, const IsoDateTime &sentAt);
    void remove(const QString &clientTempId);
    void clear();

    // In queue order: the entries whose conversation has `contactUserId` among its participants
    // and that have not reached that contact yet.
    QList<PendingMeshSendEntry> dueFor(const ParticipantsOf &participantsOf,
                                       const QString &contactUserId) const;
    // Notes a delivery to `contactUserId`: whether it was the entry's first; none when the entry
    // is no longer queued.
    std::optional<bool> markDelivered(const QString &clientTempId, const QString &contactUserId);

    bool contains(const QString &clientTempId) const { return m_entries.contains(clientTempId); }
    qsizetype size() const { return m_order.size(); }
    bool isEmpty() const { return m_order.isEmpty(); }

private:
    struct Entry
    {
        PendingMeshSendEntry entry;
        QSet<QString> deliveredTo;
    };
    QStringList m_order;
    QHash<QString, Entry> m_entries;
};

} // namespace orvel
