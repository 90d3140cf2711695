/*
 * Runs a spoken session with a realtime voice model: microphone chunks go out over one connection,
 * and server events come back as transcript lines, chat log entries, answer audio and tool calls.
 * connectSession builds a session step by step, cleanup takes it apart, and endCall and switchMode
 * reuse those two halves. Coroutines hold a QPointer to the object and test it after waiting,
 * since the screen may be deleted meanwhile. m_shown goes false once, in dispose, and resumed
 * coroutines and late callbacks stop on it. m_lastInput, m_responseTurns and m_callTurns record
 * whose words a response answers, which decides whether a tool call may act for the user.
 */
#include "features/assistant/presentation/assistant_screen_state.h"

#include "core/utils/json_bounded.h"
#include "core/storage/whole_file.h"
#include "core/utils/private_temp_dir.h"
#include "core/audio/pcm_audio.h"
#include "core/media/call_audio_channel.h"
#include "core/realtime_voice/realtime_voice_client.h"
#include "core/utils/clock.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"
#include "core/utils/shown_text.h"
#include "features/assistant/presentation/assistant_voice_session_config.h"
#include "features/assistant/presentation/tool_confirmation_text.h"
#include "l10n/localization.h"
#include "features/billing/data/voice_billing_bridge.h"
#include "features/messenger/domain/message_entity.h"

#include <QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <stdexcept>

namespace orvel {

namespace {

// Microphone chunks wait while this much is unsent.
constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
// The endSession tool answers "ending" at once and the session is torn down this much later, so
// the connection is still open to carry that answer and what the model says next.
constexpr qint64 kEndSessionDelayMs = 2000;
// Each conversation is announced to the model at most this often: every notice is a billed
// model turn.
constexpr qint64 kNoticeIntervalMs = 60000;
// Marks the ids of texts that sendOwnText puts into the conversation under the user's role.
// ItemCreated events bring the id back, and the prefix tells such a text from real speech; the
// third one is "orvel_own_3".
const QString kOwnItemPrefix = QStringLiteral("orvel_own_");

// Error text ends up in the log and on the screen, and the connection URL is built from the access
// token, so the text goes through the redaction first.
QString textOf(const std::exception &e)
{
    return redactRealtimeSecrets(QStringLiteral("Exception: ") + QString::fromUtf8(e.what()));
}

QString modeName(AssistantMode::Value mode)
{
    return mode == AssistantMode::Translator ? QStringLiteral("translator")
                                             : QStringLiteral("normal");
}

QString orNull(const std::optional<QString> &v)
{
    return v ? *v : QStringLiteral("null");
}

// A missing key and a JSON null both give nullopt, while a value of another type throws and makes
// readProfile give up. A text of blanks comes back as an empty string, not as nullopt, so callers
// have to test for both.
std::optional<QString> trimmedText(const Json &profile, const char *key)
{
    const auto it = profile.find(key);
    if (it == profile.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw JsonFormatError(key);
    return toQString(it->get_ref<const std::string &>()).trimmed();
}

// The translator tools' languages: read in order, stopping at the first value that cannot be.
std::pair<std::optional<QString>, std::optional<QString>> languagePair(const QString &arguments)
{
    std::pair<std::optional<QString>, std::optional<QString>> pair;
    const std::optional<Json> parsed = parseBoundedJson(arguments);
    // Unreadable arguments are not an error here: the translator starts without languages, and
    // updateLanguagePair learns them from what is heard.
    if (!parsed || !parsed->is_object())
        return pair;
    const Json &json = *parsed;
    // Returns whether reading may go on. An absent or null value counts as fine and leaves its
    // slot empty; a value that is not a text stops the reading.
    const auto read = [&json](const char *key, std::optional<QString> &into) {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null())
            return true;
        if (!it->is_string())
            return false;
        into = toQString(it->get_ref<const std::string &>()).toLower();
        return true;
    };
    // For {"lang_a":"EN","lang_b":5} the result is "en" and nothing. For
    // {"lang_a":5,"lang_b":"de"} both stay empty, because lang_b is not read after a bad lang_a.
    if (read("lang_a", pair.first))
        read("lang_b", pair.second);
    return pair;
}

} // namespace

AssistantConnectNotifier &AssistantConnectNotifier::instance()
{
    static AssistantConnectNotifier notifier;
    return notifier;
}

// Listeners hear of changes, not of calls: setting the value it already has does nothing. A caller
// that wants a session started must therefore pass a number different from the current one; the
// screen state reacts to the change and does not look at the number.
void AssistantConnectNotifier::setValue(int value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged();
}

AssistantScreenState::AssistantScreenState(AssistantScreenDeps deps, QObject *parent)
    : QObject(parent),
      m_deps(std::move(deps)),
      m_clock(m_deps.clock ? *m_deps.clock : Clock::instance()),
      m_chatLog(m_deps.chatLog ? *m_deps.chatLog : static_cast<AssistantVoiceLog &>(m_noLog))
{
    if (m_deps.audioDevices) {
        m_recorder = m_deps.audioDevices->openCapture();
        m_player = m_deps.audioDevices->openPlayer();
    }
    if (m_player) {
        connect(m_player.get(), &PcmPlayer::started, this,
                &AssistantScreenState::onPlaybackStarted);
        connect(m_player.get(), &PcmPlayer::finished, this,
                &AssistantScreenState::onPlaybackFinished);
        connect(m_player.get(), &PcmPlayer::failed, this,
                &AssistantScreenState::onPlaybackFailed);
    }

    // The hooks are handed to the tools and can be called after this object is gone, so they
    // capture a guarded pointer instead of this.
    QPointer<AssistantScreenState> self(this);
    AssistantSessionHooks hooks;
    hooks.endSession = [self]() -> QCoro::Task<QString> {
        if (self) {
            self->m_clock.schedule(kEndSessionDelayMs, [self] {
                // Both conditions are tested again when the timer fires, since the screen may have
                // been closed or deleted during the delay. A session that has begun to end in
                // another way is caught by m_ending in endCall.
                if (self && self->m_shown)
                    runDetached(self->endCall(), QStringLiteral("assistant end session"));
            });
        }
        co_return QStringLiteral("{\"status\":\"ending\"}");
    };
    hooks.onPreferredNameChanged = [self](const QString &name) {
        if (!self || !self->m_shown)
            return;
        // The model learns the name when onChannelOpen next builds the system prompt; the
        // configuration of the running connection is not sent again from here.
        self->m_preferredName = name;
        self->m_nameChosen = true;
        emit self->changed();
    };
    hooks.applyTheme = [self](const QString &theme) {
        if (self && self->m_shown && self->m_deps.applyTheme)
            self->m_deps.applyTheme(theme);
    };
    hooks.applyLocale = [self](const QString &code) {
        if (self && self->m_shown && self->m_deps.applyLocale)
            self->m_deps.applyLocale(code);
    };
    hooks.currentLanguage = [self] {
        return self && self->m_shown ? self->languageCode() : QStringLiteral("ru");
    };
    // The id lives as long as one session: connectSession clears it, while switchMode leaves it,
    // so the tools keep their conversation across a change of mode.
    hooks.getConversationId = [self]() -> std::optional<QString> {
        return self ? self->m_agentConversationId : std::nullopt;
    };
    hooks.setConversationId = [self](const std::optional<QString> &id) {
        if (self)
            self->m_agentConversationId = id;
    };
    // A closed or deleted screen counts as a "no", so a tool waiting for permission is not left to
    // go ahead unasked.
    hooks.confirmToolCall = [self](ToolConfirmation confirmation) -> QCoro::Task<bool> {
        if (!self || !self->m_shown)
            co_return false;
        const bool allowed = co_await self->confirmTool(std::move(confirmation));
        co_return allowed;
    };
    // There is no test of m_shown here, so an outcome that arrives after the screen was closed
    // still reaches the chat log.
    hooks.onToolOutcome = [self](const ToolConfirmation &confirmation, ToolOutcome outcome) {
        if (self)
            self->onToolOutcome(confirmation, outcome);
    };
    // Without a tools factory m_tools stays null, and handleFunctionCall then answers ordinary
    // calls with "Unknown tool".
    if (m_deps.makeTools) {
        m_tools = m_deps.makeTools(std::move(hooks), [self](const AssistantAction &action) {
            if (self)
                self->m_chatLog.addAction(action.toJson(), action.title);
        });
    }
    if (m_deps.watchInputs)
        m_inputsSubscription = m_deps.watchInputs(this, [this] { onInputsChanged(); });
    connect(&AssistantConnectNotifier::instance(), &AssistantConnectNotifier::valueChanged, this,
            [this] {
                // A session in progress is left alone, and so is the Error state, whose message
                // would otherwise vanish when the notifier changes.
                if (m_shown && m_connState == AssistantConnState::Idle)
                    startSession();
            });
}

AssistantScreenState::~AssistantScreenState()
{
    if (m_shown)
        dispose();
}

// Closes the screen's side at once, without waiting, because the destructor calls it and the
// object may be gone right after. Work that takes time (stopping the billing, closing the
// connection) is handed to detached coroutines that own their object and do not use this one. A
// second call does nothing.
void AssistantScreenState::dispose()
{
    if (!m_shown)
        return;
    // Goes first: the answers emitted below resume waiting coroutines, and these must find the
    // screen closed so that they do not start recording, calling or asking again.
    m_shown = false;
    m_chatLog.flushNow();
    disconnect(&AssistantConnectNotifier::instance(), nullptr, this, nullptr);
    QObject::disconnect(m_inputsSubscription);
    // Waiting dialogs resume with "no answer".
    emit callConfirmationAnswered(-1);
    // Wakes the question on display as well as those queued behind it in confirmTool; each then
    // finds m_shown false and returns false.
    emit toolConfirmationAnswered(false);
    if (m_player)
        m_player->stop();
    // What cleanup releases asynchronously must not outlive this object: do it here at once.
    m_answers.clear();
    // Removed after the player was stopped, so that the file is no longer being played.
    if (!m_playingFile.isEmpty())
        QFile::remove(m_playingFile);
    QObject::disconnect(m_incomingSubscription);
    QObject::disconnect(m_micSubscription);
    if (m_recorder)
        m_recorder->stop();
    QObject::disconnect(m_terminatedSubscription);
    if (m_billing) {
        const qint64 duration =
            m_sessionStartedAt ? m_sessionStartedAt->secsTo(m_clock.nowLocal()) : 0;
        // Ownership passes to the coroutine below. It takes the pointer as a parameter because
        // parameters live in the coroutine's frame, while captures would die with the local lambda
        // at the first suspension.
        VoiceBillingBridge *bridge = m_billing.release();
        // The bridge finishes on its own and then goes.
        auto finish = [](VoiceBillingBridge *b, qint64 d) -> QCoro::Task<> {
            co_await b->stop(d);
            co_await b->dispose();
            b->deleteLater();
        };
        runDetached(finish(bridge, duration), QStringLiteral("assistant billing"));
    }
    if (m_connection) {
        RealtimeVoiceConnection *connection = m_connection.release();
        // Cut before closing, so that the close is not reported back to onConnectionClosed.
        connection->disconnect(this);
        auto finish = [](RealtimeVoiceConnection *c) -> QCoro::Task<> {
            co_await c->close();
            c->deleteLater();
        };
        runDetached(finish(connection), QStringLiteral("assistant close"));
    }
}

// "iw" is the former language code of Hebrew, which some platforms still report. It is mapped to
// "he" so that the prompt, the start-up text and the session configuration all get the current
// code.
QString AssistantScreenState::languageCode() const
{
    QString code = m_deps.languageCode ? m_deps.languageCode() : QStringLiteral("en");
    if (code == QLatin1String("iw"))
        code = QStringLiteral("he");
    return code;
}

// Starts a session when the screen appears, from the Idle state alone, so a repeated call does not
// open a second one.
void AssistantScreenState::shown()
{
    if (!m_shown || m_connState != AssistantConnState::Idle)
        return;
    // Nothing can be heard: the text chat answers typed questions without a metered session.
    if (!hasMicrophone()) {
        // onInputsChanged looks at this flag and starts the session once an input device appears.
        // An explicit startSession clears it and goes ahead without a microphone.
        m_waitingForMicrophone = true;
        emit changed();
        return;
    }
    startSession();
}

// Unlike shown, this starts without asking for a microphone, and it also works from the Error
// state, which makes it the way to try again. connectSession sets Connecting before its first
// wait, so a second call right after the first is turned away here.
void AssistantScreenState::startSession()
{
    if (std::exchange(m_waitingForMicrophone, false))
        emit changed();
    if (m_connState == AssistantConnState::Connecting
        || m_connState == AssistantConnState::Connected)
        return;
    runDetached(connectSession(), QStringLiteral("assistant connect"));
}

// Acts on an established session; one that is still connecting is not interrupted from here.
void AssistantScreenState::endSession()
{
    if (m_connState == AssistantConnState::Connected)
        runDetached(endCall(), QStringLiteral("assistant end"));
}

// While muted, onChunk drops what the microphone delivers. The clear event sent on muting concerns
// the sound already passed to the service before that moment.
void AssistantScreenState::toggleMute()
{
    m_muted = !m_muted;
    if (m_muted)
        sendEvent(rtevent::audioClear());
    emit changed();
}

void AssistantScreenState::toggleSpeaker()
{
    runDetached(setSpeaker(!m_speakerOn), QStringLiteral("assistant speaker"));
}

// A positive choice means yes, zero means no and a negative one means no answer. The signal
// resumes showCallConfirmation, which waits inside startCall.
void AssistantScreenState::answerCallConfirmation(int choice)
{
    emit callConfirmationAnswered(choice);
}

void AssistantScreenState::answerToolConfirmation(bool allowed)
{
    emit toolConfirmationAnswered(allowed);
}

// The flag also closes the microphone: onChunk drops chunks while it is set, so the model does not
// hear its own voice from the speaker. It is set for each piece of audio that arrives, hence the
// test that lets changed through on a real change alone.
void AssistantScreenState::setAiSpeaking(bool speaking)
{
    if (m_aiSpeaking == speaking)
        return;
    m_aiSpeaking = speaking;
    emit changed();
}

// Changes the state and the text and nothing more; releasing the connection and the billing is up
// to the caller, through cleanup.
void AssistantScreenState::setError(const QString &text)
{
    m_connState = AssistantConnState::Error;
    m_errorText = text;
    emit changed();
}

// Picks the name for the system prompt. A non-blank assistantName counts as chosen by the user;
// otherwise a non-blank firstName is used with m_nameChosen false, and with neither there is no
// name. A failed request or a field of the wrong type leaves the previous values, and the session
// starts all the same.
QCoro::Task<> AssistantScreenState::readProfile()
{
    if (!m_deps.fetchProfile)
        co_return;
    QPointer<AssistantScreenState> self(this);
    try {
        const Json profile = co_await m_deps.fetchProfile();
        if (!self)
            co_return;
        if (!profile.is_object())
            co_return;
        // Both fields are read before either member changes, so a malformed one cannot leave a new
        // name beside an old m_nameChosen.
        const auto assistantName = trimmedText(profile, "assistantName");
        const auto firstName = trimmedText(profile, "firstName");
        if (assistantName && !assistantName->isEmpty()) {
            m_preferredName = assistantName;
            m_nameChosen = true;
        } else {
            m_preferredName = firstName && !firstName->isEmpty() ? firstName : std::nullopt;
            m_nameChosen = false;
        }
    } catch (const std::exception &) {
        // The name keeps its value.
    }
}

// Builds a session: token, profile, billing, owner check, connection, configuration, speaker,
// microphone, message subscription. A required step that fails throws to the handler near the end,
// where what was built so far is released and the error shown. After a wait the object and mostly
// m_shown are tested, because dispose may have run and already taken the billing and the
// connection.
QCoro::Task<> AssistantScreenState::connectSession()
{
    QPointer<AssistantScreenState> self(this);
    m_handedOverToCall = false;
    m_connState = AssistantConnState::Connecting;
    m_errorText.reset();
    m_aiSpeaking = false;
    m_agentConversationId.reset();
    emit changed();

    // C++ does not allow co_await inside a catch handler, so the handler keeps the text and
    // cleanup is awaited after it.
    QString failure;
    try {
        // Read first, so that a user who is not signed in is turned away before a billed session
        // is started.
        const QString token = sessionToken();
        co_await readProfile();
        if (!self)
            co_return;
        // Billing must start before the connection is opened: openConnection puts the bridge's
        // session id into the URL.
        if (m_deps.makeBilling) {
            m_billing = m_deps.makeBilling();
            try {
                co_await m_billing->start();
            } catch (...) {
                // A bridge that failed to start is dropped here, so the cleanup that follows does
                // not try to stop it and report a duration.
                if (self)
                    m_billing.reset();
                throw;
            }
            if (!self)
                co_return;
            // Taken once start has returned, so the time spent starting the billing is not part of
            // the reported duration.
            m_sessionStartedAt = m_clock.nowLocal();
            QObject::disconnect(m_terminatedSubscription);
            m_terminatedSubscription =
                connect(m_billing.get(), &VoiceBillingBridge::onTerminated, this,
                        &AssistantScreenState::onSessionTerminated);
        }
        if (m_deps.ensureOwnerEnrolled) {
            try {
                co_await m_deps.ensureOwnerEnrolled();
            } catch (const std::exception &) {
                // The owner check never stops a session.
            }
        }
        if (!self || !m_shown)
            co_return;
        co_await openConnection(token);
        if (!self || !m_shown)
            co_return;
        onChannelOpen();
        co_await setSpeaker(true);
        if (!self || !m_shown)
            co_return;
        startRecording();
        if (m_deps.subscribeMessages) {
            m_incomingSubscription = m_deps.subscribeMessages(
                this, [this](const MessageEntity &m) { onIncomingMessage(m); });
        }
        // endCall calls the counterpart, wakeWordResume.
        if (m_deps.wakeWordPause)
            m_deps.wakeWordPause();
        // Set last on purpose: onConnectionClosed and onConnectionFailed react in the Connected
        // state, so a connection lost during start-up is reported by this method alone and not
        // twice.
        m_connState = AssistantConnState::Connected;
        emit changed();
        co_return;
    } catch (const std::exception &e) {
        failure = textOf(e);
    }
    if (!self)
        co_return;
    qCDebug(lcAssistant).noquote() << "[Assistant] connect failed: " + failure;
    // The state is still Connecting while this waits, so startSession refuses to begin a new
    // session on top of one being taken apart.
    co_await cleanup();
    if (!self || !m_shown)
        co_return;
    setError(failure);
}

QString AssistantScreenState::sessionToken() const
{
    const std::optional<QString> token = m_deps.accessToken ? m_deps.accessToken() : std::nullopt;
    if (!token || token->isEmpty())
        throw std::runtime_error("Not authenticated");
    return *token;
}

// Creates the connection, wires its signals and waits until it is open; it throws when there is no
// usable connection at the end. The token is passed by value because a coroutine may outlive its
// caller's string.
QCoro::Task<> AssistantScreenState::openConnection(QString token)
{
    QPointer<AssistantScreenState> self(this);
    std::optional<QString> billingId;
    if (m_billing && m_billing->sessionId() && !m_billing->sessionId()->isEmpty())
        billingId = *m_billing->sessionId();
    const QUrl url = realtimeProxyUrl(m_deps.proxyBase, token, billingId);
    if (!m_deps.makeConnection)
        throw std::runtime_error("The voice service is not available");
    m_connection = m_deps.makeConnection();
    RealtimeVoiceConnection *connection = m_connection.get();
    // The signals are connected before open, so events that arrive while it is opening are not
    // lost.
    connect(connection, &RealtimeVoiceConnection::serverEvent, this,
            &AssistantScreenState::onServerEvent);
    connect(connection, &RealtimeVoiceConnection::functionCall, this,
            [this](const RealtimeFunctionCall &call) {
                // Each call runs in its own coroutine: one that waits for the user's confirmation
                // does not hold up the server events behind it.
                runDetached(handleFunctionCall(call), QStringLiteral("assistant tool"));
            });
    connect(connection, &RealtimeVoiceConnection::closed, this,
            &AssistantScreenState::onConnectionClosed);
    connect(connection, &RealtimeVoiceConnection::failed, this,
            &AssistantScreenState::onConnectionFailed);
    co_await connection->open(url);
    if (!self)
        co_return;
    // While this waited, dispose or cleanup may have taken the connection away and deleted it. The
    // addresses are compared first, so the old pointer is not followed unless it is still the
    // current one.
    if (m_connection.get() != connection || !connection->isOpen())
        throw std::runtime_error("The voice connection closed while opening");
}

// Configures a fresh connection once. m_sessionConfigured blocks a repeat until cleanup or
// switchMode clears it for the next connection.
void AssistantScreenState::onChannelOpen()
{
    if (m_sessionConfigured || !m_connection)
        return;
    m_sessionConfigured = true;
    // A new connection is a new conversation: nothing of the old one's turns holds.
    m_lastInput = ToolTurn::Notice;
    m_responseTurns.clear();
    m_callTurns.clear();
    m_currentResponse.clear();
    m_ownPending = 0;
    const QString code = languageCode();
    if (m_mode == AssistantMode::Translator) {
        // The translator gets its configuration and nothing else: no start-up text and no request
        // for a response, so it is silent until someone speaks.
        sendEvent(rtevent::sessionUpdate(translatorVoiceSessionConfig()));
        return;
    }
    const QString prompt =
        m_deps.systemPrompt ? m_deps.systemPrompt(code, m_nameChosen, m_preferredName) : QString();
    // The order matters: the instructions must be in place before the start-up text, and the text
    // before the response that answers it. As the text is our own, that first response counts as a
    // notice, and a tool it calls is not taken for the user's request.
    sendEvent(rtevent::sessionUpdate(assistantVoiceSessionConfig(prompt, code)));
    sendOwnText(assistantStartUpText(code));
    sendEvent(rtevent::responseCreate());
}

void AssistantScreenState::sendOwnText(const QString &text)
{
    if (!m_connection)
        return;
    // Counts texts the service has not yet confirmed. ItemCreated lowers the count, and
    // ResponseCreated treats a response as not the user's while it is above zero. The sequence
    // number is not reset for a new connection, so item ids do not repeat during this object's
    // life.
    ++m_ownPending;
    sendEvent(rtevent::userText(text, kOwnItemPrefix + QString::number(++m_ownItemSeq)));
}

// Without a connection the event is silently dropped, so callers such as a tool that finishes
// after the session ended need no test of their own.
void AssistantScreenState::sendEvent(const Json &event)
{
    if (m_connection)
        m_connection->sendEvent(event);
}

QCoro::Task<> AssistantScreenState::setSpeaker(bool on)
{
    QPointer<AssistantScreenState> self(this);
    if (m_deps.callAudio) {
        try {
            co_await m_deps.callAudio->setSpeaker(on);
        } catch (...) {
            // A failure of the native switch is ignored.
        }
    }
    if (!self)
        co_return;
    // Records what was asked for, even where the native switch failed or there is none.
    m_speakerOn = on;
    emit changed();
}

// Starts capture and tells whether it runs. A failure does not end the session: m_micMissing is
// set for the view, and retryMicrophone tries again when the input devices change.
bool AssistantScreenState::startRecording()
{
    // A device that was missing when the screen opened may be there now.
    if (!m_recorder && m_deps.audioDevices)
        m_recorder = m_deps.audioDevices->openCapture();
    QString failure;
    if (!m_recorder) {
        failure = QStringLiteral("No microphone found");
    } else {
        // Cut before connecting anew; otherwise a second start would deliver each chunk twice.
        QObject::disconnect(m_micSubscription);
        try {
            m_recorder->start();
            m_micSubscription = connect(m_recorder.get(), &PcmCapture::chunk, this,
                                        &AssistantScreenState::onChunk);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    // Without a microphone the session still carries the text chat and the answers.
    const bool missing = !failure.isEmpty();
    if (missing)
        qCDebug(lcAssistant).noquote() << "[Assistant] capture unavailable: " + failure;
    if (missing != m_micMissing) {
        m_micMissing = missing;
        emit changed();
    }
    return !missing;
}

// Does nothing while an answer is playing, because onPlaybackFinished restarts the capture itself
// when playback is over.
void AssistantScreenState::retryMicrophone()
{
    if (m_micMissing && m_connection && m_connState == AssistantConnState::Connected
        && !m_playing)
        startRecording();
}

// Without a device service the answer is yes: the session then starts, and startRecording is what
// finds that there is no recorder.
bool AssistantScreenState::hasMicrophone() const
{
    return !m_deps.audioDevices || m_deps.audioDevices->hasInput();
}

void AssistantScreenState::onInputsChanged()
{
    if (m_waitingForMicrophone && m_shown && m_connState == AssistantConnState::Idle
        && hasMicrophone()) {
        // Cleared here, so startSession does not emit changed for it; connectSession emits it
        // right away with the new state.
        m_waitingForMicrophone = false;
        startSession();
        return;
    }
    retryMicrophone();
}

// Unsubscribes before stopping, so a last chunk delivered during the stop is not sent. Errors are
// swallowed because teardown calls this and must carry on to the billing and the connection.
void AssistantScreenState::stopRecording()
{
    QObject::disconnect(m_micSubscription);
    if (m_recorder) {
        try {
            m_recorder->stop();
        } catch (...) {
        }
    }
}

// Drops sound while muted, while the model speaks or when no open connection exists. Dropped
// chunks are not kept for later, so the model does not get stale speech once the gate opens.
void AssistantScreenState::onChunk(const QByteArray &pcm)
{
    if (m_muted || !m_connection || !m_connection->isOpen() || m_aiSpeaking)
        return;
    // A stalled connection drops chunks instead of piling them up.
    if (m_connection->pendingBytes() > kMaxUnsentBytes)
        return;
    m_connection->sendEvent(rtevent::audioAppend(pcm));
}

// Turns server events into state. Transcript lines are found by the keys "ai:" or "user:" plus the
// item id, so the pieces of one utterance meet in one line. The transcript stops changing once the
// screen is closed, whereas the chat log is still written.
void AssistantScreenState::onServerEvent(const RealtimeServerEvent &event)
{
    // The flag goes up with the first piece of audio, well before playback starts, so the
    // microphone is closed for the whole answer.
    if (auto *e = std::get_if<rt::AudioDelta>(&event)) {
        Q_UNUSED(e)
        if (m_shown)
            setAiSpeaking(true);
    } else if (auto *e = std::get_if<rt::TranscriptDelta>(&event)) {
        qCDebug(lcAssistant).noquote() << "[Assistant] ai.delta item=" + e->itemId;
        if (!e->delta.isEmpty())
            appendTranscript(QStringLiteral("assistant"), e->delta, "ai:" + e->itemId);
    } else if (auto *e = std::get_if<rt::TranscriptDone>(&event)) {
        // Speech stays out of the log: only its length.
        qCDebug(lcAssistant).noquote() << QStringLiteral("[Assistant] ai.done item=%1 length=%2")
                                              .arg(e->itemId)
                                              .arg(e->transcript.size());
        if (!e->transcript.isEmpty()) {
            // The final text replaces the pieces collected by TranscriptDelta, so a lost or
            // corrected piece does no harm. Translations stay out of the chat log.
            replaceTranscript(QStringLiteral("assistant"), e->transcript, "ai:" + e->itemId);
            if (m_mode == AssistantMode::Normal)
                m_chatLog.addAssistant(e->transcript);
        }
        // Kept until ResponseDone, where translator mode links the last spoken line to this
        // answer.
        if (!e->itemId.isEmpty())
            m_lastAssistantItemKey = "ai:" + e->itemId;
    } else if (auto *e = std::get_if<rt::ItemCreated>(&event)) {
        const bool own = e->id.startsWith(kOwnItemPrefix);
        // The service's order of what it took in decides whose the next response is.
        if (own) {
            m_lastInput = ToolTurn::Notice;
            // ResponseCreated may already have set the count to zero before this confirmation
            // arrives, hence the lower bound.
            m_ownPending = std::max(0, m_ownPending - 1);
        } else if (e->type == QLatin1String("function_call_output")) {
            // A tool's output carries on the turn of its call, so a chain of calls begun by the
            // user stays the user's. An unknown call id gives Notice, the turn with fewer rights.
            m_lastInput = m_callTurns.value(e->callId, ToolTurn::Notice);
        } else if (e->role == QLatin1String("user")) {
            m_lastInput = ToolTurn::User;
        }
        // Puts a placeholder line in the user's place at once. The transcription can arrive after
        // the answer has begun, and would otherwise land below it; UserTranscript later fills the
        // line under the same key.
        if (e->role == QLatin1String("user") && !own && !e->id.isEmpty()
            && !m_transcript.hasKey("user:" + e->id))
            appendTranscript(QStringLiteral("user"), QStringLiteral("\u2026"), "user:" + e->id);
    } else if (auto *e = std::get_if<rt::ItemDeleted>(&event)) {
        if (!e->itemId.isEmpty()) {
            // Removed from the log and the transcript alike, since an item the service deleted is
            // no longer part of the conversation.
            m_chatLog.dropByItemId(e->itemId);
            if (m_shown)
                m_transcript.removeKey("user:" + e->itemId);
        }
    } else if (auto *e = std::get_if<rt::UserTranscript>(&event)) {
        // The service's own language wins; otherwise it is detected from the text, which can also
        // give nothing.
        const std::optional<QString> language =
            e->language ? e->language : detectLanguageFromText(e->transcript);
        qCDebug(lcAssistant).noquote()
            << QStringLiteral("[Assistant] user.done item=%1 lang=%2 length=%3")
                   .arg(e->itemId, orNull(language))
                   .arg(e->transcript.size());
        if (!e->transcript.isEmpty()) {
            replaceTranscript(QStringLiteral("user"), e->transcript, "user:" + e->itemId,
                              language);
            // Speech in translator mode teaches the language pair and is not written to the chat
            // log.
            if (m_mode == AssistantMode::Translator)
                updateLanguagePair(language);
            else
                m_chatLog.addUser(e->transcript, e->itemId);
        }
    } else if (auto *e = std::get_if<rt::ResponseCreated>(&event)) {
        // A response started while a text of ours is unconfirmed may have taken it in: it is
        // not the user's, and the text is in from here on.
        ToolTurn turn = m_lastInput;
        // Say the user speaks, a notice is sent (count 1), and a response starts before the notice
        // is confirmed. Its turn becomes Notice although m_lastInput was User, and the count drops
        // to 0. The late confirmation leaves it at 0, and the user's next words set User again.
        if (m_ownPending > 0) {
            turn = ToolTurn::Notice;
            m_lastInput = ToolTurn::Notice;
            m_ownPending = 0;
        }
        // Keeps the map bounded in a long session. A call whose response was forgotten this way
        // falls back to Notice and is refused where the user's word is needed, rather than wrongly
        // allowed.
        if (m_responseTurns.size() > 256)
            m_responseTurns.clear();
        m_responseTurns.insert(e->responseId, turn);
        // Used by turnOf for calls that arrive without a response id.
        m_currentResponse = e->responseId;
    } else if (std::holds_alternative<rt::AudioDone>(event)) {
        playBufferedAudio();
    } else if (std::holds_alternative<rt::ResponseDone>(event)) {
        // Plays what is still buffered, for a response that ended without an AudioDone event.
        if (m_connection && !m_connection->answer().isEmpty())
            playBufferedAudio();
        if (m_mode == AssistantMode::Translator && m_lastAssistantItemKey)
            pairLastUserWithAssistant(*m_lastAssistantItemKey);
        m_lastAssistantItemKey.reset();
    }
}

// Adds to the line with this role and key, or begins one. The line is copied, changed and put back
// through replace, so the change goes through the model instead of past it.
void AssistantScreenState::appendTranscript(const QString &role, const QString &delta,
                                            const QString &key)
{
    if (!m_shown)
        return;
    const int row = m_transcript.find(role, key);
    if (row >= 0) {
        TranscriptMessage line = m_transcript.lines().at(row);
        line.text += delta;
        m_transcript.replace(row, line);
    } else {
        m_transcript.append(TranscriptMessage{role, delta, key, std::nullopt, std::nullopt,
                                              m_mode == AssistantMode::Translator});
    }
}

void AssistantScreenState::replaceTranscript(const QString &role, const QString &text,
                                             const QString &key,
                                             const std::optional<QString> &lang)
{
    if (!m_shown)
        return;
    const int row = m_transcript.find(role, key);
    if (row >= 0) {
        TranscriptMessage line = m_transcript.lines().at(row);
        line.text = text;
        // Without a language the one already stored stays.
        if (lang)
            line.originalLang = lang;
        m_transcript.replace(row, line);
    } else {
        m_transcript.append(TranscriptMessage{role, text, key, lang, std::nullopt,
                                              m_mode == AssistantMode::Translator});
    }
}

// Fills the free slots with the first two different languages heard and then leaves them. Starting
// empty, "en", "en", "de", "fr" give the pair "en" and "de": the second "en" equals the first
// slot, and "fr" finds no room.
void AssistantScreenState::updateLanguagePair(const std::optional<QString> &code)
{
    if (!code || code->isEmpty())
        return;
    if (!m_langA) {
        m_langA = code;
        emit changed();
    } else if (!m_langB && *code != *m_langA) {
        m_langB = code;
        emit changed();
    }
}

void AssistantScreenState::pairLastUserWithAssistant(const QString &answerKey)
{
    if (!m_shown)
        return;
    const auto &lines = m_transcript.lines();
    // Searches from the newest line back and stops at the first unpaired one, so an answer is
    // linked to the latest speech and earlier pairs stay as they are.
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        if (lines.at(i).role == QLatin1String("user") && !lines.at(i).pairedItemId) {
            TranscriptMessage line = lines.at(i);
            line.pairedItemId = answerKey;
            m_transcript.replace(i, line);
            break;
        }
    }
}

// Tells the model about a new chat message during a connected session, so that it can mention it
// aloud. Own messages and those for which incomingMessageNotice gives no text are passed over
// before the time limit is looked at, so they do not use it up.
void AssistantScreenState::onIncomingMessage(const MessageEntity &message)
{
    if (!m_connection || m_connState != AssistantConnState::Connected)
        return;
    const auto chatId =
        m_deps.chatConversationId ? m_deps.chatConversationId() : std::nullopt;
    // The user's own messages, and what the assistant sent for them, are not news to them.
    const std::optional<QString> me = m_deps.currentUserId ? m_deps.currentUserId() : std::nullopt;
    if (me && message.senderId == *me)
        return;
    const auto notice = incomingMessageNotice(message, chatId);
    if (!notice)
        return;
    const qint64 now = m_clock.nowMs();
    const auto last = m_lastNoticeMs.constFind(message.conversationId);
    // After a notice at 10000 ms, a message of the same conversation at 69999 ms is skipped, and
    // one at 70000 ms is announced.
    if (last != m_lastNoticeMs.constEnd() && now - *last < kNoticeIntervalMs)
        return;
    // Stored when a notice really goes out, so skipped messages do not push the next one further
    // away. The times are kept when a session ends, so a quick restart does not lift the limit.
    m_lastNoticeMs.insert(message.conversationId, now);
    // Sent as our own text, which makes the response a notice: a request written in someone's
    // message does not pass for the user's own.
    sendOwnText(*notice);
    sendEvent(rtevent::responseCreate());
}

// The billing side has ended the session. The user is told the reason first, and then endCall
// takes down the rest in the normal way.
void AssistantScreenState::onSessionTerminated(const AiSessionTerminatedEvent &event)
{
    if (!m_shown)
        return;
    const bool noFunds = event.reason == QLatin1String("no_funds");
    emit notice(m_deps.terminationNotice ? m_deps.terminationNotice(noFunds)
                                         : QString());
    runDetached(endCall(), QStringLiteral("assistant billing end"));
}

// Ends the session when the service closes it. Closes that belong to another path are left out:
// start-up reports its own failure, a started call has already set the state, and switchMode
// replaces the connection deliberately.
void AssistantScreenState::onConnectionClosed()
{
    if (m_shown && m_connState == AssistantConnState::Connected && !m_handedOverToCall
        && !m_switchingMode)
        runDetached(endCall(), QStringLiteral("assistant closed"));
}

void AssistantScreenState::onConnectionFailed(const QString &error)
{
    if (!m_shown || m_switchingMode)
        return;
    if (m_connState != AssistantConnState::Connected)
        return; // the start-up's own failure path reports it
    // The state becomes Error before the cleanup, so a closed signal that follows is ignored.
    // cleanup is run instead of endCall because endCall would return the state to Idle and hide
    // the message.
    setError(QStringLiteral("Exception: ") + error);
    runDetached(cleanup(), QStringLiteral("assistant socket error"));
}

// Ends a session from whatever side the wish comes: the button, the tool, the billing or the
// closed connection. These can coincide, so m_ending lets one run through and turns the others
// away. Playback is silenced before the slower cleanup.
QCoro::Task<> AssistantScreenState::endCall()
{
    if (m_ending)
        co_return;
    QPointer<AssistantScreenState> self(this);
    m_ending = true;
    m_chatLog.flushNow();
    if (m_player)
        m_player->stop();
    m_answers.clear();
    if (!m_playingFile.isEmpty())
        QFile::remove(std::exchange(m_playingFile, QString()));
    // With this false, late started, finished or failed signals of the stopped player are ignored.
    m_playing = false;
    co_await cleanup();
    if (!self)
        co_return;
    co_await setSpeaker(false);
    if (!self)
        co_return;
    // Comes after cleanup has stopped the capture, so the wake word listener does not compete with
    // it for the microphone.
    if (m_deps.wakeWordResume)
        m_deps.wakeWordResume();
    m_ending = false;
    if (m_shown) {
        m_connState = AssistantConnState::Idle;
        m_muted = false;
        m_aiSpeaking = false;
        emit changed();
    }
    emit sessionEnded();
}

// Releases what a session holds and copes with a half-built one, since each part is tested first.
// The billing and the connection are moved into locals before the first wait on them, so a dispose
// or second cleanup running meanwhile finds null and does not stop them twice.
QCoro::Task<> AssistantScreenState::cleanup()
{
    QPointer<AssistantScreenState> self(this);
    m_sessionConfigured = false;
    if (m_connection)
        m_connection->answer().clear();
    QObject::disconnect(m_incomingSubscription);
    stopRecording();
    QObject::disconnect(m_terminatedSubscription);
    if (m_billing) {
        const qint64 duration =
            m_sessionStartedAt ? m_sessionStartedAt->secsTo(m_clock.nowLocal()) : 0;
        std::unique_ptr<VoiceBillingBridge> billing = std::move(m_billing);
        m_sessionStartedAt.reset();
        // The start comes from the wall clock, which can be set back during a session; a result of
        // -3600 seconds is then reported as 0.
        co_await billing->stop(std::max<qint64>(0, duration));
        co_await billing->dispose();
        // deleteLater instead of a direct delete, so a signal of the bridge still on the call
        // stack returns to a living object.
        billing.release()->deleteLater();
        if (!self)
            co_return;
    }
    m_billing.reset();
    m_sessionStartedAt.reset();
    if (m_connection) {
        std::unique_ptr<RealtimeVoiceConnection> connection = std::move(m_connection);
        // The end we cause ourselves is not the service closing the session.
        connection->disconnect(this);
        // Members are not touched after this wait, so the usual test of the guarded pointer is not
        // needed.
        co_await connection->close();
        connection.release()->deleteLater();
    }
}

// Changes between assistant and translator by replacing the connection, since each has its own
// session configuration. The billing session and the transcript carry on. m_switchingMode keeps
// the loss of the old connection from ending the session and refuses a second switch while one is
// under way.
QCoro::Task<> AssistantScreenState::switchMode(AssistantMode::Value mode,
                                               std::optional<QString> langA,
                                               std::optional<QString> langB)
{
    if (!m_shown || m_switchingMode)
        co_return;
    QPointer<AssistantScreenState> self(this);
    qCDebug(lcAssistant).noquote() << "[Assistant] switchMode " + modeName(m_mode) + " → "
            + modeName(mode) + " langA=" + orNull(langA) + " langB=" + orNull(langB);
    m_switchingMode = true;
    m_aiSpeaking = false;
    m_mode = mode;
    // Languages not given are emptied, to be learned from speech. On the way back to normal mode
    // the pair is left as it was.
    if (mode == AssistantMode::Translator) {
        m_langA = langA;
        m_langB = langB;
    }
    emit changed();
    if (m_player)
        m_player->stop();
    m_answers.clear();
    if (!m_playingFile.isEmpty())
        QFile::remove(std::exchange(m_playingFile, QString()));
    m_playing = false;
    stopRecording();
    if (m_connection) {
        std::unique_ptr<RealtimeVoiceConnection> old = std::move(m_connection);
        old->disconnect(this);
        co_await old->close();
        old.release()->deleteLater();
        if (!self)
            co_return;
    }
    // Without this, onChannelOpen would take the new connection for one already configured and
    // send it nothing.
    m_sessionConfigured = false;

    QString failure;
    try {
        const QString token = sessionToken();
        co_await openConnection(token);
        if (!self)
            co_return;
        onChannelOpen();
        // Comes after the configuration was sent, so the first chunks are heard under the new
        // mode.
        startRecording();
    } catch (const std::exception &e) {
        failure = textOf(e);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        qCDebug(lcAssistant).noquote() << "[Assistant] switchMode failed: " + failure;
        if (m_shown)
            setError(failure);
        // A failed switch gives up the whole session, billing included, instead of leaving a
        // metered session without a connection.
        co_await cleanup();
        if (!self)
            co_return;
    }
    if (m_shown) {
        m_switchingMode = false;
        emit changed();
    }
}

// Finds whose request a call answers and remembers it under the call id, where answerCall and
// ItemCreated look it up. An unknown response gives Notice. The map is emptied above 256 entries,
// with the same cautious fallback for calls it forgets.
ToolTurn AssistantScreenState::turnOf(const RealtimeFunctionCall &call)
{
    const QString &response = call.responseId.isEmpty() ? m_currentResponse : call.responseId;
    const ToolTurn turn = m_responseTurns.value(response, ToolTurn::Notice);
    if (m_callTurns.size() > 256)
        m_callTurns.clear();
    m_callTurns.insert(call.callId, turn);
    return turn;
}

// A refused call is answered too, with the reason, so that the model can tell the user instead of
// waiting for a result.
void AssistantScreenState::refuseCall(const RealtimeFunctionCall &call, const char *reason)
{
    qCDebug(lcAssistant).noquote() << "[Assistant] tool " + call.name + " refused: " + reason;
    answerCall(call.callId, dumpJson(Json{{"ok", false}, {"error", reason}}));
}

// m_lastInput is set here without waiting for the service to confirm the output, so a response
// requested right after is filed under the right turn. With thenRespond false the output is
// delivered but the model is not asked to speak.
void AssistantScreenState::answerCall(const QString &callId, const QString &output,
                                      bool thenRespond)
{
    // What follows the output continues the call's turn.
    m_lastInput = m_callTurns.value(callId, ToolTurn::Notice);
    sendEvent(rtevent::functionCallOutput(callId, output));
    if (thenRespond)
        sendEvent(rtevent::responseCreate());
}

// Decides who handles a call: mode switches and start_call here, the others in m_tools. turnOf
// must run first because later answers look up the turn it stores. The call is taken by value, as
// the coroutine outlives the signal that brought it.
QCoro::Task<> AssistantScreenState::handleFunctionCall(RealtimeFunctionCall call)
{
    QPointer<AssistantScreenState> self(this);
    // Only the user's own words switch modes, end the session, call someone or write.
    const ToolTurn turn = turnOf(call);
    const bool users = turn == ToolTurn::User;
    if (call.name == QLatin1String("enter_translator_mode")) {
        qCDebug(lcAssistant).noquote() << "[Assistant] tool enter_translator_mode (callId="
                + call.callId + ") args=" + call.arguments;
        if (!users) {
            refuseCall(call, "refused: not the user's request");
            co_return;
        }
        // An interpreter that cannot hear is a metered session for nothing.
        if (m_micMissing || !hasMicrophone()) {
            refuseCall(call, "no microphone: translator mode cannot hear anyone");
            co_return;
        }
        const auto [a, b] = languagePair(call.arguments);
        // No output is sent for this call, because the switch closes the connection it came on.
        // Detached, so this coroutine does not wait for its own connection to be replaced.
        runDetached(switchMode(AssistantMode::Translator, a, b),
                    QStringLiteral("assistant switch"));
        co_return;
    }
    if (call.name == QLatin1String("exit_translator_mode")) {
        qCDebug(lcAssistant).noquote()
            << "[Assistant] tool exit_translator_mode (callId=" + call.callId + ")";
        if (!users) {
            refuseCall(call, "refused: not the user's request");
            co_return;
        }
        runDetached(switchMode(AssistantMode::Normal), QStringLiteral("assistant switch"));
        co_return;
    }
    if (call.argumentsTooLong) {
        answerCall(call.callId, QStringLiteral("{\"error\":\"arguments too long\"}"));
        co_return;
    }
    if (call.name == QLatin1String("start_call")) {
        if (!users) {
            // A call rings someone in the user's name: only at the user's own word.
            refuseCall(call, "refused: not the user's request");
            co_return;
        }
        co_await startCall(std::move(call));
        co_return;
    }
    QString output;
    QString failure;
    Json args = Json::object();
    try {
        // Tools without parameters may come with empty arguments; these run with an empty object
        // instead of failing to parse.
        if (!call.arguments.isEmpty()) {
            args = parseBoundedJsonOrThrow(call.arguments.toUtf8());
            if (!args.is_object())
                throw JsonFormatError("the arguments are not a JSON object");
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        output = dumpJson(Json{{"error", toStd(failure)}});
    } else if (m_tools) {
        // The calls of one response are one answer: after a "no" its others are not asked.
        const QString answerId =
            call.responseId.isEmpty() ? QString() : QStringLiteral("voice:") + call.responseId;
        // The turn travels with the call, so the tools can tell a request of the user from a
        // reaction to a notice.
        QCoro::Task<QString> run = m_tools->execute(call.name, args, turn, answerId);
        output = co_await std::move(run);
        if (!self)
            co_return;
    } else {
        output = QStringLiteral("Unknown tool: ") + call.name;
    }
    // The tool may have waited long for the user, and the session may be over by now; sendEvent
    // then drops the answer.
    answerCall(call.callId, output);
}

// Rings someone after the user agrees in a dialog: checks the arguments, asks, creates the room,
// invites the other side and moves to the call screen, ending the voice session. A refusal returns
// to listening.
QCoro::Task<> AssistantScreenState::startCall(RealtimeFunctionCall call)
{
    QPointer<AssistantScreenState> self(this);
    QString conversationId;
    QString calleeName;
    QString failure;
    try {
        const Json args = parseBoundedJsonOrThrow(call.arguments.toUtf8());
        if (!args.is_object())
            throw JsonFormatError("the arguments are not a JSON object");
        const auto conv = args.find("conversationId");
        if (conv == args.end() || !conv->is_string() || conv->get_ref<const std::string &>().empty())
            throw JsonFormatError("conversationId must be a non-empty text");
        conversationId = toQString(conv->get_ref<const std::string &>());
        const auto callee = args.find("calleeName");
        // The name is optional, so absent and null are both accepted; another type is an error
        // reported to the model.
        if (callee != args.end() && !callee->is_null()) {
            if (!callee->is_string())
                throw JsonFormatError("calleeName must be a text");
            calleeName = toQString(callee->get_ref<const std::string &>());
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The dialog names the conversation the call goes to as every question does (a namesake
    // told apart), not what the model called it.
    if (failure.isEmpty() && m_tools) {
        try {
            // When the tools know no label for the conversation, the name from the arguments
            // stays.
            if (const std::optional<QString> known = m_tools->conversationLabel(conversationId))
                calleeName = shownLine(*known);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    if (!failure.isEmpty()) {
        answerCall(call.callId, dumpJson(Json{{"error", toStd(failure)}}));
        co_return;
    }
    // Answered before the dialog, so the call is not left open while the user thinks, and without
    // asking for a response, so the model does not talk over the question.
    answerCall(call.callId, QStringLiteral("{\"ok\":true,\"waiting_confirmation\":true}"), false);
    // The microphone is off while the dialog is open, so talk about the question does not reach
    // the model as a new request.
    stopRecording();
    if (!m_shown)
        co_return;
    const std::optional<bool> confirmed = co_await showCallConfirmation(calleeName);
    if (!self)
        co_return;
    if (confirmed.value_or(false) && m_shown) {
        QString error;
        try {
            Json body = Json::object();
            body["conversationId"] = toStd(conversationId);
            body["withAi"] = false;
            if (!m_deps.post)
                throw std::runtime_error("no API client");
            const Json answer = co_await m_deps.post(QStringLiteral("/voice/rooms"), body);
            if (!self)
                co_return;
            QString roomName;
            if (answer.is_object()) {
                const auto it = answer.find("roomName");
                if (it != answer.end() && it->is_string())
                    roomName = toQString(it->get_ref<const std::string &>());
            }
            if (m_deps.sendCallInvite)
                m_deps.sendCallInvite(conversationId, roomName);
            const QString title = calleeName.isEmpty()
                ? QStringLiteral("Звонок")
                : QStringLiteral("Звонок: ") + calleeName;
            AssistantAction action;
            action.type = AssistantActionType::callMade;
            action.entityId = conversationId;
            action.title = title;
            action.conversationId = conversationId;
            m_chatLog.addAction(action.toJson(), title);
            // Written out now, because the next steps leave this screen.
            m_chatLog.flushNow();
            // Must be set before cleanup closes the connection, so that a close is not taken for
            // the end of a session. The next connectSession clears it.
            m_handedOverToCall = true;
            const auto enc = [](const QString &v) {
                // Names are free text and could break the query: "A&B" would end the value after
                // "A", while "A%26B" stays whole. The encoded result is plain ASCII, so Latin-1
                // converts it exactly.
                return QString::fromLatin1(QUrl::toPercentEncoding(v));
            };
            const QString route = QStringLiteral("/dashboard/voice?room=") + enc(roomName)
                + QStringLiteral("&convId=") + enc(conversationId) + QStringLiteral("&callee=")
                + enc(calleeName);
            qCDebug(lcAssistant).noquote() << "[Assistant] Navigating to voice: " + route;
            m_connState = AssistantConnState::Idle;
            m_muted = false;
            m_aiSpeaking = false;
            emit changed();
            if (m_shown && m_deps.pushRoute)
                m_deps.pushRoute(route);
            co_await cleanup();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        if (!error.isEmpty())
            qCDebug(lcAssistant).noquote() << "[Assistant] Call failed: " + error;
        co_return;
    }
    // Declined or unanswered: the session goes on, so the capture stopped before the dialog is
    // started again.
    if (m_connection && m_shown)
        startRecording();
}

// Shows the dialog and waits for callConfirmationAnswered. The wait begins after the request
// signal returns, so the answer has to come later and not from within a slot of that signal.
// nullopt, for no answer, is kept apart from a plain "no", though startCall treats both alike.
QCoro::Task<std::optional<bool>> AssistantScreenState::showCallConfirmation(QString calleeName)
{
    QPointer<AssistantScreenState> self(this);
    emit callConfirmationRequested(calleeName);
    const auto answer =
        co_await qCoro(this, &AssistantScreenState::callConfirmationAnswered);
    if (!self)
        co_return std::nullopt;
    if (answer < 0)
        co_return std::nullopt;
    co_return answer > 0;
}

// Asks the user about one tool call and returns false unless they agree. Several calls may ask at
// once; those that find the dialog in use wait for an answer and look again, and one that finds
// m_confirming clear takes the dialog.
QCoro::Task<bool> AssistantScreenState::confirmTool(ToolConfirmation confirmation)
{
    QPointer<AssistantScreenState> self(this);
    // The dialog shows one question at a time; each answer belongs to the question shown.
    while (m_confirming) {
        co_await qCoro(this, &AssistantScreenState::toolConfirmationAnswered);
        if (!self || !m_shown)
            co_return false;
    }
    m_confirming = true;
    const Localization &l10n = Localization::instance();
    // The text is made when the question's turn comes, so a queued question appears in the
    // language current at that moment.
    const ToolQuestionText question =
        toolQuestionText(confirmation, l10n.current(), QLocale(l10n.localeName()));
    emit toolConfirmationRequested(question.title, question.rowsForView());
    const bool allowed = co_await qCoro(this, &AssistantScreenState::toolConfirmationAnswered);
    if (!self)
        co_return false;
    // Cleared before the result is returned, so the next question can take the dialog without
    // waiting for this tool to finish.
    m_confirming = false;
    if (!m_shown)
        co_return false;
    co_return allowed;
}

void AssistantScreenState::onToolOutcome(const ToolConfirmation &confirmation,
                                         ToolOutcome outcome)
{
    // The chat keeps what was asked and how it ended, so no action goes by unseen.
    const Localization &l10n = Localization::instance();
    m_chatLog.addAssistant(
        toolOutcomeLine(confirmation, outcome, l10n.current(), QLocale(l10n.localeName())));
}

// Called on both AudioDone and ResponseDone; the buffer is taken out here, so the same sound is
// not queued twice. An answer that arrives during playback waits in m_answers.
void AssistantScreenState::playBufferedAudio()
{
    if (!m_connection || m_connection->answer().isEmpty())
        return;
    m_answers.append(amplifyPcm16(m_connection->answer().take()));
    if (!m_playing)
        playNext();
}

// Starts the next queued answer. One that cannot be written or played is dropped and the following
// one tried, so a single failure does not block the rest. With the queue empty the model counts as
// silent, which opens the microphone again.
void AssistantScreenState::playNext()
{
    while (!m_answers.isEmpty()) {
        const QByteArray pcm = m_answers.takeFirst();
        // The same file name serves each answer in turn, so a new one may be written only when
        // none is playing; callers ensure this through m_playing.
        const QString path = QDir(m_deps.tempDir.isEmpty() ? privateTempDir() : m_deps.tempDir)
                                 .filePath(QStringLiteral("ai_response.wav"));
        try {
            writeWholeFile(path, makeWav(pcm));
        } catch (const FileNotKeptError &e) {
            qCDebug(lcAssistant).noquote()
                << "[Assistant] playback error: cannot write " + QString::fromUtf8(e.what());
            continue;
        }
        if (!m_player) {
            QFile::remove(path);
            qCDebug(lcAssistant).noquote() << "[Assistant] playback error: no audio output";
            continue;
        }
        // Set before play, so a signal the player raises from inside that call is not ignored as a
        // late one.
        m_playing = true;
        m_playingFile = path;
        m_player->play(path);
        return;
    }
    m_playing = false;
    if (m_shown)
        setAiSpeaking(false);
}

void AssistantScreenState::onPlaybackStarted()
{
    if (m_shown && m_playing)
        setAiSpeaking(true);
}

// Treats a failed answer as finished and goes on with the queue. The test of m_playing skips
// failures reported after a stop, whose file and queue are already dealt with.
void AssistantScreenState::onPlaybackFailed(const QString &error)
{
    if (!m_playing)
        return;
    qCDebug(lcAssistant).noquote() << "[Assistant] playback error: " + error;
    if (!m_playingFile.isEmpty())
        QFile::remove(std::exchange(m_playingFile, QString()));
    m_playing = false;
    playNext();
}

void AssistantScreenState::onPlaybackFinished()
{
    if (!m_playing)
        return;
    if (!m_playingFile.isEmpty())
        QFile::remove(std::exchange(m_playingFile, QString()));
    m_playing = false;
    // The speaking flag stays up between queued answers, so the microphone does not open in the
    // gap.
    if (!m_answers.isEmpty()) {
        playNext();
        return;
    }
    if (m_shown)
        setAiSpeaking(false);
    if (m_connection && m_connState == AssistantConnState::Connected && !m_muted) {
        // Starts the capture anew after the answer. This also picks up a microphone connected
        // during playback, when retryMicrophone holds back.
        stopRecording();
        startRecording();
    }
}

} // namespace orvel
