/*
 * Runs the consent round that comes before a call is recorded or transcribed, for both roles. The
 * starter collects the answers in m_consents, starts the recorder once everyone asked has agreed,
 * and tells the room by packets. The others answer through the dialog and follow the packets of
 * the participant in m_initiatorId, which also decides the role of this client. Starts, stops and
 * timers finish later, so their code checks again that the controller and its session still stand.
 * resetRecordingState brings the session back to idle.
 */
#include "recording_consent_controller.h"

#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "features/voice/domain/room_bots.h"
#include "features/voice/presentation/controllers/room_packet_router.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcVoiceCallRec, "orvel.voicecall.recording")

namespace orvel {

namespace {

// A text field that may be missing; any other type is a malformed packet.
std::optional<QString> textField(const Json &packet, const char *key)
{
    const auto it = packet.find(key);
    if (it == packet.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return toQString(it->get<std::string>());
}

// Missing or null counts as false. Any other type throws, so 1 or "true" is never taken for a yes.
bool boolField(const Json &packet, const char *key)
{
    const auto it = packet.find(key);
    if (it == packet.end() || it->is_null())
        return false;
    if (!it->is_boolean())
        throw std::runtime_error(std::string("\"") + key + "\" is not a boolean");
    return it->get<bool>();
}

QString consentYesNo(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

RecordingConsentController::RecordingConsentController(Ports ports, QObject *parent)
    : QObject(parent), m_ports(std::move(ports))
{
    // The router and the clock are required. The other ports may be empty and are tested where
    // they are used.
    Q_ASSERT(m_ports.router && m_ports.clock);
    RoomPacketRouter::Handlers handlers;
    // The handlers hold a plain pointer to this object, so the router must not deliver packets
    // after it is gone.
    handlers.consentRequest = [this](const Json &p) { onConsentRequest(p); };
    handlers.consentResponse = [this](const QString &s, const Json &p) { onConsentResponse(s, p); };
    handlers.approved = [this](const Json &p) { onRecordingApproved(p); };
    handlers.denied = [this](const Json &p) { onRecordingDenied(p); };
    handlers.deniedLate = [this](const Json &p) { onRecordingDeniedLate(p); };
    handlers.ended = [this](const Json &p) { onRecordingEnded(p); };
    handlers.transcriptionStatus = [this](const Json &p) { onTranscriptionStatus(p); };
    m_ports.router->setHandlers(std::move(handlers));
    // The router gets functions rather than values, so it reads the state of the moment it asks.
    m_ports.router->setForTranscription([this] { return m_forTranscription; });
    m_ports.router->setLocalIsInitiator([this] { return localIsInitiator(); });
}

RecordingConsentController::~RecordingConsentController() = default;

bool RecordingConsentController::alive() const
{
    // Without the port the controller counts as alive.
    return !m_ports.alive || m_ports.alive();
}

std::optional<QString> RecordingConsentController::me() const
{
    return m_ports.localIdentity ? m_ports.localIdentity() : std::nullopt;
}

QString RecordingConsentController::myName() const
{
    const std::optional<QString> name = m_ports.localName ? m_ports.localName() : std::nullopt;
    // Only a missing name gets the general label; an empty one is passed on as it is.
    return name ? *name : text(QStringLiteral("voiceParticipant"));
}

QString RecordingConsentController::text(const QString &key, const QString &argument) const
{
    // Without the port the key itself is shown, and the argument is dropped.
    return m_ports.text ? m_ports.text(key, argument) : key;
}

void RecordingConsentController::notice(const QString &t)
{
    if (alive() && m_ports.notice)
        m_ports.notice(t);
}

bool RecordingConsentController::localIsInitiator() const
{
    const std::optional<QString> self = me();
    // The test of self matters: with no identity and no initiator, two empty optionals would
    // compare equal and make this client the initiator.
    return self && m_initiatorId == self;
}

bool RecordingConsentController::recordingInRoom() const
{
    if (m_isRecording)
        return true;
    // Asked before the participants are looked at, so that a recorder present during a
    // transcription is not reported as a recording.
    if (m_transcriptionActive)
        return false;
    if (!m_ports.remoteParticipants)
        return false;
    for (const Person &p : m_ports.remoteParticipants())
        if (roombots::isRecorder(p.identity))
            return true;
    return false;
}

void RecordingConsentController::toggleRecordingWithConsent(bool forTranscription)
{
    if (!me())
        return;
    // The same button ends the starter's own session, also while answers are still awaited.
    if (localIsInitiator() && (m_isRecording || m_transcriptionActive || m_consentPending)) {
        endRecordingSession();
        return;
    }
    // Someone else's approved recording or active transcription can be neither ended nor doubled
    // from here.
    if ((m_recordingApproved || m_transcriptionActive) && !localIsInitiator())
        return;
    // Set before the round starts, because the request packets and the recorder's start both read
    // it.
    m_forTranscription = forTranscription;
    requestRecordingConsent();
}

void RecordingConsentController::requestRecordingConsent()
{
    if (!m_ports.router->room())
        return;
    qCDebug(lcVoiceCallRec).noquote()
        << "[VoiceCall] _requestRecordingConsent: consentPending=" + consentYesNo(m_consentPending) +
               " isRecording=" + consentYesNo(m_isRecording) +
               " transcription=" + consentYesNo(m_transcriptionActive) +
               " initiator=" + m_initiatorId.value_or(QStringLiteral("null")) +
               " forTranscription=" + consentYesNo(m_forTranscription);
    if (m_consentPending || m_isRecording || m_transcriptionActive)
        return;
    QList<Person> toAsk;
    if (m_ports.remoteParticipants)
        for (const Person &p : m_ports.remoteParticipants())
            if (roombots::isPerson(p.identity))
                toAsk << p;
    // The role is taken before anything is sent: answers are accepted, and a started recorder is
    // kept, only while this client is the initiator.
    m_initiatorId = me();
    m_initiatorName = myName();
    if (!toAsk.isEmpty()) {
        m_consentPending = true;
        m_consents.clear();
        // An unset answer means not answered yet, which is different from a no.
        for (const Person &p : toAsk)
            m_consents.append({p.identity, ConsentEntry{p.name, std::nullopt}});
        emit stateChanged();
        sendConsentRequestWithRetry(*m_initiatorId, m_initiatorName);
        return;
    }
    // Nobody to ask: the recorder starts at once, without a notice.
    m_recordingApproved = true;
    emit stateChanged();
    runDetached(startAndAnnounce(/*announce=*/false), QStringLiteral("[VoiceCall] recorder"));
}

void RecordingConsentController::sendConsentRequestWithRetry(const QString &initiatorId,
                                                             const QString &initiatorName)
{
    // These are delays from now, not gaps between attempts: the request goes out at 0, 2, 4 and 7
    // seconds.
    static constexpr qint64 kAt[] = {0, 2000, 4000, 7000};
    QPointer<RecordingConsentController> self(this);
    for (int attempt = 1; attempt <= 4; ++attempt) {
        m_ports.clock->schedule(kAt[attempt - 1], [self, attempt, initiatorId, initiatorName] {
            // The timers are not cancelled when a round ends; each one finds out here that it has
            // nothing left to do.
            if (!self || !self->alive() || !self->m_consentPending)
                return;
            // With two people asked and one answer in, the request still goes to the whole room
            // again; with both in, it stops. The first attempt goes out regardless.
            if (attempt > 1 && self->allAnswered())
                return;
            qCDebug(lcVoiceCallRec).noquote()
                << QStringLiteral("[VoiceCall] Sending consent request attempt %1/4 "
                                  "forTranscription=%2")
                       .arg(attempt)
                       .arg(consentYesNo(self->m_forTranscription));
            Json packet{{"type", "recording_consent_request"},
                        {"initiatorId", toStd(initiatorId)},
                        {"initiatorName", toStd(initiatorName)}};
            // Sent only when true, as the receiver reads a missing field as false.
            if (self->m_forTranscription)
                packet["forTranscription"] = true;
            self->m_ports.router->broadcastRecordingData(std::move(packet));
        });
    }
}

// Tells whether answers are in, not whether they are yes. An empty list gives true, so
// checkAllConsented tests for that case itself.
bool RecordingConsentController::allAnswered() const
{
    for (const auto &[identity, e] : m_consents)
        if (!e.accepted)
            return false;
    return true;
}

// The pointer is good only until m_consents is next changed.
RecordingConsentController::ConsentEntry *RecordingConsentController::entry(const QString &identity)
{
    for (auto &[id, e] : m_consents)
        if (id == identity)
            return &e;
    return nullptr;
}

void RecordingConsentController::onConsentRequest(const Json &packet)
{
    if (!alive())
        return;
    // All fields are read before the state changes, so a malformed packet throws and leaves the
    // session as it was.
    const std::optional<QString> initiatorId = textField(packet, "initiatorId");
    const QString initiatorName =
        textField(packet, "initiatorName").value_or(text(QStringLiteral("voiceParticipant")));
    const bool recordingActive = boolField(packet, "recordingActive");
    const bool forTranscription = boolField(packet, "forTranscription");
    // Drops this client's own request. It also drops a request without an initiator while this
    // client has no identity, as both are then empty.
    if (initiatorId == me())
        return;
    if ((m_isRecording || m_transcriptionActive) && initiatorId == m_initiatorId)
        return;
    // The request is repeated, so one may arrive after the yes: agreed at 1 second, asked again at
    // 2. The dialog must not open a second time.
    if (m_recordingApproved && initiatorId == m_initiatorId)
        return;
    // An open dialog keeps the initiator it was opened for; another request does not replace it.
    if (m_dialogOpen)
        return;
    m_initiatorId = initiatorId;
    m_initiatorName = initiatorName;
    m_forTranscription = forTranscription;
    emit stateChanged();
    showConsentDialog(recordingActive);
}

void RecordingConsentController::showConsentDialog(bool recordingActive)
{
    if (m_dialogOpen || !alive())
        return;
    m_dialogOpen = true;
    m_dialogRecordingActive = recordingActive;
    emit dialogChanged();
}

void RecordingConsentController::closeConsentDialog()
{
    if (!m_dialogOpen)
        return;
    m_dialogOpen = false;
    emit dialogChanged();
}

void RecordingConsentController::respond(bool accepted)
{
    // A second press finds the dialog closed and sends no second answer.
    if (!m_dialogOpen)
        return;
    closeConsentDialog();
    respondToConsent(accepted);
}

void RecordingConsentController::respondToConsent(bool accepted)
{
    m_ports.router->broadcastRecordingData(Json{{"type", "recording_consent_response"},
                                                {"accepted", accepted},
                                                {"responderId", toStd(me().value_or(QString()))},
                                                {"responderName", toStd(myName())}});
    if (accepted) {
        // Remembered so that repeated requests from this initiator are passed over in
        // onConsentRequest.
        m_recordingApproved = true;
        emit stateChanged();
    } else {
        // A no forgets the initiator as well, so this client no longer follows that session.
        resetRecordingState();
    }
}

void RecordingConsentController::onConsentResponse(const QString &sender, const Json &packet)
{
    const bool accepted = boolField(packet, "accepted");
    const QString name =
        textField(packet, "responderName").value_or(text(QStringLiteral("voiceParticipant")));
    QStringList keys;
    for (const auto &[id, e] : m_consents)
        keys << id;
    qCDebug(lcVoiceCallRec).noquote()
        << "[VoiceCall] _onConsentResponse from=" + sender + " accepted=" + consentYesNo(accepted) +
               " initiator=" + m_initiatorId.value_or(QStringLiteral("null")) +
               " localId=" + me().value_or(QStringLiteral("null")) +
               " consentPending=" + consentYesNo(m_consentPending) + " keys=" + keys.join(u',');
    // Only the initiator counts answers, and only while a round is open. One that comes after the
    // round was decided changes nothing.
    if (!alive() || !localIsInitiator() || !m_consentPending)
        return;
    // The entry is found by the packet's sender, not by the responderId written inside it.
    if (ConsentEntry *e = entry(sender)) {
        e->responderName = name;
        e->accepted = accepted;
    }
    if (accepted) {
        checkAllConsented();
        return;
    }
    // A round open while the recording runs is the one participantJoined starts for a newcomer, so
    // a no must not end the recording for the others.
    if (m_isRecording && m_recordingApproved) {
        // A joiner declined a running recording: it leaves, the recording goes on.
        m_consentPending = false;
        m_consents.removeIf([&](const auto &p) { return p.first == sender; });
        emit stateChanged();
        m_ports.router->broadcastData(Json{{"type", "recording_denied_late"},
                                           {"initiatorId", toStd(*me())},
                                           {"declinedBy", toStd(name)},
                                           {"declinedById", toStd(sender)}});
        notice(name + QStringLiteral(" отклонил запись и покинет звонок"));
        return;
    }
    // A single no ends the round for everybody, whatever the others have answered.
    m_consentPending = false;
    m_ports.router->broadcastRecordingData(Json{
        {"type", "recording_denied"}, {"initiatorId", toStd(*me())}, {"declinedBy", toStd(name)}});
    notice(name + QStringLiteral(" отклонил запись"));
    resetRecordingState();
}

void RecordingConsentController::checkAllConsented()
{
    // An empty list is not consent: somebody must have been asked and have agreed.
    if (!alive() || !m_consentPending || m_consents.isEmpty())
        return;
    for (const auto &[id, e] : m_consents)
        if (e.accepted != true)
            return;
    // Closing the round also silences the request timers still to come and late answers.
    m_consentPending = false;
    m_recordingApproved = true;
    emit stateChanged();
    // Here the round was for a newcomer. The recorder already runs and must not be started twice,
    // so only the approval is sent again.
    if (m_isRecording || m_transcriptionActive) {
        notice(text(QStringLiteral("voiceNewParticipantAgreed")));
        m_ports.router->broadcastRecordingData(
            Json{{"type", "recording_approved"},
                 {"initiatorId", toStd(m_initiatorId.value_or(QString()))},
                 {"initiatorName", toStd(m_initiatorName)},
                 {"forTranscription", m_forTranscription}});
        return;
    }
    runDetached(startAndAnnounce(/*announce=*/true), QStringLiteral("[VoiceCall] recorder"));
}

QCoro::Task<> RecordingConsentController::startAndAnnounce(bool announce)
{
    QPointer<RecordingConsentController> self(this);
    // Copied before the wait, since the flag may be reset meanwhile and the outcome must be booked
    // under what was asked for.
    const bool withAi = m_forTranscription;
    QString failure;
    try {
        if (!m_ports.startRecorder)
            throw std::runtime_error("no recorder");
        co_await m_ports.startRecorder(withAi);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        // An empty text stands for success below, so an exception without a message needs a text
        // of its own.
        if (failure.isEmpty())
            failure = QStringLiteral("error");
    }
    // First check after the wait, before any member is used.
    if (!self || !alive())
        co_return;
    if (!failure.isEmpty()) {
        qCDebug(lcVoiceCallRec).noquote()
            << (withAi ? QStringLiteral("[VoiceCall] Transcription start error: ")
                       : QStringLiteral("[VoiceCall] Recorder start error: ")) +
                   failure;
        // Nobody may believe a recording runs that never started.
        if (localIsInitiator())
            m_ports.router->broadcastRecordingData(
                Json{{"type", "recording_denied"}, {"initiatorId", toStd(*me())}});
        // The reset comes after the packet, because it clears the initiator that localIsInitiator
        // compares with.
        resetRecordingState();
        notice(text(QStringLiteral("errorWithMessage"), failure));
        co_return;
    }
    if (!localIsInitiator() || !m_recordingApproved) {
        // Ended while the start was on its way: stop what just started.
        runDetached(stopRecording(), QStringLiteral("[VoiceCall] recorder"));
        co_return;
    }
    // The running flags are set only now that the start has succeeded, and just one of them, by
    // the kind asked for.
    if (withAi)
        m_transcriptionActive = true;
    else
        m_isRecording = true;
    emit stateChanged();
    if (announce)
        notice(text(QStringLiteral("voiceAllAgreedRecording")));
    m_ports.router->broadcastRecordingData(Json{{"type", "recording_approved"},
                                                {"initiatorId", toStd(*m_initiatorId)},
                                                {"initiatorName", toStd(m_initiatorName)},
                                                {"forTranscription", withAi}});
}

// A failed stop is only logged, and the recording counts as stopped either way. The transcription
// flag is not cleared here; resetRecordingState or a status packet does that.
QCoro::Task<> RecordingConsentController::stopRecording()
{
    QPointer<RecordingConsentController> self(this);
    try {
        if (!m_ports.stopRecorder)
            throw std::runtime_error("no recorder");
        co_await m_ports.stopRecorder();
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCallRec).noquote()
            << "[VoiceCall] Recorder stop error: " + QString::fromUtf8(e.what());
    }
    if (self && alive()) {
        m_isRecording = false;
        emit stateChanged();
    }
}

bool RecordingConsentController::fromCurrentInitiator(const Json &packet) const
{
    // Once a recording has an initiator, only that participant speaks for it.
    return !m_initiatorId || textField(packet, "initiatorId") == m_initiatorId;
}

void RecordingConsentController::onRecordingApproved(const Json &packet)
{
    // A client that knows no initiator yet accepts the packet from anyone and takes the initiator
    // from it below.
    if (!alive() || !fromCurrentInitiator(packet))
        return;
    m_initiatorId = textField(packet, "initiatorId");
    m_initiatorName = textField(packet, "initiatorName").value_or(QString());
    m_recordingApproved = true;
    m_forTranscription = boolField(packet, "forTranscription");
    // For a plain recording m_isRecording is not set here. recordingInRoom then finds the recorder
    // among the participants.
    if (m_forTranscription)
        m_transcriptionActive = true;
    emit stateChanged();
    closeConsentDialog();
}

void RecordingConsentController::onRecordingDenied(const Json &packet)
{
    if (!alive() || !fromCurrentInitiator(packet))
        return;
    // Read before the dialog and the state are touched, so a malformed field changes nothing.
    const std::optional<QString> declinedBy = textField(packet, "declinedBy");
    closeConsentDialog();
    resetRecordingState();
    // A round called off by a failed start or by the initiator hanging up names nobody, and then
    // no notice is shown.
    if (declinedBy)
        notice(*declinedBy + QStringLiteral(" отклонил запись"));
}

void RecordingConsentController::onRecordingDeniedLate(const Json &packet)
{
    if (!alive() || !fromCurrentInitiator(packet))
        return;
    const QString declinedBy =
        textField(packet, "declinedBy").value_or(text(QStringLiteral("voiceParticipant")));
    const std::optional<QString> declinedById = textField(packet, "declinedById");
    // The identity names the decliner exactly; older peers send only the display name.
    const bool itsMe = declinedById
                           ? declinedById == me()
                           : declinedBy == (m_ports.localName ? m_ports.localName() : std::nullopt)
                                               .value_or(QString());
    // For everybody but the decliner the recording goes on, so the state stays and only a notice
    // appears.
    if (!itsMe) {
        notice(declinedBy + QStringLiteral(" отклонил запись и покинет звонок"));
        return;
    }
    notice(text(QStringLiteral("voiceDeclinedRecording")));
    QPointer<RecordingConsentController> self(this);
    // The notice stands for two seconds before the call is left. By then the screen may be gone,
    // so this is checked again.
    m_ports.clock->schedule(2000, [self] {
        if (self && self->alive() && self->m_ports.hangUp)
            self->m_ports.hangUp();
    });
}

void RecordingConsentController::onRecordingEnded(const Json &packet)
{
    if (!alive() || !fromCurrentInitiator(packet))
        return;
    closeConsentDialog();
    // The stop comes before the reset, which clears the flags and the initiator tested here.
    if ((m_isRecording || m_transcriptionActive) && localIsInitiator())
        runDetached(stopRecording(), QStringLiteral("[VoiceCall] recorder"));
    resetRecordingState();
    notice(text(QStringLiteral("voiceRecordingEnded")));
}

void RecordingConsentController::onTranscriptionStatus(const Json &packet)
{
    if (!alive())
        return;
    const auto it = packet.find("active");
    bool active = false;
    // A missing or null field means not active.
    if (it != packet.end() && !it->is_null()) {
        if (!it->is_boolean())
            throw std::runtime_error("\"active\" is not a boolean");
        active = it->get<bool>();
    }
    // The values are not used. The calls throw on a field of the wrong type, so such a packet is
    // refused before the state changes.
    textField(packet, "initiatorId");
    textField(packet, "initiatorName");
    m_transcriptionActive = active;
    emit stateChanged();
}

// Ends the initiator's session in any stage. During a pending round no recorder is stopped, but
// the packet still closes the dialogs of those asked.
void RecordingConsentController::endRecordingSession()
{
    if (!localIsInitiator())
        return;
    if (m_isRecording || m_transcriptionActive)
        runDetached(stopRecording(), QStringLiteral("[VoiceCall] recorder"));
    m_ports.router->broadcastRecordingData(
        Json{{"type", "recording_ended"}, {"initiatorId", toStd(*me())}});
    resetRecordingState();
}

void RecordingConsentController::resetRecordingState()
{
    // Once the screen is gone the fields stay as they are and no signal is raised. The consent
    // dialog is not closed here; that is left to the callers.
    if (!alive())
        return;
    m_initiatorId.reset();
    m_initiatorName.clear();
    m_consentPending = false;
    m_recordingApproved = false;
    m_forTranscription = false;
    m_isRecording = false;
    m_transcriptionActive = false;
    m_consents.clear();
    emit stateChanged();
}

void RecordingConsentController::participantJoined(const QString &identity)
{
    if (!roombots::isPerson(identity) || !me())
        return;
    QPointer<RecordingConsentController> self(this);
    // The newcomer is asked two seconds after joining, with the session as it stands then, not as
    // it was at the join.
    m_ports.clock->schedule(2000, [self, identity] {
        if (!self || !self->alive())
            return;
        RecordingConsentController &c = *self;
        // The identity serves as the name when the participant is not listed or has no name.
        QString name = identity;
        if (c.m_ports.remoteParticipants)
            for (const Person &p : c.m_ports.remoteParticipants())
                if (p.identity == identity && !p.name.isEmpty())
                    name = p.name;
        if (c.m_consentPending && c.localIsInitiator()) {
            // Somebody who left and came back must have one entry and answer anew. With A agreed
            // and B open, A's return leaves B and A both open.
            c.m_consents.removeIf([&](const auto &p) { return p.first == identity; });
            c.m_consents.append({identity, ConsentEntry{name, std::nullopt}});
            Json packet{{"type", "recording_consent_request"},
                        {"initiatorId", toStd(*c.m_initiatorId)},
                        {"initiatorName", toStd(c.m_initiatorName)}};
            // A transcription round asks the joiner for a transcription, not a recording.
            if (c.m_forTranscription)
                packet["forTranscription"] = true;
            // Only the newcomer gets this request. The round now waits for that answer too.
            c.m_ports.router->sendRecordingDataTo({identity}, std::move(packet));
            emit c.stateChanged();
            return;
        }
        if (c.m_isRecording && c.m_recordingApproved && c.localIsInitiator()) {
            // The new round holds the newcomer alone, as the answers that started the recording
            // are no longer needed.
            c.m_consents.clear();
            c.m_consents.append({identity, ConsentEntry{name, std::nullopt}});
            // Without this, onConsentResponse would ignore the newcomer's answer. The recording
            // runs on while it is awaited.
            c.m_consentPending = true;
            c.m_ports.router->sendRecordingDataTo(
                {identity}, Json{{"type", "recording_consent_request"},
                                 {"initiatorId", toStd(*c.m_initiatorId)},
                                 {"initiatorName", toStd(c.m_initiatorName)},
                                 {"recordingActive", true}});
            emit c.stateChanged();
        }
    });
}

void RecordingConsentController::participantLeft(const QString &identity)
{
    // A session cannot go on without the participant who speaks for it.
    if (identity == m_initiatorId && (m_isRecording || m_transcriptionActive || m_consentPending))
        resetRecordingState();
    if (m_consentPending && entry(identity)) {
        // Someone who has left no longer holds up the round. With A agreed and B open, B's leaving
        // lets the check below start the recorder.
        m_consents.removeIf([&](const auto &p) { return p.first == identity; });
        emit stateChanged();
        checkAllConsented();
    }
}

QCoro::Task<> RecordingConsentController::hangUpStep()
{
    closeConsentDialog();
    // A participant who did not start the recording has only the dialog to close; the session goes
    // on without them.
    if (!localIsInitiator())
        co_return;
    // Approved here means the start was asked for: it may still be on its way.
    if (m_isRecording || m_transcriptionActive || m_recordingApproved) {
        // The room is told before the wait, so a slow or failing stop does not delay the news.
        m_ports.router->broadcastRecordingData(
            Json{{"type", "recording_ended"}, {"initiatorId", toStd(*me())}});
        // Awaited here, unlike the other stops, so the hang-up goes on only after the recorder has
        // answered or failed.
        co_await stopRecording();
    } else if (m_consentPending) {
        // The packet names no decliner, so those asked lose their dialog without a notice that
        // somebody refused.
        m_ports.router->broadcastRecordingData(
            Json{{"type", "recording_denied"}, {"initiatorId", toStd(*me())}});
    }
}

// A snapshot of this client's own session, in the form followLine takes back. It gives none when
// idle or when another participant is the initiator.
std::optional<CallLineRecording> RecordingConsentController::ownRecording() const
{
    if (!localIsInitiator() ||
        !(m_consentPending || m_recordingApproved || m_isRecording || m_transcriptionActive))
        return std::nullopt;
    CallLineRecording own;
    own.initiatorId = *m_initiatorId;
    own.initiatorName = m_initiatorName;
    own.forTranscription = m_forTranscription;
    own.consentPending = m_consentPending;
    for (const auto &[identity, e] : m_consents)
        own.asked << CallLineRecording::Asked{identity, e.responderName, e.accepted};
    own.approved = m_recordingApproved;
    // Both running flags become one here; forTranscription keeps the kind, and followLine splits
    // them again.
    own.running = m_isRecording || m_transcriptionActive;
    return own;
}

void RecordingConsentController::followLine(const std::optional<CallLineRecording> &own,
                                            bool recorderInRoom)
{
    // The previous line's session is cleared field by field, so stateChanged goes out once, at the
    // end, with the new line's state complete.
    m_initiatorId.reset();
    m_initiatorName.clear();
    m_forTranscription = false;
    m_consentPending = false;
    m_consents.clear();
    m_recordingApproved = false;
    m_isRecording = false;
    m_transcriptionActive = false;
    if (own) {
        m_initiatorId = own->initiatorId;
        m_initiatorName = own->initiatorName;
        m_forTranscription = own->forTranscription;
        // A pending round comes back with the answers it had. The request is not sent again from
        // here.
        m_consentPending = own->consentPending;
        for (const CallLineRecording::Asked &a : own->asked)
            m_consents.append({a.identity, ConsentEntry{a.name, a.accepted}});
        m_recordingApproved = own->approved;
        // A start asked for while no screen listened for its answer counts as made.
        const bool running = own->running || own->approved;
        // With approved set, running unset and forTranscription set, the transcription becomes
        // active and the recording does not.
        m_isRecording = running && !own->forTranscription;
        m_transcriptionActive = running && own->forTranscription;
    } else if (recorderInRoom) {
        // No initiator is known in this case, so fromCurrentInitiator lets the next packet through
        // whoever it names.
        m_transcriptionActive = true;
    }
    emit stateChanged();
}

} // namespace orvel
