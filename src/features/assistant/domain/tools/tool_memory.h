#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

namespace orvel {

struct MessageEntity;

// What the reading tools have shown the model: the names and texts behind the ids it may name
// in a later writing call, so that call is asked by what the user knows (a person's name, a
// message's text, a note's title) and never by a bare id. One per executor, shared by its
// calls; each kind is bounded and starts afresh past its bound.
class ToolMemory
{
public:
    enum class Kind { Person, Conversation, ContactRequest, Note, Event, Session, Meeting };

    struct Entry
    {
        QString name;
        // Conversation: its type ("DIRECT", "GROUP", ...); ContactRequest: the sender's id;
        // Person: what tells them from a namesake ("@username", else the e-mail address).
        QString detail;
        std::optional<QDateTime> time; // Event: its start; Meeting: when it was recorded
    };

    struct Message
    {
        QString id;
        QString conversationId;
        QString senderId;
        QString senderName;
        QString content;
        QString fileName;
        std::optional<QDateTime> sentAt;
        bool isSystem = false;
    };

    // A later record that lacks a detail keeps the one known.
    void remember(Kind kind, const QString &id, Entry entry);
    std::optional<Entry> find(Kind kind, const QString &id) const;
    // Every entry of a kind by id.
    QHash<QString, Entry> entries(Kind kind) const { return m_entries.value(int(kind)); }
    // The other person of a one-to-one chat, as the conversation records gave it; else empty.
    QString chatPerson(const QString &conversationId) const
    {
        return m_chatPeople.value(conversationId);
    }
    void rememberMessage(Message message);
    std::optional<Message> message(const QString &id) const;

    // Readers of the service's records; records that do not read are passed over.
    // Message records of `conversationId` when a record names none.
    void rememberMessageRecords(const Json &list, const QString &conversationId = {});
    void rememberMessageEntity(const MessageEntity &message);
    void rememberUserRecords(const Json &list);
    void rememberConversationRecords(const Json &list);
    void rememberContactRequests(const Json &list);
    void rememberNotes(const Json &answer);
    void rememberEvents(const Json &list);
    void rememberSessions(const Json &list);
    void rememberMeetings(const Json &answer);

    // A person's name as records give it: "first last", else the username, else none.
    static QString personName(const Json &record);
    // What tells a person apart in a record: "@" and the username, else the e-mail, else none.
    static QString personHandle(const Json &record);

private:
    QHash<int, QHash<QString, Entry>> m_entries;
    QHash<QString, Message> m_messages;
    QHash<QString, QString> m_chatPeople;
};

} // namespace orvel
