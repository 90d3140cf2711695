#pragma once

#include "core/realtime_voice/realtime_voice_protocol.h"
#include "core/utils/json.h"
#include "features/assistant/domain/assistant_action.h"
#include "features/assistant/domain/tools/assistant_session_hooks.h"
#include "features/assistant/presentation/assistant_voice_ports.h"
#include "features/assistant/presentation/transcript_model.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class CallAudioChannel;
class Clock;
class PcmCapture;
class PcmPlayer;
class RealtimeVoiceConnection;
class VoiceAudioDevices;
class VoiceBillingBridge;
struct AiSessionTerminatedEvent;
struct MessageEntity;

// Where the voice session stands; the views choose their state by it.
class AssistantConnState
{
    Q_GADGET
public:
    enum Value { Idle, Connecting, Connected, Error };
    Q_ENUM(Value)
};

class AssistantMode
{
    Q_GADGET
public:
    enum Value { Normal, Translator };
    Q_ENUM(Value)
};

// Any change of its value asks a shown, idle assistant screen to start a session.
class AssistantConnectNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
public:
    static AssistantConnectNotifier &instance();
    int value() const { return m_value; }
    void setValue(int value);
signals:
    void valueChanged();

private:
    int m_value = 0;
};

// Everything the session reaches outside itself; tests hand in fakes.
struct AssistantScreenDeps
{
    std::function<std::optional<QString>()> accessToken;
    // The base whose host serves the proxy (the primary built-in base).
    QUrl proxyBase;
    // GET "/profile"; may throw.
    std::function<QCoro::Task<Json>()> fetchProfile;
    // A new voice billing bridge per session; none: the session is not billed.
    std::function<std::unique_ptr<VoiceBillingBridge>()> makeBilling;
    std::function<std::unique_ptr<RealtimeVoiceConnection>()> makeConnection;
    VoiceAudioDevices *audioDevices = nullptr;
    CallAudioChannel *callAudio = nullptr; // none: the loudspeaker switch does nothing
    Clock *clock = nullptr;
    // True when the owner's voice sample is stored (asking for one when not); none: true.
    std::function<QCoro::Task<bool>()> ensureOwnerEnrolled;
    std::function<std::unique_ptr<AssistantToolRunner>(
        AssistantSessionHooks, std::function<void(const AssistantAction &)>)>
        makeTools;
    AssistantVoiceLog *chatLog = nullptr; // none: nothing is logged
    // The text chat's own conversation (its messages are not announced).
    std::function<std::optional<QString>()> chatConversationId;
    // The signed-in user: their own messages (and what the assistant sent for them) are not
    // announced. None: not known yet.
    std::function<std::optional<QString>()> currentUserId;

    // Calls the function for each new messenger message until the connection is cut.
    std::function<QMetaObject::Connection(QObject *context,
                                          std::function<void(const MessageEntity &)>)>
        subscribeMessages;
    // POST through the API client; may throw.
    std::function<QCoro::Task<Json>(QString path, Json body)> post;
    std::function<void(const QString &conversationId, const QString &roomName)> sendCallInvite;
    std::function<void(const QString &route)> pushRoute;
    std::function<QString()> languageCode;
    std::function<void(const QString &theme)> applyTheme;
    std::function<void(const QString &languageCode)> applyLocale;
    // Calls the function whenever the machine's audio inputs change, until the connection is
    // cut; none: a microphone that appears is taken up only on retry.
    std::function<QMetaObject::Connection(QObject *context, std::function<void()>)> watchInputs;
    std::function<void()> wakeWordPause;
    std::function<void()> wakeWordResume;
    // The instructions for a language code, the form of address and whether the user chose it.
    std::function<QString(const QString &languageCode, bool nameChosen,
                          const std::optional<QString> &name)>
        systemPrompt;
    // The passing notice when billing ends the session (localised).
    std::function<QString(bool noFunds)> terminationNotice;
    // Where answer files are written.
    QString tempDir;
};

// The assistant screen's voice session: the proxy connection in assistant or translator mode,
// microphone and answer playback, the transcript, messenger notices, billing and the model's
// function calls.
class AssistantScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(int connState READ connStateValue NOTIFY changed)
    Q_PROPERTY(int mode READ modeValue NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(bool aiSpeaking READ aiSpeaking NOTIFY changed)
    // The session runs without capture: no microphone could be opened.
    Q_PROPERTY(bool micMissing READ micMissing NOTIFY changed)
    // Shown without a microphone: no session was opened; the text chat still answers.
    Q_PROPERTY(bool waitingForMicrophone READ waitingForMicrophone NOTIFY changed)
    Q_PROPERTY(bool speakerOn READ speakerOn NOTIFY changed)
    Q_PROPERTY(bool switchingMode READ switchingMode NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString langA READ langAText NOTIFY changed)
    Q_PROPERTY(QString langB READ langBText NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel *transcript READ transcriptModel CONSTANT)
public:
    explicit AssistantScreenState(AssistantScreenDeps deps, QObject *parent = nullptr);
    ~AssistantScreenState() override;

    AssistantConnState::Value connState() const { return m_connState; }
    AssistantMode::Value mode() const { return m_mode; }
    int connStateValue() const { return int(m_connState); }
    int modeValue() const { return int(m_mode); }
    bool muted() const { return m_muted; }
    bool aiSpeaking() const { return m_aiSpeaking; }
    bool micMissing() const { return m_micMissing; }
    bool waitingForMicrophone() const { return m_waitingForMicrophone; }
    bool speakerOn() const { return m_speakerOn; }
    bool switchingMode() const { return m_switchingMode; }
    bool handedOverToCall() const { return m_handedOverToCall; }
    QString errorText() const { return m_errorText.value_or(QString()); }
    const std::optional<QString> &langA() const { return m_langA; }
    const std::optional<QString> &langB() const { return m_langB; }
    QString langAText() const { return m_langA.value_or(QString()); }
    QString langBText() const { return m_langB.value_or(QString()); }
    const std::optional<QString> &preferredName() const { return m_preferredName; }
    bool nameChosen() const { return m_nameChosen; }
    TranscriptModel &transcript() { return m_transcript; }
    QAbstractItemModel *transcriptModel() { return &m_transcript; }
    RealtimeVoiceConnection *connection() const { return m_connection.get(); }

    // The first frame of the screen: starts a session when idle and a microphone is there.
    Q_INVOKABLE void shown();
    // Tap of the idle view, retry of the error view.
    Q_INVOKABLE void startSession();
    // The orb of the connected view.
    Q_INVOKABLE void endSession();
    Q_INVOKABLE void toggleMute();
    // Tries the microphone again while a session runs without one.
    Q_INVOKABLE void retryMicrophone();
    Q_INVOKABLE void toggleSpeaker();
    // 1 call, 0 cancel, -1 closed otherwise.
    Q_INVOKABLE void answerCallConfirmation(int choice);
    Q_INVOKABLE void answerToolConfirmation(bool allowed);

    // The screen goes away: ends everything, neither switching the loudspeaker off nor
    // resuming the wake word.
    void dispose();

    QCoro::Task<> connectSession();
    QCoro::Task<> endCall();
    QCoro::Task<> switchMode(AssistantMode::Value mode, std::optional<QString> langA = {},
                             std::optional<QString> langB = {});
    QCoro::Task<> handleFunctionCall(RealtimeFunctionCall call);
    // Sends the session settings once per connection (in assistant mode followed by the
    // start-up item and "response.create").
    void onChannelOpen();

    static QString translatorSessionDescription();

signals:
    void changed();
    void callConfirmationRequested(const QString &calleeName);
    void callConfirmationAnswered(int choice);
    // The action and its rows ({"label", "text", "quote"}), in the interface language. One at
    // a time: the next waits for the answer to this one.
    void toolConfirmationRequested(const QString &title, const QVariantList &rows);
    void toolConfirmationAnswered(bool allowed);
    // A passing notice (billing ended the session).
    void notice(const QString &text);
    // The session is up / has ended; for tests and the screen.
    void sessionEnded();

private:
    QCoro::Task<> cleanup();
    QCoro::Task<> setSpeaker(bool on);
    // The signed-in session's token; throws when there is none.
    QString sessionToken() const;
    QCoro::Task<> openConnection(QString token);
    QCoro::Task<> readProfile();
    QCoro::Task<std::optional<bool>> showCallConfirmation(QString calleeName);
    QCoro::Task<bool> confirmTool(ToolConfirmation confirmation);
    void onToolOutcome(const ToolConfirmation &confirmation, ToolOutcome outcome);
    // A text item of ours for the model (start-up, notices): the model did not hear it from
    // the user.
    void sendOwnText(const QString &text);
    QCoro::Task<> startCall(RealtimeFunctionCall call);
    void sendEvent(const Json &event);
    void answerCall(const QString &callId, const QString &output, bool thenRespond = true);
    // The turn a completed call belongs to (a notice's when its response is unknown).
    ToolTurn turnOf(const RealtimeFunctionCall &call);
    void refuseCall(const RealtimeFunctionCall &call, const char *reason);
    // False (and micMissing set) when no microphone could be opened; never throws.
    bool startRecording();
    void onInputsChanged();
    // Without one the screen opens no metered session by itself: nothing could be heard.
    bool hasMicrophone() const;
    void stopRecording();
    void onChunk(const QByteArray &pcm);
    void onServerEvent(const RealtimeServerEvent &event);
    void onConnectionClosed();
    void onConnectionFailed(const QString &error);
    void onIncomingMessage(const MessageEntity &message);
    void onSessionTerminated(const AiSessionTerminatedEvent &event);
    void appendTranscript(const QString &role, const QString &delta, const QString &key);
    void replaceTranscript(const QString &role, const QString &text, const QString &key,
                           const std::optional<QString> &lang = std::nullopt);
    void updateLanguagePair(const std::optional<QString> &code);
    void pairLastUserWithAssistant(const QString &answerKey);
    void playBufferedAudio();
    void playNext();
    void onPlaybackStarted();
    void onPlaybackFinished();
    void onPlaybackFailed(const QString &error);
    QString languageCode() const;
    void setAiSpeaking(bool speaking);
    void setError(const QString &text);

    AssistantScreenDeps m_deps;
    Clock &m_clock;
    bool m_shown = true;
    AssistantConnState::Value m_connState = AssistantConnState::Idle;
    AssistantMode::Value m_mode = AssistantMode::Normal;
    std::optional<QString> m_preferredName;
    bool m_nameChosen = false;
    std::optional<QString> m_langA;
    std::optional<QString> m_langB;
    bool m_switchingMode = false;
    bool m_muted = false;
    bool m_handedOverToCall = false;
    bool m_speakerOn = false;
    bool m_aiSpeaking = false;
    bool m_micMissing = false;
    bool m_sessionConfigured = false;
    // The screen was shown without a microphone and opened no session; one plugged in starts it.
    bool m_waitingForMicrophone = false;
    // Whose each response of the model is, by its id: the user's only when the last input
    // the service took in before it was the user's own speech; a notice's (or the start-up's)
    // when it was a text of ours; an answer to a call continues that call's. Only a user's
    // response may write, switch modes or end the session.
    ToolTurn m_lastInput = ToolTurn::Notice;
    QHash<QString, ToolTurn> m_responseTurns;
    QHash<QString, ToolTurn> m_callTurns;
    QString m_currentResponse;
    // Texts of ours sent and not yet announced back by the service: a response it starts
    // meanwhile may have taken them in.
    int m_ownPending = 0;
    // Our own text items carry ids of our own, so the service's announcements of them are not
    // taken for the user's speech.
    int m_ownItemSeq = 0;
    bool m_confirming = false;
    // When each conversation was last announced to the model (ms since the epoch).
    QHash<QString, qint64> m_lastNoticeMs;
    bool m_ending = false;
    std::optional<QString> m_errorText;
    std::optional<QString> m_lastAssistantItemKey;
    std::optional<QString> m_agentConversationId;
    std::unique_ptr<RealtimeVoiceConnection> m_connection;
    std::unique_ptr<PcmCapture> m_recorder;
    std::unique_ptr<PcmPlayer> m_player;
    QMetaObject::Connection m_micSubscription;
    QMetaObject::Connection m_incomingSubscription;
    QMetaObject::Connection m_terminatedSubscription;
    QMetaObject::Connection m_inputsSubscription;
    std::unique_ptr<VoiceBillingBridge> m_billing;
    std::optional<QDateTime> m_sessionStartedAt;
    std::unique_ptr<AssistantToolRunner> m_tools;
    NoVoiceLog m_noLog;
    AssistantVoiceLog &m_chatLog;
    TranscriptModel m_transcript;
    // Answers waiting to play (amplified PCM); one plays at a time.
    QList<QByteArray> m_answers;
    bool m_playing = false;
    QString m_playingFile;
};

} // namespace orvel
