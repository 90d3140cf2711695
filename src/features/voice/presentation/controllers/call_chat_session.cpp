/*
 * Shows one line's room chat at a time and moves its messages to and from the service. Selecting a
 * line or reconnecting takes a fetch plan and starts a detached history load, which writes into
 * the chat it was started for and then records the page's sequence number. Live packets record
 * theirs too, under the room the ports name. A sent message enters the chat first and is matched
 * with the service's answer by its client id. After disposal no chat is shown, and answers still
 * on their way are dropped.
 */
#include "call_chat_session.h"

#include "core/utils/run_detached.h"
#include "features/voice/data/room_chat_api.h"
#include "core/utils/json_integer.h"

#include <QLoggingCategory>
#include <QUuid>

namespace orvel {

Q_LOGGING_CATEGORY(lcRoomChat, "orvel.voice.chat")

CallChatSession::CallChatSession(Ports ports, QObject *parent)
    : QObject(parent), m_ports(std::move(ports))
{
    // Until the first selectLine the lines' pending chat is the one shown.
    show(m_lines.pending());
}

CallChatSession::~CallChatSession()
{
    // This runs again after an earlier dispose(), so disposeAll has to bear a second call.
    m_lines.disposeAll();
}

void CallChatSession::show(RoomChatController *chat)
{
    // Showing the same chat again must not connect it twice, nor announce a change.
    if (chat == m_chat)
        return;
    // Without this the chat of a hidden line would go on raising changed() for the shown one.
    for (const QMetaObject::Connection &c : std::as_const(m_chatState))
        disconnect(c);
    m_chatState.clear();
    m_chat = chat;
    if (chat) {
        m_chatState << connect(chat, &RoomChatController::stateChanged, this, &CallChatSession::changed)
                    << connect(chat, &QAbstractItemModel::rowsInserted, this, &CallChatSession::changed)
                    << connect(chat, &QAbstractItemModel::dataChanged, this, &CallChatSession::changed)
                    << connect(chat, &QAbstractItemModel::modelReset, this, &CallChatSession::changed);
    }
    emit changed();
}

void CallChatSession::selectLine(const QString &roomName, const QString &token)
{
    if (m_disposed)
        return;
    // The chat is switched first, because the load below is handed m_chat and must get the new
    // line's chat.
    show(m_lines.select(roomName));
    // Without a token the line is only shown; its history is not asked for.
    if (!token.isEmpty())
        runDetached(loadHistory(roomName, token, m_chat, m_lines.planFetch(roomName)),
                    QStringLiteral("[VoiceCall] chat history"));
}

void CallChatSession::catchUpAfterReconnect()
{
    const std::optional<QString> room = m_ports.roomName ? m_ports.roomName() : std::nullopt;
    const QString token = m_ports.token ? m_ports.token() : QString();
    // A room that has no chat in the lines yet is left to selectLine; nothing is created here.
    if (m_disposed || !room || token.isEmpty() || !m_lines.find(*room))
        return;
    const RoomChatFetchPlan plan = m_lines.planFetch(*room);
    RoomChatController *chat = m_lines.find(*room);
    runDetached(loadHistory(*room, token, chat, plan), QStringLiteral("[VoiceCall] chat catch-up"));
}

void CallChatSession::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    for (const QMetaObject::Connection &c : std::as_const(m_chatState))
        disconnect(c);
    // The null chat is what makes send, retry, toggle and handlePacket do nothing from here on.
    m_chat = nullptr;
    m_lines.disposeAll();
}

// The strings are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> CallChatSession::loadHistory(QString roomName, QString token,
                                           QPointer<RoomChatController> chat,
                                           RoomChatFetchPlan plan)
{
    try {
        RoomChatApi *api = m_ports.api ? m_ports.api() : nullptr;
        if (!api)
            throw std::runtime_error("no room chat client");
        QPointer<CallChatSession> self(this);
        RoomChatHistoryPage page = co_await api->fetchHistory(token, roomName, plan.since);
        RoomChatMergeMode mode = plan.mode;
        // A truncated answer to a request with a starting point is not merged. The page is fetched
        // once more without one and replaces the chat's messages. A first fetch has no starting
        // point, so its page is kept even when truncated.
        if (page.truncated && plan.since) {
            if (!self)
                co_return;
            // The client is looked up anew, since it may have changed or gone during the wait.
            api = m_ports.api ? m_ports.api() : nullptr;
            if (!api)
                throw std::runtime_error("no room chat client");
            page = co_await api->fetchHistory(token, roomName, std::nullopt);
            mode = RoomChatMergeMode::Replace;
        }
        // self comes first, as the other checks read members of an object that may be gone by now.
        if (!self || m_disposed || !chat || (m_ports.mounted && !m_ports.mounted()) ||
            (m_ports.hangingUp && m_ports.hangingUp()))
            co_return;
        chat->setHistory(page.messages, mode);
        // Recorded only once the page is in the chat: a failed or dropped load leaves the number
        // as it was.
        m_lines.recordSeq(roomName, page.seq);
    } catch (const std::exception &e) {
        qCDebug(lcRoomChat).noquote()
            << "[VoiceCall] chat history fetch failed: " + QString::fromUtf8(e.what());
    }
}

QString CallChatSession::senderName() const
{
    // An empty name counts as missing, so the identity is tried next and the general label last.
    if (const auto name = m_ports.localName ? m_ports.localName() : std::nullopt; name && !name->isEmpty())
        return *name;
    if (const auto id = m_ports.localIdentity ? m_ports.localIdentity() : std::nullopt; id && !id->isEmpty())
        return *id;
    return m_ports.text ? m_ports.text(QStringLiteral("voiceParticipant")) : QStringLiteral("Participant");
}

QCoro::Task<bool> CallChatSession::send(QString text, std::optional<QString> clientMsgId)
{
    if (m_disposed || !m_chat)
        co_return false;
    const QString name = senderName();
    // A retry brings the id of its first attempt, so the service gets the same id again.
    const QString id = clientMsgId ? *clientMsgId
                       : m_ports.newId ? m_ports.newId()
                                       : QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The answer belongs to the chat the message went into, whatever is shown by then.
    QPointer<RoomChatController> chat = m_chat;
    // The message is in the chat before any request. When addOwn gives none, nothing is sent;
    // otherwise the text it returned is what goes out.
    const std::optional<RoomChatMessage> added = chat->addOwn(name, text, id);
    if (!added)
        co_return false;
    const std::optional<QString> room = m_ports.roomName ? m_ports.roomName() : std::nullopt;
    const QString token = m_ports.token ? m_ports.token() : QString();
    if (!room || room->isEmpty() || token.isEmpty()) {
        qCDebug(lcRoomChat).noquote() << "[VoiceCall] chat send skipped: no room-scoped token yet";
        // The message stays in the chat as failed, where retry can find it by its id.
        chat->markFailed(id);
        co_return false;
    }
    try {
        RoomChatApi *api = m_ports.api ? m_ports.api() : nullptr;
        if (!api)
            throw std::runtime_error("no room chat client");
        const RoomChatSendResult result =
            co_await api->sendMessage(id, token, name, *room, added->text);
        // After the wait only the chat pointer is used, not a member, so the session may be gone
        // by then.
        if (chat)
            chat->reconcile(id, result.msgId);
        co_return true;
    } catch (const std::exception &e) {
        qCDebug(lcRoomChat).noquote() << "[VoiceCall] chat send failed: " + QString::fromUtf8(e.what());
        if (chat)
            chat->markFailed(id);
        co_return false;
    }
}

QCoro::Task<> CallChatSession::sendDetached(QString text, std::optional<QString> clientMsgId)
{
    co_await send(std::move(text), std::move(clientMsgId));
}

void CallChatSession::retry(const QString &clientMsgId)
{
    if (!m_chat || clientMsgId.isEmpty())
        return;
    // The text comes from the stored message. An unknown id does nothing.
    for (const RoomChatMessage &m : m_chat->messages()) {
        if (m.clientMsgId == clientMsgId) {
            runDetached(sendDetached(m.text, clientMsgId), QStringLiteral("[VoiceCall] chat retry"));
            return;
        }
    }
}

void CallChatSession::toggle()
{
    if (m_chat)
        m_chat->setOpen(!m_chat->isOpen());
}

bool CallChatSession::handlePacket(const Json &packet,
                                   const std::function<bool(const QString &)> &isDuplicate)
{
    if (m_disposed || !m_chat)
        return false;
    const auto seq = packet.find("seq");
    const std::optional<QString> room = m_ports.roomName ? m_ports.roomName() : std::nullopt;
    // The number is recorded before the chat judges the packet, so a duplicate counts as well. A
    // missing or non-integer number is skipped.
    if (const std::optional<qint64> n =
            seq != packet.end() ? integerFromJson(*seq) : std::nullopt;
        n && room)
        m_lines.recordSeq(*room, *n);
    // Service packets have no sending participant.
    return m_chat->handleIncomingPacket(packet, QStringLiteral("—"), isDuplicate);
}

} // namespace orvel
