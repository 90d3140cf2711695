#pragma once

#include "features/assistant/domain/tools/tool_context.h"
#include "features/assistant/domain/tools/tool_question.h"

#include <QString>
#include <optional>

namespace orvel {

// What a writing call touches, as the user knows it: from the messenger's loaded state, else
// from what the reading calls have shown (ToolMemory). Something the client cannot name is
// refused (ToolError naming the argument and the reading tool that finds it): the user is
// never asked about a bare id.

// Where another person (or chat) the client knows has the same name (letter case, blanks and
// invisible characters aside), a name comes with what tells it apart: the person's username
// ("@name") or e-mail as the reading calls showed it. Where nothing known does, the call is
// refused (ToolError), so the user is never asked about one of two alike.

// The conversation's line: its kind (chat, group, channel, saved messages) and its name.
QuestionLine conversationLine(const ToolContext &context, const char *key, const QString &id);
// The conversation's type as the client knows it ("DIRECT", "GROUP", ...), else empty.
QString conversationType(const ToolContext &context, const QString &id);
// A person's shown name.
QString personName(const ToolContext &context, const char *key, const QString &userId);
// `name`, a name of the person `userId` known otherwise (a request's sender), as shown.
QString distinctName(const ToolContext &context, const char *key, const QString &name,
                     const QString &userId);
// A list line of the people `userIds` names, in order, each person once with the number of
// times the list names them; refused when one cannot be named.
QuestionLine peopleLine(const ToolContext &context, QuestionField field, const char *key,
                        const QStringList &userIds);
// A message the client has seen, else none.
std::optional<ToolMemory::Message> knownMessage(const ToolContext &context,
                                                const QString &messageId);
// The same, refused when unknown.
ToolMemory::Message requiredMessage(const ToolContext &context, const char *key,
                                    const QString &messageId);
// A message the call names together with a conversation: refused when unknown, and when it is
// known to belong to another conversation (the question would name one chat and quote a
// message of another). A message whose conversation is not known passes.
ToolMemory::Message messageOf(const ToolContext &context, const char *key,
                              const QString &messageId, const QString &conversationId);
// A message quoted with its sender (or as the user's own) and time; a file message by its
// file name.
QuestionQuote messageQuote(const ToolContext &context, const ToolMemory::Message &message);
// A remembered entry of `kind`, refused when unknown.
ToolMemory::Entry requiredEntry(const ToolContext &context, ToolMemory::Kind kind, const char *key,
                                const QString &id, const char *readWith);

inline QuestionLine questionLine(QuestionField field, QString text)
{
    QuestionLine line;
    line.field = field;
    line.text = std::move(text);
    return line;
}

inline QuestionLine timeLine(QuestionField field, const QDateTime &time)
{
    QuestionLine line;
    line.field = field;
    line.time = time;
    return line;
}

// A list line of `values` in order, equal values once with how many times they come.
QuestionLine listLine(QuestionField field, const QStringList &values);

inline QuestionQuote questionQuote(QuoteLabel label, QString text)
{
    QuestionQuote quote;
    quote.label = label;
    quote.text = std::move(text);
    return quote;
}

ToolConfirmation toolQuestion(const QString &toolName, ToolAction action, QList<QuestionLine> lines,
                              QList<QuestionQuote> quotes = {});

} // namespace orvel
