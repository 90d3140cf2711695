#pragma once

#include "core/utils/json.h"
#include "features/voice/domain/room_chat_history.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orvel {

// One message of a line's chat as shown.
struct RoomChatMessage
{
    std::optional<QString> msgId; // none: own and not confirmed yet, or a packet without one
    QString text;
    QString name;
    QDateTime time;
    bool own = false;
    std::optional<QString> clientMsgId;
    bool failed = false;

    RoomChatMessage copyWith(std::optional<QString> newMsgId, bool newFailed) const
    {
        RoomChatMessage copy = *this;
        if (newMsgId)
            copy.msgId = std::move(newMsgId);
        copy.failed = newFailed;
        return copy;
    }
};

enum class RoomChatMergeMode { Replace, Prepend, Append };

struct RoomChatFetchPlan
{
    std::optional<qint64> since;
    RoomChatMergeMode mode = RoomChatMergeMode::Prepend;
    bool operator==(const RoomChatFetchPlan &) const = default;
    QString toString() const;
};

// The chat of one call line, as a list model: the list's own signals tell every change of the
// messages; `stateChanged` tells the unread count and the open flag.
class RoomChatController : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("one per call line")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int unread READ unread NOTIFY stateChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY stateChanged)

public:
    enum Role {
        TextRole = Qt::UserRole + 1,
        NameRole,
        TimeRole, // "HH:mm", local time
        OwnRole,
        FailedRole,
        ClientMsgIdRole,
        MsgIdRole,
    };

    explicit RoomChatController(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<RoomChatMessage> &messages() const { return m_messages; }
    int count() const { return int(m_messages.size()); }
    int unread() const { return m_unread; }
    bool isOpen() const { return m_open; }

    // A "chat_message" packet: the service's copy of an own message confirms it (even when its
    // msgId was seen before); a seen msgId is dropped; anything else is added. True when the
    // list changed or an own message was matched.
    bool handleIncomingPacket(const Json &packet, const QString &fallbackName,
                              const std::function<bool(const QString &)> &isDuplicate);
    bool handlePacket(const Json &packet, const QString &fallbackName);
    // True when a message with this clientMsgId exists.
    bool reconcile(const QString &clientMsgId, const QString &msgId);
    // None for a blank text; an existing failed message is un-failed in place.
    std::optional<RoomChatMessage> addOwn(const QString &name, const QString &text,
                                          const QString &clientMsgId);
    void markFailed(const QString &clientMsgId);
    void setOpen(bool open);
    void setHistory(const QList<RoomChatHistoryMessage> &page, RoomChatMergeMode mode);

    Q_INVOKABLE QString clientMsgIdAt(int row) const;

signals:
    void stateChanged();
    void countChanged();

private:
    void append(const RoomChatMessage &message);
    bool applyReconcile(qsizetype index, const QString &msgId);
    void replaceAt(qsizetype index, const RoomChatMessage &message);
    qsizetype indexOfClientId(const QString &clientMsgId) const;

    QList<RoomChatMessage> m_messages;
    int m_unread = 0;
    bool m_open = false;
};

// The chats of every call line a screen has shown, with the highest sequence number seen per
// room.
class RoomChatLines
{
public:
    RoomChatLines() = default;
    RoomChatLines(const RoomChatLines &) = delete;
    RoomChatLines &operator=(const RoomChatLines &) = delete;

    RoomChatController *select(const QString &roomName);
    // The chat shown until the first room is known.
    RoomChatController *pending();
    bool isActive(const QString &roomName) const;
    // The room's chat when the screen has shown it, else none.
    RoomChatController *find(const QString &roomName) const
    {
        const auto it = m_controllers.find(roomName);
        return it == m_controllers.end() ? nullptr : it->second.get();
    }
    void recordSeq(const QString &roomName, qint64 seq);
    RoomChatFetchPlan planFetch(const QString &roomName) const;
    void disposeAll();

private:
    std::map<QString, std::unique_ptr<RoomChatController>> m_controllers;
    // Apart from the rooms, so no room name can be taken for it.
    std::unique_ptr<RoomChatController> m_pending;
    QHash<QString, qint64> m_lastSeq;
    std::optional<QString> m_activeRoom;
};

} // namespace orvel
