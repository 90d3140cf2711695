#pragma once

#include "core/services/call_state_service.h"
#include "core/utils/json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class Clock;
class RoomPacketRouter;

// Recording and transcription with every participant's consent, as one call screen runs it:
// the initiator asks everybody, starts the room's recorder once all agreed, asks late joiners
// and stops it; the others answer in the consent dialog. Packets go through the router.
class RecordingConsentController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the call screen")
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogInitiatorName READ dialogInitiatorName NOTIFY dialogChanged)
    Q_PROPERTY(bool dialogForTranscription READ dialogForTranscription NOTIFY dialogChanged)
    Q_PROPERTY(bool dialogRecordingActive READ dialogRecordingActive NOTIFY dialogChanged)
    Q_PROPERTY(bool recordingInRoom READ recordingInRoom NOTIFY stateChanged)
    Q_PROPERTY(bool transcriptionActive READ transcriptionActive NOTIFY stateChanged)
public:
    struct Person
    {
        QString identity;
        QString name;
    };
    struct Ports
    {
        std::function<std::optional<QString>()> localIdentity;
        // The local participant's display name; none without a local participant.
        std::function<std::optional<QString>()> localName;
        std::function<QList<Person>()> remoteParticipants;
        RoomPacketRouter *router = nullptr;
        // The recorder requests; each throws on failure.
        std::function<QCoro::Task<>(bool withAi)> startRecorder;
        std::function<QCoro::Task<>()> stopRecorder;
        std::function<void(const QString &text)> notice;
        // A text by key, with the one argument some take.
        std::function<QString(const QString &key, const QString &argument)> text;
        std::function<void()> hangUp;
        Clock *clock = nullptr;
        // The screen is shown and not hanging up.
        std::function<bool()> alive;
    };
    struct ConsentEntry
    {
        QString responderName;
        std::optional<bool> accepted;
    };

    explicit RecordingConsentController(Ports ports, QObject *parent = nullptr);
    ~RecordingConsentController() override;

    // The record control.
    Q_INVOKABLE void toggleRecordingWithConsent(bool forTranscription = false);
    // The consent dialog's answer.
    Q_INVOKABLE void respond(bool accepted);

    // Room events the screen forwards.
    void participantJoined(const QString &identity);
    void participantLeft(const QString &identity);
    // Before the room is left.
    QCoro::Task<> hangUpStep();
    // The recording the user started here as its initiator, for its line to keep while no
    // screen shows the line; none when the user started none.
    std::optional<CallLineRecording> ownRecording() const;
    // The screen shows a line (taken over, switched to, or joined): its recording state is the
    // line's. The user's own comes back as it was left; a recorder in the room that the user
    // did not start runs for somebody else (a transcription without an initiator here), which
    // this client never stops.
    void followLine(const std::optional<CallLineRecording> &own, bool recorderInRoom);

    bool dialogOpen() const { return m_dialogOpen; }
    QString dialogInitiatorName() const { return m_initiatorName; }
    bool dialogForTranscription() const { return m_forTranscription; }
    bool dialogRecordingActive() const { return m_dialogRecordingActive; }
    bool recordingInRoom() const;
    bool transcriptionActive() const { return m_transcriptionActive; }
    bool isRecording() const { return m_isRecording; }
    bool consentPending() const { return m_consentPending; }
    bool recordingApproved() const { return m_recordingApproved; }
    bool forTranscription() const { return m_forTranscription; }
    std::optional<QString> initiatorId() const { return m_initiatorId; }
    QString initiatorName() const { return m_initiatorName; }
    const QList<QPair<QString, ConsentEntry>> &consents() const { return m_consents; }
    bool localIsInitiator() const;

signals:
    void dialogChanged();
    void stateChanged();

private:
    bool alive() const;
    std::optional<QString> me() const;
    QString myName() const;
    QString text(const QString &key, const QString &argument = {}) const;
    void notice(const QString &text);

    void requestRecordingConsent();
    void sendConsentRequestWithRetry(const QString &initiatorId, const QString &initiatorName);
    void showConsentDialog(bool recordingActive);
    void closeConsentDialog();
    void respondToConsent(bool accepted);
    void checkAllConsented();
    QCoro::Task<> startAndAnnounce(bool announce);
    QCoro::Task<> stopRecording();
    void endRecordingSession();
    void resetRecordingState();
    ConsentEntry *entry(const QString &identity);
    bool allAnswered() const;

    void onConsentRequest(const Json &packet);
    void onConsentResponse(const QString &sender, const Json &packet);
    void onRecordingApproved(const Json &packet);
    void onRecordingDenied(const Json &packet);
    void onRecordingDeniedLate(const Json &packet);
    void onRecordingEnded(const Json &packet);
    bool fromCurrentInitiator(const Json &packet) const;
    void onTranscriptionStatus(const Json &packet);

    Ports m_ports;
    std::optional<QString> m_initiatorId;
    QString m_initiatorName;
    bool m_forTranscription = false;
    bool m_consentPending = false;
    QList<QPair<QString, ConsentEntry>> m_consents;
    bool m_recordingApproved = false;
    bool m_isRecording = false;
    bool m_transcriptionActive = false;
    bool m_dialogOpen = false;
    bool m_dialogRecordingActive = false;
};

} // namespace orvel
