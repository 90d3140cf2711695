#pragma once

#include "core/utils/json.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class MediaRoom;

// What the call screen uses of the realtime connection: the call events it listens to and
// the call events it sends.
class CallRealtime : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void sendCallInvite(const QString &conversationId, const QString &roomName) = 0;
    virtual void sendCallAnswered(const QString &conversationId, const QString &roomName) = 0;
    virtual void sendCallEnded(const QString &conversationId, const QString &roomName) = 0;
    // An invitation for one person into a running call.
    virtual void sendParticipantInvite(const QString & /*conversationId*/,
                                       const QString & /*roomName*/, const QString & /*inviteeId*/)
    {
    }
    virtual void acceptAiTwinOffer(const QString & /*roomName*/) {}
    virtual void declineAiTwinOffer(const QString & /*roomName*/) {}

signals:
    void callEnded(const QString &roomName);
    void aiTwinOffer(const orvel::Json &payload);
    void aiTwinJoined(const orvel::Json &payload);
    void aiTwinLeft(const orvel::Json &payload);
};

// Plays the call's one sound asset; every failure is swallowed by the implementation.
class CallTonePlayer
{
public:
    virtual ~CallTonePlayer() = default;
    // From the start of the sound, once, at `volume` (0 to 1).
    virtual void play(double volume) = 0;
    virtual void stop() = 0;
};

// Keeps the display awake while held.
class ScreenWakeLock
{
public:
    virtual ~ScreenWakeLock() = default;
    virtual void acquire() = 0;
    virtual void release() = 0;
};

// Steps that belong to other parts of the call screen. Each base class is the inert default
// the screen runs with until that part is plugged in.

// The room chat of the lines.
class CallChatPort
{
public:
    virtual ~CallChatPort() = default;
    virtual void selectLine(const QString & /*roomName*/, const QString & /*token*/) {}
    virtual void catchUpAfterReconnect() {}
    virtual void dispose() {}
};

// Output routes, volumes, the watchdog, interruption restores and diagnostics.
class CallAudioPort
{
public:
    virtual ~CallAudioPort() = default;
    virtual void forceEarpiece() {}
    virtual void applyRemoteVolumes() {}
    virtual void startWatchdog() {}
    virtual void stopWatchdog() {}
    virtual QCoro::Task<> restoreAfterSystemCall() { co_return; }
    virtual void restoreAfterInterruption() {}
    virtual void reactivate() {}
    virtual void maybeAutoRecover() {}
    virtual void logDiagnostics(const QString & /*tag*/) {}
};

// Camera, effects, screen share and the controls' state.
class CallVideoPort
{
public:
    virtual ~CallVideoPort() = default;
    virtual bool cameraOn() const { return false; }
    // Another call line is shown, or a screen took a running line over: the camera flag
    // follows that room's own camera.
    virtual void lineSwitched() {}
    virtual void syncScreenShare() {}
    virtual void stopEffect() {}
    virtual void dispose() {}
};

// The live translator's track rule.
class CallTranslatorPort
{
public:
    virtual ~CallTranslatorPort() = default;
    // The publication name to subscribe to ("translation-" + language), none while off.
    virtual std::optional<QString> wantedTrack() const { return std::nullopt; }
    virtual void updateSubscription() {}
};

// The in-call voice assistant.
class CallAssistantPort
{
public:
    virtual ~CallAssistantPort() = default;
    virtual bool running() const { return false; }
    virtual void stopNow() {}
    virtual QCoro::Task<> stop() { co_return; }
    virtual void release() {}
};

// The AI-twin offer sheet.
class CallAiTwinPort
{
public:
    virtual ~CallAiTwinPort() = default;
    virtual void showOffer(const QString & /*calleeName*/, const QString & /*roomName*/) {}
};

// The public room's join dialog and the guest-name prompt.
class CallJoinDialogs
{
public:
    virtual ~CallJoinDialogs() = default;
    // The typed password, or none when cancelled. `info` is the room's description or none.
    virtual QCoro::Task<std::optional<QString>> joinRoom(std::optional<Json> /*info*/)
    {
        co_return std::nullopt;
    }
    virtual QCoro::Task<std::optional<QString>> guestName() { co_return std::nullopt; }
};

} // namespace orvel
