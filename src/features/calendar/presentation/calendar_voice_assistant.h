#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The calendar's spoken assistant as its screen drives it: a session that connects, listens,
// speaks its answers and listens again once it has finished speaking.
class CalendarVoiceAssistant : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the calendar screen's view-model")
    Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool speaking READ speaking NOTIFY changed)
public:
    using QObject::QObject;

    bool connecting() const { return m_connecting; }
    bool active() const { return m_active; }
    bool speaking() const { return m_speaking; }

    virtual void startVoice() = 0;
    virtual void stopVoice() = 0;
    // Releases the socket, the recorder and the playback subscription.
    virtual void voiceCleanup() = 0;

    // Playback of an answer ended: speaking clears, and an active session captures again.
    void playbackFinished();

signals:
    void changed();
    // Opening the session failed; `error` is the failure's text.
    void failed(const QString &error);

protected:
    // Stops the current capture and starts a new one.
    virtual void restartRecording() = 0;
    void setFlags(bool connecting, bool active, bool speaking);

private:
    bool m_connecting = false;
    bool m_active = false;
    bool m_speaking = false;
};

// Stands in where no realtime voice session is available: starting reports that it failed.
class UnavailableCalendarVoiceAssistant final : public CalendarVoiceAssistant
{
    Q_OBJECT
public:
    using CalendarVoiceAssistant::CalendarVoiceAssistant;
    void startVoice() override;
    void stopVoice() override { setFlags(false, false, false); }
    void voiceCleanup() override { setFlags(false, false, false); }

protected:
    void restartRecording() override {}
};

} // namespace orvel
