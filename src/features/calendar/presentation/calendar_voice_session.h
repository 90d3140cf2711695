#pragma once

#include "calendar_voice_assistant.h"
#include "core/realtime_voice/realtime_voice_session.h"

namespace orvel {

// What the calendar's voice session reaches outside itself; tests hand in fakes.
struct CalendarVoiceDeps : RealtimeVoiceDeps
{
    std::function<QCoro::Task<Json>(QString path, Json body)> patch;
    // The calendar repository: a delete queued offline.
    std::function<QCoro::Task<>(QString id)> remove;
};

using CalendarVoiceSession = RealtimeVoiceSession<CalendarVoiceAssistant, CalendarVoiceDeps>;

// The calendar screen's spoken assistant over the realtime voice proxy: its own instructions
// and five tools carried out against the service and the calendar repository.
class RealtimeCalendarVoiceAssistant final : public CalendarVoiceSession
{
    Q_OBJECT
public:
    static inline const QString kAnswerFileName = QStringLiteral("calendar_ai.wav");

    explicit RealtimeCalendarVoiceAssistant(CalendarVoiceDeps deps, QObject *parent = nullptr);
    ~RealtimeCalendarVoiceAssistant() override;

    // The session settings sent first; the instructions composed at `now`.
    Json sessionSettings(const QDateTime &now) const;
    static QString instructions(const QString &languageCode, const QDateTime &now);
    static Json tools();
    QCoro::Task<QString> runTool(QString name, QString arguments) override;

protected:
    Json openingSettings(const QDateTime &now) const override { return sessionSettings(now); }
    void answerDone() override;
    void dropAnswerFile() override;
    void warn(const QString &line) const override;

private:
    QCoro::Task<Json> createEvent(Json args);
    QCoro::Task<Json> getEvents(Json args);
    QCoro::Task<Json> getConversations();

    QString m_playingFile;
};

} // namespace orvel
