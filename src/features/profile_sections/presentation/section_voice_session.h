#pragma once

#include "core/realtime_voice/realtime_voice_protocol.h"
#include "core/realtime_voice/voice_session_flags.h"
#include "features/profile_sections/domain/profile_section.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class CallAudioChannel;
class PcmCapture;
class PcmPlayer;
class RealtimeVoiceConnection;
class VoiceAudioDevices;

// What the voice session reads and changes of the section editor.
class SectionVoiceEditor
{
public:
    virtual ~SectionVoiceEditor() = default;
    virtual SectionType voiceSectionType() const = 0;
    virtual QStringList voiceItems() const = 0;
    // The description input as it stands (not trimmed).
    virtual QString voiceFreeText() const = 0;
    virtual SectionVisibility voiceVisibility() const = 0;
    // The merged tags; the editor redraws.
    virtual void setVoiceItems(const QStringList &items) = 0;
    // Sets the description input: a change like typing (it starts the delayed save).
    virtual void setVoiceFreeText(const QString &text) = 0;
    // The tool's store went through: nothing is left unsaved.
    virtual void voiceStored() = 0;
};

struct SectionVoiceDeps
{
    // None: not signed in.
    std::function<std::optional<QString>()> accessToken;
    // The base whose host (and, for a development base, scheme and port) serves the proxy.
    QUrl proxyBase;
    std::function<std::unique_ptr<RealtimeVoiceConnection>()> makeConnection;
    VoiceAudioDevices *audioDevices = nullptr;
    CallAudioChannel *callAudio = nullptr; // none: the loudspeaker switch does nothing
    // PUT of a JSON body through the client's HTTP stack; throws on failure.
    std::function<QCoro::Task<Json>(QString path, Json body)> put;
    // A directory only this user can read, for the reply file.
    QString tempDir;
    // The interface language ("ru", "en", ...); none: the current one.
    std::function<QString()> languageCode;
};

// The settings the session sends once per connection: Russian instructions for "ru", English
// for every other language. `tags` joined with ", "; an empty description becomes the
// placeholder.
Json sectionVoiceSessionSettings(SectionType type, const QString &title, const QStringList &items,
                                 const QString &description, const QString &languageCode);

// Voice filling of one section: the assistant talks through the realtime proxy and calls
// "upsert_section", whose items and text are merged into the editor and stored at once.
class SectionVoiceSession : public QObject, public VoiceSessionFlags
{
    Q_OBJECT
public:
    static inline const QString kReplyFileName = QStringLiteral("section_ai.wav");

    SectionVoiceSession(SectionVoiceDeps deps, SectionVoiceEditor &editor,
                        QObject *parent = nullptr);
    ~SectionVoiceSession() override;

    // Opens the session; a failure is told by startFailed and leaves nothing open.
    QCoro::Task<> start();
    // Ends the session; stopped() follows (the editor reloads the list then).
    void stop();
    // Releases the connection and the microphone without telling anyone.
    void cleanup();

signals:
    void changed();
    // The start failed: the failure's text (free of the token).
    void startFailed(const QString &error);
    void stopped();

protected:
    // The microphone runs on while a reply plays; a new stream starts after it.
    void restartRecording() override;
    void stateChanged() override { emit changed(); }

private:
    void configure();
    void send(const Json &event);
    void onServerEvent(const RealtimeServerEvent &event);
    QCoro::Task<> handleFunctionCall(RealtimeFunctionCall call);
    QCoro::Task<QString> upsertFromTool(QString arguments);
    void playReply();
    void startCapture();
    void stopCapture();
    QCoro::Task<> setSpeaker(bool on);

    SectionVoiceDeps m_deps;
    SectionVoiceEditor &m_editor;
    std::unique_ptr<RealtimeVoiceConnection> m_connection;
    std::unique_ptr<PcmCapture> m_capture;
    std::unique_ptr<PcmPlayer> m_player;
    bool m_configured = false;
};

} // namespace orvel
