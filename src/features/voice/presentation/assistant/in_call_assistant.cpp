/*
 * Runs a voice assistant inside a call. start() mutes the user, opens a realtime connection, sends
 * the prompt with the tool list and then streams the captured audio. Tool calls from the model
 * pass through handleFunctionCall and runTool, which reach the app through the ports, and their
 * output goes back to the model. Spoken answers are queued and played one by one with the capture
 * closed. m_connection doubles as the sign of a live session: without it recording, tool answers
 * and new playback do not start. Coroutines may outlive the object, hence the QPointer checks.
 */
#include "in_call_assistant.h"

#include "core/audio/pcm_audio.h"
#include "core/realtime_voice/realtime_voice_session.h"
#include "core/utils/json_bounded.h"
#include "core/utils/run_detached.h"
#include "features/voice/domain/room_chat_text.h"

#include <QDir>
#include <QLoggingCategory>
#include <QUrlQuery>
#include <QtEndian>
#include <coroutine>

Q_LOGGING_CATEGORY(lcInCallAssistant, "orvel.voicecall.assistant")

namespace orvel {

namespace {

// Exception text for the log and for the error answers to the model. It is redacted first, since
// the proxy URL is built from the access token and an error may quote it.
QString whatOf(const std::exception &e)
{
    return redactRealtimeSecrets(QString::fromUtf8(e.what()));
}

// Missing keys, values that are not strings and arguments that are not an object all read as an
// empty string, so runTool has one case to test.
QString textOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

Json stringProperty(const char *description)
{
    return Json{{"type", "string"}, {"description", description}};
}

Json tool(const char *name, const char *description, Json properties, Json required)
{
    Json parameters = {{"type", "object"}, {"properties", std::move(properties)}};
    // A tool without mandatory arguments gets no "required" key at all; get_conversations is the
    // one such case here.
    if (!required.empty())
        parameters["required"] = std::move(required);
    return Json{{"type", "function"}, {"name", name}, {"description", description}, {"parameters", parameters}};
}

// Each name here needs a branch of the same name in runTool, and the argument names must match the
// keys read there. A tool without a branch is answered with "Unknown function".
Json tools()
{
    Json list = Json::array();
    list.push_back(tool("get_conversations",
                        "Get list of user conversations/chats. Returns array with id, otherUserName, "
                        "otherUserUsername, otherUserId, type fields.",
                        Json::object(), Json::array()));
    list.push_back(tool("search_contacts",
                        "Search for users by name, username. Returns array with id, firstName, "
                        "lastName, username.",
                        Json{{"query", stringProperty("Search query (name or username, min 2 chars)")}},
                        Json::array({"query"})));
    list.push_back(tool("send_call_invite",
                        "Send call invite to a contact to join current call. Provide the "
                        "conversationId of the direct chat with this person.",
                        Json{{"conversationId", stringProperty("Conversation ID of the direct chat")},
                             {"name", stringProperty("Name of the person being invited")}},
                        Json::array({"conversationId"})));
    list.push_back(tool(
        "set_translation",
        "Turn on live translation for this call between two languages. Call when someone says "
        "\"переводи с русского на немецкий\", \"translate between English and German\", \"включи "
        "перевод и обратно\". hear_lang is the language THIS user wants to hear everyone else in; "
        "speak_lang is what this user's own speech is rendered into for the other side. Both ISO "
        "639-1. One person naming the pair is enough — the other side does not have to set "
        "anything.",
        Json{{"hear_lang", stringProperty("ISO 639-1 code this user wants to hear, e.g. \"ru\"")},
             {"speak_lang", stringProperty("ISO 639-1 code the other side should hear, e.g. \"de\"")}},
        Json::array({"hear_lang", "speak_lang"})));
    // The limit in this description is plain text, while the prompts take it from
    // kRoomChatMaxLength; a change of the constant has to be repeated here.
    list.push_back(tool("send_room_chat",
                        "Write a text message into the chat of this call room. Every participant of "
                        "the call sees it. Use for things better written than spoken: links, "
                        "addresses, phone numbers, codes, amounts.",
                        Json{{"text", stringProperty("The message text, up to 500 characters")}},
                        Json::array({"text"})));
    return list;
}

// The first line, the participants label and the body of one language.
struct PromptTexts
{
    QString first;
    QString label;
    // Joined with line breaks by buildPrompt; an empty entry becomes a blank line between two
    // topics.
    QStringList body;
};

// Built once, on first use. The tool and argument names inside the text are the ones tools()
// declares, so they must be renamed together, and in the Russian text as well.
const PromptTexts &englishPrompt()
{
    static const PromptTexts texts{
        QStringLiteral("You are a voice assistant during a call. The user has temporarily muted "
                       "their microphone in the call to give you a command. Be brief."),
        QStringLiteral("Current call participants: "),
        {
            QStringLiteral("If the user asks to add someone to the call:"),
            QStringLiteral("1. Call get_conversations to get the contact list"),
            QStringLiteral("2. Find the needed person by name or username (otherUserUsername)"),
            QStringLiteral("3. Call send_call_invite with the conversationId of the found conversation"),
            QStringLiteral("4. If not found in conversations — call search_contacts and retry"),
            QString(),
            QStringLiteral("The room has a text chat that every participant of the call sees. If the "
                           "user asks to \"write it in the chat\", \"send them …\", \"put that in the "
                           "chat\" — call send_room_chat with the text. It is for things better "
                           "written than spoken: links, addresses, phone numbers, codes, amounts. Up "
                           "to ") +
                QString::number(kRoomChatMaxLength) +
                QStringLiteral(" characters; the chat only lives while the call does."),
            QString(),
            QStringLiteral("The call has live translation. If the user names a pair of languages — "
                           "\"translate between Russian and German\", \"turn on translation, he "
                           "speaks English\" — call set_translation: hear_lang is the language the "
                           "user wants to hear everyone else in, speak_lang is what the other side "
                           "hears the user's own speech in. One person naming the pair is enough; "
                           "the other side does not have to set anything. If only one side is "
                           "named, ask for the other rather than guessing."),
            QString(),
            QStringLiteral("Answer briefly — the user is in the middle of a conversation."),
        }};
    return texts;
}

const PromptTexts &russianPrompt()
{
    static const PromptTexts texts{
        QStringLiteral("Ты — голосовой ассистент во время звонка. Пользователь временно отключил "
                       "микрофон в звонке, чтобы дать тебе команду. Будь кратким."),
        QStringLiteral("Участники текущего звонка: "),
        {
            QStringLiteral("Если пользователь просит добавить кого-то в звонок:"),
            QStringLiteral("1. Вызови get_conversations чтобы получить список контактов"),
            QStringLiteral("2. Найди нужного человека по имени или username (otherUserUsername)"),
            QStringLiteral("3. Вызови send_call_invite с conversationId найденного диалога"),
            QStringLiteral("4. Если не нашёл в диалогах — вызови search_contacts и повтори поиск"),
            QString(),
            QStringLiteral("У комнаты есть текстовый чат, его видят все участники звонка. Если "
                           "пользователь просит «напиши в чат», «скинь им …», «продиктуй в чат» — "
                           "вызови send_room_chat с текстом. Он для того, что лучше написать, чем "
                           "произнести: ссылки, адреса, номера, коды, суммы. До ") +
                QString::number(kRoomChatMaxLength) +
                QStringLiteral(" символов; чат живёт только пока идёт звонок."),
            QString(),
            QStringLiteral("В звонке есть живой перевод. Если пользователь называет пару языков — "
                           "«переводи с русского на немецкий», «включи перевод, он говорит "
                           "по-английски» — вызови set_translation: hear_lang это язык, на котором "
                           "пользователь хочет слышать остальных, speak_lang — на каком его "
                           "собственную речь услышит собеседник. Хватает того, что пару назвал один "
                           "человек; собеседнику ничего настраивать не нужно. Если названа только "
                           "одна сторона — переспроси вторую, не догадывайся."),
            QString(),
            QStringLiteral("Отвечай коротко — пользователь в разгаре разговора."),
        }};
    return texts;
}

// Takes ownership, so the connection lives in this coroutine's frame until its close has ended,
// even if the assistant is destroyed meanwhile.
QCoro::Task<> closeQuietly(std::unique_ptr<RealtimeVoiceConnection> connection)
{
    if (!connection)
        co_return;
    try {
        co_await connection->close();
    } catch (const std::exception &) {
        // The socket is forgotten either way.
    }
}

// Arguments {"query": "Ann"} give just "query"; anything but an object gives an empty list.
QStringList argumentNames(const Json &arguments)
{
    QStringList names;
    if (arguments.is_object())
        for (auto it = arguments.begin(); it != arguments.end(); ++it)
            names << toQString(it.key());
    return names;
}

} // namespace

// One playback's end: finished, failed, timed out or cut off by a stop.
struct InCallAssistant::PlaybackWait
{
    // The suspended playFile coroutine; null before it suspends and again once it has been
    // resumed.
    std::coroutine_handle<> handle;
    bool done = false;
    bool timedOut = false;
    QString error;

    // Several parties may report the end: the player, the time limit and stopPlayback. The first
    // one wins and later ones return at once. The handle is cleared before resuming because
    // playFile continues right inside this call. If nothing is suspended yet, only done is set.
    void finish()
    {
        if (done)
            return;
        done = true;
        if (auto h = std::exchange(handle, nullptr))
            h.resume();
    }
    // Holds a plain pointer; the caller's own shared pointer keeps the wait alive.
    struct Awaiter
    {
        PlaybackWait *wait;
        // True when the playback ended inside play() already; the coroutine then goes on without
        // suspending, as nobody would resume it.
        bool await_ready() const noexcept { return wait->done; }
        void await_suspend(std::coroutine_handle<> h) { wait->handle = h; }
        void await_resume() const noexcept {}
    };
};

InCallAssistant::InCallAssistant(Ports ports, QObject *parent)
    : QObject(parent), m_ports(std::move(ports))
{
    // start() and playFile() use the clock without a test, unlike the optional callbacks, so it
    // must be supplied. The assertion is active in debug builds only.
    Q_ASSERT(m_ports.clock);
}

InCallAssistant::~InCallAssistant()
{
    if (m_player)
        m_player->stop();
    if (m_capture)
        m_capture->stop();
    // Cut before the members are destroyed, so a signal from the closing connection cannot call
    // into a half-destroyed object.
    if (m_connection)
        m_connection->disconnect(this);
}

QString InCallAssistant::text(const QString &key, const QString &argument) const
{
    // Without a translator port the key itself is shown, for example "voiceParticipant", so a
    // message is not left blank.
    return m_ports.text ? m_ports.text(key, argument) : key;
}

void InCallAssistant::redraw()
{
    // The refresh port is called only while mounted() holds, since coroutines and stops can end up
    // here after the screen has gone.
    if (mounted() && m_ports.refresh)
        m_ports.refresh();
}

bool InCallAssistant::capturing() const
{
    return m_capture && m_capture->isRunning();
}

QString InCallAssistant::buildPrompt(const QStringList &names, const QString &languageCode)
{
    // Only the exact code "ru" selects the Russian text; any other code, an empty one included,
    // gets the English one.
    const PromptTexts &t = languageCode == QLatin1String("ru") ? russianPrompt() : englishPrompt();
    // With Ann and Bob in the call, the first line is followed by a blank line, then "Current call
    // participants: Ann, Bob", then the body. Without names the participants line is left out and
    // the blank line separates the first line from the body.
    QString prompt = t.first + QLatin1Char('\n');
    if (!names.isEmpty())
        prompt += QLatin1Char('\n') + t.label + names.join(QStringLiteral(", "));
    prompt += QLatin1Char('\n') + t.body.join(QLatin1Char('\n'));
    return prompt;
}

// The audio formats have to agree with the rest of the class: the capture sends 16-bit PCM, and
// buildWavHeader describes the same sample size. With server_vad the service itself detects the
// end of a turn, here after 500 ms of silence, so the client only appends audio and does not mark
// where speech ends.
Json InCallAssistant::sessionSettings(const QString &prompt)
{
    return Json{
        {"modalities", Json::array({"text", "audio"})},
        {"instructions", toStd(prompt)},
        {"voice", "sage"},
        {"input_audio_format", "pcm16"},
        {"output_audio_format", "pcm16"},
        {"turn_detection",
         {{"type", "server_vad"}, {"threshold", 0.5}, {"prefix_padding_ms", 300}, {"silence_duration_ms", 500}}},
        {"tools", tools()},
    };
}

// Header for 24 kHz mono 16-bit PCM, to be followed by dataLength bytes of samples. WAV numbers
// are little-endian, so they are written through the two helpers and do not depend on the
// machine's byte order.
QByteArray InCallAssistant::buildWavHeader(quint32 dataLength)
{
    QByteArray header(44, '\0');
    char *h = header.data();
    const auto u32 = [](char *at, quint32 v) { qToLittleEndian<quint32>(v, at); };
    const auto u16 = [](char *at, quint16 v) { qToLittleEndian<quint16>(v, at); };
    memcpy(h, "RIFF", 4);
    // The size that follows "RIFF" leaves out the first 8 bytes: 44 - 8 = 36 header bytes plus the
    // samples. One second of audio is 48000 bytes, which gives 48036.
    u32(h + 4, dataLength + 36);
    memcpy(h + 8, "WAVE", 4);
    memcpy(h + 12, "fmt ", 4);
    // Length of the format block, 16 bytes for plain PCM; the next two fields are format 1, PCM,
    // and one channel.
    u32(h + 16, 16);
    u16(h + 20, 1);
    u16(h + 22, 1);
    u32(h + 24, 24000);
    // Bytes per second: 24000 samples x 1 channel x 2 bytes. It must change along with the sample
    // rate, the channel count or the sample size.
    u32(h + 28, 48000);
    // Bytes per sample frame, 1 channel x 2 bytes, followed by the bits per sample.
    u16(h + 32, 2);
    u16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    u32(h + 40, dataLength);
    return header;
}

QUrl InCallAssistant::proxyUrl(const QString &apiBase, const QString &token)
{
    const QUrl base(apiBase);
    QUrl url = realtimeProxyUrl(base, token);
    QString path = base.path();
    // A base path of "/api/" becomes "/api", and the result is "/api/voice/realtime-proxy" without
    // a double slash. A path of "/" shrinks to nothing and gives "/voice/realtime-proxy".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Replaces only the path; the other parts of the URL stay as realtimeProxyUrl made them.
    url.setPath(path + QStringLiteral("/voice/realtime-proxy"));
    return url;
}

// --- starting and stopping -------------------------------------------------------------------

QCoro::Task<> InCallAssistant::start()
{
    if (m_active)
        co_return;
    QPointer<InCallAssistant> self(this);
    // Must be read before setMuted(true) below; otherwise stop() would restore the assistant's own
    // mute as if the user had chosen it.
    m_mutedBefore = m_ports.muted ? m_ports.muted() : false;
    // Set before the first wait, so a second start() during the opening returns at once.
    m_active = true;
    if (m_ports.setMuted)
        m_ports.setMuted(true);
    redraw();
    try {
        if (m_ports.micOn) {
            QCoro::Task<> mic = m_ports.micOn(false);
            co_await std::move(mic);
        }
        if (!self)
            co_return;
        co_await m_ports.clock->sleep(kSettleMs, this);
        const QString token = requireVoiceToken(m_ports.accessToken);
        const QUrl url = proxyUrl(m_ports.apiBase ? m_ports.apiBase() : QString(), token);
        // Without a factory the call opens the proxy over its own socket.
        if (m_ports.makeConnection)
            m_connection = m_ports.makeConnection();
        else
            m_connection = std::make_unique<RealtimeVoiceClient>();
        RealtimeVoiceConnection *connection = m_connection.get();
        RealtimeVoiceHandlers handlers;
        handlers.serverEvent = [this](const RealtimeServerEvent &event) { onServerEvent(event); };
        handlers.functionCall = [this](const RealtimeFunctionCall &call) {
            // Handlers are plain callbacks and cannot wait, so the tool runs as its own task while
            // further events come in.
            runDetached(handleFunctionCall(call), QStringLiteral("[InCallAssistant] tool"));
        };
        handlers.closed = [this] {
            // Skipped when the assistant is already inactive, so a late close does not begin
            // another stop.
            if (mounted() && m_active)
                runDetached(stop(), QStringLiteral("[InCallAssistant] stop"));
        };
        // A failure ends the assistant the same way as a regular close.
        handlers.failed = handlers.closed;
        wireVoiceConnection(connection, this, handlers);
        QCoro::Task<> opening = connection->open(url);
        co_await std::move(opening);
        // While open() was waiting, the object may have died or a stop may have taken the
        // connection away. Comparing with the pointer from before the wait catches the second
        // case; the same test follows the later waits.
        if (!self || m_connection.get() != connection)
            co_return;
        co_await m_ports.clock->sleep(kSettleMs, this);
        if (m_connection.get() != connection)
            co_return;
        configureSession();
        co_await m_ports.clock->sleep(kBeforeCaptureMs, this);
        if (m_connection.get() != connection)
            co_return;
        // Throws when no microphone can be opened, which leads to the handler below and ends the
        // assistant.
        startRecording();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qCDebug(lcInCallAssistant).noquote() << "[InCallAssistant] Error: " + whatOf(e);
        // Detached because C++ does not allow co_await inside a catch block.
        runDetached(stop(), QStringLiteral("[InCallAssistant] stop"));
    }
}

void InCallAssistant::configureSession()
{
    if (!m_connection)
        return;
    // Read at this moment, so the prompt names the people known now; the settings are not sent
    // again when someone joins later.
    const QStringList names = m_ports.participantNames ? m_ports.participantNames() : QStringList();
    const QString language = m_ports.localeCode ? m_ports.localeCode() : QString();
    m_connection->sendEvent(rtevent::sessionUpdate(sessionSettings(buildPrompt(names, language))));
    // Raised only after the settings were sent, since the capture handler drops audio while it is
    // false.
    m_streaming = true;
}

void InCallAssistant::startRecording()
{
    if (!m_connection)
        return;
    // An existing capture is reused and only started again; after stopCapture() a new one is
    // opened here.
    if (!m_capture) {
        if (!m_ports.audio)
            throw std::runtime_error("no microphone");
        m_capture = m_ports.audio->openCapture();
        if (!m_capture)
            throw std::runtime_error("no microphone");
        connect(m_capture.get(), &PcmCapture::chunk, this, [this](const QByteArray &pcm) {
            // The capture can deliver chunks while a stop is under way, hence the test of
            // connection and flag for each chunk.
            if (m_connection && m_streaming && !pcm.isEmpty())
                m_connection->sendEvent(rtevent::audioAppend(pcm));
        });
    }
    // Raw 24 kHz mono 16-bit; the device's own format is converted when it refuses this one.
    m_capture->start(PcmFormat{});
}

void InCallAssistant::stopCapture()
{
    if (!m_capture)
        return;
    try {
        m_capture->stop();
    } catch (const std::exception &) {
        // Stopped or not, it is let go.
    }
    m_capture.reset();
}

// For callers that cannot wait. The handlers are removed first, so closing on purpose does not
// come back as a closed event and start stop(); the close itself then runs on its own.
void InCallAssistant::dropConnection()
{
    if (!m_connection)
        return;
    m_connection->disconnect(this);
    runDetached(closeQuietly(std::move(m_connection)), QStringLiteral("[InCallAssistant] close"));
}

void InCallAssistant::stopPlayback()
{
    // Emptied first: finish() below resumes playQueue at once, and its loop must find nothing left
    // to play.
    m_answers.clear();
    if (m_player)
        m_player->stop();
    // Held here: finishing resumes the playback, which lets go of m_wait.
    if (std::shared_ptr<PlaybackWait> wait = m_wait)
        wait->finish();
}

// Shuts down in a fixed order: streaming, capture, connection, playback, and finally the
// microphone and mute state. It waits for the socket to close before it touches the microphone.
QCoro::Task<> InCallAssistant::stop()
{
    QPointer<InCallAssistant> self(this);
    m_streaming = false;
    stopCapture();
    // Forgotten before the playback ends, so the end of an answer does not resume the capture.
    std::unique_ptr<RealtimeVoiceConnection> connection = std::move(m_connection);
    if (connection)
        connection->disconnect(this);
    stopPlayback();
    if (connection) {
        QCoro::Task<> closing = closeQuietly(std::move(connection));
        co_await std::move(closing);
        if (!self)
            co_return;
    }
    // If stopNow() or release() ran during the wait, they already ended the session, and there is
    // nothing to restore.
    if (!m_active)
        co_return;
    const bool hasRoom = m_ports.hasRoom && m_ports.hasRoom();
    if (hasRoom && mounted()) {
        // The microphone returns to what the user had before the assistant started.
        try {
            if (m_ports.micOn) {
                // The port takes "on" and the saved value means "muted": a user who was muted
                // before gets micOn(false).
                QCoro::Task<> mic = m_ports.micOn(!m_mutedBefore);
                co_await std::move(mic);
            }
        } catch (const std::exception &e) {
            if (self)
                qCDebug(lcInCallAssistant).noquote()
                    << "[InCallAssistant] microphone restore failed: " + whatOf(e);
        }
        if (!self)
            co_return;
        // Cleared only after the microphone is back. A start() during that wait returns early and
        // so cannot record the temporary mute as the user's choice.
        m_active = false;
        if (m_ports.setMuted)
            m_ports.setMuted(m_mutedBefore);
        redraw();
    } else {
        m_active = false;
        redraw();
    }
}

// Ends everything without waiting and leaves the room's microphone and the mute state as they are.
// The active flag and the connection go before the playback, because the playQueue resumed by
// stopPlayback() would otherwise open the capture again.
void InCallAssistant::stopNow()
{
    m_streaming = false;
    m_active = false;
    stopCapture();
    dropConnection();
    stopPlayback();
    m_speaking = false;
}

// Like stopNow(), but gives the microphone back to the room when the assistant was active. It does
// not call setMuted or wait for the result.
void InCallAssistant::release()
{
    // Remembered here because the flag is cleared before the microphone decision below.
    const bool wasActive = m_active;
    m_streaming = false;
    m_active = false;
    stopCapture();
    dropConnection();
    stopPlayback();
    if (wasActive && m_ports.hasRoom && m_ports.hasRoom() && m_ports.micOn) {
        QCoro::Task<> mic = m_ports.micOn(!m_mutedBefore);
        // The task is passed as a parameter, which is kept in the coroutine's frame. A captured
        // task would vanish with this temporary lambda at the first suspension.
        runDetached([](QCoro::Task<> task) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (const std::exception &) {
                // The line keeps whatever state the room reached.
            }
        }(std::move(mic)),
                    QStringLiteral("[InCallAssistant] release"));
    }
}

// --- messages and tools ----------------------------------------------------------------------

void InCallAssistant::onServerEvent(const RealtimeServerEvent &event)
{
    // Audio deltas are gathered by the connection; tool calls arrive as functionCall.
    if (std::holds_alternative<rt::AudioDone>(event))
        queueAnswer();
}

void InCallAssistant::answerCall(const QString &callId, const QString &output)
{
    if (!m_connection)
        return;
    m_connection->sendEvent(rtevent::functionCallOutput(callId, output));
    // The tool output alone does not make the model go on; this asks for a response that uses it.
    // Without a connection both events are dropped.
    m_connection->sendEvent(rtevent::responseCreate());
}

// Returns the JSON text for the model. Expected refusals come back as ok: false with a message the
// model can pass on; a missing service throws, and handleFunctionCall turns that into an error
// answer.
QCoro::Task<QString> InCallAssistant::runTool(QString name, Json args)
{
    QPointer<InCallAssistant> self(this);
    const auto argument = [&args](const char *key) { return textOf(args, key); };
    if (name == QLatin1String("get_conversations")) {
        if (!m_ports.get)
            throw std::runtime_error("no service client");
        QCoro::Task<Json> request = m_ports.get(QStringLiteral("/messenger/conversations"));
        const Json answer = co_await std::move(request);
        co_return toQString(answer.dump());
    }
    if (name == QLatin1String("search_contacts")) {
        if (!m_ports.searchUsers)
            throw std::runtime_error("no service client");
        QCoro::Task<Json> request = m_ports.searchUsers(argument("query"));
        const Json answer = co_await std::move(request);
        co_return toQString(answer.dump());
    }
    if (name == QLatin1String("send_call_invite")) {
        const std::optional<QString> room = m_ports.roomName ? m_ports.roomName() : std::nullopt;
        const QString conversation = argument("conversationId");
        // A missing room, conversation id or port gets the same refusal, and no invite is sent.
        if (!room || room->isEmpty() || conversation.isEmpty() || !m_ports.sendCallInvite)
            co_return toQString(Json{{"ok", false}, {"message", toStd(text(QStringLiteral("voiceNoActiveRoom")))}}.dump());
        // Nothing is awaited here: the ok answer below says the invite was handed over, not that
        // the person received it.
        m_ports.sendCallInvite(conversation, *room);
        QString person = argument("name");
        if (person.isEmpty())
            person = text(QStringLiteral("voiceParticipant"));
        co_return toQString(
            Json{{"ok", true}, {"message", toStd(text(QStringLiteral("voiceInvitationSent"), person))}}.dump());
    }
    if (name == QLatin1String("set_translation")) {
        if (!m_ports.setTranslationPair)
            throw std::runtime_error("no translator");
        QCoro::Task<Json> pair =
            m_ports.setTranslationPair(argument("hear_lang").toLower(), argument("speak_lang").toLower());
        const Json answer = co_await std::move(pair);
        co_return toQString(answer.dump());
    }
    if (name == QLatin1String("send_room_chat")) {
        // A missing "text" is handed over as null, which counts as an empty message. The refusal
        // sentence then goes to the model, so it can shorten or ask again.
        const RoomChatTextParse parsed =
            parseRoomChatText(args.is_object() && args.contains("text") ? args["text"] : Json());
        if (!parsed.isValid())
            co_return toQString(Json{{"ok", false}, {"message", toStd(parsed.message.value_or(QString()))}}.dump());
        bool sent = false;
        // Without a mounted screen or a chat port, sent stays false and the model is told that the
        // message did not go out.
        if (mounted() && m_ports.sendChat) {
            QCoro::Task<bool> sending = m_ports.sendChat(*parsed.text);
            sent = co_await std::move(sending);
        }
        // The object died while sending. The exception ends this tool, and handleFunctionCall
        // finds its own guard empty and sends no answer.
        if (!self)
            throw std::runtime_error("the call screen closed");
        co_return toQString((sent ? Json{{"ok", true}, {"message", "Sent to the room chat."}}
                                  : Json{{"ok", false}, {"message", "The message could not be sent to the room chat."}})
                                .dump());
    }
    co_return toQString(Json{{"error", toStd(QStringLiteral("Unknown function: ") + name)}}.dump());
}

// Runs one tool call and answers it once, with the result or with an error object, so the model is
// not left waiting. Only when the assistant is destroyed meanwhile does the call end without an
// answer.
QCoro::Task<> InCallAssistant::handleFunctionCall(RealtimeFunctionCall call)
{
    QPointer<InCallAssistant> self(this);
    QString output;
    try {
        if (call.argumentsTooLong)
            throw std::runtime_error("arguments too long");
        // Tools without arguments may come with an empty string, which is not valid JSON; it is
        // read as an empty object.
        const Json args = parseBoundedJsonOrThrow(
            call.arguments.isEmpty() ? QByteArrayLiteral("{}") : call.arguments.toUtf8());
        // Names only: the values and results carry people, chats and room-chat texts.
        qCDebug(lcInCallAssistant).noquote()
            << "[InCallAssistant] " + call.name + " (" + argumentNames(args).join(QStringLiteral(", ")) + ")";
        QCoro::Task<QString> running = runTool(call.name, args);
        output = co_await std::move(running);
        if (!self)
            co_return;
        qCDebug(lcInCallAssistant).noquote() << "[InCallAssistant] " + call.name + " result: " +
                                                    QString::number(output.size()) + " characters";
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        const QString error = whatOf(e);
        qCDebug(lcInCallAssistant).noquote() << "[InCallAssistant] " + call.name + " error: " + error;
        output = toQString(Json{{"error", toStd(error)}}.dump());
    }
    // Reached after success and failure alike, with the call's own id so the model can match the
    // output.
    answerCall(call.callId, output);
}

// --- answers ---------------------------------------------------------------------------------

void InCallAssistant::queueAnswer()
{
    if (!m_connection)
        return;
    QByteArray pcm = m_connection->answer().take();
    // A response without sound, such as one that only calls a tool, has nothing to play.
    if (pcm.isEmpty())
        return;
    // Answers play one after another; a new one waits for the previous to end.
    m_answers << pcm;
    // A running playQueue takes the new entry in its own loop; a second one would play two answers
    // at once.
    if (!m_playing)
        runDetached(playQueue(), QStringLiteral("[InCallAssistant] playback"));
}

// Plays the queued answers until none is left and then reopens the capture. Answers that arrive
// during playback are picked up by the same loop, so the microphone stays closed between them.
QCoro::Task<> InCallAssistant::playQueue()
{
    QPointer<InCallAssistant> self(this);
    m_playing = true;
    m_speaking = true;
    redraw();
    while (self && !m_answers.isEmpty()) {
        const QByteArray pcm = m_answers.takeFirst();
        try {
            const QString dir = voiceAnswerDir(m_ports.tempDir);
            if (dir.isEmpty())
                throw std::runtime_error("no temporary directory");
            // Every answer uses the same file name, which relies on only one answer being played
            // at a time.
            const QString path = QDir(dir).filePath(QStringLiteral("assistant_response.wav"));
            if (const QString error = saveVoiceAnswer(path, pcm); !error.isEmpty())
                throw std::runtime_error(error.toStdString());
            // The assistant must not hear its own answer.
            stopCapture();
            QCoro::Task<> playing = playFile(path);
            co_await std::move(playing);
            if (!self)
                co_return;
            if (m_ports.requestAudioFocus)
                m_ports.requestAudioFocus();
        } catch (const std::exception &e) {
            // A failed answer is logged and the loop goes on with the next one.
            if (!self)
                co_return;
            qCDebug(lcInCallAssistant).noquote() << "[InCallAssistant] Audio playback error: " + whatOf(e);
        }
    }
    if (!self)
        co_return;
    m_playing = false;
    // False after a stop, which has taken the connection away, so the capture stays closed then.
    if (m_active && m_connection) {
        try {
            // A microphone that cannot be reopened is only logged; the session stays open, without
            // input.
            startRecording();
        } catch (const std::exception &e) {
            qCDebug(lcInCallAssistant).noquote()
                << "[InCallAssistant] failed to resume recording: " + whatOf(e);
        }
    }
    // Lowered after the attempt to record again, so the screen shows speaking until the assistant
    // can listen.
    m_speaking = false;
    redraw();
}

// Plays one file and returns when it has ended, failed, run into the time limit or been stopped.
// The player belongs to this coroutine; m_player and m_wait only let stopPlayback() reach it from
// outside.
QCoro::Task<> InCallAssistant::playFile(QString path)
{
    if (!m_ports.audio)
        throw std::runtime_error("no audio output");
    std::unique_ptr<PcmPlayer> player = m_ports.audio->openPlayer();
    if (!player)
        throw std::runtime_error("no audio output");
    // Shared by the signal handlers, the timer and stopPlayback(), so it stays valid for whichever
    // of them fires last.
    auto wait = std::make_shared<PlaybackWait>();
    m_wait = wait;
    m_player = player.get();
    // Connected before play(), so an end reported right away is not lost.
    connect(player.get(), &PcmPlayer::finished, this, [wait] { wait->finish(); });
    connect(player.get(), &PcmPlayer::failed, this, [wait](const QString &error) {
        wait->error = error;
        wait->finish();
    });
    QPointer<InCallAssistant> self(this);
    // Guards against a player that reports neither finished nor failed, which would block the
    // queue and keep the microphone closed.
    const Clock::TimerId timer = m_ports.clock->schedule(kPlaybackLimitMs, [self, wait] {
        if (!self)
            return;
        wait->timedOut = true;
        wait->finish();
    });
    player->play(path);
    PlaybackWait::Awaiter played{wait.get()};
    co_await played;
    if (!self)
        co_return;
    // Without this the timer would still fire later for a playback that is over.
    m_ports.clock->cancel(timer);
    m_wait.reset();
    // Removed before stop(), so signals caused by the stop no longer reach this object.
    player->disconnect(this);
    player->stop();
    // It may be inside its own finished() emission.
    player.release()->deleteLater();
    if (wait->timedOut)
        qCDebug(lcInCallAssistant).noquote() << "[InCallAssistant] playback did not report completion in time";
    // Thrown only after the cleanup above. A timeout is not an error: it is logged, and playQueue
    // goes on as after a normal end.
    if (!wait->error.isEmpty())
        throw std::runtime_error(wait->error.toStdString());
}

} // namespace orvel
