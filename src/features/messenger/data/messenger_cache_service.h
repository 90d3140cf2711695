#pragma once

#include "core/storage/store_write.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "features/messenger/domain/conversation_entity.h"
#include "features/messenger/domain/message_entity.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class BoxStore;

// The conversation list and the last messages of each conversation as last seen, and the
// read side of the mesh history. Lists are kept as JSON texts; reads never throw.
class MessengerCacheService
{
public:
    static inline const QString kConversationsBox = QStringLiteral("messenger_conversations");
    static inline const QString kMessagesBox = QStringLiteral("messenger_messages");
    static inline const QString kMeshBox = QStringLiteral("mesh_messages");
    static inline const QStringList kBoxes{kConversationsBox, kMessagesBox, kMeshBox};
    static constexpr qsizetype kMessageCap = 100;

    // Opens the three boxes together, read on a worker thread (a read reaching them earlier
    // waits for it); when one cannot be opened all three are dropped and created anew.
    static QCoro::Task<> init(BoxStore &store);
    explicit MessengerCacheService(BoxStore &store, Clock &clock = Clock::instance())
        : m_store(store), m_clock(clock)
    {
    }

    // None when nothing is cached or the text is not a JSON array of objects.
    std::optional<QList<Json>> getConversations() const;
    // Writes "list", then "timestamp" (ms).
    void saveConversations(const QList<Json> &conversations);
    // The cached conversations as records, read straight from the stored text; none when
    // nothing is cached or the list or one of its conversations does not read.
    std::optional<QList<ConversationEntity>> readConversations() const;
    // The first cached conversation with that id; none when absent or unreadable.
    std::optional<ConversationEntity> getConversationById(const QString &conversationId) const;

    // Oldest first; none when nothing is cached or the text does not decode.
    std::optional<QList<Json>> getMessages(const QString &conversationId) const;
    // The same as records, read straight from the stored text; none when nothing is cached or
    // the list or one of its messages does not read.
    std::optional<QList<MessageEntity>> readMessages(const QString &conversationId) const;
    // Keeps the last 100.
    void saveMessages(const QString &conversationId, const QList<Json> &messages);
    // Drops entries with the same "id", appends the message at the end, keeps the last 100.
    void appendMessage(const QString &conversationId, const Json &message);
    // Drops the entries with that "id" (a sent message the service has confirmed).
    void removeMessage(const QString &conversationId, const QString &messageId);

    // The mesh history records of a conversation by "sentAt" (missing or unreadable: the
    // epoch, local time); empty on any failure.
    QList<Json> getMeshMessagesFor(const QString &conversationId) const;

    // Empties the three boxes, each on its own: one failing does not keep the others.
    void clearAll();

private:
    std::optional<QList<Json>> readList(const QString &box, const QString &key) const;
    template <class R, class Read>
    std::optional<QList<R>> readRecords(const QString &box, const QString &key, Read read) const;

    BoxStore &m_store;
    StoreWriteGuard m_writes{QStringLiteral("messenger cache")};
    Clock &m_clock;
};

} // namespace orvel
