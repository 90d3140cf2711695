/*
 * Stands in for the state holder and the realtime service that a chat room talks to, so that a
 * test can drive the room by hand and read back what it asked for. Outgoing calls are recorded in
 * lists, while incoming traffic is whatever the test sets off by publishing a state or raising a
 * realtime signal. A message list can be tied to the fake state, so that one publish updates the
 * rows along with the other listeners.
 */
#pragma once

#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/messenger_list_models.h"

#include <QStringList>
#include <memory>

namespace orvel::test {

// The room's view of the state holder: a state the test publishes, and the events it got.
class FakeRoomMessenger final : public ChatRoomMessenger
{
public:
    MessengerState current;
    // Not cleared by publish(), so a test of a later step has to clear it or count from the size
    // it had before.
    QList<MessengerEvent> events;

    const MessengerState &state() const override { return current; }
    void add(MessengerEvent event) override { events << std::move(event); }
    void publish(MessengerState next)
    {
        // Replaced before the signal goes out, because listeners such as the one in
        // followingRows() read `current` from inside the signal.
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
            // Kinds without a word of their own become "other", so an event a test did not expect
            // still shows up when the list is compared.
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
        // This is a coroutine, so the exception surfaces where the caller awaits the task and not
        // at the call itself.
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

// The room's rows (the messenger's message list) following the fake state.
inline std::unique_ptr<MessageListModel> followingRows(FakeRoomMessenger &messenger,
                                                       const QString &conversationId)
{
    auto rows = std::make_unique<MessageListModel>(conversationId);
    MessageListModel *model = rows.get();
    // The model is the connection's context object, so destroying the rows ends the updates and
    // the raw pointer is not used after that.
    QObject::connect(&messenger, &ChatRoomMessenger::stateChanged, model,
                     [model, &messenger] { model->apply(messenger.current); });
    // The signal reports later changes, so the state already there is applied by hand.
    model->apply(messenger.current);
    return rows;
}

} // namespace orvel::test
