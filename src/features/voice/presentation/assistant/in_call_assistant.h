#pragma once

#include "core/realtime_voice/realtime_voice_client.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "features/voice/presentation/voice_call_ports.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class PcmCapture;
class PcmPlayer;
class VoiceAudioDevices;

// The voice assistant inside a room call: while it runs the user's room microphone is off,
// the user's speech goes only to a realtime voice session and its answers play only here. Its
// tools invite people, switch the translator on and write into the room chat.
class InCallAssistant : public QObject, public CallAssistantPort
{
    Q_OBJECT
public:
    static constexpr qint64 kSettleMs = 500;
    static constexpr qint64 kBeforeCaptureMs = 300;
    static constexpr qint64 kPlaybackLimitMs = 30'000;
    static constexpr int kLoggedResultChars = 200;

    struct Ports
    {
        Clock *clock = nullptr;
        VoiceAudioDevices *audio = nullptr;
        std::function<std::unique_ptr<RealtimeVoiceConnection>()> makeConnection;
        std::function<std::optional<QString>()> accessToken;
        // The active API base address.
        std::function<QString()> apiBase;
        std::function<bool()> mounted;
        std::function<bool()> hasRoom;
        std::function<std::optional<QString>()> roomName;
        // The room microphone; throws when it cannot be switched.
        std::function<QCoro::Task<>(bool on)> micOn;
        std::function<bool()> muted;
        std::function<void(bool)> setMuted;
        // The display names of the remote participants, in the screen's order.
        std::function<QStringList()> participantNames;
        // The interface's language code, deprecated codes replaced.
        std::function<QString()> localeCode;
        // GET through the service client; throws on failure.
        std::function<QCoro::Task<Json>(QString path)> get;
        std::function<QCoro::Task<Json>(QString query)> searchUsers;
        std::function<void(const QString &conversationId, const QString &roomName)> sendCallInvite;
        std::function<QCoro::Task<Json>(QString hear, QString speak)> setTranslationPair;
        // True only when the room chat accepted the text.
        std::function<QCoro::Task<bool>(QString text)> sendChat;
        std::function<QString(const QString &key, const QString &argument)> text;
        std::function<void()> requestAudioFocus;
        std::function<void()> refresh;
        // Where the answer file is written; the system's temporary directory when empty.
        QString tempDir;
    };

    explicit InCallAssistant(Ports ports, QObject *parent = nullptr);
    ~InCallAssistant() override;

    // CallAssistantPort
    bool running() const override { return m_active; }
    void stopNow() override;
    QCoro::Task<> stop() override;
    void release() override;

    QCoro::Task<> start();
    bool speaking() const { return m_speaking; }
    bool streaming() const { return m_streaming; }
    bool capturing() const;

    static QString buildPrompt(const QStringList &names, const QString &languageCode);
    static Json sessionSettings(const QString &prompt);
    static QByteArray buildWavHeader(quint32 dataLength);
    // The proxy's address on an API base: its path kept, "wss"/"ws" for "https"/"http", the
    // token as the one query value. It carries the token: never log it.
    static QUrl proxyUrl(const QString &apiBase, const QString &token);
    // The result text of one tool call; throws when the tool failed.
    QCoro::Task<QString> runTool(QString name, Json arguments);

private:
    void redraw();
    bool mounted() const { return !m_ports.mounted || m_ports.mounted(); }
    QString text(const QString &key, const QString &argument = {}) const;
    void configureSession();
    void startRecording();
    void stopCapture();
    void onServerEvent(const RealtimeServerEvent &event);
    QCoro::Task<> handleFunctionCall(RealtimeFunctionCall call);
    void answerCall(const QString &callId, const QString &output);
    void queueAnswer();
    QCoro::Task<> playQueue();
    QCoro::Task<> playFile(QString path);
    void dropConnection();
    void stopPlayback();

    struct PlaybackWait;

    Ports m_ports;
    bool m_active = false;
    bool m_streaming = false;
    bool m_speaking = false;
    bool m_playing = false;
    bool m_mutedBefore = false;
    std::unique_ptr<RealtimeVoiceConnection> m_connection;
    std::unique_ptr<PcmCapture> m_capture;
    QList<QByteArray> m_answers;
    QPointer<PcmPlayer> m_player;
    std::shared_ptr<PlaybackWait> m_wait;
};

} // namespace orvel
