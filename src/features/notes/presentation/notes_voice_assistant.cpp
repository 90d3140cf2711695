/*
 * Turns a finished spoken answer into a file, plays it and updates the session flags. The base
 * owns that sequence and the file's location, while a subclass supplies playFile and the session
 * itself. The unavailable variant clears its flags and emits failed when started.
 */
#include "notes_voice_assistant.h"

#include "core/realtime_voice/realtime_voice_session.h"

#include <QDir>
#include <QLoggingCategory>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcNotes, "orvel.notes")

namespace orvel {

NotesVoiceAssistant::NotesVoiceAssistant(QString tempDir, QObject *parent)
    : QObject(parent), m_tempDir(std::move(tempDir))
{
}

QString NotesVoiceAssistant::answerFilePath() const
{
    return QDir(m_tempDir).filePath(kAnswerFileName);
}

void NotesVoiceAssistant::playAnswer(const QByteArray &pcm)
{
    if (pcm.isEmpty())
        return;
    try {
        // Written beside and renamed over: the player never reads half a file.
        if (const QString error = saveVoiceAnswer(answerFilePath(), pcm); !error.isEmpty())
            throw std::runtime_error(error.toStdString());
        playFile(answerFilePath());
    } catch (const std::exception &e) {
        qCDebug(lcNotes).noquote() << QStringLiteral("[Notes] playback error: ")
                                          + QString::fromUtf8(e.what());
        return;
    }
    // Reached only once playFile has returned without throwing, so a dropped answer never raises
    // speaking.
    setFlags(connecting(), active(), true);
}

void UnavailableNotesVoiceAssistant::startVoice()
{
    setFlags(false, false, false);
    emit failed(QStringLiteral("voice assistant unavailable"));
}

} // namespace orvel
