#pragma once

#include "features/assistant/domain/tools/messenger_state_access.h"

#include <QObject>
#include <QPointer>

namespace orvel {

class MessengerBloc;
struct ConversationEntity;

// The assistant's tools over the one messenger state holder: they read its current state and
// hand it the same events the screens send, so an open conversation list shows an archive or
// a chat pin at once. One per holder (`of()`), owned by it; a holder that is gone reads as
// empty and takes nothing.
class MessengerBlocStateAccess final : public QObject, public MessengerStateAccess
{
    Q_OBJECT
public:
    static MessengerBlocStateAccess &of(MessengerBloc &bloc);

    std::optional<QString> currentUserId() const override;
    QList<MessageEntity> messages(const QString &conversationId) const override;
    std::optional<Conversation> conversation(const QString &conversationId) const override;
    std::optional<MessageEntity> messageById(const QString &messageId) const override;
    std::optional<QString> userName(const QString &userId) const override;
    QHash<QString, Conversation> conversations() const override;
    QHash<QString, QString> people() const override;
    void setConversationArchived(const QString &conversationId, bool archived) override;
    void setConversationPinned(const QString &conversationId, bool pinned) override;
    void pinMessage(const QString &conversationId, const QString &messageId) override;
    void unpinMessage(const QString &conversationId, const QString &messageId) override;
    void deleteMessage(const QString &conversationId, const QString &messageId,
                       bool forEveryone) override;

private:
    explicit MessengerBlocStateAccess(MessengerBloc &bloc);
    static Conversation describe(const ConversationEntity &c);

    QPointer<MessengerBloc> m_bloc;
};

} // namespace orvel
