#pragma once

#include "features/voice/presentation/controllers/room_chat_controller.h"
#include "features/voice/presentation/voice_call_ports.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class RoomChatApi;

// The call screen's room chat: which line's chat is shown, loading and catching up its
// history, sending, retrying and opening. Every answer lands on the chat it belongs to, even
// when the screen shows another line by then.
class CallChatSession : public QObject, public CallChatPort
{
    Q_OBJECT
public:
    struct Ports
    {
        // Looked up at each request; none fails that request.
        std::function<RoomChatApi *()> api;
        std::function<std::optional<QString>()> roomName;
        std::function<QString()> token;
        std::function<std::optional<QString>()> localName;
        std::function<std::optional<QString>()> localIdentity;
        std::function<bool()> mounted;
        std::function<bool()> hangingUp;
        std::function<QString(const QString &key)> text;
        std::function<QString()> newId; // none: a random version-4 UUID
    };

    explicit CallChatSession(Ports ports, QObject *parent = nullptr);
    ~CallChatSession() override;

    RoomChatController *current() const { return m_chat; }
    RoomChatLines &lines() { return m_lines; }

    void selectLine(const QString &roomName, const QString &token) override;
    void catchUpAfterReconnect() override;
    void dispose() override;

    QCoro::Task<> loadHistory(QString roomName, QString token, QPointer<RoomChatController> chat,
                              RoomChatFetchPlan plan);
    // True only when the service accepted the message.
    QCoro::Task<bool> send(QString text, std::optional<QString> clientMsgId = {});
    // From the panel, which does not wait for the answer.
    QCoro::Task<> sendDetached(QString text, std::optional<QString> clientMsgId = {});
    void retry(const QString &clientMsgId);
    void toggle();
    // A "chat_message" packet received in the shown room.
    bool handlePacket(const Json &packet, const std::function<bool(const QString &)> &isDuplicate);

signals:
    // The shown chat changed, or its open flag or unread count did.
    void changed();

private:
    void show(RoomChatController *chat);
    QString senderName() const;

    Ports m_ports;
    RoomChatLines m_lines;
    QPointer<RoomChatController> m_chat;
    QList<QMetaObject::Connection> m_chatState;
    bool m_disposed = false;
};

} // namespace orvel
