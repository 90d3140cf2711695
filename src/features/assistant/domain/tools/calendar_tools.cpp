/*
 * Reads, creates and deletes the user's notes and calendar events through the service's HTTP
 * routes. The two listing tools pass what they fetched to the shared tool memory, and the deleting
 * tools take from that memory the title they show the user. Writing is split in two: the first
 * half reads the arguments and returns a question together with a finished request, and a second
 * function, handed over as a pointer, sends that request once the user has agreed. Creating an
 * event also reports it to the screen when the service answers with an id.
 */
#include "calendar_tools.h"

#include "core/api/dio_client.h"
#include "core/utils/event_times.h"
#include "core/utils/iso_date_time.h"
#include "features/assistant/domain/tools/tool_results.h"
#include "features/assistant/domain/tools/tool_targets.h"

namespace orvel::calendar_tools {

namespace {

// Deletions don't use the service's answer, so the model gets this fixed {"ok": true} instead.
QString ok()
{
    return encodeToolResult(Json{{"ok", true}});
}

// The service's times of an event in the user's local time; what does not parse stays.
void toLocalTimes(Json &event)
{
    // A missing key or a value that isn't a string, such as a null endAt, is skipped and stays as
    // the service sent it.
    for (const char *key : {"startAt", "endAt"}) {
        const auto it = event.find(key);
        if (it == event.end() || !it->is_string())
            continue;
        // Assigning through the iterator replaces the value in place and leaves the object's keys
        // alone.
        if (const auto local = event_times::localIfParseable(toQString(it->get<std::string>())))
            *it = toStd(*local);
    }
}

} // namespace

// Remembers the answer before returning it, which is what lets deleteNote name a note by its title
// later.
QCoro::Task<QString> getNotes(const ToolContext &context, ToolArgs args)
{
    const QueryParams query{{QStringLiteral("limit"), QString::number(args.integer("limit", 20))}};
    const Json answer = co_await context.dio().get(QStringLiteral("/notes"), query);
    context.memory().rememberNotes(answer);
    co_return encodeToolResult(answer);
}

namespace {

// Context and body are taken by value because a coroutine keeps its own copies across a
// suspension; a reference could outlive the object it points to.
QCoro::Task<QString> postNow(ToolContext context, Json body)
{
    const Json answer = co_await context.dio().post(QStringLiteral("/notes"), body);
    co_return encodeToolResult(answer);
}

// Shared by deleteNote and deleteEvent, which differ in the path they prepare. If the request
// throws, ok() is not reached and the model sees the error.
QCoro::Task<QString> deleteNow(ToolContext context, QString path)
{
    co_await context.dio().del(path);
    co_return ok();
}

} // namespace

// The cleaned title and content go both into the body and into the question, so the text the user
// agrees to is the text that is sent.
QCoro::Task<PreparedCall> createNote(const ToolContext &context, ToolArgs args)
{
    const QString title = ToolArgs::oneLine("title", args.requiredText("title"));
    const QString content = ToolArgs::textBlock("content", args.requiredText("content"));
    Json body = Json::object();
    body["title"] = toStd(title);
    body["content"] = toStd(content);
    body["source"] = "ASSISTANT";
    ToolConfirmation question =
        toolQuestion(QStringLiteral("create_note"), ToolAction::CreateNote,
                     {questionLine(QuestionField::Title, title)},
                     {questionQuote(QuoteLabel::NoteText, content)});
    // Nothing has been sent up to here; the body travels inside the prepared call until postNow
    // receives it.
    co_return prepared(std::move(question), context, std::move(body), &postNow);
}

// The question shows the remembered title, not a text supplied by the model, so the user can tell
// which note is meant.
QCoro::Task<PreparedCall> deleteNote(const ToolContext &context, ToolArgs args)
{
    const QString noteId = args.pathText("noteId");
    const ToolMemory::Entry note =
        requiredEntry(context, ToolMemory::Kind::Note, "noteId", noteId, "get_notes");
    // The plain id is the key for the memory lookup, while the path takes the form checked as a
    // single segment.
    QString path = QStringLiteral("/notes/") + ToolArgs::checkedSegment("noteId", noteId);
    ToolConfirmation question = toolQuestion(QStringLiteral("delete_note"), ToolAction::DeleteNote,
                                             {questionLine(QuestionField::Title, note.name)});
    co_return prepared(std::move(question), context, std::move(path), &deleteNow);
}

QCoro::Task<QString> getEvents(const ToolContext &context, ToolArgs args)
{
    const std::optional<QString> from = args.optionalTextOrNone("from");
    const std::optional<QString> to = args.optionalTextOrNone("to");
    const Clock &clock = context.clock();
    // Each bound falls back on its own: with just "to" given, the range still begins at the start
    // of today, and with just "from" it still ends thirty days from now.
    const QueryParams query{
        {QStringLiteral("from"),
         from ? event_times::boundForService(*from) : event_times::startOfTodayUtc(clock)},
        {QStringLiteral("to"),
         to ? event_times::boundForService(*to) : event_times::thirtyDaysFromNowUtc(clock)},
    };
    // Not const, since the times are rewritten in place below.
    Json answer = co_await context.dio().get(QStringLiteral("/calendar"), query);
    // Must come before the conversion to local time: the memory reads the service's own times, and
    // deleteEvent later shows the start from there.
    context.memory().rememberEvents(answer);
    // An answer that isn't a list goes back to the model unchanged.
    if (answer.is_array()) {
        for (Json &event : answer)
            if (event.is_object())
                toLocalTimes(event);
    }
    co_return encodeToolResult(answer);
}

namespace {

// Carries the title beside the body so that it can be reported after the request without reading
// it back out of the JSON.
struct CreateEventRequest
{
    Json body;
    QString title;
};

QCoro::Task<QString> createEventNow(ToolContext context, CreateEventRequest r)
{
    const Json answer = co_await context.dio().post(QStringLiteral("/calendar"), r.body);
    // Without a string id there is nothing to report to the screen, but the model still gets the
    // service's answer.
    const Json id = fieldOrNull(answer, "id");
    if (id.is_string())
        context.report({AssistantActionType::eventCreated, toQString(id.get<std::string>()),
                        r.title, std::nullopt});
    co_return encodeToolResult(answer);
}

// Gives nullopt for text that isn't an ISO date-time; createEvent turns that into a refusal for
// startAt.
std::optional<QDateTime> instantOf(const QString &text)
{
    const std::optional<IsoDateTime> parsed = IsoDateTime::parse(text);
    if (!parsed)
        return std::nullopt;
    return parsed->toQDateTime();
}

} // namespace

QCoro::Task<PreparedCall> createEvent(const ToolContext &context, ToolArgs args)
{
    const QString title = ToolArgs::oneLine("title", args.requiredText("title"));
    // A title of blanks alone, such as "   ", passes as a present argument and is refused here.
    // The trimming serves the test; the title itself is kept as it is.
    if (title.trimmed().isEmpty())
        throw ToolError(QStringLiteral("title is empty"));
    std::optional<QString> description = args.optionalTextOrNone("description");
    if (description)
        description = ToolArgs::textBlock("description", *description);
    const QString type = args.choice(
        "type", {QStringLiteral("CALL"), QStringLiteral("EVENT"), QStringLiteral("REMINDER")});
    const QString startText = args.requiredText("startAt");
    // The user is shown when it starts, in local time: a start that is no time is refused.
    const std::optional<QDateTime> start = instantOf(startText);
    if (!start)
        throw ToolError(QStringLiteral("startAt must be an ISO date-time"));
    // Both startAt and displayTime in the body come from this one result, so they describe the
    // same start.
    const event_times::StartTime sent = event_times::eventStart(startText);
    const std::optional<QString> endAt = args.optionalTextOrNone("endAt");
    const std::optional<QString> reminderAt = args.optionalTextOrNone("reminderAt");
    // Not in the catalogue, but the instructions ask for it: invitees, each one shown.
    const QStringList contactIds = args.textList("contactIds");
    // Tells an absent list from an empty one. With "contactIds": [] this is true while contactIds
    // is empty, so the body carries an empty array and the question has no invitees line; without
    // the argument the body has no such key.
    const bool invites = !args.textListOrNull("contactIds").is_null();

    CreateEventRequest r;
    r.title = title;
    Json &body = r.body;
    body = Json::object();
    body["title"] = toStd(title);
    // A missing description is sent as an explicit null, whereas a missing endAt or reminderAt
    // leaves its key out.
    body["description"] = description ? Json(toStd(*description)) : Json(nullptr);
    body["type"] = toStd(type);
    body["startAt"] = toStd(sent.startAt);
    QList<QuestionLine> lines{questionLine(QuestionField::Title, title),
                              timeLine(QuestionField::Start, *start)};
    // An end that can't be parsed is dropped from both the request and the question instead of
    // refusing the call, as an unreadable startAt does. The reminder below follows the same rule.
    if (endAt)
        if (const auto utc = event_times::utcIfParseable(*endAt)) {
            body["endAt"] = toStd(*utc);
            lines << timeLine(QuestionField::End, *instantOf(*endAt));
        }
    if (reminderAt)
        if (const auto utc = event_times::utcIfParseable(*reminderAt)) {
            body["reminderAt"] = toStd(*utc);
            lines << timeLine(QuestionField::Reminder, *instantOf(*reminderAt));
        }
    if (invites) {
        Json ids = Json::array();
        for (const QString &id : contactIds)
            ids.push_back(toStd(id));
        body["contactIds"] = std::move(ids);
        // Each invitee the request names, repeats included: they go as given.
        if (!contactIds.isEmpty())
            lines << peopleLine(context, QuestionField::Invitees, "contactIds", contactIds);
    }
    body["displayTime"] = toStd(sent.displayTime);
    body["createdBy"] = "ASSISTANT";

    QList<QuestionQuote> quotes;
    if (description && !description->trimmed().isEmpty())
        quotes << questionQuote(QuoteLabel::Description, *description);
    // choice() has limited the type to three values, so the last branch stands for EVENT.
    const ToolAction action = type == u"CALL"       ? ToolAction::CreateCallEvent
                              : type == u"REMINDER" ? ToolAction::CreateReminder
                                                    : ToolAction::CreateEvent;
    ToolConfirmation question = toolQuestion(QStringLiteral("create_event"), action, lines, quotes);
    co_return prepared(std::move(question), context, std::move(r), &createEventNow);
}

// The start line is added when the memory holds a time for the event; otherwise the question shows
// the title alone.
QCoro::Task<PreparedCall> deleteEvent(const ToolContext &context, ToolArgs args)
{
    const QString eventId = args.pathText("eventId");
    const ToolMemory::Entry event =
        requiredEntry(context, ToolMemory::Kind::Event, "eventId", eventId, "get_events");
    QString path = QStringLiteral("/calendar/") + ToolArgs::checkedSegment("eventId", eventId);
    QList<QuestionLine> lines{questionLine(QuestionField::Title, event.name)};
    if (event.time)
        lines << timeLine(QuestionField::Start, *event.time);
    ToolConfirmation question =
        toolQuestion(QStringLiteral("delete_event"), ToolAction::DeleteEvent, lines);
    co_return prepared(std::move(question), context, std::move(path), &deleteNow);
}

} // namespace orvel::calendar_tools
