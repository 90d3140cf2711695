/*
 * Carries call packets both ways between the screen and the current media room. Outgoing JSON gets
 * a fresh msgId, is serialised and is published by a detached task; recording packets may first be
 * renamed and followed by a twin in the other dialect. Incoming bytes pass in turn through the
 * alive check, bounded parsing, the duplicate filter, the twin filter and the sender check before
 * one handler is called. Chat packets branch off before the duplicate filter. The room must be set
 * before anything can be sent, while the id state is kept when the room changes.
 */
#include "room_packet_router.h"

#include "core/media/media_room.h"
#include "core/utils/json_bounded.h"
#include "core/utils/run_detached.h"
#include "features/voice/domain/room_bots.h"
#include "features/voice/presentation/controllers/recording_dialect.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcVoiceCallData, "orvel.voicecall.data")

namespace orvel {

namespace {

QString typeOf(const Json &packet)
{
    return stringAt(packet, "type").value_or(QString());
}

QCoro::Task<> publishTask(QPointer<LocalParticipant> local, QByteArray bytes,
                          QStringList destinations, QString tag)
{
    // The participant is held weakly, so if it is already gone the task ends without sending.
    if (!local)
        co_return;
    // Failures stop here and are only logged, so the code that asked for the send never learns of
    // them.
    try {
        co_await local->publishData(std::move(bytes), std::move(destinations));
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCallData).noquote()
            << "[VoiceCall] " + tag + " error: " + QString::fromUtf8(e.what());
    }
}

} // namespace

RoomPacketRouter::RoomPacketRouter(QObject *parent) : QObject(parent) {}

RoomPacketRouter::RoomPacketRouter(RoomDataPacketIds ids, QObject *parent)
    : QObject(parent), m_ids(std::move(ids))
{
}

void RoomPacketRouter::setRoom(std::shared_ptr<MediaRoom> room)
{
    m_room = std::move(room);
}

// Dereferences m_room unchecked: callers must first make sure that a room is set and has a local
// participant.
void RoomPacketRouter::publish(const QByteArray &bytes, const QStringList &destinations,
                               const QString &tag)
{
    // Started, not awaited: packets reach the room in call order all the same.
    runDetached(publishTask(QPointer<LocalParticipant>(m_room->localParticipant()), bytes,
                            destinations, tag),
                QStringLiteral("[VoiceCall] ") + tag);
}

void RoomPacketRouter::broadcastData(Json packet)
{
    if (!m_room || !m_room->localParticipant())
        return;
    packet["msgId"] = toStd(m_ids.next());
    qCDebug(lcVoiceCallData).noquote()
        << QStringLiteral("[VoiceCall] broadcastData type=%1 to %2 participants")
               .arg(typeOf(packet))
               .arg(m_room->remoteParticipants().size());
    publish(dumpJsonBytes(packet), {}, QStringLiteral("broadcastData"));
}

void RoomPacketRouter::sendDataTo(const QStringList &identities, Json packet)
{
    if (!m_room)
        return;
    // The id is drawn before the participant check, so a packet dropped below still uses up a
    // number; broadcastData checks first and uses none.
    packet["msgId"] = toStd(m_ids.next());
    qCDebug(lcVoiceCallData).noquote()
        << "[VoiceCall] sendDataTo " + identities.join(u',') + " type=" + typeOf(packet);
    if (!m_room->localParticipant())
        return;
    publish(dumpJsonBytes(packet), identities, QStringLiteral("sendDataTo"));
}

void RoomPacketRouter::upgradeRecordingType(Json &packet) const
{
    // An unset callback counts as "not a transcription", so the type is then upgraded wherever the
    // dialect knows a server name for it.
    if (m_forTranscription && m_forTranscription())
        return;
    if (const auto type = stringAt(packet, "type"))
        if (const auto server = RecordingDialect::serverTypeFor(*type))
            packet["type"] = toStd(*server);
}

void RoomPacketRouter::broadcastRecordingData(Json packet)
{
    upgradeRecordingType(packet);
    // The twin has to be built before the packet is moved away. Each of the two goes through
    // broadcastData and gets its own msgId, so a receiver's duplicate filter does not take one for
    // the other; handleDataReceived drops the twin by isTwin instead.
    const std::optional<Json> twin = RecordingDialect::twinFor(packet);
    broadcastData(std::move(packet));
    if (twin)
        broadcastData(*twin);
}

void RoomPacketRouter::sendRecordingDataTo(const QStringList &identities, Json packet)
{
    upgradeRecordingType(packet);
    const std::optional<Json> twin = RecordingDialect::twinFor(packet);
    sendDataTo(identities, std::move(packet));
    if (twin)
        sendDataTo(identities, *twin);
}

// An empty sender stands for the service itself, which has no participant identity. Types not
// listed here are accepted from everyone.
bool RoomPacketRouter::senderAllowed(const QString &type, const QString &sender,
                                     const Json &packet) const
{
    // Any participant can publish anything on the data channel: only the parties these
    // packets speak for are believed.
    if (type == u"chat_message")
        return sender.isEmpty();
    if (type == u"transcription_status")
        return sender.isEmpty() || roombots::isRecorder(sender);
    if (type == u"recording_consent_request" || type == u"recording_approved" ||
        type == u"recording_denied" || type == u"recording_denied_late" ||
        type == u"recording_ended") {
        // The packet must name its own sender as initiator: one from "u2" carrying initiatorId
        // "u1" is refused, and so is one with no initiatorId or no sender.
        const std::optional<QString> initiator = stringAt(packet, "initiatorId");
        if (!initiator || sender.isEmpty() || sender != *initiator)
            return false;
        // When this client started the recording, its outcome is not taken from others. A consent
        // request is exempt, because it may open a different recording.
        if (type != u"recording_consent_request" && m_localIsInitiator && m_localIsInitiator())
            return false;
    }
    return true;
}

void RoomPacketRouter::handleDataReceived(const RoomEvent &event)
{
    if (m_alive && !m_alive())
        return;
    try {
        // A packet is another participant's text: its nesting is bounded before it is read.
        const Json packet = parseBoundedJsonOrThrow(event.data);
        if (!packet.is_object())
            throw std::runtime_error("packet is not a JSON object");
        const auto typeIt = packet.find("type");
        if (typeIt == packet.end() || !typeIt->is_string())
            return;
        const QString type = toQString(typeIt->get<std::string>());
        const QString sender = event.identity;

        // Chat leaves before the msgId test because isDuplicate also records the id: testing it
        // here would make the handler's own check of the same id report a duplicate.
        if (type == u"chat_message") {
            if (!senderAllowed(type, sender, packet)) {
                qCDebug(lcVoiceCallData).noquote()
                    << "[VoiceCall] DataReceived ignored type=" + type + " from=" + sender;
                return;
            }
            if (m_handlers.chatMessage)
                m_handlers.chatMessage(packet, [this](const QString &id) {
                    return m_ids.isDuplicate(id);
                });
            return;
        }
        // A packet without a readable msgId skips the filter and is handled each time it arrives.
        if (const auto id = stringAt(packet, "msgId"); id && m_ids.isDuplicate(*id))
            return;
        if (RecordingDialect::isTwin(packet))
            return;
        // Server names are mapped back to legacy ones, so the checks and the dispatch below need
        // only one set of names; a type without a mapping keeps its own.
        const QString effective = RecordingDialect::legacyTypeFor(type).value_or(type);
        if (!senderAllowed(effective, sender, packet)) {
            qCDebug(lcVoiceCallData).noquote()
                << "[VoiceCall] DataReceived ignored type=" + type + " from=" + sender;
            return;
        }
        auto call = [](const auto &handler, const auto &...args) {
            if (handler)
                handler(args...);
        };
        // Only the consent response handler is also given the sender. A type matching no branch is
        // ignored silently.
        if (effective == u"recording_consent_request")
            call(m_handlers.consentRequest, packet);
        else if (effective == u"recording_consent_response")
            call(m_handlers.consentResponse, sender, packet);
        else if (effective == u"recording_approved")
            call(m_handlers.approved, packet);
        else if (effective == u"recording_denied")
            call(m_handlers.denied, packet);
        else if (effective == u"recording_denied_late")
            call(m_handlers.deniedLate, packet);
        else if (effective == u"recording_ended")
            call(m_handlers.ended, packet);
        else if (effective == u"transcription_status")
            call(m_handlers.transcriptionStatus, packet);
    } catch (const std::exception &e) {
        // Exceptions thrown by the handlers land here too, not just parsing errors.
        qCDebug(lcVoiceCallData).noquote()
            << "[VoiceCall] DataReceived parse error: " + QString::fromUtf8(e.what());
    }
}

} // namespace orvel
