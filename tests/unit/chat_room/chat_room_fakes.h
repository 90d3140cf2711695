#pragma once

#include "core/models/keyed_list_model.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace orvel::test {

// The room's view of the state holder: a state the test publishes, and the events it got.
class FakeRoomMessenger final : public ChatRoomMessenger
{
public:
    MessengerState current;
    QList<MessengerEvent> events;

    const MessengerState &state() const override { return current; }
    void add(MessengerEvent event) override { events << std::move(event); }
    void publish(MessengerState next)
    {
        current = std::move(next);
        emit stateChanged();
    }
    template <class E> QList<E> sent() const
    {
        QList<E> out;
        for (const MessengerEvent &e : events)
            if (const E *x = std::get_if<E>(&e))
                out << *x;
        return out;
    }
    // The kinds of the events, in order, for the few the room sends.
    QStringList names() const
    {
        QStringList out;
        for (const MessengerEvent &e : events) {
            if (std::holds_alternative<OpenConversation>(e)) out << QStringLiteral("open");
            else if (std::holds_alternative<SendTyping>(e))
                out << (std::get<SendTyping>(e).isTyping ? QStringLiteral("typing on") : QStringLiteral("typing off"));
            else if (std::holds_alternative<MarkConversationRead>(e)) out << QStringLiteral("read");
            else if (std::holds_alternative<LoadConversations>(e)) out << QStringLiteral("list");
            else if (std::holds_alternative<SaveDraft>(e)) out << QStringLiteral("draft");
            else if (std::holds_alternative<LoadMoreMessages>(e)) out << QStringLiteral("older");
            else if (std::holds_alternative<ReactToMessage>(e)) out << QStringLiteral("react");
            else if (std::holds_alternative<DismissCallInvite>(e)) out << QStringLiteral("dismiss");
            else if (std::holds_alternative<ClearSocketError>(e)) out << QStringLiteral("clear error");
            else out << QStringLiteral("other");
        }
        return out;
    }
};

class FakeRoomRealtime final : public ChatRoomRealtime
{
public:
    QList<Json> participants;
    bool fail = false;
    struct Mark
    {
        QString conversationId;
        IsoDateTime upTo;
        QString messageId;
    };
    QList<Mark> marks;

    QCoro::Task<QList<Json>> fetchConversationReadState(QString) override
    {
        if (fail)
            throw std::runtime_error("offline");
        co_return participants;
    }
    void emitMarkRead(const QString &conversationId, const IsoDateTime &upTo,
                      const QString &messageId) override
    {
        marks << Mark{conversationId, upTo, messageId};
    }
    void pushRead(const Json &payload) { emit conversationRead(payload); }
    void drop() { emit disconnected(); }
    void back() { emit reconnected(); }
};

// The room's rows over the fake state, with the role names of the messenger's message list
// (newest first, kept by id so rows survive older pages).
class FakeRoomRows final : public KeyedListModel<MessageEntity>
{
public:
    FakeRoomRows(FakeRoomMessenger &messenger, QString conversationId)
        : m_messenger(messenger), m_id(std::move(conversationId))
    {
        connect(&messenger, &ChatRoomMessenger::stateChanged, this, &FakeRoomRows::follow);
        follow();
    }
    QHash<int, QByteArray> roleNames() const override
    {
        QHash<int, QByteArray> names;
        int role = Qt::UserRole + 1;
        for (const char *name : kNames)
            names.insert(role++, name);
        return names;
    }

protected:
    QString recordId(const MessageEntity &m) const override { return m.id; }
    QVariant roleData(const MessageEntity &m, int role) const override
    {
        const QByteArray name = roleNames().value(role);
        const auto variant = [](const Json &json) {
            return QJsonDocument::fromJson(dumpJsonBytes(Json::array({json}))).array().at(0).toVariant();
        };
        if (name == "messageId") return m.id;
        if (name == "senderId") return m.senderId;
        if (name == "senderName") return m.senderName.value_or(QString());
        if (name == "content") return m.content;
        if (name == "sentAt") return m.sentAt.toQDateTime();
        if (name == "fileUrl") return m.fileUrl.value_or(QString());
        if (name == "fileName") return m.fileName.value_or(QString());
        if (name == "fileType") return m.fileType.value_or(QString());
        if (name == "isRead") return m.isRead;
        if (name == "isSystem") return m.isSystem;
        if (name == "isEdited") return m.isEdited;
        if (name == "reactions") return variant(m.reactions.json());
        if (name == "replyTo") return m.replyTo ? variant(m.replyTo->toJson()) : QVariantMap();
        if (name == "forwardedFrom") return m.forwardedFrom ? variant(m.forwardedFrom->toJson()) : QVariantMap();
        if (name == "transport") return m.transport.value_or(QString());
        return {};
    }

private:
    static constexpr const char *kNames[] = {"messageId", "senderId", "senderName", "content",
                                             "sentAt", "fileUrl", "fileName", "fileType",
                                             "isRead", "isSystem", "isEdited", "reactions",
                                             "replyTo", "forwardedFrom", "transport"};
    void follow()
    {
        const QList<MessageEntity> list = m_messenger.current.messages.value(m_id);
        setRecords(std::vector<MessageEntity>(list.crbegin(), list.crend()));
    }
    FakeRoomMessenger &m_messenger;
    QString m_id;
};

} // namespace orvel::test
