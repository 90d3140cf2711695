#pragma once

#include "calendar_voice_assistant.h"
#include "core/api/http_types.h"
#include "core/utils/json.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>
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
struct RealtimeFunctionCall;

// What the calendar's voice session reaches outside itself; tests hand in fakes.
struct CalendarVoiceDeps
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
    std::function<QCoro::Task<Json>(QString path, Json body)> patch;
    // The calendar repository: a refresh started and not awaited, a delete queued offline.
    std::function<void()> refresh;
    std::function<QCoro::Task<>(QString id)> remove;
    QString tempDir;
};

// The calendar screen's spoken assistant over the realtime voice proxy: its own instructions
// and five tools carried out against the service and the calendar repository.
class RealtimeCalendarVoiceAssistant final : public CalendarVoiceAssistant
{
    Q_OBJECT
public:
    static inline const QString kAnswerFileName = QStringLiteral("calendar_ai.wav");

    explicit RealtimeCalendarVoiceAssistant(CalendarVoiceDeps deps, QObject *parent = nullptr);
    ~RealtimeCalendarVoiceAssistant() override;

    void startVoice() override;
    void stopVoice() override;
    void voiceCleanup() override;

    QCoro::Task<> openSession();
    // The session settings sent first; the instructions composed at `now`.
    Json sessionSettings(const QDateTime &now) const;
    static QString instructions(const QString &languageCode, const QDateTime &now);
    static Json tools();
    // One tool: its output text (never throws).
    QCoro::Task<QString> runTool(QString name, QString arguments);
    RealtimeVoiceConnection *connection() const { return m_connection.get(); }

protected:
    void restartRecording() override;

private:
    QCoro::Task<> handleCall(RealtimeFunctionCall call);
    QCoro::Task<Json> createEvent(Json args);
    QCoro::Task<Json> getEvents(Json args);
    QCoro::Task<Json> getConversations();
    void startCapture();
    void playAudioBuffer();
    void onPlayerFinished();
    void sendEvent(const Json &event);

    CalendarVoiceDeps m_deps;
    Clock &m_clock;
    std::unique_ptr<RealtimeVoiceConnection> m_connection;
    std::unique_ptr<PcmCapture> m_recorder;
    std::unique_ptr<PcmPlayer> m_player;
    QMetaObject::Connection m_micSubscription;
    QString m_playingFile;
};

} // namespace orvel
