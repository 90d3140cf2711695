/*
 * Gives the realtime voice session its notes side: the instructions and tools the model receives,
 * and the code that carries out the tool calls. The opening settings combine the language, local
 * time and zone with the tool list; later runTool matches the requested name, makes the request or
 * saves the note, and returns JSON text as the result. Finished answers go to the shared
 * playAnswer, which comes back here through playFile. Connection and capture are left to
 * NotesVoiceSession.
 */
#include "notes_voice_session.h"

#include "core/realtime_voice/voice_time.h"
#include "core/realtime_voice/voice_tools.h"
#include "core/utils/json_bounded.h"

#include <QFile>
#include <QTimeZone>
#include <stdexcept>

namespace orvel {

using namespace voice_time;
using namespace voice_tools;

namespace {

// The event the notes' assistant creates: start in UTC, a reminder only when it parses, no
// room, end or display time.
Json eventBody(const Json &args)
{
    // A start that cannot be converted is passed on as it came, while a reminder that cannot be
    // converted is left out.
    const QString startText = textArg(args, "startAt").value_or(QString());
    const QString startAt = toUtcText(startText).value_or(startText);
    std::optional<QString> reminderAt;
    if (const std::optional<QString> t = textArg(args, "reminderAt")) {
        reminderAt = toUtcText(*t);
        // Second try with the offset spelled out: a time ending in "09:30:00Z" is tried again as
        // "09:30:00+00:00".
        if (!reminderAt && t->endsWith(u'Z'))
            reminderAt = toUtcText(t->chopped(1) + QStringLiteral("+00:00"));
    }
    Json body = Json::object();
    // A missing field is sent as an explicit null rather than left out, unlike reminderAt.
    body["title"] = args.contains("title") ? args["title"] : Json();
    body["description"] = args.contains("description") ? args["description"] : Json();
    body["type"] = args.contains("type") ? args["type"] : Json();
    body["startAt"] = startAt.toStdString();
    if (reminderAt)
        body["reminderAt"] = reminderAt->toStdString();
    body["createdBy"] = "ASSISTANT";
    return body;
}

// The next 30 days, in UTC.
QueryParams eventWindow(const QDateTime &now)
{
    // Converted first, then the Z is appended as text: 12:00 at UTC+5 becomes 07:00 with a Z.
    // Appending it to local time would shift the window by the offset.
    const auto utc = [](const QDateTime &t) {
        return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
    };
    // 30 days of 86,400 seconds make 2,592,000.
    return QueryParams{{QStringLiteral("from"), utc(now)},
                       {QStringLiteral("to"), utc(now.addSecs(2'592'000))}};
}

} // namespace

RealtimeNotesVoiceAssistant::RealtimeNotesVoiceAssistant(NotesVoiceDeps deps, QObject *parent)
    // The base copies the folder before the session takes the dependencies over.
    : NotesVoiceSession(std::move(deps), QStringLiteral("[Notes]"), deps.tempDir, parent)
{
}

RealtimeNotesVoiceAssistant::~RealtimeNotesVoiceAssistant()
{
    // Called while this object is still whole: once a base destructor runs, overrides such as
    // dropAnswerFile are no longer reached.
    voiceCleanup();
}

void RealtimeNotesVoiceAssistant::warn(const QString &line) const
{
    qWarning().noquote() << line;
}

QString RealtimeNotesVoiceAssistant::languageCode() const
{
    QString code = m_deps.languageCode ? m_deps.languageCode() : QStringLiteral("en");
    // The code iw is the old one for Hebrew; the transcription setting gets the current he.
    if (code == u"iw")
        code = QStringLiteral("he");
    return code;
}

QString RealtimeNotesVoiceAssistant::instructions(const QString &code, const QDateTime &now,
                                                  const QString &zoneName)
{
    // Russian has its own text; for any other code, he included, the instructions are English.
    const bool ru = code == u"ru";
    const QString head = ru
        ? QStringLiteral(
              "ВСЕГДА отвечай ТОЛЬКО на русском языке, даже если тебе показалось, что пользователь "
              "сказал что-то на другом языке — это ошибка транскрипции, всё равно отвечай "
              "по-русски.\n\nТы — помощник для записи заметок и управления календарём. "
              "Пользователь будет диктовать мысли или ставить встречи. Для заметок: внимательно "
              "выслушай, сформулируй краткий заголовок (title) и подробное содержание (content), "
              "сохрани через create_note. Подтверди голосом что заметка сохранена. Если "
              "пользователь спрашивает \"какие у меня заметки\", \"прочитай мои заметки\", \"что "
              "я записал\" — вызови get_notes и перескажи. Если просит резюме или обзор заметок — "
              "вызови get_notes, проанализируй и дай краткое резюме. Для календаря: если "
              "пользователь говорит \"напомни\", \"поставь встречу\", \"запланируй\" — уточни "
              "дату/время и создай через create_event. Часовой пояс: ")
        : QStringLiteral(
              "ALWAYS reply ONLY in English, even if you think the user said something in another "
              "language — that is a transcription error, reply in English anyway.\n\nYou are an "
              "assistant for taking notes and managing the calendar. The user will dictate "
              "thoughts or schedule meetings. For notes: listen carefully, formulate a brief title "
              "and detailed content, save via create_note. Confirm by voice that the note is "
              "saved. If user asks \"what notes do I have\", \"read my notes\", \"what did I write "
              "down\" — call get_notes and summarize. If asks for notes overview or summary — call "
              "get_notes, analyze and give a brief summary. For calendar: if user says \"remind "
              "me\", \"schedule a meeting\", \"plan\" — clarify date/time and create via "
              "create_event. Timezone: ");
    const QString zone = zoneText(now); // "UTC+5"
    // The time is written without an offset, so the zone ahead of it says how to read it: 09:30
    // after "(UTC+5)" is 04:30 in UTC.
    return head + zoneName + QStringLiteral(" (") + zone + QStringLiteral(")")
        + (ru ? QStringLiteral(". Текущая дата: ") : QStringLiteral(". Current date: "))
        + now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        + (ru ? QStringLiteral(". Начни с: \"Слушаю, какую заметку хотите записать?\"")
              : QStringLiteral(". Start with: \"Listening, what note would you like to record?\""));
}

// The names here are the ones runTool compares and eventBody reads, so both sides have to change
// together. The required lists are not relied on: the handlers still fill in for missing fields.
Json RealtimeNotesVoiceAssistant::tools()
{
    Json eventProps = Json::object();
    eventProps["title"] = Json{{"type", "string"}};
    eventProps["description"] = Json{{"type", "string"}};
    eventProps["type"] = Json{{"type", "string"}, {"enum", Json::array({"CALL", "EVENT", "REMINDER"})}};
    eventProps["startAt"] = Json{{"type", "string"}, {"description", "ISO datetime"}};
    eventProps["reminderAt"] =
        Json{{"type", "string"}, {"description", "When to send push reminder (ISO datetime)"}};
    Json noteProps = Json::object();
    noteProps["title"] = Json{{"type", "string"}};
    noteProps["content"] = Json{{"type", "string"}};
    return Json::array(
        {functionTool("create_note", "Save a note.", noteProps, Json::array({"title", "content"})),
         functionTool("get_notes",
            "Read all notes the user has saved, with their title, content, and creation date. Use "
            "when the user asks what notes they have or wants a summary.",
            Json::object()),
         functionTool("create_event", "Create a calendar event, reminder, or meeting.", eventProps,
            Json::array({"title", "type", "startAt"})),
         functionTool("get_events", "Get upcoming calendar events.", Json::object())});
}

Json RealtimeNotesVoiceAssistant::sessionSettings(const QString &code, const QDateTime &now) const
{
    // The code does two jobs: it picks the language of the instructions and tells the
    // transcription model which language to expect.
    return screenSessionSettings(
        instructions(code, now, QTimeZone::systemTimeZone().displayName(now, QTimeZone::ShortName)),
        Json{{"model", "whisper-1"}, {"language", code.toStdString()}}, tools());
}

Json RealtimeNotesVoiceAssistant::openingSettings(const QDateTime &now) const
{
    // The language is read anew on each call, so a changed setting shows in the next opening
    // settings.
    return sessionSettings(languageCode(), now);
}

void RealtimeNotesVoiceAssistant::answerDone()
{
    if (m_connection && !m_connection->answer().isEmpty())
        playAnswer(m_connection->answer().take());
}

void RealtimeNotesVoiceAssistant::dropAnswerFile()
{
    QFile::remove(answerFilePath());
}

void RealtimeNotesVoiceAssistant::playFile(const QString &path)
{
    // playAnswer catches this and logs it, so without a player the answer is dropped and speaking
    // is not raised.
    if (!m_player)
        throw std::runtime_error("no player");
    m_player->play(path);
}

void RealtimeNotesVoiceAssistant::stopVoice()
{
    // The notes' stop silences an answer at once.
    if (m_player)
        m_player->stop();
    // Removed only after the player has been told to stop.
    dropAnswerFile();
    NotesVoiceSession::stopVoice();
}

// Exceptions from parsing or from a call come back as an errorAnswer in the returned text, so the
// model can react to them instead of the call breaking off.
QCoro::Task<QString> RealtimeNotesVoiceAssistant::runTool(QString name, QString arguments)
{
    Json out;
    try {
        // Empty arguments are not valid JSON, so they are read as an empty object; get_notes and
        // get_events need no fields.
        const Json args =
            parseBoundedJsonOrThrow(arguments.isEmpty() ? QByteArrayLiteral("{}") : arguments.toUtf8());
        // Valid JSON such as [] or 5 gets this far, but the field lookups below need an object.
        if (!args.is_object())
            throw std::runtime_error("arguments must be an object");
        if (name == QLatin1String("create_note")) {
            co_await m_deps.createNote(textArg(args, "title").value_or(QString()),
                                       textArg(args, "content").value_or(QString()));
            // Set only after the save has finished; if it throws, the result is the error and not
            // a confirmation.
            out = okAnswer();
        } else if (name == QLatin1String("get_notes")) {
            out = co_await m_deps.get(QStringLiteral("/notes"), QueryParams());
        } else if (name == QLatin1String("create_event")) {
            const Json body = eventBody(args);
            out = co_await m_deps.post(QStringLiteral("/calendar"), body);
        } else if (name == QLatin1String("get_events")) {
            // The window goes in UTC and the answer's times come back local, as the
            // calendar's own assistant does.
            Json answer = co_await m_deps.get(QStringLiteral("/calendar"),
                                              eventWindow(m_clock.nowLocal()));
            toLocalTimes(answer);
            out = answer;
        } else {
            // A name outside the tool list is answered like a failure, so the call still gets a
            // reply.
            out = errorAnswer("unknown function");
        }
    } catch (const std::exception &e) {
        out = errorAnswer(e.what());
    }
    co_return QString::fromStdString(out.dump());
}

} // namespace orvel
