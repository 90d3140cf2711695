#include "notes_voice_session.h"

#include "core/audio/pcm_audio.h"
#include "core/media/call_audio_channel.h"
#include "core/realtime_voice/realtime_voice_client.h"
#include "core/realtime_voice/voice_time.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"

#include <QFile>
#include <QPointer>
#include <QTimeZone>
#include <stdexcept>

namespace orvel {

using namespace voice_time;

namespace {

// Time fields of an event (a braced list inside a coroutine trips GCC 12).
constexpr const char *kListTimes[] = {"startAt", "endAt"};

std::optional<QString> textArg(const Json &args, const char *key)
{
    if (!args.contains(key) || args[key].is_null())
        return std::nullopt;
    if (!args[key].is_string())
        throw std::runtime_error(std::string(key) + " must be a string");
    return QString::fromStdString(args[key].get<std::string>());
}

Json fn(const char *name, const char *description, Json properties,
        std::optional<Json> required = std::nullopt)
{
    Json parameters{{"type", "object"}, {"properties", std::move(properties)}};
    if (required)
        parameters["required"] = *required;
    return Json{{"type", "function"},
                {"name", name},
                {"description", description},
                {"parameters", std::move(parameters)}};
}


Json okAnswer()
{
    return Json{{"ok", true}};
}

Json errorAnswer(const char *text)
{
    return Json{{"error", text}};
}

// The event the notes' assistant creates: start in UTC, a reminder only when it parses, no
// room, end or display time.
Json eventBody(const Json &args)
{
    const QString startText = textArg(args, "startAt").value_or(QString());
    const QString startAt = toUtcText(startText).value_or(startText);
    std::optional<QString> reminderAt;
    if (const std::optional<QString> t = textArg(args, "reminderAt")) {
        reminderAt = toUtcText(*t);
        if (!reminderAt && t->endsWith(u'Z'))
            reminderAt = toUtcText(t->chopped(1) + QStringLiteral("+00:00"));
    }
    Json body = Json::object();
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
    const auto utc = [](const QDateTime &t) {
        return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
    };
    return QueryParams{{QStringLiteral("from"), utc(now)},
                       {QStringLiteral("to"), utc(now.addSecs(2'592'000))}};
}

// Times of a list of events rewritten as local texts without a zone.
void toLocalTimes(Json &answer)
{
    if (!answer.is_array())
        return;
    for (Json &e : answer) {
        if (!e.is_object())
            continue;
        for (const char *key : kListTimes) {
            if (e.contains(key) && e[key].is_string())
                if (const std::optional<QString> local =
                        toLocalText(QString::fromStdString(e[key].get<std::string>())))
                    e[key] = local->toStdString();
        }
    }
}

} // namespace

RealtimeNotesVoiceAssistant::RealtimeNotesVoiceAssistant(NotesVoiceDeps deps, QObject *parent)
    : NotesVoiceAssistant(deps.tempDir, parent), m_deps(std::move(deps)),
      m_clock(m_deps.clock ? *m_deps.clock : Clock::instance())
{
    if (m_deps.audioDevices) {
        m_recorder = m_deps.audioDevices->openCapture();
        m_player = m_deps.audioDevices->openPlayer();
    }
    if (m_player) {
        connect(m_player.get(), &PcmPlayer::finished, this, [this] {
            // The answer is not kept once heard.
            QFile::remove(answerFilePath());
            playbackFinished();
        });
        connect(m_player.get(), &PcmPlayer::failed, this, [this](const QString &error) {
            qWarning().noquote() << "[Notes] playback error: " + error;
            QFile::remove(answerFilePath());
            playbackFinished();
        });
    }
}

RealtimeNotesVoiceAssistant::~RealtimeNotesVoiceAssistant()
{
    voiceCleanup();
}

QString RealtimeNotesVoiceAssistant::languageCode() const
{
    QString code = m_deps.languageCode ? m_deps.languageCode() : QStringLiteral("en");
    if (code == u"iw")
        code = QStringLiteral("he");
    return code;
}

QString RealtimeNotesVoiceAssistant::instructions(const QString &code, const QDateTime &now,
                                                  const QString &zoneName)
{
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
    return head + zoneName + QStringLiteral(" (") + zone + QStringLiteral(")")
        + (ru ? QStringLiteral(". Текущая дата: ") : QStringLiteral(". Current date: "))
        + now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        + (ru ? QStringLiteral(". Начни с: \"Слушаю, какую заметку хотите записать?\"")
              : QStringLiteral(". Start with: \"Listening, what note would you like to record?\""));
}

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
        {fn("create_note", "Save a note.", noteProps, Json::array({"title", "content"})),
         fn("get_notes",
            "Read all notes the user has saved, with their title, content, and creation date. Use "
            "when the user asks what notes they have or wants a summary.",
            Json::object()),
         fn("create_event", "Create a calendar event, reminder, or meeting.", eventProps,
            Json::array({"title", "type", "startAt"})),
         fn("get_events", "Get upcoming calendar events.", Json::object())});
}

Json RealtimeNotesVoiceAssistant::sessionSettings(const QString &code, const QDateTime &now) const
{
    Json session = Json::object();
    session["modalities"] = Json::array({"text", "audio"});
    session["instructions"] =
        instructions(code, now, QTimeZone::systemTimeZone().displayName(now, QTimeZone::ShortName))
            .toStdString();
    session["voice"] = "alloy";
    session["input_audio_format"] = "pcm16";
    session["output_audio_format"] = "pcm16";
    session["input_audio_transcription"] =
        Json{{"model", "whisper-1"}, {"language", code.toStdString()}};
    Json vad = Json::object();
    vad["type"] = "server_vad";
    vad["threshold"] = 0.5;
    vad["prefix_padding_ms"] = 300;
    vad["silence_duration_ms"] = 700;
    session["turn_detection"] = vad;
    session["tools"] = tools();
    session["tool_choice"] = "auto";
    return session;
}

void RealtimeNotesVoiceAssistant::startVoice()
{
    if (connecting() || active())
        return;
    runDetached(openSession(), QStringLiteral("[Notes] voice"));
}

QCoro::Task<> RealtimeNotesVoiceAssistant::openSession()
{
    if (connecting() || active())
        co_return;
    QPointer<RealtimeNotesVoiceAssistant> self(this);
    setFlags(true, false, false);
    QString failure;
    try {
        const QString code = languageCode();
        const std::optional<QString> token =
            m_deps.accessToken ? m_deps.accessToken() : std::nullopt;
        if (!token || token->isEmpty())
            throw std::runtime_error("Not authenticated");
        if (!m_deps.makeConnection)
            throw std::runtime_error("No voice connection");
        m_connection = m_deps.makeConnection();
        RealtimeVoiceConnection *c = m_connection.get();
        connect(c, &RealtimeVoiceConnection::serverEvent, this,
                [this](const RealtimeServerEvent &event) {
                    if (std::holds_alternative<rt::AudioDelta>(event)) {
                        if (!speaking())
                            setFlags(connecting(), active(), true);
                    } else if (std::holds_alternative<rt::AudioDone>(event)) {
                        if (m_connection && !m_connection->answer().isEmpty())
                            playAnswer(m_connection->answer().take());
                    }
                });
        connect(c, &RealtimeVoiceConnection::functionCall, this,
                [this](const RealtimeFunctionCall &call) {
                    runDetached(handleCall(call), QStringLiteral("[Notes] voice tool"));
                });
        connect(c, &RealtimeVoiceConnection::failed, this, [this](const QString &) { stopVoice(); });
        connect(c, &RealtimeVoiceConnection::closed, this, [this] {
            if (active())
                stopVoice();
        });
        co_await c->open(realtimeProxyUrl(m_deps.proxyBase, *token));
        if (!self)
            co_return;
        if (m_connection.get() != c || !c->isOpen())
            throw std::runtime_error("connection closed");
        c->sendEvent(rtevent::sessionUpdate(sessionSettings(code, m_clock.nowLocal())));
        if (m_deps.callAudio)
            co_await m_deps.callAudio->setSpeaker(true);
        if (!self)
            co_return;
        startCapture();
        setFlags(false, true, false);
        if (m_connection)
            m_connection->sendEvent(rtevent::responseCreate());
        co_return;
    } catch (const std::exception &e) {
        failure = redactRealtimeSecrets(QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    voiceCleanup();
    setFlags(false, false, false);
    emit failed(failure);
}

void RealtimeNotesVoiceAssistant::startCapture()
{
    if (!m_recorder)
        throw std::runtime_error("No microphone");
    QObject::disconnect(m_micSubscription);
    m_micSubscription = connect(m_recorder.get(), &PcmCapture::chunk, this,
                                [this](const QByteArray &pcm) {
                                    if (m_connection && m_connection->isOpen())
                                        m_connection->sendEvent(rtevent::audioAppend(pcm));
                                });
    m_recorder->start(PcmFormat{});
}

void RealtimeNotesVoiceAssistant::restartRecording()
{
    if (!m_connection || !active() || !m_recorder)
        return;
    QObject::disconnect(m_micSubscription);
    m_recorder->stop();
    try {
        startCapture();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Notes] capture failed: " + QString::fromUtf8(e.what());
    }
}

void RealtimeNotesVoiceAssistant::playFile(const QString &path)
{
    if (!m_player)
        throw std::runtime_error("no player");
    m_player->play(path);
}

void RealtimeNotesVoiceAssistant::stopVoice()
{
    // The notes' stop silences an answer at once.
    if (m_player)
        m_player->stop();
    QFile::remove(answerFilePath());
    const bool wasOpen = m_connection != nullptr || active() || connecting();
    voiceCleanup();
    if (m_deps.callAudio)
        runDetached(m_deps.callAudio->setSpeaker(false), QStringLiteral("[Notes] speaker"));
    setFlags(false, false, false);
    if (wasOpen && m_deps.refresh)
        m_deps.refresh();
}

void RealtimeNotesVoiceAssistant::voiceCleanup()
{
    QObject::disconnect(m_micSubscription);
    if (m_recorder)
        m_recorder->stop();
    if (m_connection) {
        m_connection->answer().clear();
        RealtimeVoiceConnection *c = m_connection.release();
        c->disconnect(this);
        auto finish = [](RealtimeVoiceConnection *conn) -> QCoro::Task<> {
            try {
                co_await conn->close();
            } catch (...) {
            }
            conn->deleteLater();
        };
        runDetached(finish(c), QStringLiteral("[Notes] voice close"));
    }
    if (!m_player || !m_player->isPlaying())
        QFile::remove(answerFilePath());
}

QCoro::Task<> RealtimeNotesVoiceAssistant::handleCall(RealtimeFunctionCall call)
{
    QPointer<RealtimeNotesVoiceAssistant> self(this);
    RealtimeVoiceConnection *asked = m_connection.get();
    const QString output = co_await runTool(call.name, call.arguments);
    if (!self || !m_connection || m_connection.get() != asked)
        co_return;
    m_connection->sendEvent(rtevent::functionCallOutput(call.callId, output));
    if (m_connection)
        m_connection->sendEvent(rtevent::responseCreate());
}

QCoro::Task<QString> RealtimeNotesVoiceAssistant::runTool(QString name, QString arguments)
{
    Json out;
    try {
        const Json args =
            Json::parse(arguments.isEmpty() ? std::string("{}") : arguments.toStdString());
        if (!args.is_object())
            throw std::runtime_error("arguments must be an object");
        if (name == QLatin1String("create_note")) {
            co_await m_deps.createNote(textArg(args, "title").value_or(QString()),
                                       textArg(args, "content").value_or(QString()));
            out = okAnswer();
        } else if (name == QLatin1String("get_notes")) {
            out = co_await m_deps.get(QStringLiteral("/notes"), {});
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
            out = errorAnswer("unknown function");
        }
    } catch (const std::exception &e) {
        out = errorAnswer(e.what());
    }
    co_return QString::fromStdString(out.dump());
}

} // namespace orvel
