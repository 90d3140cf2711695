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
        return MessengerStateAccess::Conversation{remembered->name, remembered->detail};
    return std::nullopt;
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
    if (type == conversation_type::kDirect)
        return questionLine(QuestionField::Chat, known->name);
    if (type == conversation_type::kGroup)
        return questionLine(QuestionField::Group, known->name);
    if (type == conversation_type::kChannel)
        return questionLine(QuestionField::Channel, known->name);
    return questionLine(QuestionField::Conversation, known->name);
}

QString personName(const ToolContext &context, const char *key, const QString &userId)
{
    if (MessengerStateAccess *state = messengerState(context))
        if (const std::optional<QString> name = state->userName(userId))
            if (!name->trimmed().isEmpty())
                return *name;
    if (const auto remembered = context.memory().find(ToolMemory::Kind::Person, userId))
        if (!remembered->name.trimmed().isEmpty())
            return remembered->name;
    unknown(key, "search_contacts or get_contacts");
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
