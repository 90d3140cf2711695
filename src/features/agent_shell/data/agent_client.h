#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class HttpClient;

// One tool call the agent made during a run. Decoding is strict: "name" and "output" texts,
// "input" an object; anything missing, null or of another type fails.
class AgentToolCall
{
public:
    AgentToolCall(QString name, Json input, QString output);

    static AgentToolCall fromJson(const Json &json);
    Json toJson() const;
    // "AgentToolCall(name: …, input: {…}, output: …)", for logs.
    QString toString() const;

    const QString &name() const { return m_name; }
    const Json &input() const { return m_input; }
    const QString &output() const { return m_output; }

    bool operator==(const AgentToolCall &other) const;

private:
    QString m_name;
    Json m_input; // an object
    QString m_output;
};

// What a run of the agent answers. "finalText", "toolCalls" and "aborted" are required with
// their types; "conversationId" is a text, or absent or null.
class AgentRunResult
{
public:
    AgentRunResult(QString finalText, QList<AgentToolCall> toolCalls, bool aborted,
                   std::optional<QString> conversationId);

    static AgentRunResult fromJson(const Json &json);
    // Every key; "conversationId" null when there is none.
    Json toJson() const;
    QString toString() const;

    const QString &finalText() const { return m_finalText; }
    const QList<AgentToolCall> &toolCalls() const { return m_toolCalls; }
    bool aborted() const { return m_aborted; }
    const std::optional<QString> &conversationId() const { return m_conversationId; }

    bool operator==(const AgentRunResult &other) const = default;

private:
    QString m_finalText;
    QList<AgentToolCall> m_toolCalls;
    bool m_aborted = false;
    std::optional<QString> m_conversationId;
};

size_t qHash(const AgentToolCall &call, size_t seed = 0);
size_t qHash(const AgentRunResult &result, size_t seed = 0);

// Hands a goal to the service's agent runner. Sends on the configured client itself, so the
// client's chain applies (token and its renewal, device id, retries of what may be repeated,
// payment check, log); its failures reach the caller as they are (HttpError, or
// JsonFormatError for an answer of the wrong shape). Keeps no state between runs.
class AgentClient
{
public:
    explicit AgentClient(HttpClient &client) : m_client(client) {}
    HttpClient &client() const { return m_client; }

    // POST "/agent/run" {"goal"[, "conversationId"]}: the id is sent whenever one is given,
    // an empty one too.
    QCoro::Task<AgentRunResult> runAgent(QString goal,
                                         std::optional<QString> conversationId = std::nullopt);

private:
    HttpClient &m_client;
};

} // namespace orvel
