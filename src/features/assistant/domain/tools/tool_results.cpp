/*
 * Encodes tool answers and errors as JSON text through one encoder, and checks the shape of
 * service answers, throwing ToolError when an object or list was expected and something else came.
 */
#include "tool_results.h"

#include "core/api/api_exception.h"
#include "features/assistant/domain/tools/tool_args.h"

namespace orvel {

QString encodeToolResult(const Json &value)
{
    // Service answers may carry invalid UTF-8; replace it rather than fail the call.
    return toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString encodeToolError(const QString &message)
{
    Json out = Json::object();
    out["error"] = toStd(message);
    return encodeToolResult(out);
}

QString declinedByUserResult()
{
    return encodeToolResult(Json{{"ok", false}, {"error", "declined_by_user"}});
}

QString cutUtf16(const QString &text, qsizetype limit)
{
    if (limit <= 0)
        return {};
    if (text.size() <= limit)
        return text;
    // The size check above guarantees a unit at `end`. For "a", a two-unit emoji and "b" with
    // limit 2, the cut would fall inside the emoji, so only "a" is returned.
    qsizetype end = limit;
    if (text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.left(end);
}

Json answerObject(Json answer)
{
    if (!answer.is_object())
        throw ToolError(QStringLiteral("unexpected answer: expected an object"));
    return answer;
}

Json answerList(Json answer)
{
    if (!answer.is_array())
        throw ToolError(QStringLiteral("unexpected answer: expected a list"));
    return answer;
}

Json fieldOrNull(const Json &object, const char *key)
{
    // A non-object also gives null, so callers cannot tell it from an absent key or a stored null.
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? Json(nullptr) : *it;
}

} // namespace orvel
