#pragma once

#include "core/realtime_voice/voice_session_flags.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The calendar's spoken assistant as its screen drives it: a session that connects, listens,
// speaks its answers and listens again once it has finished speaking.
class CalendarVoiceAssistant : public QObject, public VoiceSessionFlags
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the calendar screen's view-model")
    Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool speaking READ speaking NOTIFY changed)
public:
    using QObject::QObject;

    virtual void startVoice() = 0;
    virtual void stopVoice() = 0;
    // Releases the socket, the recorder and the playback subscription.
    virtual void voiceCleanup() = 0;

signals:
    void changed();
    // Opening the session failed; `error` is the failure's text.
    void failed(const QString &error);

protected:
    void stateChanged() override { emit changed(); }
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
