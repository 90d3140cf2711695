#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "features/voice/presentation/controllers/recording_consent_controller.h"
#include "features/voice/presentation/controllers/call_join_prompts.h"
#include "features/voice/presentation/controllers/room_chat_controller.h"
#include "features/voice/presentation/controllers/room_packet_router.h"
#include "features/voice/presentation/audio/call_audio_controller.h"
#include "features/voice/presentation/assistant/in_call_assistant.h"
#include "features/voice/presentation/translator/call_translator.h"
#include "features/voice/presentation/translator/translator_language_model.h"
#include "features/voice/presentation/views/call_view_state.h"
#include "features/voice/presentation/voice_call_ports.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace orvel {

class CallAudioChannel;
class CallChatSession;
class CallTranslator;
class InCallAssistant;
class RealtimeVoiceConnection;
class TranslatorLanguageModel;
class VoiceAudioDevices;
class RoomChatApi;
class CallStateService;
class VideoEffectsService;
struct CallLine;
class MediaRoom;
class RoomClient;
class RoomListener;
struct RoomEvent;

// The values "/dashboard/voice" is opened with.
struct VoiceCallRoute
{
    std::optional<QString> room;
    std::optional<QString> convId;
    std::optional<QString> callee;
    std::optional<QString> calleeAvatar;
    std::optional<QString> calleeId;
    std::optional<QString> e2ee;
    std::optional<QString> publicCode;
    bool incoming = false;
    bool outgoing = false;

    // From the page's arguments; a value of another type than text counts as absent.
    static VoiceCallRoute fromArguments(const QVariantMap &arguments);
};

// One call screen: joins or takes over a room call, rings, follows the room, reconnects,
// switches lines and hangs up. The page owns it; it lives as long as the page is shown.
class VoiceCallController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the call screen's route")
    Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
    Q_PROPERTY(bool calling READ calling NOTIFY changed)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString calleeName READ calleeName NOTIFY changed)
    Q_PROPERTY(QString roomName READ roomNameText NOTIFY changed)
    Q_PROPERTY(QStringList participantNames READ participantNames NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    // The microphone as the others get it: off while muted, and once the room is there while
    // the device is not sending (none, or a failed switch), whatever the user asked for.
    Q_PROPERTY(bool micLive READ micLive NOTIFY changed)
    Q_PROPERTY(bool aiTwinActive READ aiTwinActive NOTIFY changed)
    // Each: "roomName", "calleeName", "held", "shown".
    Q_PROPERTY(QVariantList lines READ lines NOTIFY changed)
    Q_PROPERTY(orvel::RecordingConsentController *consent READ consent CONSTANT)
    // Output, volumes and recovery; none when another audio part was plugged in.
    Q_PROPERTY(orvel::CallAudioController *audio READ audio CONSTANT)
    // What the call view shows, the camera and the full-screen share.
    Q_PROPERTY(orvel::CallViewState *view READ view CONSTANT)
    Q_PROPERTY(bool publicRoom READ publicRoom CONSTANT)
    Q_PROPERTY(QString routeRoom READ routeRoom CONSTANT)
    Q_PROPERTY(QString outgoingName READ outgoingName NOTIFY changed)
    Q_PROPERTY(QString outgoingAvatar READ outgoingAvatar NOTIFY changed)
    Q_PROPERTY(QString connectingStatus READ connectingStatus NOTIFY changed)
    Q_PROPERTY(bool assistantActive READ assistantActive NOTIFY changed)
    // The shown line's chat; none when another chat part was plugged in.
    Q_PROPERTY(orvel::RoomChatController *chat READ chat NOTIFY changed)
    Q_PROPERTY(bool chatOpen READ chatOpen NOTIFY changed)
    Q_PROPERTY(int chatUnread READ chatUnread NOTIFY changed)
    // The AI-twin offer sheet: shown while `aiTwinOfferOpen`, for `aiTwinOfferCallee`.
    Q_PROPERTY(bool aiTwinOfferOpen READ aiTwinOfferOpen NOTIFY changed)
    // The join dialog and guest-name prompt; none when another part was plugged in.
    Q_PROPERTY(orvel::CallJoinPrompts *joinPrompts READ joinPrompts CONSTANT)
    Q_PROPERTY(QString aiTwinOfferCallee READ aiTwinOfferCallee NOTIFY changed)
    // The add-participant sheet's results (each "id", "title", "subtitle") and loading flag.
    Q_PROPERTY(QVariantList userResults READ userResults NOTIFY changed)
    Q_PROPERTY(bool userSearchLoading READ userSearchLoading NOTIFY changed)
    Q_PROPERTY(bool translationOn READ translationOn NOTIFY changed)
    Q_PROPERTY(bool translationActive READ translationActive NOTIFY changed)
    // The listening language's code, empty when none is chosen.
    Q_PROPERTY(QString listeningLanguage READ listeningLanguage NOTIFY changed)
    // The language sheet's rows; none when another translator part was plugged in.
    Q_PROPERTY(orvel::TranslatorLanguageModel *languages READ languages CONSTANT)
    Q_PROPERTY(bool assistantSpeaking READ assistantSpeaking NOTIFY changed)

public:
    static constexpr qint64 kEarlyCallEndedMs = 5000;
    static constexpr qint64 kBackgroundWaitMs = 5000;
    static constexpr qint64 kAutoHangUpMs = 3000;
    static constexpr qint64 kHangUpCapMs = 8000;
    static constexpr qint64 kDisconnectCapMs = 2000;
    static constexpr qint64 kRingIntervalMs = 6200;
    static constexpr double kRingVolume = 0.6;
    static constexpr double kBeepVolume = 0.5;
    static constexpr qint64 kBeepMs = 300;
    static constexpr int kMaxReconnects = 8;

    // Leaving the screen: back one page when possible, else to a location.
    struct Navigation
    {
        std::function<bool()> canGoBack;
        std::function<void()> goBack;
        std::function<void(const QString &location)> go;
        // Closes this screen and, after the next frame, opens `location` in its place.
        std::function<void(const QString &location)> replace;
    };

    struct Deps
    {
        CallStateService *calls = nullptr;
        RoomClient *rooms = nullptr;
        CallAudioChannel *audio = nullptr; // none: its steps fail and are ignored
        CallRealtime *realtime = nullptr;
        CallTonePlayer *tones = nullptr;
        ScreenWakeLock *wakeLock = nullptr;
        Clock *clock = nullptr;
        // Requests through the service client; each throws on failure.
        std::function<QCoro::Task<Json>(QString path, Json body)> post;
        std::function<QCoro::Task<Json>(QString path)> get;
        // Public-room requests without credentials, on the primary host.
        std::function<QCoro::Task<Json>(QString path)> plainGet;
        std::function<QCoro::Task<Json>(QString path, Json body)> plainPost;
        std::function<QString()> mediaBaseUrl;
        std::function<QStringList()> apiCandidates;
        std::function<std::optional<QString>()> ownUserId;
        // The loaded own profile's full name and avatar, none when not loaded.
        std::function<std::optional<QString>()> ownProfileName;
        std::function<std::optional<QString>()> ownProfileAvatar;
        std::function<QCoro::Task<>()> endSystemCalls;
        // A screen text by key with its one argument, for the consent steps.
        std::function<QString(const QString &key, const QString &argument)> text;
        // The text a failed connect shows; none: the error's own text.
        std::function<QString(const std::exception &error)> describeError;
        Navigation navigation;
        // Parts plugged in later; none runs the inert default.
        CallChatPort *chat = nullptr;
        // The primary API base of public room links, and the clipboard.
        std::function<QString()> primaryBase;
        std::function<void(const QString &text)> copyText;
        // GET "/messenger/users/search" with the query as the "q" value; throws on failure.
        std::function<QCoro::Task<Json>(QString query)> searchUsers;
        // The room chat's client, looked up at each request.
        std::function<RoomChatApi *()> roomChatApi;
        CallAudioPort *audioPort = nullptr;
        CallVideoPort *video = nullptr;
        CallTranslatorPort *translator = nullptr;
        CallAssistantPort *assistant = nullptr;
        CallAiTwinPort *aiTwin = nullptr;
        CallJoinDialogs *joinDialogs = nullptr;
        // The secure store's raw entries (the peer volume); none: nothing stored.
        std::function<std::optional<QString>(const QString &key)> readSecure;
        std::function<void(const QString &key, const QString &value)> writeSecure;
        // The camera effect kept by the application; none: no effect channel.
        VideoEffectsService *effects = nullptr;
        // The camera permission; none: granted.
        std::function<QCoro::Task<bool>()> cameraPermission;
        // Opens the system settings of the application.
        std::function<void()> openSettings;
        // The in-call assistant's voice session: the proxy connection (none: the WebSocket
        // client), the microphone and player, the access token and the active API base.
        std::function<std::unique_ptr<RealtimeVoiceConnection>()> makeVoiceConnection;
        VoiceAudioDevices *voiceAudio = nullptr;
        std::function<std::optional<QString>()> accessToken;
        std::function<QString()> activeBase;
        // The interface's language code, deprecated codes replaced.
        std::function<QString()> localeCode;
        // Where the assistant's answer file goes; the system's temporary directory when empty.
        QString tempDir;
        // Kept alive as long as the controller (what the pointers above point into).
        std::vector<std::shared_ptr<void>> owned;
    };

    // How the room was joined, so a reconnect joins the same way.
    enum class JoinMode { Member, PublicMember, PublicGuest };

    VoiceCallController(Deps deps, VoiceCallRoute route, QObject *parent = nullptr);
    ~VoiceCallController() override;

    // The set-up; `_initCall` runs on without being waited for.
    void start();
    // The page is no longer shown.
    void dispose();
    // The application came back to the foreground.
    void resumed();
    // An event of the system call UI, by name.
    void callKitEvent(const QString &name);

    Q_INVOKABLE void hangUp();
    Q_INVOKABLE void hangUpAll();
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void switchLine(const QString &roomName);
    Q_INVOKABLE void toggleMute();
    // The failure view's Close.
    Q_INVOKABLE void closeAfterError();
    // Starts or stops a recording (not a transcription) after everybody agreed.
    Q_INVOKABLE void toggleRecording();
    // Actions of parts plugged in later; they do nothing until then.
    Q_INVOKABLE void copyRoomLink();
    // Opens the search sheet when a room is known.
    Q_INVOKABLE void addParticipant();
    // The sheet's field changed: searches from two characters on; older answers are dropped.
    Q_INVOKABLE void searchUsers(const QString &text);
    // A pick of the sheet, by its row in `userResults`.
    Q_INVOKABLE void inviteUser(int row);
    QCoro::Task<> searchUsersAsync(QString query, int generation);
    QCoro::Task<> inviteUserAsync(QVariantMap user);
    // The offer sheet closed: yes, or no (any other way of closing it counts as no).
    Q_INVOKABLE void answerAiTwinOffer(bool accepted);
    bool aiTwinOfferOpen() const { return m_aiTwinOffer.has_value(); }
    CallJoinPrompts *joinPrompts() const { return m_joinPrompts.get(); }
    QString aiTwinOfferCallee() const { return m_aiTwinOfferCallee; }
    QVariantList userResults() const { return m_userResults; }
    bool userSearchLoading() const { return m_userSearchLoading; }
    Q_INVOKABLE void toggleChat();
    // The panel's send; blank texts send nothing.
    Q_INVOKABLE void sendChatMessage(const QString &text);
    Q_INVOKABLE void retryChatMessage(const QString &clientMsgId);
    // True only when the service accepted the message.
    QCoro::Task<bool> sendChatMessageAsync(QString text);
    RoomChatController *chat() const;
    bool chatOpen() const;
    int chatUnread() const;
    CallChatSession *chatSession() const { return m_chatSession.get(); }
    // Opens the language sheet.
    Q_INVOKABLE void showLangPicker();
    Q_INVOKABLE void startAssistant();
    Q_INVOKABLE void stopAssistant();
    bool assistantActive() const;
    bool assistantSpeaking() const;
    bool translationOn() const;
    bool translationActive() const;
    QString listeningLanguage() const;
    TranslatorLanguageModel *languages() const { return m_languages.get(); }
    // The built-in parts; none when another was plugged in.
    CallTranslator *translator() const { return m_translator.get(); }
    InCallAssistant *inCallAssistant() const { return m_assistant.get(); }
    bool falseFlag() const { return false; }
    int zero() const { return 0; }

    bool connecting() const { return m_connecting; }
    bool calling() const { return m_calling; }
    bool reconnecting() const { return m_reconnecting; }
    bool connected() const;
    bool hasError() const { return m_errorText.has_value(); }
    QString errorText() const { return m_errorText.value_or(QString()); }
    QString calleeName() const { return m_calleeName.value_or(QString()); }
    std::optional<QString> roomName() const { return m_roomName; }
    QString roomNameText() const { return m_roomName.value_or(QString()); }
    QStringList participantNames() const;
    // A person's name in this call: the room's, unless the room gives only the user id or
    // nothing; then the own profile's for the user, the callee's for the one other person.
    QString personName(const QString &identity, const QString &roomName) const;
    QStringList participantIdentities() const;
    bool muted() const { return m_muted; }
    bool micLive() const;
    bool aiTwinActive() const { return m_aiTwinActive; }
    QVariantList lines() const;
    RecordingConsentController *consent() const { return m_consent.get(); }
    CallAudioController *audio() const { return m_audioController.get(); }
    CallViewState *view() const { return m_view.get(); }
    bool publicRoom() const { return m_route.publicCode.has_value(); }
    QString routeRoom() const { return m_route.room.value_or(QString()); }
    QString outgoingName() const;
    QString outgoingAvatar() const;
    QString connectingStatus() const;
    bool disposed() const { return m_disposed; }
    qint64 startMs() const { return m_startMs; }
    QSet<QString> speaking() const { return m_speaking; }
    QCoro::Task<> toggleMuteAsync();

    // For tests and the call_peer program.
    bool settingUp() const { return m_settingUp; }
    bool hangingUp() const { return m_hangingUp; }
    bool ringbackRunning() const { return m_ringbackRunning; }
    int reconnectAttempts() const { return m_attempts; }
    std::shared_ptr<MediaRoom> room() const { return m_room; }
    std::optional<QString> lineConversation() const { return m_lineConversation; }
    std::optional<QString> lineKey() const { return m_lineKey; }
    QHash<QString, QString> avatars() const { return m_avatars; }
    std::optional<QString> calleeAvatar() const { return m_calleeAvatar; }
    std::optional<QString> ownAvatar() const { return m_myAvatar; }
    RoomPacketRouter &packets() { return m_packets; }
    QCoro::Task<> hangUpAsync(bool userInitiated);
    QCoro::Task<> hangUpAllAsync();
    QCoro::Task<> switchLineAsync(QString roomName);
    void setMutedForTest(bool muted) { m_muted = muted; }

signals:
    void changed();
    // A short notice for the snackbar.
    void notice(const QString &text);
    // A notice in the success or the error colour, shown for `durationMs`.
    void toast(const QString &text, int durationMs, bool error);
    // The add-participant sheet is to open.
    void addParticipantRequested();
    // The language sheet is to open.
    void langPickerRequested();
    // A notice shown for `durationMs`, offering to open the settings when asked.
    void timedNotice(const QString &text, int durationMs, bool openSettings);

private:
    bool mounted() const { return !m_disposed; }
    // A screen text by key with its one argument; the key itself without a text source.
    QString text(const QString &key, const QString &argument = {}) const
    {
        return m_deps.text ? m_deps.text(key, argument) : key;
    }
    bool alive() const { return !m_disposed && !m_hangingUp; }
    Clock &clock() const;
    void refresh();
    std::optional<QString> ourRoom() const;

    // Joining and reconnecting (voice_call_controller_connect.cpp).
    QCoro::Task<> initCall();
    void takeOver(const std::shared_ptr<CallLine> &line);
    QCoro::Task<> connectRoom();
    // The join answer; none when the user stopped (the screen has been left then).
    QCoro::Task<std::optional<Json>> requestToken();
    QCoro::Task<> retryMicEnable();
    QCoro::Task<> startManualReconnect();
    QCoro::Task<QString> rejoinToken();

    // The room's events, participants, tracks and avatars (voice_call_controller_room.cpp).
    void attachRoom(const std::shared_ptr<MediaRoom> &room);
    void detachRoom();
    void refreshParticipants();
    QCoro::Task<> subscribeMissingTracks();
    QCoro::Task<> subscribeExistingTracks();
    void onRoomChanged();
    void cancelAutoHangUp();
    void onRoomEvent(const RoomEvent &event);
    void onRoomDisconnected(const QString &reason);
    QCoro::Task<> onParticipantConnected(QString identity, QString name);
    void onTrackPublished(const RoomEvent &event);
    void onActiveSpeakers(const QStringList &speakers);
    QCoro::Task<> fetchParticipantAvatar(QString identity);
    // Keeps the name a profile answer gives (first and last name) for `personName`.
    void noteProfileName(const QString &userId, const Json &profile);
    QCoro::Task<> loadCalleeAvatar();
    QCoro::Task<> loadMyAvatar();
    std::optional<QString> myAvatarUrl();

    // Signalling, lines and leaving (voice_call_controller_lines.cpp).
    void onCallEnded(const QString &roomName);
    void onActiveRoomChanged(const QString &roomName);
    void onAiTwinOffer(const Json &payload);
    void onAiTwinJoined(const Json &payload);
    void onAiTwinLeft(const Json &payload);
    void switchToLine(const std::shared_ptr<CallLine> &line);
    // The recording the user started in the shown line goes with the line: written to it as it
    // changes and before the screen stops showing it, read back when a screen shows it.
    void keepRecordingWithLine();
    void followLineRecording(const std::shared_ptr<CallLine> &line);
    QCoro::Task<> hangUpInner();
    void leaveScreen(const QString &fallback, const QString &tag);
    QCoro::Task<> disconnectCapped(std::shared_ptr<MediaRoom> room);
    void reportCallEnded(const QString &conversationId, const QString &roomName);

    // The microphone, the audio session, the tones and the wake lock
    // (voice_call_controller_media.cpp).
    QCoro::Task<> micOn(bool on);
    QCoro::Task<> audioCall(const char *method);
    QCoro::Task<> leaveAudio();
    void keepAwake(bool on);
    void startRingback();
    void scheduleNextRing();
    void stopRingback();
    QCoro::Task<> playReconnectBeep();

    // Runs `task` but gives up waiting after `ms`; whether it finished in time. Its failure is
    // thrown.
    QCoro::Task<bool> within(QCoro::Task<> task, qint64 ms);

    Deps m_deps;
    const VoiceCallRoute m_route;
    CallChatPort m_inertChat;
    CallAudioPort m_inertAudio;
    CallVideoPort m_inertVideo;
    CallTranslatorPort m_inertTranslator;
    CallAssistantPort m_inertAssistant;
    CallAiTwinPort m_inertAiTwin;
    CallJoinDialogs m_inertDialogs;

    // Connection.
    std::shared_ptr<MediaRoom> m_room;
    std::optional<QString> m_roomName;
    QString m_token;
    bool m_connecting = true;
    std::optional<QString> m_errorText;
    bool m_settingUp = true;
    qint64 m_startMs = 0;
    std::optional<QString> m_calleeName;
    // The shown line's conversation and key: the route's at start, the line's after a switch.
    std::optional<QString> m_lineConversation;
    std::optional<QString> m_lineKey;
    JoinMode m_joinMode = JoinMode::Member;
    QString m_joinPassword;
    QString m_guestName;

    // Leaving and lines.
    bool m_started = false;
    bool m_disposed = false;
    bool m_hangingUp = false;
    bool m_hangUpGuard = false;
    // Rooms this screen already reported ended (a switch shows another line's room).
    QSet<QString> m_callEndedRooms;
    bool m_lineSwitched = false;
    bool m_reconnecting = false;
    bool m_manualReconnect = false;
    int m_attempts = 0;
    bool m_personJoined = false;
    Clock::TimerId m_autoHangUp = 0;
    // Rooms a "call_ended" named within the start window, and the timer that ends it.
    QSet<QString> m_earlyEnded;
    Clock::TimerId m_earlyEndedTimer = 0;

    // Participants.
    std::unique_ptr<RoomListener> m_listener;
    QMetaObject::Connection m_roomChanged;
    QList<QPair<QString, QString>> m_remote; // identity, name
    QSet<QString> m_speaking;
    QSet<QString> m_silentSpeakers;
    QHash<QString, QString> m_avatars;
    QHash<QString, QString> m_profileNames; // user id -> first and last name
    std::optional<QString> m_calleeAvatar;
    std::optional<QString> m_myAvatar;
    std::optional<QString> m_creatorName;
    std::optional<QString> m_creatorAvatar;

    // Ringing.
    bool m_ringbackRunning = false;
    Clock::TimerId m_ringTimer = 0;
    bool m_calling = false;

    // What the user last asked of the microphone; each ask has its number, so only the latest
    // answer counts.
    bool m_muted = false;
    int m_micRequest = 0;
    bool m_aiTwinActive = false;
    bool m_aiTwinOfferShown = false;
    std::optional<QString> m_aiTwinOffer; // the offered room while the sheet is open
    QString m_aiTwinOfferCallee;
    QVariantList m_userResults;
    bool m_userSearchLoading = false;
    int m_searchGeneration = 0;
    bool m_awake = false;

    std::unique_ptr<CallChatSession> m_chatSession;
    std::unique_ptr<CallTranslator> m_translator;
    std::unique_ptr<TranslatorLanguageModel> m_languages;
    std::unique_ptr<InCallAssistant> m_assistant;
    std::unique_ptr<CallJoinPrompts> m_joinPrompts;
    std::unique_ptr<CallAudioController> m_audioController;
    std::unique_ptr<CallViewState> m_view;
    RoomPacketRouter m_packets;
    std::unique_ptr<RecordingConsentController> m_consent;
    QList<QMetaObject::Connection> m_subscriptions;
};

} // namespace orvel
