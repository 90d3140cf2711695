/*
 * Carries the assistant's chat operations over REST through the client it is given and checks the
 * answers it reads before handing them on. A turn goes through turnBody, one POST and parseTurn;
 * when the result asks for tool calls, their outcome and the assistant message travel back as
 * arguments of another textTurn. No conversation state is kept here, so whatever a follow-up
 * request needs must be passed in again.
 */
#include "features/assistant/data/assistant_chat_api.h"

#include "core/api/dio_client.h"

namespace orvel {

namespace {

JsonFormatError malformed(const char *what)
{
    return JsonFormatError(std::string("AssistantTurnResult: ") + what);
}

} // namespace

QCoro::Task<QString> AssistantChatApi::getThread()
{
    const QString path = QStringLiteral("/assistant/chat");
    const Json answer = co_await m_dio->get(path);
    // An id that is missing, null or not a text throws instead of turning into an empty id.
    if (!answer.is_object() || !answer.contains("conversationId")
        || !answer["conversationId"].is_string())
        throw JsonFormatError("AssistantThread.conversationId: expected a text");
    co_return toQString(answer["conversationId"].get<std::string>());
}

Json AssistantChatApi::turnBody(const QString &instructions, const Json &tools,
                                const std::optional<QString> &text,
                                const std::optional<Json> &pendingAssistantMessage,
                                const std::optional<Json> &toolResults)
{
    Json body = Json::object();
    // An absent value leaves its key out of the body, while a present but empty text is still sent
    // as "".
    if (text)
        body["text"] = toStd(*text);
    body["instructions"] = toStd(instructions);
    body["tools"] = tools;
    if (pendingAssistantMessage)
        body["pendingAssistantMessage"] = *pendingAssistantMessage;
    if (toolResults)
        body["toolResults"] = *toolResults;
    return body;
}

AssistantTurnResult AssistantChatApi::parseTurn(const Json &answer)
{
    if (!answer.is_object())
        throw malformed("expected an object");
    // Checked whatever the status is, although the result carries neither value; null counts as
    // absent.
    for (const char *key : {"text", "messageId"}) {
        if (answer.contains(key) && !answer[key].is_null() && !answer[key].is_string())
            throw malformed("text and messageId must be texts");
    }
    // The exact text "tool_calls" alone selects the tool branch. A missing, non-text or different
    // status gives the default result: finalText with both optionals unset.
    const bool toolCalls = answer.contains("status") && answer["status"].is_string()
        && answer["status"].get<std::string>() == "tool_calls";
    AssistantTurnResult result;
    if (!toolCalls)
        return result;
    result.status = AssistantTurnStatus::toolCalls;
    if (answer.contains("assistantMessage") && !answer["assistantMessage"].is_null()) {
        if (!answer["assistantMessage"].is_object())
            throw malformed("assistantMessage must be an object");
        result.assistantMessage = answer["assistantMessage"];
    }
    // Stricter than assistantMessage, which may be absent: a tool turn without this array throws.
    // An empty array passes and gives a set but empty list.
    if (!answer.contains("toolCalls") || !answer["toolCalls"].is_array())
        throw malformed("toolCalls must be an array");
    QList<Json> calls;
    for (const Json &call : answer["toolCalls"]) {
        if (!call.is_object())
            throw malformed("toolCalls must hold objects");
        calls.append(call);
    }
    result.toolCalls = calls;
    return result;
}

QCoro::Task<AssistantTurnResult>
AssistantChatApi::textTurn(QString instructions, Json tools, std::optional<QString> text,
                           std::optional<Json> pendingAssistantMessage,
                           std::optional<Json> toolResults)
{
    const Json body = turnBody(instructions, tools, text, pendingAssistantMessage, toolResults);
    const QString path = QStringLiteral("/assistant/chat/turn");
    const Json answer = co_await m_dio->post(path, body);
    co_return parseTurn(answer);
}

QCoro::Task<> AssistantChatApi::logEntries(QList<Json> entries)
{
    Json body = Json::object();
    // Set before the loop so that an empty list still sends "entries" as an empty array.
    body["entries"] = Json::array();
    for (const Json &entry : entries)
        body["entries"].push_back(entry);
    const QString path = QStringLiteral("/assistant/chat/log");
    co_await m_dio->post(path, body);
}

} // namespace orvel
