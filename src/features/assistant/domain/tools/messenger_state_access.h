#pragma once

#include "features/messenger/domain/message_entity.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace orvel {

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
    // A conversation as the user knows it: its name (the other person's for a chat; empty
    // for the saved messages) and its type ("DIRECT", "GROUP", "CHANNEL", ...); none when the
    // loaded list does not hold it.
    struct Conversation
    {
        QString name;
        QString type;
        QString otherUserId; // a one-to-one chat's other person, when known
    };
    virtual std::optional<Conversation> conversation(const QString &) const { return {}; }
    virtual std::optional<QString> userName(const QString &) const { return {}; }
    // Every loaded conversation by id, and every person the loaded state names (each chat's
    // other person, each message's sender) by id: what a name in a question could be taken
    // for.
    virtual QHash<QString, Conversation> conversations() const { return {}; }
    virtual QHash<QString, QString> people() const { return {}; }
    // A loaded message of any conversation.
    virtual std::optional<MessageEntity> messageById(const QString &) const { return {}; }

    virtual void setConversationArchived(const QString &conversationId, bool archived) = 0;
    virtual void setConversationPinned(const QString &conversationId, bool pinned) = 0;
    virtual void pinMessage(const QString &conversationId, const QString &messageId) = 0;
    virtual void unpinMessage(const QString &conversationId, const QString &messageId) = 0;
    virtual void deleteMessage(const QString &conversationId, const QString &messageId,
                               bool forEveryone) = 0;
};

} // namespace orvel
