#include "notes_voice_assistant.h"

#include "core/audio/pcm_audio.h"

#include <QDir>
#include <QLoggingCategory>
#include <QSaveFile>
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
        QSaveFile file(answerFilePath());
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray wav = makeWav(pcm, kSampleRate);
        if (file.write(wav) != wav.size() || !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
        playFile(answerFilePath());
    } catch (const std::exception &e) {
        qCDebug(lcNotes).noquote() << QStringLiteral("[Notes] playback error: ")
                                          + QString::fromUtf8(e.what());
        return;
    }
    setFlags(m_connecting, m_active, true);
}

void NotesVoiceAssistant::playbackFinished()
{
    setFlags(m_connecting, m_active, false);
    if (m_active)
        restartRecording();
}

void NotesVoiceAssistant::setFlags(bool connecting, bool active, bool speaking)
{
    if (connecting == m_connecting && active == m_active && speaking == m_speaking)
        return;
    m_connecting = connecting;
    m_active = active;
    m_speaking = speaking;
    emit changed();
}

void UnavailableNotesVoiceAssistant::startVoice()
{
    setFlags(false, false, false);
    emit failed(QStringLiteral("voice assistant unavailable"));
}

} // namespace orvel
