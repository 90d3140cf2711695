/*
 * Turns JSON answers into tables keyed by id, so that an id can later be traced back to a name, a
 * text or a time. The record readers share one path: listIn finds the array, textAt and timeAt
 * pull out fields and tolerate absent or mistyped ones, and remember or rememberMessage stores the
 * result. Those two drop an empty id, so readers can pass one on unchecked. Messages,
 * conversations and contact requests also feed the Person table, so one person's entry may be
 * written from several sources.
 */
#include "features/assistant/domain/tools/tool_memory.h"

#include "core/utils/iso_date_time.h"
#include "features/messenger/domain/message_entity.h"

namespace orvel {

namespace {

// More than a model reads in one session; past it a kind starts afresh.
constexpr qsizetype kMaxEntries = 2000;

// A missing key, a record that is no object and a value that is no string all read as empty, so an
// id sent as the number 42 counts as none and its record is dropped.
QString textAt(const Json &record, const char *key)
{
    if (!record.is_object())
        return {};
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

std::optional<QDateTime> timeAt(const Json &record, const char *key)
{
    const QString text = textAt(record, key);
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<IsoDateTime> parsed = IsoDateTime::parse(text);
    if (!parsed)
        return std::nullopt;
    return parsed->toQDateTime();
}

// A list, or the list an answer object carries under one of the usual keys.
const Json &listIn(const Json &answer)
{
    // Static because a reference is returned and must outlive the call. The other results point
    // into `answer`, which has to stay alive while the caller loops.
    static const Json empty = Json::array();
    if (answer.is_array())
        return answer;
    if (answer.is_object()) {
        // The first key that holds an array wins: with "items" null and "messages" a list, the
        // messages are returned.
        for (const char *key : {"items", "messages", "notes", "data"}) {
            const auto it = answer.find(key);
            if (it != answer.end() && it->is_array())
                return *it;
        }
    }
    return empty;
}

} // namespace

void ToolMemory::remember(Kind kind, const QString &id, Entry entry)
{
    if (id.isEmpty())
        return;
    QHash<QString, Entry> &table = m_entries[int(kind)];
    // Only a new id triggers the clear. At 2000 entries an update to a known id goes through,
    // while an unknown id empties this kind and becomes its sole entry; other kinds keep theirs.
    if (table.size() >= kMaxEntries && !table.contains(id))
        table.clear();
    // Only the detail is carried over; name and time are replaced even by empty values. Callers
    // that know just a name rely on this to leave an earlier username or e-mail in place.
    if (const auto known = table.constFind(id); known != table.constEnd())
        if (entry.detail.isEmpty())
            entry.detail = known->detail;
    table.insert(id, std::move(entry));
}

std::optional<ToolMemory::Entry> ToolMemory::find(Kind kind, const QString &id) const
{
    const auto table = m_entries.constFind(int(kind));
    if (table == m_entries.constEnd())
        return std::nullopt;
    const auto it = table->constFind(id);
    if (it == table->constEnd())
        return std::nullopt;
    return *it;
}

void ToolMemory::rememberMessage(Message message)
{
    if (message.id.isEmpty())
        return;
    if (m_messages.size() >= kMaxEntries && !m_messages.contains(message.id))
        m_messages.clear();
    // Both parts are required, so a message without a sender name cannot blank a name already
    // known.
    if (!message.senderId.isEmpty() && !message.senderName.isEmpty())
        remember(Kind::Person, message.senderId, {message.senderName, {}, {}});
    m_messages.insert(message.id, std::move(message));
}

std::optional<ToolMemory::Message> ToolMemory::message(const QString &id) const
{
    const auto it = m_messages.constFind(id);
    if (it == m_messages.constEnd())
        return std::nullopt;
    return *it;
}

void ToolMemory::rememberMessageRecords(const Json &list, const QString &conversationId)
{
    for (const Json &m : listIn(list)) {
        Message message;
        message.id = textAt(m, "id");
        message.conversationId = textAt(m, "conversationId");
        if (message.conversationId.isEmpty())
            message.conversationId = conversationId;
        message.senderId = textAt(m, "senderId");
        message.senderName = textAt(m, "senderName");
        message.content = textAt(m, "content");
        message.fileName = textAt(m, "fileName");
        message.sentAt = timeAt(m, "sentAt");
        // Only a JSON true counts; 1, "true" or a missing key leaves the message an ordinary one.
        const auto system = m.is_object() ? m.find("isSystem") : m.end();
        message.isSystem = m.is_object() && system != m.end() && *system == true;
        rememberMessage(std::move(message));
    }
}

void ToolMemory::rememberMessageEntity(const MessageEntity &m)
{
    Message message;
    message.id = m.id;
    message.conversationId = m.conversationId;
    message.senderId = m.senderId;
    message.senderName = m.senderName.value_or(QString());
    message.content = m.content;
    message.fileName = m.fileName.value_or(QString());
    message.sentAt = m.sentAt.toQDateTime();
    message.isSystem = m.isSystem;
    rememberMessage(std::move(message));
}

QString ToolMemory::personName(const Json &record)
{
    // Trimming covers a missing half: "Ann" with no last name gives "Ann", and with both missing
    // the lone space becomes empty, so the other keys are tried.
    const QString full =
        (textAt(record, "firstName") + u' ' + textAt(record, "lastName")).trimmed();
    if (!full.isEmpty())
        return full;
    for (const char *key : {"name", "displayName", "username"}) {
        const QString name = textAt(record, key);
        if (!name.isEmpty())
            return name;
    }
    return {};
}

QString ToolMemory::personHandle(const Json &record)
{
    const QString username = textAt(record, "username").trimmed();
    if (!username.isEmpty())
        return u'@' + username;
    return textAt(record, "email").trimmed();
}

void ToolMemory::rememberUserRecords(const Json &list)
{
    for (const Json &user : listIn(list)) {
        QString id = textAt(user, "id");
        if (id.isEmpty())
            id = textAt(user, "userId");
        const QString name = personName(user);
        // A nameless record is skipped, since storing it would overwrite a known name with an
        // empty one.
        if (!name.isEmpty())
            remember(Kind::Person, id, {name, personHandle(user), {}});
    }
}

void ToolMemory::rememberConversationRecords(const Json &list)
{
    for (const Json &c : listIn(list)) {
        const QString type = textAt(c, "type");
        const QString otherName = textAt(c, "otherUserName");
        QString name = textAt(c, "name");
        if (name.isEmpty())
            name = otherName;
        const QString id = textAt(c, "id");
        remember(Kind::Conversation, id, {name, type, {}});
        const QString other = type == u"DIRECT" ? textAt(c, "otherUserId") : QString();
        // This table is written directly, not through remember, so the empty id check and the size
        // bound are repeated here. A later record that is not "DIRECT" leaves an earlier pairing
        // as it was.
        if (!id.isEmpty() && !other.isEmpty()) {
            if (m_chatPeople.size() >= kMaxEntries && !m_chatPeople.contains(id))
                m_chatPeople.clear();
            m_chatPeople.insert(id, other);
        }
        if (!otherName.isEmpty())
            remember(Kind::Person, textAt(c, "otherUserId"), {otherName, {}, {}});
    }
}

void ToolMemory::rememberContactRequests(const Json &list)
{
    for (const Json &r : listIn(list)) {
        QString name = textAt(r, "senderName");
        // The name is sought from the fullest source down: the record's own field, then the nested
        // sender, then the bare username.
        if (name.isEmpty() && r.is_object() && r.contains("sender"))
            name = personName(r["sender"]);
        if (name.isEmpty())
            name = textAt(r, "senderUsername");
        QString senderId = textAt(r, "senderId");
        if (senderId.isEmpty())
            senderId = textAt(r, "requesterId");
        if (!name.isEmpty())
            remember(Kind::ContactRequest, textAt(r, "id"), {name, senderId, {}});
        // The request shows its sender's username: it tells them from a namesake.
        const QString username = textAt(r, "senderUsername").trimmed();
        QString handle = username.isEmpty() ? QString() : u'@' + username;
        if (handle.isEmpty() && r.is_object() && r.contains("sender"))
            handle = personHandle(r["sender"]);
        // Stored only when a handle is known. With "Ann" and "ann7" the person becomes "Ann" with
        // detail "@ann7"; without a handle only the request itself is kept.
        if (!name.isEmpty() && !senderId.isEmpty() && !handle.isEmpty())
            remember(Kind::Person, senderId, {name, handle, {}});
    }
}

void ToolMemory::rememberNotes(const Json &answer)
{
    for (const Json &n : listIn(answer)) {
        QString title = textAt(n, "title");
        // A blank title falls back to the first line of the text: "Milk\nEggs" is remembered as
        // "Milk".
        if (title.trimmed().isEmpty())
            title = textAt(n, "content").section(u'\n', 0, 0);
        remember(Kind::Note, textAt(n, "id"), {title, {}, {}});
    }
}

void ToolMemory::rememberEvents(const Json &list)
{
    for (const Json &e : listIn(list))
        remember(Kind::Event, textAt(e, "id"), {textAt(e, "title"), {}, timeAt(e, "startAt")});
}

void ToolMemory::rememberSessions(const Json &list)
{
    for (const Json &s : listIn(list)) {
        QStringList parts;
        // Empty parts are left out before joining, so a device "Laptop" in "Oslo" without an ip
        // reads "Laptop, Oslo" with no trailing comma.
        for (const char *key : {"device", "location", "ip"}) {
            const QString part = textAt(s, key);
            if (!part.isEmpty())
                parts << part;
        }
        remember(Kind::Session, textAt(s, "id"),
                 {parts.join(QStringLiteral(", ")), {}, timeAt(s, "lastActiveAt")});
    }
}

void ToolMemory::rememberMeetings(const Json &answer)
{
    for (const Json &m : listIn(answer)) {
        QStringList people;
        // Participants serve only as a fallback name: an untitled meeting with "Ann" and "Bo" is
        // named "Ann, Bo". Entries that are not strings are ignored.
        const auto it = m.is_object() ? m.find("participants") : m.end();
        if (m.is_object() && it != m.end() && it->is_array())
            for (const Json &p : *it)
                if (p.is_string())
                    people << toQString(p.get<std::string>());
        QString name = textAt(m, "title");
        if (name.isEmpty())
            name = people.join(QStringLiteral(", "));
        remember(Kind::Meeting, textAt(m, "id"), {name, {}, timeAt(m, "createdAt")});
    }
}

} // namespace orvel
