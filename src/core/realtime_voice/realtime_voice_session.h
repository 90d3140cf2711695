#pragma once

#include "core/api/http_types.h"
#include "core/audio/pcm_audio.h"
#include "core/media/call_audio_channel.h"
#include "core/realtime_voice/realtime_voice_client.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/run_detached.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace orvel {

// ---- Pieces every realtime voice session shares ---------------------------------------------

// The token the proxy is opened with; throws "Not authenticated" when there is none.
QString requireVoiceToken(const std::function<std::optional<QString>()> &accessToken);

// A new connection from the session's factory; throws "No voice connection" without one.
std::unique_ptr<RealtimeVoiceConnection>
makeVoiceConnection(const std::function<std::unique_ptr<RealtimeVoiceConnection>()> &make);

// What a session does with its connection's signals; an empty handler stays unconnected.
struct RealtimeVoiceHandlers
{
    std::function<void(const RealtimeServerEvent &)> serverEvent;
    std::function<void(const RealtimeFunctionCall &)> functionCall;
    std::function<void()> closed;
    std::function<void()> failed;
};

// Connects the connection's signals to the handlers; they run only while `context` lives.
void wireVoiceConnection(RealtimeVoiceConnection *connection, QObject *context,
                         const RealtimeVoiceHandlers &handlers);

// Where answer files go: the given folder, else the process's private temporary folder (only
// this user can read the answers or plant the file the player opens); empty when neither.
QString voiceAnswerDir(const QString &given);

// Writes a whole answer (16-bit PCM, 24 kHz mono) as a WAV file at `path`, replacing the last
// one: written beside and renamed over, so a player never reads half a file. Returns the
// failure's text, empty on success.
QString saveVoiceAnswer(const QString &path, const QByteArray &pcm);

// ---- The screens' voice session -------------------------------------------------------------

// What a screen's voice session reaches outside itself; each screen adds its own tools' needs.
struct RealtimeVoiceDeps
{
    std::function<std::optional<QString>()> accessToken;
    QUrl proxyBase; // the primary built-in API base
    std::function<std::unique_ptr<RealtimeVoiceConnection>()> makeConnection;
    VoiceAudioDevices *audioDevices = nullptr;
    CallAudioChannel *callAudio = nullptr; // none: the loudspeaker switch does nothing
    Clock *clock = nullptr;
    std::function<QString()> languageCode;
    // REST through the API client; each may throw.
    std::function<QCoro::Task<Json>(QString path, QueryParams query)> get;
    std::function<QCoro::Task<Json>(QString path, Json body)> post;
    // The screen's repository: a refresh started and not awaited.
    std::function<void()> refresh;
    QString tempDir;
};

// A screen's spoken assistant over the realtime proxy, on top of the assistant base its screen
// reads (flags, failed(), playbackFinished()): it opens the session with the loudspeaker on,
// streams the microphone, answers the model's tool calls through runTool() and lets everything
// go on stop. The screen supplies its settings, its tools, what an answer does and where the
// answer file goes. `tag` starts its log lines and task names ("[Calendar]").
template <class Assistant, class Deps>
class RealtimeVoiceSession : public Assistant
{
public:
    void startVoice() override
    {
        // A second start while one is opening or open does nothing.
        if (this->connecting() || this->active())
            return;
        runDetached(openSession(), m_tag + QStringLiteral(" voice"));
    }

    void stopVoice() override
    {
        const bool wasOpen = m_connection != nullptr || this->active() || this->connecting();
        this->voiceCleanup();
        if (m_deps.callAudio)
            runDetached(m_deps.callAudio->setSpeaker(false), m_tag + QStringLiteral(" speaker"));
        this->setFlags(false, false, false);
        if (wasOpen && m_deps.refresh)
            m_deps.refresh();
    }

    void voiceCleanup() override
    {
        QObject::disconnect(m_micSubscription);
        if (m_recorder)
            m_recorder->stop();
        if (m_connection) {
            m_connection->answer().clear();
            RealtimeVoiceConnection *c = m_connection.release();
            c->disconnect(this);
            runDetached(closeLater(c), m_tag + QStringLiteral(" voice close"));
        }
        // An answer that is playing ends by itself; its file goes then.
        if (!m_player || !m_player->isPlaying())
            dropAnswerFile();
    }

    QCoro::Task<> openSession();
    // One tool: its output text (never throws).
    virtual QCoro::Task<QString> runTool(QString name, QString arguments) = 0;
    RealtimeVoiceConnection *connection() const { return m_connection.get(); }

protected:
    template <class... AssistantArgs>
    RealtimeVoiceSession(Deps &&deps, QString tag, AssistantArgs &&...assistantArgs)
        : Assistant(std::forward<AssistantArgs>(assistantArgs)...), m_deps(std::move(deps)),
          m_clock(m_deps.clock ? *m_deps.clock : Clock::instance()), m_tag(std::move(tag))
    {
        if (m_deps.audioDevices) {
            m_recorder = m_deps.audioDevices->openCapture();
            m_player = m_deps.audioDevices->openPlayer();
        }
        if (m_player) {
            QObject::connect(m_player.get(), &PcmPlayer::finished, this, [this] { answerEnded(); });
            QObject::connect(m_player.get(), &PcmPlayer::failed, this, [this](const QString &error) {
                warn(m_tag + QStringLiteral(" playback error: ") + error);
                answerEnded();
            });
        }
    }

    // The session settings sent first, composed at `now`.
    virtual Json openingSettings(const QDateTime &now) const = 0;
    // A whole answer has arrived in the connection's buffer.
    virtual void answerDone() = 0;
    // Removes the answer file, if there is one.
    virtual void dropAnswerFile() = 0;
    // One warning line, in the screen's own log.
    virtual void warn(const QString &line) const = 0;

    void restartRecording() override
    {
        if (!m_connection || !this->active() || !m_recorder)
            return;
        QObject::disconnect(m_micSubscription);
        m_recorder->stop();
        try {
            startCapture();
        } catch (const std::exception &e) {
            warn(m_tag + QStringLiteral(" capture failed: ") + QString::fromUtf8(e.what()));
        }
    }

    void sendEvent(const Json &event)
    {
        if (m_connection)
            m_connection->sendEvent(event);
    }

    Deps m_deps;
    Clock &m_clock;
    std::unique_ptr<RealtimeVoiceConnection> m_connection;
    std::unique_ptr<PcmCapture> m_recorder;
    std::unique_ptr<PcmPlayer> m_player;

private:
    // The answer is not kept once heard.
    void answerEnded()
    {
        dropAnswerFile();
        this->playbackFinished();
    }

    void startCapture()
    {
        if (!m_recorder)
            throw std::runtime_error("No microphone");
        QObject::disconnect(m_micSubscription);
        m_micSubscription = QObject::connect(m_recorder.get(), &PcmCapture::chunk, this,
                                             [this](const QByteArray &pcm) {
                                                 if (m_connection && m_connection->isOpen())
                                                     m_connection->sendEvent(rtevent::audioAppend(pcm));
                                             });
        m_recorder->start(PcmFormat{});
    }

    void onServerEvent(const RealtimeServerEvent &event)
    {
        if (std::holds_alternative<rt::AudioDelta>(event)) {
            if (!this->speaking())
                this->setFlags(this->connecting(), this->active(), true);
        } else if (std::holds_alternative<rt::AudioDone>(event)) {
            answerDone();
        }
    }

    QCoro::Task<> handleCall(RealtimeFunctionCall call);

    static QCoro::Task<> closeLater(RealtimeVoiceConnection *connection)
    {
        try {
            co_await connection->close();
        } catch (...) {
        }
        connection->deleteLater();
    }

    QMetaObject::Connection m_micSubscription;
    QString m_tag;
};

template <class Assistant, class Deps>
QCoro::Task<> RealtimeVoiceSession<Assistant, Deps>::openSession()
{
    if (this->connecting() || this->active())
        co_return;
    QPointer<RealtimeVoiceSession> self(this);
    this->setFlags(true, false, false);
    QString failure;
    try {
        const QString token = requireVoiceToken(m_deps.accessToken);
        m_connection = makeVoiceConnection(m_deps.makeConnection);
        RealtimeVoiceConnection *c = m_connection.get();
        RealtimeVoiceHandlers handlers;
        handlers.serverEvent = [this](const RealtimeServerEvent &event) { onServerEvent(event); };
        handlers.functionCall = [this](const RealtimeFunctionCall &call) {
            runDetached(handleCall(call), m_tag + QStringLiteral(" voice tool"));
        };
        handlers.failed = [this] { this->stopVoice(); };
        handlers.closed = [this] {
            if (this->active())
                this->stopVoice();
        };
        wireVoiceConnection(c, this, handlers);
        const QUrl url = realtimeProxyUrl(m_deps.proxyBase, token);
        co_await c->open(url);
        if (!self)
            co_return;
        if (m_connection.get() != c || !c->isOpen())
            throw std::runtime_error("connection closed");
        sendEvent(rtevent::sessionUpdate(openingSettings(m_clock.nowLocal())));
        if (m_deps.callAudio)
            co_await m_deps.callAudio->setSpeaker(true);
        if (!self)
            co_return;
        startCapture();
        this->setFlags(false, true, false);
        sendEvent(rtevent::responseCreate());
        co_return;
    } catch (const std::exception &e) {
        failure = redactRealtimeSecrets(QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    this->voiceCleanup();
    this->setFlags(false, false, false);
    emit this->failed(failure);
}

template <class Assistant, class Deps>
QCoro::Task<> RealtimeVoiceSession<Assistant, Deps>::handleCall(RealtimeFunctionCall call)
{
    QPointer<RealtimeVoiceSession> self(this);
    RealtimeVoiceConnection *asked = m_connection.get();
    const QString output = co_await runTool(call.name, call.arguments);
    // A session stopped meanwhile gets nothing.
    if (!self || !m_connection || m_connection.get() != asked)
        co_return;
    sendEvent(rtevent::functionCallOutput(call.callId, output));
    sendEvent(rtevent::responseCreate());
}

} // namespace orvel
