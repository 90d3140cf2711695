#include "calendar_tools.h"

#include "core/api/dio_client.h"
#include "core/utils/event_times.h"
#include "features/assistant/domain/tools/tool_results.h"

namespace orvel::calendar_tools {

namespace {

QString ok()
{
    return encodeToolResult(Json{{"ok", true}});
}

// The service's times of an event in the user's local time; what does not parse stays.
void toLocalTimes(Json &event)
{
    for (const char *key : {"startAt", "endAt"}) {
        const auto it = event.find(key);
        if (it == event.end() || !it->is_string())
            continue;
        if (const auto local = event_times::localIfParseable(toQString(it->get<std::string>())))
            *it = toStd(*local);
    }
}

} // namespace

QCoro::Task<QString> getNotes(const ToolContext &context, ToolArgs args)
{
    const QueryParams query{{QStringLiteral("limit"), QString::number(args.integer("limit", 20))}};
    const Json answer = co_await context.dio().get(QStringLiteral("/notes"), query);
    co_return encodeToolResult(answer);
}

QCoro::Task<QString> createNote(const ToolContext &context, ToolArgs args)
{
    Json body = Json::object();
    body["title"] = toStd(args.requiredText("title"));
    body["content"] = toStd(args.requiredText("content"));
    body["source"] = "ASSISTANT";
    const Json answer = co_await context.dio().post(QStringLiteral("/notes"), body);
    co_return encodeToolResult(answer);
}

QCoro::Task<QString> deleteNote(const ToolContext &context, ToolArgs args)
{
    const QString noteId = args.pathText("noteId");
    const QString path = QStringLiteral("/notes/") + ToolArgs::checkedSegment("noteId", noteId);
    co_await context.dio().del(path);
    co_return ok();
}

QCoro::Task<QString> getEvents(const ToolContext &context, ToolArgs args)
{
    const std::optional<QString> from = args.optionalTextOrNone("from");
    const std::optional<QString> to = args.optionalTextOrNone("to");
    const Clock &clock = context.clock();
    const QueryParams query{
        {QStringLiteral("from"),
         from ? event_times::boundForService(*from) : event_times::startOfTodayUtc(clock)},
        {QStringLiteral("to"),
         to ? event_times::boundForService(*to) : event_times::thirtyDaysFromNowUtc(clock)},
    };
    Json answer = co_await context.dio().get(QStringLiteral("/calendar"), query);
    if (answer.is_array()) {
        for (Json &event : answer)
            if (event.is_object())
                toLocalTimes(event);
    }
    co_return encodeToolResult(answer);
}

QCoro::Task<QString> createEvent(const ToolContext &context, ToolArgs args)
{
    const Json title = args.textOrNull("title");
    const Json description = args.textOrNull("description");
    const Json type = args.textOrNull("type");
    const event_times::StartTime start = event_times::eventStart(args.optionalText("startAt"));
    const std::optional<QString> endAt = args.optionalTextOrNone("endAt");
    const std::optional<QString> reminderAt = args.optionalTextOrNone("reminderAt");
    const Json contactIds = args.textListOrNull("contactIds");

    Json body = Json::object();
    body["title"] = title;
    body["description"] = description;
    body["type"] = type;
    body["startAt"] = toStd(start.startAt);
    if (endAt)
        if (const auto utc = event_times::utcIfParseable(*endAt))
            body["endAt"] = toStd(*utc);
    if (reminderAt)
        if (const auto utc = event_times::utcIfParseable(*reminderAt))
            body["reminderAt"] = toStd(*utc);
    if (!contactIds.is_null())
        body["contactIds"] = contactIds;
    body["displayTime"] = toStd(start.displayTime);
    body["createdBy"] = "ASSISTANT";

    const Json answer = co_await context.dio().post(QStringLiteral("/calendar"), body);
    const Json id = fieldOrNull(answer, "id");
    if (id.is_string()) {
        const QString shown =
            title.is_string() ? toQString(title.get<std::string>()) : QStringLiteral("Событие");
        context.report({AssistantActionType::eventCreated, toQString(id.get<std::string>()),
                        shown, std::nullopt});
    }
    co_return encodeToolResult(answer);
}

QCoro::Task<QString> deleteEvent(const ToolContext &context, ToolArgs args)
{
    const QString eventId = args.pathText("eventId");
    const QString path =
        QStringLiteral("/calendar/") + ToolArgs::checkedSegment("eventId", eventId);
    co_await context.dio().del(path);
    co_return ok();
}

} // namespace orvel::calendar_tools
