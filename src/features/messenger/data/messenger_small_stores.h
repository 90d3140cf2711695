#pragma once

#include "core/storage/store_write.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class BoxStore;

// The cursor of the last message sync, in the box "messenger_sync" (opened by the registry).
class SyncCursorStorage
{
public:
    static inline const QString kBoxName = QStringLiteral("messenger_sync");
    explicit SyncCursorStorage(BoxStore &store) : m_store(store) {}

    std::optional<QString> read() const;
    // Write failures are thrown.
    void write(const QString &cursor);
    void clear();

private:
    BoxStore &m_store;
};

// The id of the user's saved-messages conversation, in the box "saved_conv_id". A cache: its
// read and write failures are swallowed; a failed clear throws, so sign-out knows.
class SavedConversationIdCache
{
public:
    static inline const QString kBoxName = QStringLiteral("saved_conv_id");
    explicit SavedConversationIdCache(BoxStore &store) : m_store(store) {}

    std::optional<QString> read() const;
    void write(const QString &id);
    void clear();

private:
    BoxStore &m_store;
};

// The composer's unsent text per conversation ("<conversationId>" or
// "<conversationId>:<topicId>"), in the box "message_drafts".
class MessageDraftService
{
public:
    static inline const QString kBoxName = QStringLiteral("message_drafts");
    explicit MessageDraftService(BoxStore &store) : m_store(store) {}

    // Opens the box, dropping and creating it anew when it cannot be read. Until then the
    // operations do nothing.
    QCoro::Task<> init();
    // None when absent or empty.
    std::optional<QString> getDraft(const QString &draftKey) const;
    // A text that is blank after trimming deletes the draft; any other is stored unchanged.
    // False when the store refused the write: the previous draft stays.
    bool saveDraft(const QString &draftKey, const QString &text);
    // Throws when the store refuses.
    void clear();

private:
    BoxStore &m_store;
    StoreWriteGuard m_writes{QStringLiteral("message draft")};
    bool m_ready = false;
};

} // namespace orvel
