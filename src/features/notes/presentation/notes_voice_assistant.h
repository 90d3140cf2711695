#pragma once

#include "core/realtime_voice/voice_session_flags.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The notes screen's spoken assistant as the screen drives it: a session that connects,
// listens, speaks its answers and listens again once it has finished speaking. The session
// itself (socket, capture) belongs to a subclass; the playback of an answer is shared here.
class NotesVoiceAssistant : public QObject, public VoiceSessionFlags
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the notes screen's view-model")
    Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool speaking READ speaking NOTIFY changed)
public:
    static constexpr int kSampleRate = 24000;
    static inline const QString kAnswerFileName = QStringLiteral("notes_ai.wav");

    // `tempDir`: where the answer file is written (the client's temporary folder).
    explicit NotesVoiceAssistant(QString tempDir, QObject *parent = nullptr);

    virtual void startVoice() = 0;
    virtual void stopVoice() = 0;
    // Releases the socket, the recorder and the playback.
    virtual void voiceCleanup() = 0;

    // A whole answer arrived as 16-bit PCM at 24 kHz: written as "notes_ai.wav" (replacing
    // the last one, never half-written) and played. Nothing happens for an empty answer; a
    // failure is logged and the answer dropped.
    void playAnswer(const QByteArray &pcm);

    QString answerFilePath() const;

signals:
    void changed();
    // Opening the session failed; `error` is the failure's text.
    void failed(const QString &error);

protected:
    // Starts playing the file; throws on failure.
    virtual void playFile(const QString &path) = 0;
    void stateChanged() override { emit changed(); }

private:
    QString m_tempDir;
};

// Stands in until a realtime voice session is available: starting reports that it failed.
class UnavailableNotesVoiceAssistant final : public NotesVoiceAssistant
{
    Q_OBJECT
public:
    using NotesVoiceAssistant::NotesVoiceAssistant;
    void startVoice() override;
    void stopVoice() override { setFlags(false, false, false); }
    void voiceCleanup() override { setFlags(false, false, false); }

protected:
    void restartRecording() override {}
    void playFile(const QString &) override {}
};

} // namespace orvel
