#pragma once

#include "core/realtime_voice/realtime_voice_session.h"
#include "features/notes/domain/note_entity.h"
#include "notes_voice_assistant.h"

namespace orvel {

// What the notes' voice session reaches outside itself; tests hand in fakes.
struct NotesVoiceDeps : RealtimeVoiceDeps
{
    // The notes repository: a note stored locally and queued.
    std::function<QCoro::Task<>(QString title, QString content)> createNote;
};

using NotesVoiceSession = RealtimeVoiceSession<NotesVoiceAssistant, NotesVoiceDeps>;

// The notes screen's spoken assistant over the realtime voice proxy: dictated notes, notes
// read back and simple calendar entries.
class RealtimeNotesVoiceAssistant final : public NotesVoiceSession
{
    Q_OBJECT
public:
    explicit RealtimeNotesVoiceAssistant(NotesVoiceDeps deps, QObject *parent = nullptr);
    ~RealtimeNotesVoiceAssistant() override;

    void stopVoice() override;

    Json sessionSettings(const QString &languageCode, const QDateTime &now) const;
    static QString instructions(const QString &languageCode, const QDateTime &now,
                                const QString &zoneName);
    static Json tools();
    QCoro::Task<QString> runTool(QString name, QString arguments) override;

protected:
    void playFile(const QString &path) override;
    Json openingSettings(const QDateTime &now) const override;
    void answerDone() override;
    void dropAnswerFile() override;
    void warn(const QString &line) const override;

private:
    QString languageCode() const;
};

} // namespace orvel
