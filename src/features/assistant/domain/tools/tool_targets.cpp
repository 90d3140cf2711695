#include "features/assistant/domain/tools/tool_targets.h"

#include "features/assistant/domain/tools/messenger_state_access.h"
#include "features/messenger/domain/conversation_entity.h"

#include <QHash>

namespace orvel {

namespace {

// The lookups throw when the messenger is not there; memory answers then.
MessengerStateAccess *messengerState(const ToolContext &context)
{
    try {
        return &context.messengerState();
    } catch (const std::exception &) {
        return nullptr;
    }
}

[[noreturn]] void unknown(const char *key, const char *readWith)
{
    throw ToolError(QString::fromLatin1(key) +
                    QStringLiteral(" names nothing the user can be shown; find it with ") +
                    QString::fromLatin1(readWith) + QStringLiteral(" first"));
}

std::optional<MessengerStateAccess::Conversation> findConversation(const ToolContext &context,
                                                                   const QString &id)
{
    if (MessengerStateAccess *state = messengerState(context))
        if (auto known = state->conversation(id))
            return known;
    if (const auto remembered = context.memory().find(ToolMemory::Kind::Conversation, id))
        return MessengerStateAccess::Conversation{remembered->name, remembered->detail,
                                                  context.memory().chatPerson(id)};
    return std::nullopt;
}

// Two names a reader takes for one: letter case, runs of blanks and invisible characters
// aside.
QString nameKey(const QString &name)
{
    QString visible;
    visible.reserve(name.size());
    for (const QChar c : name)
        if (c.category() != QChar::Other_Format && c.category() != QChar::Other_Control)
            visible += c;
    return visible.simplified().toCaseFolded();
}

// Everyone the client knows by name, by id: what the reading calls showed, then the
// messenger's loaded state (whose names win). The signed-in user is not among them: a
// question never names them as someone else.
QHash<QString, QString> knownPeople(const ToolContext &context)
{
    QHash<QString, QString> out;
    const QHash<QString, ToolMemory::Entry> remembered =
        context.memory().entries(ToolMemory::Kind::Person);
    for (auto it = remembered.cbegin(); it != remembered.cend(); ++it)
        out.insert(it.key(), it->name);
    MessengerStateAccess *state = messengerState(context);
    if (state) {
        const QHash<QString, QString> loaded = state->people();
        for (auto it = loaded.cbegin(); it != loaded.cend(); ++it)
            out.insert(it.key(), it.value());
        if (const std::optional<QString> me = state->currentUserId())
            out.remove(*me);
    }
    return out;
}

QHash<QString, MessengerStateAccess::Conversation> knownConversations(const ToolContext &context)
{
    QHash<QString, MessengerStateAccess::Conversation> out;
    const QHash<QString, ToolMemory::Entry> remembered =
        context.memory().entries(ToolMemory::Kind::Conversation);
    for (auto it = remembered.cbegin(); it != remembered.cend(); ++it)
        out.insert(it.key(), {it->name, it->detail, context.memory().chatPerson(it.key())});
    if (MessengerStateAccess *state = messengerState(context)) {
        const auto loaded = state->conversations();
        for (auto it = loaded.cbegin(); it != loaded.cend(); ++it)
            out.insert(it.key(), it.value());
    }
    return out;
}

// Another person known under the same name as `personId`'s.
bool hasNamesakePerson(const ToolContext &context, const QString &key, const QString &personId)
{
    const QHash<QString, QString> people = knownPeople(context);
    for (auto it = people.cbegin(); it != people.cend(); ++it)
        if (it.key() != personId && nameKey(it.value()) == key)
            return true;
    return false;
}

// What tells a person from a namesake, as the reading calls showed it; empty when unknown.
QString handleOf(const ToolContext &context, const QString &personId)
{
    if (personId.isEmpty())
        return {};
    const auto remembered = context.memory().find(ToolMemory::Kind::Person, personId);
    return remembered ? remembered->detail.trimmed() : QString();
}

QString withHandle(const QString &name, const QString &handle)
{
    return handle.isEmpty() ? name : name + QStringLiteral(" (") + handle + u')';
}

[[noreturn]] void indistinct(const char *key)
{
    throw ToolError(QString::fromLatin1(key) +
                    QStringLiteral(" names someone whose name another the user knows shares, and "
                                   "nothing known (a username or an e-mail address) tells them "
                                   "apart; nothing was done. Find them with search_contacts "
                                   "(it shows usernames) or ask the user which one they mean"));
}

// A person's name as a question shows it: with their username or e-mail when another known
// person shares it; refused when nothing known tells them apart.
QString distinctPerson(const ToolContext &context, const char *key, const QString &name,
                       const QString &personId)
{
    if (!hasNamesakePerson(context, nameKey(name), personId))
        return name;
    const QString handle = handleOf(context, personId);
    if (handle.isEmpty())
        indistinct(key);
    return withHandle(name, handle);
}

// A conversation's name as a question shows it. A chat is told from another chat or person of
// the same name by its other person's username or e-mail; a group or channel has nothing to
// tell it from another of its kind and name, and is refused.
QString distinctConversation(const ToolContext &context, const char *key, const QString &id,
                             const MessengerStateAccess::Conversation &known)
{
    const QString name = nameKey(known.name);
    const bool direct = known.type == conversation_type::kDirect;
    const QString person = direct ? known.otherUserId : QString();
    bool namesake = !person.isEmpty() && hasNamesakePerson(context, name, person);
    const auto conversations = knownConversations(context);
    for (auto it = conversations.cbegin(); !namesake && it != conversations.cend(); ++it) {
        if (it.key() == id || it->type != known.type || nameKey(it->name) != name)
            continue;
        // The same person's chat under another id is no one else.
        namesake = person.isEmpty() || it->otherUserId != person;
    }
    if (!namesake)
        return known.name;
    const QString handle = handleOf(context, person);
    if (handle.isEmpty())
        indistinct(key);
    return withHandle(known.name, handle);
}

} // namespace

ToolConfirmation toolQuestion(const QString &toolName, ToolAction action, QList<QuestionLine> lines,
                              QList<QuestionQuote> quotes)
{
    ToolConfirmation question;
    question.toolName = toolName;
    question.action = action;
    question.lines = std::move(lines);
    question.quotes = std::move(quotes);
    return question;
}

QString conversationType(const ToolContext &context, const QString &id)
{
    const auto known = findConversation(context, id);
    return known ? known->type : QString();
}

QuestionLine conversationLine(const ToolContext &context, const char *key, const QString &id)
{
    const auto known = findConversation(context, id);
    if (!known)
        unknown(key, "get_conversations");
    const QString &type = known->type;
    if (type == conversation_type::kSaved)
        return questionLine(QuestionField::SavedMessages, QString());
    // A conversation without a name cannot be told from another: not asked about.
    if (known->name.trimmed().isEmpty())
        unknown(key, "get_conversations");
    const QString name = distinctConversation(context, key, id, *known);
    if (type == conversation_type::kDirect)
        return questionLine(QuestionField::Chat, name);
    if (type == conversation_type::kGroup)
        return questionLine(QuestionField::Group, name);
    if (type == conversation_type::kChannel)
        return questionLine(QuestionField::Channel, name);
    return questionLine(QuestionField::Conversation, name);
}

QString personName(const ToolContext &context, const char *key, const QString &userId)
{
    QString name;
    if (MessengerStateAccess *state = messengerState(context))
        name = state->userName(userId).value_or(QString());
    if (name.trimmed().isEmpty())
        if (const auto remembered = context.memory().find(ToolMemory::Kind::Person, userId))
            name = remembered->name;
    if (name.trimmed().isEmpty())
        unknown(key, "search_contacts or get_contacts");
    return distinctPerson(context, key, name, userId);
}

QString distinctName(const ToolContext &context, const char *key, const QString &name,
                     const QString &userId)
{
    return distinctPerson(context, key, name, userId);
}

QuestionLine listLine(QuestionField field, const QStringList &values)
{
    QuestionLine line;
    line.field = field;
    QHash<QString, qsizetype> at;
    for (const QString &value : values) {
        const auto seen = at.constFind(value);
        if (seen != at.constEnd()) {
            ++line.items[*seen].times;
            continue;
        }
        at.insert(value, line.items.size());
        line.items << QuestionItem{value, 1};
    }
    return line;
}

QuestionLine peopleLine(const ToolContext &context, QuestionField field, const char *key,
                        const QStringList &userIds)
{
    // Grouped by id: two people of the same name stay two lines.
    QuestionLine line = listLine(field, userIds);
    for (QuestionItem &item : line.items)
        item.text = personName(context, key, item.text);
    return line;
}

std::optional<ToolMemory::Message> knownMessage(const ToolContext &context,
                                                const QString &messageId)
{
    if (MessengerStateAccess *state = messengerState(context)) {
        if (const std::optional<MessageEntity> m = state->messageById(messageId)) {
            ToolMemory::Message message;
            message.id = m->id;
            message.conversationId = m->conversationId;
            message.senderId = m->senderId;
            message.senderName = m->senderName.value_or(QString());
            message.content = m->content;
            message.fileName = m->fileName.value_or(QString());
            message.sentAt = m->sentAt.toQDateTime();
            message.isSystem = m->isSystem;
            return message;
        }
    }
    return context.memory().message(messageId);
}

ToolMemory::Message requiredMessage(const ToolContext &context, const char *key,
                                    const QString &messageId)
{
    std::optional<ToolMemory::Message> message = knownMessage(context, messageId);
    if (!message)
        unknown(key, "get_messages");
    return std::move(*message);
}

ToolMemory::Message messageOf(const ToolContext &context, const char *key,
                              const QString &messageId, const QString &conversationId)
{
    ToolMemory::Message message = requiredMessage(context, key, messageId);
    if (!message.conversationId.isEmpty() && message.conversationId != conversationId)
        throw ToolError(QString::fromLatin1(key) +
                        QStringLiteral(" names a message of another conversation than "
                                       "conversationId; nothing was done"));
    return message;
}

QuestionQuote messageQuote(const ToolContext &context, const ToolMemory::Message &message)
{
    QuestionQuote quote;
    quote.label = QuoteLabel::Message;
    quote.text = message.content.isEmpty() ? message.fileName : message.content;
    quote.time = message.sentAt;
    MessengerStateAccess *state = messengerState(context);
    const std::optional<QString> me = state ? state->currentUserId() : std::nullopt;
    quote.own = me && message.senderId == *me;
    quote.from = message.senderName;
    if (!quote.own && quote.from.isEmpty()) {
        const auto remembered = context.memory().find(ToolMemory::Kind::Person, message.senderId);
        if (remembered)
            quote.from = remembered->name;
    }
    // Whose words they are, told from a namesake where anything known does; the quote is what
    // is acted on, so an unknown sender does not refuse it.
    if (!quote.own && !quote.from.isEmpty() &&
        hasNamesakePerson(context, nameKey(quote.from), message.senderId))
        quote.from = withHandle(quote.from, handleOf(context, message.senderId));
    return quote;
}

ToolMemory::Entry requiredEntry(const ToolContext &context, ToolMemory::Kind kind, const char *key,
                                const QString &id, const char *readWith)
{
    std::optional<ToolMemory::Entry> entry = context.memory().find(kind, id);
    if (!entry)
        unknown(key, readWith);
    return std::move(*entry);
}

} // namespace orvel
