/*
 * Holds a spoken conversation that fills one profile section. start() opens the connection, sends
 * the settings, then opens the microphone, whose chunks go out as events; server events come back
 * as reply audio or tool calls. Reply audio is written to a file and played, while a tool call is
 * merged into the editor, stored with a PUT and answered so that the assistant can go on. The
 * coroutines keep a QPointer to the session, because it can be destroyed during an await, and
 * m_connection is checked again after waits because cleanup() may have emptied it.
 */
#include "section_voice_session.h"

#include "core/audio/pcm_audio.h"
#include "core/media/call_audio_channel.h"
#include "core/realtime_voice/realtime_voice_session.h"
#include "core/utils/json_bounded.h"
#include "core/utils/run_detached.h"
#include "features/profile_sections/presentation/profile_sections_bloc.h"
#include "features/profile_sections/presentation/section_presentation.h"
#include "l10n/localization.h"

#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSectionVoice, "orvel.profile.sections.voice")

namespace orvel {

namespace {

// Declared to the model in the settings and compared in handleFunctionCall. The instruction texts
// spell the same name out, so a rename has to change them too.
const QString kToolName = QStringLiteral("upsert_section");
const QString kSectionsPath = QStringLiteral("/profile-sections");

QString instructions(const QString &title, const QString &tags, const QString &description,
                     bool russian)
{
    const QChar q(u'"');
    if (russian) {
        return QStringLiteral("Ты — голосовой ассистент Orvel ID, помогающий заполнить раздел ") +
               q + title + q +
               QStringLiteral(" в профиле пользователя. Говори только на русском языке. Будь "
                              "кратким. Текущее содержимое раздела: теги: [") +
               tags + QStringLiteral("], описание: ") + q + description + q +
               QStringLiteral(". Начни разговор первым — поприветствуй и спроси о содержимом "
                              "этого раздела, предложи помощь. Задавай пользователю уточняющие "
                              "вопросы, чтобы лучше понять и заполнить этот раздел. Когда "
                              "узнаешь что-то новое — сразу вызывай upsert_section чтобы "
                              "сохранить. Объединяй новые теги с существующими, не заменяй.");
    }
    return QStringLiteral("You are a Orvel ID voice assistant helping fill the ") + q + title + q +
           QStringLiteral(" section of the user's profile. Speak in the same language as the "
                          "user. Be concise. Current section content: tags: [") +
           tags + QStringLiteral("], description: ") + q + description + q +
           QStringLiteral(". Start the conversation — greet and ask about this section's "
                          "content, offer help. Ask clarifying questions to better understand "
                          "and fill this section. When you learn something new — immediately "
                          "call upsert_section to save. Merge new tags with existing ones, "
                          "don't replace.");
}

// The connection lives until its normal close has been written (and is deleted from the event
// loop: the close may end inside one of its socket's signals).
QCoro::Task<> closeAndRelease(RealtimeVoiceConnection *connection)
{
    // The caller has released its unique_ptr, so the connection is deleted from here, after the
    // close.
    co_await connection->close();
    connection->deleteLater();
}

QString errorOutput(const QString &text)
{
    return dumpJson(Json{{"error", toStd(text)}});
}

} // namespace

// Builds the session update from its arguments alone, without the editor or the connection. The
// language must be the bare code: "ru" selects Russian, while "ru_RU" would get the English text.
Json sectionVoiceSessionSettings(SectionType type, const QString &title, const QStringList &items,
                                 const QString &description, const QString &languageCode)
{
    const bool russian = languageCode == QLatin1String("ru");
    // A description of blanks only counts as empty and gets the placeholder too.
    QString shownDescription = description.trimmed();
    if (shownDescription.isEmpty())
        shownDescription = russian ? QStringLiteral("пусто") : QStringLiteral("empty");
    const QString tool = QStringLiteral("Save/update the current section \"") + title +
                         QStringLiteral("\" (type: ") + sectionTypeWire(type) +
                         QStringLiteral("). Merge new items with existing, don't replace.");
    // Turn taking is left to the server: server_vad ends a turn after 500 ms of silence, and
    // create_response makes it answer without a request from here. Neither tool parameter is
    // marked as required, which is why upsertFromTool accepts a call without one of them.
    Json session{
        {"modalities", Json::array({"text", "audio"})},
        {"instructions",
         toStd(instructions(title, items.join(QStringLiteral(", ")), shownDescription, russian))},
        {"voice", "alloy"},
        {"input_audio_format", "pcm16"},
        {"output_audio_format", "pcm16"},
        {"input_audio_transcription", Json{{"model", "whisper-1"}}},
        {"turn_detection", Json{{"type", "server_vad"},
                                {"threshold", 0.5},
                                {"prefix_padding_ms", 300},
                                {"silence_duration_ms", 500},
                                {"create_response", true}}},
        {"tools",
         Json::array({Json{
             {"type", "function"},
             {"name", toStd(kToolName)},
             {"description", toStd(tool)},
             {"parameters",
              Json{{"type", "object"},
                   {"properties",
                    Json{{"items", Json{{"type", "array"}, {"items", Json{{"type", "string"}}}}},
                         {"freeText", Json{{"type", "string"}}}}}}}}})},
        {"tool_choice", "auto"},
    };
    return rtevent::sessionUpdate(session);
}

SectionVoiceSession::SectionVoiceSession(SectionVoiceDeps deps, SectionVoiceEditor &editor,
                                         QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_editor(editor)
{
}

SectionVoiceSession::~SectionVoiceSession()
{
    // cleanup() leaves the player alone, so it is stopped separately.
    cleanup();
    if (m_player)
        m_player->stop();
}

QCoro::Task<> SectionVoiceSession::start()
{
    if (connecting() || active())
        co_return;
    QPointer<SectionVoiceSession> self(this);
    // The flags are, in order, connecting, active and speaking. Connecting is set before the first
    // await, so a second start() made meanwhile returns at the check above.
    setFlags(true, false, false);
    QString failure;
    try {
        const QString token = requireVoiceToken(m_deps.accessToken);
        m_connection = makeVoiceConnection(m_deps.makeConnection);
        // Remembered to tell after the await whether m_connection is still the one opened here.
        RealtimeVoiceConnection *connection = m_connection.get();
        RealtimeVoiceHandlers handlers;
        handlers.serverEvent = [this](const RealtimeServerEvent &event) { onServerEvent(event); };
        handlers.functionCall = [this](const RealtimeFunctionCall &call) {
            runDetached(handleFunctionCall(call), QStringLiteral("[SectionVoice] tool"));
        };
        // Acts only on an active session. While start() is still connecting, its own checks after
        // the awaits find the loss and report it as a failed start instead.
        handlers.closed = [this] {
            if (active())
                stop();
        };
        handlers.failed = handlers.closed;
        // Wired before the open, so that events arriving right after it already have a handler.
        wireVoiceConnection(connection, this, handlers);
        qCInfo(lcSectionVoice).noquote()
            << "[SectionVoice] connecting to" << m_deps.proxyBase.host();
        const QUrl url = realtimeProxyUrl(m_deps.proxyBase, token);
        co_await connection->open(url);
        if (!self)
            co_return;
        // During the open, stop() or cleanup() may have taken the connection away, or it may have
        // closed by itself.
        if (m_connection.get() != connection || !connection->isOpen())
            throw std::runtime_error("Connection closed");
        m_configured = false;
        // The settings go out before the microphone is opened, so no audio precedes them.
        configure();
        co_await setSpeaker(true);
        if (!self)
            co_return;
        // Switching the loudspeaker was another wait in which the connection could be dropped.
        if (!m_connection)
            throw std::runtime_error("Connection closed");
        m_capture = m_deps.audioDevices ? m_deps.audioDevices->openCapture() : nullptr;
        if (!m_capture)
            throw std::runtime_error("No microphone");
        // The chunks are connected before the capture starts, so the first one is not lost.
        connect(m_capture.get(), &PcmCapture::chunk, this,
                [this](const QByteArray &pcm) { send(rtevent::audioAppend(pcm)); });
        m_capture->start();
        setFlags(false, true, false);
        co_return;
    } catch (const std::exception &e) {
        // The text goes to the log and to startFailed, hence the redaction first. Only locals are
        // touched here, because the exception may arrive after the session has been destroyed; the
        // check for that follows below.
        failure = redactRealtimeSecrets(QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    // Releases whatever the failed start had already opened, and does so before the signal, so a
    // listener finds the session idle and can start again.
    cleanup();
    setFlags(false, false, false);
    qCInfo(lcSectionVoice).noquote() << "[SectionVoice] start failed:" << failure;
    emit startFailed(failure);
}

void SectionVoiceSession::configure()
{
    // Sends the settings at most once per connection; start() and cleanup() clear the flag for the
    // next one.
    if (m_configured)
        return;
    m_configured = true;
    const SectionType type = m_editor.voiceSectionType();
    // The injected language wins. Otherwise the locale name is cut at the first underscore, so
    // "ru_RU" becomes "ru", the form that the settings compare with.
    const QString language = m_deps.languageCode
                                 ? m_deps.languageCode()
                                 : Localization::instance().localeName().section(u'_', 0, 0);
    send(sectionVoiceSessionSettings(type, titleForType(type), m_editor.voiceItems(),
                                     m_editor.voiceFreeText(), language));
    // Asks for a response before the user has said anything, so the assistant opens the
    // conversation.
    send(rtevent::responseCreate());
}

void SectionVoiceSession::send(const Json &event)
{
    // Without a connection the event is dropped silently.
    if (m_connection)
        m_connection->sendEvent(event);
}

void SectionVoiceSession::onServerEvent(const RealtimeServerEvent &event)
{
    // The first audio delta marks the session as speaking; later ones change nothing. Playback
    // waits for the end of the audio, and ResponseDone covers a response whose audio is still in
    // the buffer by then.
    if (std::holds_alternative<rt::AudioDelta>(event)) {
        if (!speaking())
            setFlags(connecting(), active(), true);
    } else if (std::holds_alternative<rt::AudioDone>(event)) {
        playReply();
    } else if (std::holds_alternative<rt::ResponseDone>(event)) {
        if (m_connection && !m_connection->answer().isEmpty())
            playReply();
    }
}

void SectionVoiceSession::playReply()
{
    if (!m_connection || m_connection->answer().isEmpty())
        return;
    const QByteArray pcm = m_connection->answer().take();
    // The player is opened with the first reply and kept for later ones, also across cleanup(), so
    // its finished signal is connected just once.
    if (!m_player && m_deps.audioDevices) {
        m_player = m_deps.audioDevices->openPlayer();
        if (m_player)
            connect(m_player.get(), &PcmPlayer::finished, this, [this] { playbackFinished(); });
    }
    const QString dir = voiceAnswerDir(m_deps.tempDir);
    if (!dir.isEmpty()) {
        // Replies share one file name, so each one is written over the one before.
        const QString path = QDir(dir).filePath(kReplyFileName);
        if (saveVoiceAnswer(path, pcm).isEmpty() && m_player)
            m_player->play(path);
    }
    setFlags(connecting(), active(), true);
}

void SectionVoiceSession::restartRecording()
{
    // A reply may finish playing after the connection has gone; the microphone must not start
    // again then.
    if (m_connection) {
        stopCapture();
        startCapture();
    }
}

void SectionVoiceSession::startCapture()
{
    if (!m_capture)
        return;
    // Unlike in start(), a failure here is only logged and the session stays active.
    try {
        m_capture->start();
    } catch (const std::exception &e) {
        qCInfo(lcSectionVoice).noquote() << "[SectionVoice] microphone restart failed:" << e.what();
    }
}

void SectionVoiceSession::stopCapture()
{
    if (m_capture)
        m_capture->stop();
}

// The call is taken by value because this coroutine runs detached and outlives the reference given
// to the handler.
QCoro::Task<> SectionVoiceSession::handleFunctionCall(RealtimeFunctionCall call)
{
    QPointer<SectionVoiceSession> self(this);
    QString output;
    if (call.name == kToolName) {
        // Overlong arguments are refused without being parsed. Refusals and unknown names still
        // produce an output, so the model gets an answer to its call.
        if (call.argumentsTooLong)
            output = errorOutput(QStringLiteral("arguments too long"));
        else
            output = co_await upsertFromTool(call.arguments);
    } else {
        output = errorOutput(QStringLiteral("unknown function ") + call.name);
    }
    if (!self)
        co_return;
    // The result has to go out before the new response is requested, so that the assistant can
    // speak with the result at hand.
    if (m_connection)
        send(rtevent::functionCallOutput(call.callId, output));
    if (m_connection)
        send(rtevent::responseCreate());
}

QCoro::Task<QString> SectionVoiceSession::upsertFromTool(QString arguments)
{
    QPointer<SectionVoiceSession> self(this);
    // Both arguments are checked completely before the editor is changed, so a malformed call
    // leaves it as it was. A missing or null argument means nothing to add, and errors thrown in
    // this block become a JSON error for the model.
    try {
        const std::optional<Json> args = parseBoundedJson(arguments);
        if (!args || !args->is_object())
            throw JsonFormatError("arguments are not a JSON object");
        QStringList toolItems;
        if (const auto it = args->find("items"); it != args->end() && !it->is_null()) {
            if (!it->is_array())
                throw JsonFormatError("\"items\" is not a list");
            for (const Json &item : *it) {
                if (!item.is_string())
                    throw JsonFormatError("an item is not a text");
                toolItems << toQString(item.get<std::string>());
            }
        }
        std::optional<QString> toolText;
        if (const auto it = args->find("freeText"); it != args->end() && !it->is_null()) {
            if (!it->is_string())
                throw JsonFormatError("\"freeText\" is not a text");
            toolText = toQString(it->get<std::string>());
        }

        QStringList items = m_editor.voiceItems();
        bool itemsChanged = false;
        // Merges by exact text and keeps the order: tags "a", "b" with "b", "c" from the tool give
        // "a", "b", "c". A tag repeated within the call is added once, since the list being
        // searched grows with it.
        for (const QString &item : std::as_const(toolItems)) {
            if (!items.contains(item)) {
                items << item;
                itemsChanged = true;
            }
        }
        if (itemsChanged)
            m_editor.setVoiceItems(items);
        if (toolText && !toolText->isEmpty()) {
            // Text already contained is not added again: with "Plays chess" in the editor, "chess"
            // changes nothing, while "Runs" gives "Plays chess", a line break and "Runs".
            const QString current = m_editor.voiceFreeText().trimmed();
            if (current.isEmpty())
                m_editor.setVoiceFreeText(*toolText);
            else if (!current.contains(*toolText))
                m_editor.setVoiceFreeText(current + u'\n' + *toolText);
        }

        // The body is read back from the editor instead of the arguments, so the store carries the
        // whole section, including what the user typed. The merge is already in the editor at this
        // point and stays there if the store fails.
        Json content{{"items", Json::array()}};
        for (const QString &item : m_editor.voiceItems())
            content["items"].push_back(toStd(item));
        const QString text = m_editor.voiceFreeText().trimmed();
        if (!text.isEmpty())
            content["freeText"] = toStd(text);
        Json body{{"type", toStd(sectionTypeWire(m_editor.voiceSectionType()))},
                  {"content", std::move(content)},
                  {"visibility", toStd(sectionVisibilityWire(m_editor.voiceVisibility()))}};
        if (!m_deps.put)
            throw std::runtime_error("No connection to the service");
        const Json answer = co_await m_deps.put(kSectionsPath, std::move(body));
        // The answer can still be returned when the session has gone, but the editor must not be
        // reached through it any more.
        if (self)
            m_editor.voiceStored();
        co_return dumpJson(answer);
    } catch (const std::exception &e) {
        co_return errorOutput(ProfileSectionsBloc::failureText(e));
    }
}

QCoro::Task<> SectionVoiceSession::setSpeaker(bool on)
{
    // Best effort: without a channel, or when the switch fails, this completes normally and
    // start() goes on.
    if (!m_deps.callAudio)
        co_return;
    try {
        co_await m_deps.callAudio->setSpeaker(on);
    } catch (...) {
        // No native side on the desktop: the switch fails and is ignored.
    }
}

void SectionVoiceSession::cleanup()
{
    // Can be called repeatedly, since released members are null the next time. Signals to the
    // session are disconnected before the microphone and the connection are shut down, so closing
    // them cannot lead back into stop().
    m_configured = false;
    if (m_capture) {
        m_capture->disconnect(this);
        m_capture->stop();
        m_capture.reset();
    }
    if (m_connection) {
        // Moved out first, so the session has no connection from here on. An open one is handed to
        // closeAndRelease for its asynchronous close; otherwise it is destroyed at the end of this
        // block.
        std::unique_ptr<RealtimeVoiceConnection> connection = std::move(m_connection);
        connection->disconnect(this);
        connection->answer().clear();
        if (connection->isOpen())
            runDetached(closeAndRelease(connection.release()), QStringLiteral("[SectionVoice] close"));
    }
}

void SectionVoiceSession::stop()
{
    cleanup();
    runDetached(setSpeaker(false), QStringLiteral("[SectionVoice] speaker"));
    if (m_player)
        m_player->stop();
    // The flags are cleared before stopped() is emitted, so its listeners see an idle session.
    setFlags(false, false, false);
    emit stopped();
}

} // namespace orvel
