/*
 * Posts a goal to the agent endpoint and decodes the JSON answer into value types, refusing an
 * answer of the wrong shape. runAgent hands the answer to AgentRunResult::fromJson, which decodes
 * each entry of its list through AgentToolCall::fromJson. Both read their keys through the small
 * helpers at the top, which throw a JsonFormatError naming the record and the key. toJson writes
 * the same keys that fromJson reads.
 */
#include "agent_client.h"

#include "core/api/http_client.h"

#include <QHashFunctions>
#include <QStringList>

namespace orvel {

namespace {

// Never returns, so callers can use the value right after their check. A wrong type for "aborted"
// reads "AgentRunResult.aborted must be a boolean".
[[noreturn]] void fail(const char *record, const char *key, const char *rule)
{
    throw JsonFormatError(std::string(record) + "." + key + " " + rule);
}

// Returns a reference into json, so the argument must stay alive while the result is used. A null
// value counts as missing.
const Json &required(const Json &json, const char *record, const char *key)
{
    // Tested before the lookup, so that a list or a bare text is reported as a wrong record and
    // not as a missing key.
    if (!json.is_object())
        throw JsonFormatError(std::string(record) + ": expected an object");
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        fail(record, key, "is missing");
    return *it;
}

// Checks the type only: an empty string is accepted.
QString requiredText(const Json &json, const char *record, const char *key)
{
    const Json &value = required(json, record, key);
    if (!value.is_string())
        fail(record, key, "must be a string");
    return toQString(value.get<std::string>());
}

// A JSON value in a log text: texts bare, everything else as JSON.
QString plain(const Json &value)
{
    if (value.is_string())
        return toQString(value.get<std::string>());
    // The indent of -1 keeps the value on one line, and invalid UTF-8 is replaced where dump would
    // otherwise throw, so building a log text does not fail on it.
    return toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

// Stores input unchecked. Code that builds a call directly must pass an object, as fromJson
// ensures, because toString reads the entries by key.
AgentToolCall::AgentToolCall(QString name, Json input, QString output)
    : m_name(std::move(name)), m_input(std::move(input)), m_output(std::move(output))
{
}

AgentToolCall AgentToolCall::fromJson(const Json &json)
{
    const QString name = requiredText(json, "AgentToolCall", "name");
    const Json &input = required(json, "AgentToolCall", "input");
    // An empty object passes, while a list fails with "AgentToolCall.input must be an object".
    if (!input.is_object())
        fail("AgentToolCall", "input", "must be an object");
    const QString output = requiredText(json, "AgentToolCall", "output");
    return AgentToolCall(name, input, output);
}

Json AgentToolCall::toJson() const
{
    Json out = Json::object();
    out["name"] = toStd(m_name);
    out["input"] = m_input;
    out["output"] = toStd(m_output);
    return out;
}

QString AgentToolCall::toString() const
{
    // Input {"n":2,"q":"tea"} comes out as "n: 2, q: tea": texts lose their quotes, other values
    // keep their JSON form.
    QStringList entries;
    for (auto it = m_input.begin(); it != m_input.end(); ++it)
        entries << toQString(it.key()) + QStringLiteral(": ") + plain(it.value());
    return QStringLiteral("AgentToolCall(name: ") + m_name + QStringLiteral(", input: {") +
           entries.join(QStringLiteral(", ")) + QStringLiteral("}, output: ") + m_output +
           QStringLiteral(")");
}

bool AgentToolCall::operator==(const AgentToolCall &other) const
{
    return m_name == other.m_name && m_input == other.m_input && m_output == other.m_output;
}

AgentRunResult::AgentRunResult(QString finalText, QList<AgentToolCall> toolCalls, bool aborted,
                               std::optional<QString> conversationId)
    : m_finalText(std::move(finalText)), m_toolCalls(std::move(toolCalls)), m_aborted(aborted),
      m_conversationId(std::move(conversationId))
{
}

AgentRunResult AgentRunResult::fromJson(const Json &json)
{
    const QString finalText = requiredText(json, "AgentRunResult", "finalText");
    const Json &calls = required(json, "AgentRunResult", "toolCalls");
    if (!calls.is_array())
        fail("AgentRunResult", "toolCalls", "must be a list");
    QList<AgentToolCall> toolCalls;
    // One malformed call throws out of the loop, so the whole answer is refused and no partial
    // list is returned.
    for (const Json &call : calls)
        toolCalls << AgentToolCall::fromJson(call);
    const Json &aborted = required(json, "AgentRunResult", "aborted");
    if (!aborted.is_boolean())
        fail("AgentRunResult", "aborted", "must be a boolean");
    std::optional<QString> conversationId;
    const auto it = json.find("conversationId");
    // Absent and null both leave the id unset, whereas an empty text is kept as an id that is
    // present.
    if (it != json.end() && !it->is_null()) {
        if (!it->is_string())
            fail("AgentRunResult", "conversationId", "must be a string");
        conversationId = toQString(it->get<std::string>());
    }
    return AgentRunResult(finalText, std::move(toolCalls), aborted.get<bool>(),
                          std::move(conversationId));
}

Json AgentRunResult::toJson() const
{
    Json calls = Json::array();
    for (const AgentToolCall &call : m_toolCalls)
        calls.push_back(call.toJson());
    Json out = Json::object();
    out["finalText"] = toStd(m_finalText);
    out["toolCalls"] = std::move(calls);
    out["aborted"] = m_aborted;
    out["conversationId"] = m_conversationId ? Json(toStd(*m_conversationId)) : Json(nullptr);
    return out;
}

QString AgentRunResult::toString() const
{
    QStringList calls;
    for (const AgentToolCall &call : m_toolCalls)
        calls << call.toString();
    return QStringLiteral("AgentRunResult(finalText: ") + m_finalText +
           QStringLiteral(", toolCalls: [") + calls.join(QStringLiteral(", ")) +
           QStringLiteral("], aborted: ") +
           (m_aborted ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", conversationId: ") +
           m_conversationId.value_or(QStringLiteral("null")) + QStringLiteral(")");
}

size_t qHash(const AgentToolCall &call, size_t seed)
{
    return qHashMulti(seed, call.name(), QString::fromStdString(call.input().dump()),
                      call.output());
}

size_t qHash(const AgentRunResult &result, size_t seed)
{
    size_t calls = 0;
    // Each step feeds the previous hash into the next, so the order of the calls counts, as it
    // does when two results are compared. An empty list leaves 0.
    for (const AgentToolCall &call : result.toolCalls())
        calls = qHashMulti(calls, qHash(call));
    // An absent id is hashed as an empty text, so has_value is added to tell it from an id that
    // really is empty.
    return qHashMulti(seed, result.finalText(), calls, result.aborted(),
                      result.conversationId().value_or(QString()),
                      result.conversationId().has_value());
}

// The arguments are taken by value because a coroutine can outlive the caller's strings; its frame
// owns these copies. The client object itself is not copied and has to outlive the run.
QCoro::Task<AgentRunResult> AgentClient::runAgent(QString goal,
                                                  std::optional<QString> conversationId)
{
    Json body = Json::object();
    body["goal"] = toStd(goal);
    if (conversationId)
        body["conversationId"] = toStd(*conversationId);
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/agent/run");
    request.body = std::move(body);
    const HttpResponse response = co_await m_client.send(std::move(request));
    // No body decodes as an empty object, which then lacks the required keys.
    const Json answer = response.data.is_null() ? Json::object() : response.data;
    // An answer without a body fails here with "AgentRunResult.finalText is missing", that being
    // the first key read.
    co_return AgentRunResult::fromJson(answer);
}

} // namespace orvel
