#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class DioClient;

enum class AssistantTurnStatus { toolCalls, finalText };

// What one turn request yields: either tool calls to run (with the service's message that
// asked for them, sent back unchanged) or a finished turn.
struct AssistantTurnResult
{
    AssistantTurnStatus status = AssistantTurnStatus::finalText;
    std::optional<Json> assistantMessage;
    std::optional<QList<Json>> toolCalls;
};

// The assistant's three REST operations: its conversation, a turn, and the voice log.
// Failures are DioClient's ApiException.
class AssistantChatApi
{
public:
    explicit AssistantChatApi(DioClient &dio) : m_dio(&dio) {}
    virtual ~AssistantChatApi() = default;

    // The id of the user's assistant conversation.
    virtual QCoro::Task<QString> getThread();
    // One turn request; the optional values go into the body only when given.
    virtual QCoro::Task<AssistantTurnResult> textTurn(QString instructions, Json tools,
                                                      std::optional<QString> text = std::nullopt,
                                                      std::optional<Json> pendingAssistantMessage
                                                      = std::nullopt,
                                                      std::optional<Json> toolResults
                                                      = std::nullopt);
    virtual QCoro::Task<> logEntries(QList<Json> entries);

    // The request body of a turn, keys in their fixed order.
    static Json turnBody(const QString &instructions, const Json &tools,
                         const std::optional<QString> &text,
                         const std::optional<Json> &pendingAssistantMessage,
                         const std::optional<Json> &toolResults);
    // Reads a turn answer; throws JsonFormatError for a malformed one.
    static AssistantTurnResult parseTurn(const Json &answer);

protected:
    // For stand-ins that override every operation.
    AssistantChatApi() = default;

private:
    DioClient *m_dio = nullptr;
};

} // namespace orvel
