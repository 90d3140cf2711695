/*
 * Answers the assistant tools' questions from the messenger holder's current state and turns their
 * changes into events for that same holder. Nothing is cached: each read walks the state anew and
 * sees just what the holder has at that moment. Writes return no result, so their effect shows
 * only in a later read. People's names come from two places, the conversations and the senders of
 * messages, and the conversations have priority.
 */
#include "features/assistant/data/messenger_bloc_state_access.h"

#include "features/messenger/presentation/bloc/messenger_bloc.h"

namespace orvel {

// The holder becomes the QObject parent and so deletes this object. The QPointer turns null when
// the holder is destroyed, which the null checks in the methods below rely on.
MessengerBlocStateAccess::MessengerBlocStateAccess(MessengerBloc &bloc)
    : QObject(&bloc), m_bloc(&bloc)
{
}

MessengerBlocStateAccess &MessengerBlocStateAccess::of(MessengerBloc &bloc)
{
    // The empty name matches any child, so the type alone picks the instance. When there is none,
    // the new object is owned by the holder through its parent link, and later calls find it here.
    if (auto *access =
            bloc.findChild<MessengerBlocStateAccess *>(QString(), Qt::FindDirectChildrenOnly))
        return *access;
    return *new MessengerBlocStateAccess(bloc);
}

std::optional<QString> MessengerBlocStateAccess::currentUserId() const
{
    return m_bloc ? m_bloc->currentUserId() : std::nullopt;
}

QList<MessageEntity> MessengerBlocStateAccess::messages(const QString &conversationId) const
{
    // An unknown conversation gives an empty list, the same answer as a holder that is gone.
    return m_bloc ? m_bloc->state().messages.value(conversationId) : QList<MessageEntity>();
}

std::optional<MessengerStateAccess::Conversation>
MessengerBlocStateAccess::conversation(const QString &conversationId) const
{
    if (!m_bloc)
        return std::nullopt;
    for (const ConversationEntity &c : m_bloc->state().conversations) {
        if (c.id != conversationId)
            continue;
        return describe(c);
    }
    return std::nullopt;
}

MessengerStateAccess::Conversation
MessengerBlocStateAccess::describe(const ConversationEntity &c)
{
    // The conversation's own name wins unless it is absent or empty, then the other user's name,
    // then an empty text. With name "" and otherUserName "Ann" the result is "Ann".
    const QString name = c.name && !c.name->isEmpty() ? *c.name
                                                      : c.otherUserName.value_or(QString());
    // Other kinds of conversation get an empty id here, even when the entity carries an
    // otherUserId.
    const QString other = c.type == conversation_type::kDirect ? c.otherUserId.value_or(QString())
                                                              : QString();
    return Conversation{name, c.type, other};
}

QHash<QString, MessengerStateAccess::Conversation> MessengerBlocStateAccess::conversations() const
{
    QHash<QString, Conversation> out;
    if (m_bloc)
        for (const ConversationEntity &c : m_bloc->state().conversations)
            out.insert(c.id, describe(c));
    return out;
}

QHash<QString, QString> MessengerBlocStateAccess::people() const
{
    QHash<QString, QString> out;
    if (!m_bloc)
        return out;
    for (const QList<MessageEntity> &messages : m_bloc->state().messages)
        for (const MessageEntity &m : messages)
            if (m.senderName && !m.senderName->isEmpty())
                out.insert(m.senderId, *m.senderName);
    // The chats' names are the ones the list shows: they win.
    for (const ConversationEntity &c : m_bloc->state().conversations)
        if (c.otherUserId && c.otherUserName && !c.otherUserName->isEmpty())
            out.insert(*c.otherUserId, *c.otherUserName);
    return out;
}

std::optional<MessageEntity> MessengerBlocStateAccess::messageById(const QString &messageId) const
{
    if (!m_bloc)
        return std::nullopt;
    // The caller gives no conversation, so the lists of all conversations are searched until the
    // first match.
    for (const QList<MessageEntity> &messages : m_bloc->state().messages) {
        for (const MessageEntity &m : messages) {
            if (m.id == messageId)
                return m;
        }
    }
    return std::nullopt;
}

std::optional<QString> MessengerBlocStateAccess::userName(const QString &userId) const
{
    if (!m_bloc)
        return std::nullopt;
    // Conversations come first because the first hit returns; people() reaches the same priority
    // by inserting them last. An entry with an empty name is skipped and the search goes on.
    for (const ConversationEntity &c : m_bloc->state().conversations) {
        if (c.otherUserId == userId && c.otherUserName && !c.otherUserName->isEmpty())
            return c.otherUserName;
    }
    for (const QList<MessageEntity> &messages : m_bloc->state().messages) {
        for (const MessageEntity &m : messages) {
            if (m.senderId == userId && m.senderName && !m.senderName->isEmpty())
                return m.senderName;
        }
    }
    return std::nullopt;
}

void MessengerBlocStateAccess::setConversationArchived(const QString &conversationId,
                                                       bool archived)
{
    // With the holder gone the request is dropped and the caller is not told; the other writing
    // methods do the same.
    if (m_bloc)
        m_bloc->add(SetConversationArchived{conversationId, archived});
}

void MessengerBlocStateAccess::setConversationPinned(const QString &conversationId, bool pinned)
{
    if (m_bloc)
        m_bloc->add(SetConversationPinned{conversationId, pinned});
}

void MessengerBlocStateAccess::pinMessage(const QString &conversationId,
                                          const QString &messageId)
{
    if (m_bloc)
        m_bloc->add(PinMessage{conversationId, messageId});
}

void MessengerBlocStateAccess::unpinMessage(const QString &conversationId,
                                            const QString &messageId)
{
    if (m_bloc)
        m_bloc->add(UnpinMessage{conversationId, messageId});
}

void MessengerBlocStateAccess::deleteMessage(const QString &conversationId,
                                             const QString &messageId, bool forEveryone)
{
    // The forEveryone choice is passed on as given, with no check here of who sent the message.
    if (m_bloc)
        m_bloc->add(DeleteMessage{conversationId, messageId, forEveryone});
}

} // namespace orvel
