#include "features/assistant/data/messenger_bloc_state_access.h"

#include "features/messenger/presentation/bloc/messenger_bloc.h"

namespace orvel {

MessengerBlocStateAccess::MessengerBlocStateAccess(MessengerBloc &bloc)
    : QObject(&bloc), m_bloc(&bloc)
{
}

MessengerBlocStateAccess &MessengerBlocStateAccess::of(MessengerBloc &bloc)
{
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
        const QString name = c.name && !c.name->isEmpty() ? *c.name
                                                          : c.otherUserName.value_or(QString());
        return Conversation{name, c.type};
    }
    return std::nullopt;
}

std::optional<MessageEntity> MessengerBlocStateAccess::messageById(const QString &messageId) const
{
    if (!m_bloc)
        return std::nullopt;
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
    if (m_bloc)
        m_bloc->add(DeleteMessage{conversationId, messageId, forEveryone});
}

} // namespace orvel
