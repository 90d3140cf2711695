/*
 * Runs the calendar's side of a spoken session: it composes the opening settings, carries out the
 * tools the model calls and plays the model's answers from a file. A tool call enters at runTool,
 * which parses the arguments, passes them to a service call or the repository and turns the result
 * or failure into JSON text. The model works in the user's local time and the service in UTC, so
 * times are converted on the way out and, for get_events, on the way back. Coroutines that use
 * members after a wait check a QPointer first, since the screen may close meanwhile.
 */
#include "calendar_voice_session.h"

#include "core/realtime_voice/voice_time.h"
#include "core/realtime_voice/voice_tools.h"
#include "core/utils/json_bounded.h"
#include "core/utils/logging.h"
#include "core/utils/url_path.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <algorithm>
#include <stdexcept>

namespace orvel {

using namespace voice_time;
using namespace voice_tools;

namespace {

// Time fields of an event.
constexpr const char *kEventTimes[] = {"startAt", "endAt", "reminderAt"};

QString str(const Json &v)
{
    return QString::fromStdString(v.get<std::string>());
}

// An event id from the model: a non-empty text, sent as one path segment.
QString eventIdArg(const Json &args)
{
    // The check comes before the id is put in a path, so an id that does not fit one segment ends
    // as an error answer from runTool instead of a request.
    const std::optional<QString> id = textArg(args, "eventId");
    if (!id || !isSafePathSegment(*id))
        throw std::runtime_error("eventId must be a non-empty string");
    return *id;
}

Json strType(const char *description = nullptr)
{
    Json j{{"type", "string"}};
    if (description)
        j["description"] = description;
    return j;
}

// The fields of an event the assistant may change, as its tool declares them.
constexpr const char *kEditableTexts[] = {"title", "description", "startAt", "endAt", "reminderAt"};

bool isTextList(const Json &v)
{
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json &e) { return e.is_string(); });
}

// The changes of an update: only the editable fields with their declared types (the model may
// send anything else: owner, ids, flags), in the order sent; times in UTC by the same rule as a
// new event's.
Json updateBody(const Json &args)
{
    Json body = Json::object();
    if (!args.is_object())
        return body;
    for (auto it = args.begin(); it != args.end(); ++it) {
        const std::string &key = it.key();
        const bool text = std::any_of(std::begin(kEditableTexts), std::end(kEditableTexts),
                                      [&key](const char *k) { return key == k; });
        // A null passes for a text field and goes out as null, while a number or an object under
        // the same key is dropped. contactIds must be a list of texts; an empty list passes too,
        // as all_of is true for no elements.
        if ((text && (it->is_string() || it->is_null())) || (key == "contactIds" && isTextList(*it)))
            body[key] = *it;
    }
    // Runs over the copied body, not the arguments. A time that toUtcText cannot convert stays as
    // it was sent.
    for (const char *key : kEventTimes) {
        if (const std::optional<QString> t = textArg(body, key))
            if (const std::optional<QString> utc = toUtcText(*t))
                body[key] = utc->toStdString();
    }
    return body;
}

// Exactly "CALL" counts; a missing type, a value that is not text or lower case does not, and
// createEvent then asks for no room.
bool isCall(const Json &args)
{
    return args.contains("type") && args["type"].is_string()
        && args["type"].get<std::string>() == "CALL";
}

Json roomBody(const Json &args)
{
    return Json{{"title", textArg(args, "title").value_or(QStringLiteral("Meeting")).toStdString()}};
}

// The meeting link of a new public room: the API host over https, "/room/" and its code.
std::optional<QString> roomLink(const Json &room, const QUrl &base)
{
    const QString code = room.is_object() && room.contains("code") && room["code"].is_string()
        ? str(room["code"])
        : QString();
    if (!isSafePathSegment(code))
        return std::nullopt;
    // port() is -1 when the base names none, so a port is written only if given: with port 8443
    // and code abc the host is followed by :8443/room/abc.
    return QStringLiteral("https://") + base.host()
        + (base.port() > 0 ? QStringLiteral(":%1").arg(base.port()) : QString())
        + QStringLiteral("/room/") + pathSegment(code);
}

// The link goes on a line of its own after the description, or stands alone when there is none; a
// missing link leaves the description as it was.
std::optional<QString> withLink(const std::optional<QString> &description,
                                const std::optional<QString> &link)
{
    if (!link)
        return description;
    if (!description || description->isEmpty())
        return link;
    return *description + u'\n' + *link;
}

// The event as sent: times in UTC, the start's local clock as its display time.
Json eventBody(const Json &args, const std::optional<QString> &description)
{
    const QString startText = textArg(args, "startAt").value_or(QString());
    // Both fall back to the start as the model sent it, so a text toUtcText cannot convert still
    // reaches the service unchanged.
    QString startAt = startText;
    QString displayTime = startText;
    if (const std::optional<QString> utc = toUtcText(startText)) {
        startAt = *utc;
        // Taken from the original text, because startAt is already in UTC here.
        displayTime = localClock(startText).value_or(startText);
    }
    // Any text that parses goes as its instant in UTC; one that does not is left out.
    const auto instant = [](const std::optional<QString> &t) -> std::optional<QString> {
        if (!t)
            return std::nullopt;
        if (const std::optional<QString> utc = toUtcText(*t))
            return utc;
        // A text ending in Z that toUtcText refuses is tried again with a numeric offset:
        // 2030-05-01T18:00:00Z becomes 2030-05-01T18:00:00+00:00.
        return t->endsWith(u'Z') ? toUtcText(t->chopped(1) + QStringLiteral("+00:00"))
                                 : std::nullopt;
    };
    const std::optional<QString> endAt = instant(textArg(args, "endAt"));
    const std::optional<QString> reminderAt = instant(textArg(args, "reminderAt"));
    Json body = Json::object();
    body["title"] = args.contains("title") ? args["title"] : Json();
    body["description"] = description ? Json(description->toStdString()) : Json();
    body["type"] = args.contains("type") ? args["type"] : Json();
    body["startAt"] = startAt.toStdString();
    if (endAt)
        body["endAt"] = endAt->toStdString();
    if (reminderAt)
        body["reminderAt"] = reminderAt->toStdString();
    if (args.contains("contactIds"))
        body["contactIds"] = args["contactIds"];
    body["displayTime"] = displayTime.toStdString();
    body["createdBy"] = "ASSISTANT";
    return body;
}

// From today's local midnight to 30 days on, or the given bounds, in UTC.
QueryParams eventWindow(const Json &args, const QDateTime &now)
{
    const auto bound = [](const std::optional<QString> &given, const QDateTime &fallback) {
        // The format carries no zone, so the Z is added by hand after the conversion to UTC.
        if (!given)
            return fallback.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
        return toUtcText(*given).value_or(*given);
    };
    // The start is local midnight, which takes in today's earlier events; the end counts 2,592,000
    // seconds, 30 times 86,400, from the present moment. At 15:20 on 1 May the window ends at
    // 15:20 on 31 May, unless the clocks change in between.
    return QueryParams{
        {QStringLiteral("from"), bound(textArg(args, "from"), QDateTime(now.date(), QTime(0, 0)))},
        {QStringLiteral("to"), bound(textArg(args, "to"), now.addSecs(2'592'000))}};
}

// Direct conversations with a named other user, as the model picks invitees.
Json contactsOf(const Json &answer)
{
    // Stays an array for any answer, so the model gets an empty list instead of whatever else the
    // service sent.
    Json out = Json::array();
    if (!answer.is_array())
        return out;
    for (const Json &c : answer) {
        if (!c.is_object())
            continue;
        if (c.contains("isGroup") && c["isGroup"].is_boolean() && c["isGroup"].get<bool>())
            continue;
        const auto text = [&c](const char *key) {
            return c.contains(key) && c[key].is_string() ? str(c[key]) : QString();
        };
        const QString name = text("otherUserName");
        const QString userId = text("otherUserId");
        // The model finds a person by name and passes the userId in contactIds, so an entry
        // lacking either is of no use. A missing conversation id is let through as an empty text.
        if (name.isEmpty() || userId.isEmpty())
            continue;
        out.push_back(Json{{"name", name.toStdString()},
                           {"userId", userId.toStdString()},
                           {"conversationId", text("id").toStdString()}});
    }
    return out;
}

} // namespace

RealtimeCalendarVoiceAssistant::RealtimeCalendarVoiceAssistant(CalendarVoiceDeps deps,
                                                               QObject *parent)
    : CalendarVoiceSession(std::move(deps), QStringLiteral("[Calendar]"), parent)
{
}

// Cleans up here because virtual calls from a base destructor no longer reach this class's
// overrides, such as dropAnswerFile. The player is stopped before the file is removed, so that it
// is not still reading it.
RealtimeCalendarVoiceAssistant::~RealtimeCalendarVoiceAssistant()
{
    voiceCleanup();
    if (m_player)
        m_player->stop();
    dropAnswerFile();
}

void RealtimeCalendarVoiceAssistant::warn(const QString &line) const
{
    qCWarning(lcMain).noquote() << line;
}

// Any code but "ru" gets the English text. Both texts state the same rules and name the same
// tools, so a change to one belongs in the other as well. They ask for local times without a Z
// because eventBody and updateBody do the conversion to UTC. With now at 2030-05-01 09:30 the
// example in the text reads 2030-05-01T18:00:00, which gives the model the right date for today.
QString RealtimeCalendarVoiceAssistant::instructions(const QString &code, const QDateTime &now)
{
    const bool ru = code == u"ru";
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString today = now.toString(QStringLiteral("yyyy-MM-dd"));
    if (ru)
        return QStringLiteral("Ты — помощник для управления календарём. Сейчас: ") + stamp
            + QStringLiteral(". ВАЖНО: передавай startAt, endAt и reminderAt в МЕСТНОМ времени "
                             "пользователя в формате YYYY-MM-DDTHH:MM:SS (БЕЗ Z на конце, БЕЗ "
                             "конвертации в UTC). Например если пользователь сказал \"18:00 "
                             "сегодня\" — передай \"")
            + today
            + QStringLiteral(
                "T18:00:00\".\n\nСТРОГИЕ ПРАВИЛА:\n1. НИКОГДА не создавай create_event без "
                "предварительного вызова get_conversations. ВСЕГДА сначала get_conversations.\n2. "
                "НИКОГДА не вызывай create_event больше одного раза за запрос. Одна встреча = один "
                "вызов.\n3. Если пользователь упоминает имя человека — найди его userId через "
                "get_conversations и передай в contactIds.\n4. Если имя не упомянуто — спроси \"С "
                "кем встреча?\" перед созданием.\n5. Всегда ставь type=\"CALL\" для встреч — "
                "ссылка на комнату создастся автоматически.\n6. Всегда ставь endAt = startAt + 1 "
                "час, если пользователь не указал длительность.\n\nТИПЫ: CALL=встреча со ссылкой, "
                "EVENT=событие, REMINDER=напоминание.\nРЕДАКТИРОВАНИЕ: get_events → найди по "
                "названию → update_event с id. НЕ создавай дубликат!\nДОБАВЛЕНИЕ УЧАСТНИКА: "
                "get_events → найди встречу → get_conversations → найди userId → update_event с "
                "contactIds.\nНачни с: \"Слушаю, что хотите сделать в календаре?\"");
    return QStringLiteral("You are an assistant for calendar management. Now: ") + stamp
        + QStringLiteral(". IMPORTANT: pass startAt, endAt and reminderAt in USER LOCAL time "
                         "format YYYY-MM-DDTHH:MM:SS (NO Z suffix, NO UTC conversion). For example "
                         "if user says \"6pm today\" — pass \"")
        + today
        + QStringLiteral(
            "T18:00:00\".\n\nSTRICT RULES:\n1. NEVER call create_event without calling "
            "get_conversations first. ALWAYS get_conversations first.\n2. NEVER call create_event "
            "more than once per request. One meeting = one call.\n3. If user mentions a person "
            "name — find their userId via get_conversations and pass in contactIds.\n4. If no name "
            "mentioned — ask \"Who is the meeting with?\" before creating.\n5. Always use "
            "type=\"CALL\" for meetings — room link is created automatically.\n6. Always set endAt "
            "= startAt + 1 hour unless user specifies duration.\n\nTYPES: CALL=meeting with link, "
            "EVENT=event, REMINDER=reminder.\nEDITING: get_events → find by name → update_event "
            "with id. Do NOT create duplicates!\nADDING PARTICIPANT: get_events → find meeting → "
            "get_conversations → find userId → update_event with contactIds.\nStart with: "
            "\"Listening, what would you like to do in the calendar?\"");
}

// The names must match the branches of runTool, which answers any other name with an error. The
// fields of update_event must match what updateBody lets through; a field declared only here would
// be dropped without a word.
Json RealtimeCalendarVoiceAssistant::tools()
{
    const Json ids{{"type", "array"}, {"items", Json{{"type", "string"}}}};
    Json createProps = Json::object();
    createProps["title"] = strType();
    createProps["description"] = strType();
    createProps["type"] = Json{{"type", "string"}, {"enum", Json::array({"CALL", "EVENT", "REMINDER"})}};
    createProps["startAt"] = strType("ISO datetime");
    createProps["endAt"] = strType("ISO datetime for end of event");
    createProps["reminderAt"] = strType("ISO datetime for push reminder");
    Json invite = ids;
    invite["description"] = "User IDs to invite";
    createProps["contactIds"] = invite;
    Json updateProps = Json::object();
    for (const char *key : {"eventId", "title", "description", "startAt", "endAt", "reminderAt"})
        updateProps[key] = strType();
    updateProps["contactIds"] = ids;
    return Json::array(
        {functionTool("create_event",
            "Create a calendar event. For type CALL a meeting room link is auto-generated.",
            createProps, Json::array({"title", "type", "startAt"})),
         functionTool("update_event", "Update an existing calendar event by ID. Only pass fields to change.",
            updateProps, Json::array({"eventId"})),
         functionTool("delete_event", "Delete a calendar event by ID.",
            Json{{"eventId", strType()}}, Json::array({"eventId"})),
         functionTool("get_events", "Get upcoming events with id, title, type, startAt, contactIds.",
            Json::object()),
         functionTool("get_conversations", "Get user contacts/conversations to find contactIds for invites.",
            Json::object())});
}

Json RealtimeCalendarVoiceAssistant::sessionSettings(const QDateTime &now) const
{
    const QString code = m_deps.languageCode ? m_deps.languageCode() : QStringLiteral("en");
    return screenSessionSettings(instructions(code, now), Json{{"model", "whisper-1"}}, tools());
}

void RealtimeCalendarVoiceAssistant::answerDone()
{
    if (!m_connection || m_connection->answer().isEmpty())
        return;
    const QByteArray pcm = m_connection->answer().take();
    try {
        const QString dir = voiceAnswerDir(m_deps.tempDir);
        if (dir.isEmpty())
            throw std::runtime_error("no temporary directory");
        const QString path = QDir(dir).filePath(kAnswerFileName);
        if (!saveVoiceAnswer(path, pcm).isEmpty())
            throw std::runtime_error("cannot write " + path.toStdString());
        if (!m_player)
            throw std::runtime_error("no player");
        // Remembered before playing starts, so dropAnswerFile can remove the file even if play
        // throws.
        m_playingFile = path;
        m_player->play(path);
    } catch (const std::exception &e) {
        warn(QStringLiteral("[Calendar] playback error: ") + QString::fromUtf8(e.what()));
    }
    setFlags(connecting(), active(), true);
}

void RealtimeCalendarVoiceAssistant::dropAnswerFile()
{
    // exchange empties the name as it hands it over, so a second call, as may happen when the
    // destructor follows a cleanup, removes nothing.
    if (!m_playingFile.isEmpty())
        QFile::remove(std::exchange(m_playingFile, QString()));
}

// Turns a std::exception into an error answer, so the model is told why a call failed. The
// parameters are taken by value because they must last across the waits; out lives in the
// coroutine's frame and can be returned even after the assistant is gone.
QCoro::Task<QString> RealtimeCalendarVoiceAssistant::runTool(QString name, QString arguments)
{
    QPointer<RealtimeCalendarVoiceAssistant> self(this);
    Json out;
    try {
        Json args = parseBoundedJsonOrThrow(arguments.isEmpty() ? QByteArrayLiteral("{}")
                                                                : arguments.toUtf8());
        if (!args.is_object())
            throw std::runtime_error("arguments must be an object");
        if (name == QLatin1String("create_event")) {
            out = co_await createEvent(args);
        } else if (name == QLatin1String("update_event")) {
            const QString path = QStringLiteral("/calendar/") + pathSegment(eventIdArg(args));
            const Json changes = updateBody(args);
            out = co_await m_deps.patch(path, changes);
            if (self && m_deps.refresh)
                m_deps.refresh();
        } else if (name == QLatin1String("delete_event")) {
            const QString id = eventIdArg(args);
            // remove gives back no value, so a plain success is answered in its place.
            co_await m_deps.remove(id);
            out = okAnswer();
        } else if (name == QLatin1String("get_events")) {
            out = co_await getEvents(args);
        } else if (name == QLatin1String("get_conversations")) {
            out = co_await getConversations();
        } else {
            out = errorAnswer("unknown");
        }
    } catch (const std::exception &e) {
        out = errorAnswer(e.what());
    }
    co_return QString::fromStdString(out.dump());
}

// For a call the room is made first, because its link has to be in the description when the event
// is sent. A failed room request is only logged, and the event is then created without a link.
QCoro::Task<Json> RealtimeCalendarVoiceAssistant::createEvent(Json args)
{
    QPointer<RealtimeCalendarVoiceAssistant> self(this);
    std::optional<QString> description = textArg(args, "description");
    if (isCall(args)) {
        try {
            const Json request = roomBody(args);
            const Json room = co_await m_deps.post(QStringLiteral("/voice/rooms/public"), request);
            if (self)
                description = withLink(description, roomLink(room, m_deps.proxyBase));
        } catch (const std::exception &e) {
            qCWarning(lcMain).noquote()
                << "[Calendar] Failed to create room: " + QString::fromUtf8(e.what());
        }
        // Needed before m_deps is used again; the exception ends in runTool as an error answer.
        if (!self)
            throw std::runtime_error("closed");
    }
    const Json body = eventBody(args, description);
    const Json answer = co_await m_deps.post(QStringLiteral("/calendar"), body);
    if (self && m_deps.refresh)
        m_deps.refresh();
    co_return answer;
}

// The times in the answer are turned to local ones, the form the instructions make the model use,
// so it can read them out and send them back in the same form. No member is touched after the
// wait, so no QPointer is needed.
QCoro::Task<Json> RealtimeCalendarVoiceAssistant::getEvents(Json args)
{
    const QueryParams window = eventWindow(args, m_clock.nowLocal());
    Json answer = co_await m_deps.get(QStringLiteral("/calendar"), window);
    toLocalTimes(answer);
    co_return answer;
}

QCoro::Task<Json> RealtimeCalendarVoiceAssistant::getConversations()
{
    const Json answer =
        co_await m_deps.get(QStringLiteral("/messenger/conversations"), QueryParams());
    co_return contactsOf(answer);
}

} // namespace orvel
