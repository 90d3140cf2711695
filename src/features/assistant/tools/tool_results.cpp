#include "tool_results.h"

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
    qsizetype end = limit;
    if (text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.left(end);
}

} // namespace orvel
