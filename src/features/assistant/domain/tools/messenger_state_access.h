#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace orvel {

struct MessageEntity;

// What the assistant's tools read from and hand to the application-wide messenger state, so
// that open screens show a change at once. Events are handed on without waiting for them.
class MessengerStateAccess
{
public:
    virtual ~MessengerStateAccess() = default;

    // The signed-in user, none before the messenger is connected.
    virtual std::optional<QString> currentUserId() const = 0;
    // A conversation's loaded messages, oldest first; empty when none are loaded.
    virtual QList<MessageEntity> messages(const QString &conversationId) const = 0;
    // The names the user knows things by, from the loaded conversation list; none when the
    // list does not name it.
    virtual std::optional<QString> conversationTitle(const QString &) const { return {}; }
    virtual std::optional<QString> userName(const QString &) const { return {}; }

    virtual void setConversationArchived(const QString &conversationId, bool archived) = 0;
    virtual void setConversationPinned(const QString &conversationId, bool pinned) = 0;
    virtual void pinMessage(const QString &conversationId, const QString &messageId) = 0;
    virtual void unpinMessage(const QString &conversationId, const QString &messageId) = 0;
    virtual void deleteMessage(const QString &conversationId, const QString &messageId,
                               bool forEveryone) = 0;
};

} // namespace orvel
