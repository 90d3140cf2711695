#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace orvel {

class BoxStore;

// Conversations and messages as last seen, and the mesh's messages.
class MessengerCacheService
{
public:
    static inline const QStringList kBoxes{QStringLiteral("messenger_conversations"),
                                           QStringLiteral("messenger_messages"),
                                           QStringLiteral("mesh_messages")};
    // Opens the three boxes together; when that fails deletes all three and opens them again.
    static QCoro::Task<> init(BoxStore &store);
    explicit MessengerCacheService(BoxStore &store) : m_store(store) {}

private:
    BoxStore &m_store;
};

// The sync cursors, in the box "messenger_sync" (opened by the registry).
class SyncCursorStorage
{
public:
    static inline const QString kBoxName = QStringLiteral("messenger_sync");
    explicit SyncCursorStorage(BoxStore &store) : m_store(store) {}

private:
    BoxStore &m_store;
};

// The id of the user's saved-messages conversation, in the box "saved_conv_id".
class SavedConversationIdCache
{
public:
    static inline const QString kBoxName = QStringLiteral("saved_conv_id");
    explicit SavedConversationIdCache(BoxStore &store) : m_store(store) {}

private:
    BoxStore &m_store;
};

// Unsent drafts per conversation, in the box "message_drafts".
class MessageDraftService
{
public:
    static inline const QString kBoxName = QStringLiteral("message_drafts");
    explicit MessageDraftService(BoxStore &store) : m_store(store) {}
    // Opens the box, deleting and reopening it when the first opening fails.
    QCoro::Task<> init();

private:
    BoxStore &m_store;
};

// Messages sent while offline, in the box "pending_messages".
class PendingMessageService
{
public:
    static inline const QString kBoxName = QStringLiteral("pending_messages");
    explicit PendingMessageService(BoxStore &store) : m_store(store) {}
    QCoro::Task<> init();

private:
    BoxStore &m_store;
};

// Texts waiting for a reachable mesh peer; in memory only.
class PendingMeshSendQueue
{
};

} // namespace orvel
