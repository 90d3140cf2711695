/*
 * Ends calls that no screen shows, either when the realtime service reports the end or when
 * everyone else has left the room. Signals from the call service keep one watch per line, holding
 * its media room, whether a person was ever seen there and a pending empty-room timer. Both
 * triggers lead to end(), which tells the other side, closes the user's own recording and then has
 * the call service end the line. A set of rooms being ended keeps the two triggers from ending the
 * same call twice.
 */
#include "call_line_endings.h"

#include "core/media/media_room.h"
#include "core/services/call_state_service.h"
#include "core/utils/exception_text.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/voice/domain/room_bots.h"
#include "features/voice/presentation/controllers/room_packet_router.h"
#include "features/voice/presentation/voice_call_ports.h"

#include <QLoggingCategory>

namespace orvel {

namespace {

Q_LOGGING_CATEGORY(lcCallEndings, "orvel.voice.endings")

QCoro::Task<> report(std::function<QCoro::Task<Json>(QString, Json)> post, Json body)
{
    // A failed request is only logged, because the call ends whether or not the server hears of
    // it.
    try {
        QCoro::Task<Json> request = post(QStringLiteral("/messenger/call-ended"), body);
        co_await std::move(request);
    } catch (const std::exception &e) {
        qCDebug(lcCallEndings).noquote() << "[CallState] call-ended report failed: " +
                                                exceptionText(e);
    }
}

QCoro::Task<> stopRecorder(std::function<QCoro::Task<Json>(QString, Json)> post, QString path)
{
    try {
        QCoro::Task<Json> request = post(path, Json::object());
        co_await std::move(request);
    } catch (const std::exception &e) {
        qCDebug(lcCallEndings).noquote() << "[VoiceCall] Recorder stop error: " + exceptionText(e);
    }
}

} // namespace

// Needs line.room still in place, since the packet goes out through it; end() therefore calls this
// before endLine().
void endOwnRecording(const CallLine &line,
                     const std::function<QCoro::Task<Json>(QString path, Json body)> &post)
{
    if (!line.ownRecording)
        return;
    const CallLineRecording &own = *line.ownRecording;
    RoomPacketRouter packets;
    packets.setRoom(line.room);
    packets.setForTranscription([&own] { return own.forTranscription; });
    packets.setLocalIsInitiator([] { return true; });
    // An approved recording counts as started even if it is not running yet. With approved set and
    // running clear, the peers get "recording_ended" and the recorder stop is posted; with only
    // consentPending set they get "recording_denied" and nothing is posted; with none set nothing
    // is sent.
    const bool started = own.running || own.approved;
    if (started)
        packets.broadcastRecordingData(
            Json{{"type", "recording_ended"}, {"initiatorId", toStd(own.initiatorId)}});
    else if (own.consentPending)
        packets.broadcastRecordingData(
            Json{{"type", "recording_denied"}, {"initiatorId", toStd(own.initiatorId)}});
    if (started && post)
        runDetached(stopRecorder(post, QStringLiteral("/voice/rooms/") + pathSegment(line.roomName) +
                                           QStringLiteral("/recorder/stop")),
                    QStringLiteral("[VoiceCall] recorder"));
}

CallLineEndings::CallLineEndings(Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
    Q_ASSERT(m_deps.calls && m_deps.realtime && m_deps.clock);
    m_connections << connect(m_deps.realtime, &CallRealtime::callEnded, this,
                             &CallLineEndings::onCallEnded);
    m_connections << connect(m_deps.calls, &CallStateService::callPresenceChanged, this,
                             &CallLineEndings::watchLines);
    m_connections << connect(m_deps.calls, &CallStateService::activeRoomChanged, this,
                             &CallLineEndings::watchLines);
    // Lines that existed before this object was built send no signal for it, so they are picked up
    // here.
    watchLines();
}

CallLineEndings::~CallLineEndings()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    // The keys are copied because forget() erases from m_watched during the loop.
    const QStringList rooms = m_watched.keys();
    for (const QString &room : rooms)
        forget(room);
}

// The last test covers rooms that end() is still working on, so a second trigger during that wait
// starts nothing.
bool CallLineEndings::handledElsewhere(const QString &roomName) const
{
    // The screen that shows the room hangs it up itself (with its own rules for the first
    // seconds of a call); a line the user's AI twin took goes on until the user ends it.
    return m_deps.calls->shownByScreen(roomName) || m_deps.calls->isAiTwinActive(roomName) ||
           m_ending.contains(roomName);
}

void CallLineEndings::onCallEnded(const QString &roomName)
{
    if (roomName.isEmpty() || handledElsewhere(roomName))
        return;
    for (const auto &line : m_deps.calls->allLines()) {
        if (line->roomName == roomName) {
            runDetached(end(roomName, QStringLiteral("call_ended")),
                        QStringLiteral("[CallState] call_ended"));
            return;
        }
    }
}

// Can run any number of times: a line whose room object is unchanged keeps its watch, with
// personSeen and a running timer intact. A new room object under the same name starts a fresh
// watch.
void CallLineEndings::watchLines()
{
    QSet<QString> present;
    for (const auto &line : m_deps.calls->allLines()) {
        present.insert(line->roomName);
        MediaRoom *room = line->room.get();
        auto it = m_watched.find(line->roomName);
        if (it != m_watched.end() && it->room == room)
            continue;
        // Drops the old connection and timer, which belong to the previous room object; the
        // iterator is invalid afterwards.
        if (it != m_watched.end())
            forget(line->roomName);
        Watch watch;
        watch.room = room;
        if (room) {
            const QString name = line->roomName;
            watch.changed = connect(room, &MediaRoom::changed, this,
                                    [this, name] { onRoomChanged(name); });
        }
        m_watched.insert(line->roomName, watch);
        // People may already be in the room, and no change signal would follow for them.
        onRoomChanged(line->roomName);
    }
    const QStringList watched = m_watched.keys();
    for (const QString &room : watched)
        if (!present.contains(room))
            forget(room);
}

// Starts or cancels the empty-room countdown. personSeen stays true once set, so a call nobody has
// joined yet is not taken for one that everybody left.
void CallLineEndings::onRoomChanged(const QString &roomName)
{
    auto it = m_watched.find(roomName);
    if (it == m_watched.end() || !it->room)
        return;
    MediaRoom *room = it->room;
    const QList<RemoteParticipant *> remote = room->remoteParticipants();
    for (RemoteParticipant *p : remote)
        if (roombots::countsAsLinePeer(p->identity()))
            it->personSeen = true;
    // Any remote participant keeps the room occupied, even one that countsAsLinePeer() rejects. An
    // empty list counts only while connected, so a dropped connection does not look like people
    // leaving.
    const bool left = it->personSeen && remote.isEmpty() &&
                      room->connectionState() == ConnectionState::Connected;
    if (!left) {
        // Zero means no timer. If someone comes back before kEmptyRoomMs has passed, the countdown
        // is cancelled, and a later departure starts a full one.
        if (it->emptyTimer != 0)
            m_deps.clock->cancel(std::exchange(it->emptyTimer, 0));
        return;
    }
    // Further change signals while the room stays empty must not restart the countdown.
    if (it->emptyTimer != 0)
        return;
    QPointer<CallLineEndings> self(this);
    // The callback finds the watch again by name, since an iterator kept from here could be stale
    // by then, and checks the room once more because a screen may have taken it over meanwhile.
    it->emptyTimer = m_deps.clock->schedule(int(kEmptyRoomMs), [self, roomName] {
        if (!self)
            return;
        auto again = self->m_watched.find(roomName);
        if (again == self->m_watched.end())
            return;
        again->emptyTimer = 0;
        if (!again->room || !again->room->remoteParticipants().isEmpty() ||
            self->handledElsewhere(roomName))
            return;
        runDetached(self->end(roomName, QStringLiteral("all participants left")),
                    QStringLiteral("[CallState] empty room"));
    });
}

// Takes its strings by value because it runs detached and outlives the caller's arguments. Without
// a conversationId the other side is not notified, but the recording and the line are still ended.
QCoro::Task<> CallLineEndings::end(QString roomName, QString why)
{
    QPointer<CallLineEndings> self(this);
    std::shared_ptr<CallLine> line;
    for (const auto &l : m_deps.calls->allLines())
        if (l->roomName == roomName)
            line = l;
    if (!line)
        co_return;
    // Must be set before the wait below, as handledElsewhere() relies on it to turn away repeated
    // triggers.
    m_ending.insert(roomName);
    qCDebug(lcCallEndings).noquote()
        << "[CallState] ending a call no screen shows, room=" + roomName + " (" + why + ")";
    // As a hang-up says it: this side has left too (the report is not waited for).
    if (line->conversationId) {
        m_deps.realtime->sendCallEnded(*line->conversationId, roomName);
        if (m_deps.post) {
            const Json body{{"conversationId", toStd(*line->conversationId)},
                            {"roomName", toStd(roomName)}};
            runDetached(report(m_deps.post, body), QStringLiteral("[CallState] call-ended"));
        }
    }
    // The recording the user started there ends with the call, as at a hang-up.
    endOwnRecording(*line, m_deps.post);
    CallStateService *calls = m_deps.calls;
    // Gives up this coroutine's share of the line so that it does not keep the line alive while
    // endLine() runs.
    line.reset();
    QCoro::Task<> ending = calls->endLine(roomName);
    co_await std::move(ending);
    // This object may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    m_ending.remove(roomName);
    forget(roomName);
}

// Does nothing for an unknown room, so end() may call it even if watchLines() has already dropped
// the watch.
void CallLineEndings::forget(const QString &roomName)
{
    auto it = m_watched.find(roomName);
    if (it == m_watched.end())
        return;
    disconnect(it->changed);
    if (it->emptyTimer != 0)
        m_deps.clock->cancel(it->emptyTimer);
    m_watched.erase(it);
}

} // namespace orvel
