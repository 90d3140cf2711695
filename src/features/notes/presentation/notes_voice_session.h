#pragma once

#include "core/api/http_types.h"
#include "core/utils/json.h"
#include "features/notes/domain/note_entity.h"
#include "notes_voice_assistant.h"

#include <QDateTime>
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

// What the notes' voice session reaches outside itself; tests hand in fakes.
struct NotesVoiceDeps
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
    // The notes repository: a note stored locally and queued; a refresh started, not awaited.
    std::function<QCoro::Task<>(QString title, QString content)> createNote;
    std::function<void()> refresh;
    QString tempDir;
};

// The notes screen's spoken assistant over the realtime voice proxy: dictated notes, notes
// read back and simple calendar entries.
class RealtimeNotesVoiceAssistant final : public NotesVoiceAssistant
{
    Q_OBJECT
public:
    explicit RealtimeNotesVoiceAssistant(NotesVoiceDeps deps, QObject *parent = nullptr);
    ~RealtimeNotesVoiceAssistant() override;

    void startVoice() override;
    void stopVoice() override;
    void voiceCleanup() override;

    QCoro::Task<> openSession();
    Json sessionSettings(const QString &languageCode, const QDateTime &now) const;
    static QString instructions(const QString &languageCode, const QDateTime &now,
                                const QString &zoneName);
    static Json tools();
    QCoro::Task<QString> runTool(QString name, QString arguments);

protected:
    void restartRecording() override;
    void playFile(const QString &path) override;

private:
    QCoro::Task<> handleCall(RealtimeFunctionCall call);
    void startCapture();
    QString languageCode() const;

    NotesVoiceDeps m_deps;
    Clock &m_clock;
    std::unique_ptr<RealtimeVoiceConnection> m_connection;
    std::unique_ptr<PcmCapture> m_recorder;
    std::unique_ptr<PcmPlayer> m_player;
    QMetaObject::Connection m_micSubscription;
};

} // namespace orvel
