/*
 * Keeps the part of a room that does not depend on the backend: the tree of participants,
 * publications and tracks, the connection state and the delivery of events. Calls on a participant
 * or publication check that the room still exists and go on to its virtual methods, while the room
 * fills the tree through the add, remove and attach helpers. The tree owns its objects and hands
 * out plain pointers. Participants and publications that are removed are deleted from the event
 * loop, so slots that are still running can finish with them.
 */
#include "media_room.h"

#include <algorithm>

namespace orvel {

void RemoteTrack::setVolume(double gain)
{
    // A gain of -1 is stored as 0 and a gain of 5 as 4.
    m_volume = std::clamp(gain, 0.0, 4.0);
}

RemoteTrackPublication::RemoteTrackPublication(MediaRoom *room, Info info, QObject *parent)
    : QObject(parent), m_room(room), m_info(std::move(info))
{
}

RemoteTrackPublication::~RemoteTrackPublication() = default;

QCoro::Task<> RemoteTrackPublication::subscribe()
{
    if (!m_room)
        throw MediaError(QStringLiteral("room is gone"), MediaError::Kind::NotConnected);
    // Only passes the wish on. isSubscribed() follows m_track, which changes in attachTrack() and
    // detachTrack().
    co_await m_room->setSubscribed(this, true);
}

QCoro::Task<> RemoteTrackPublication::unsubscribe()
{
    if (!m_room)
        throw MediaError(QStringLiteral("room is gone"), MediaError::Kind::NotConnected);
    co_await m_room->setSubscribed(this, false);
}

// Repeated calls return the same track with its volume, sink and byte count; a new track starts
// from the defaults.
RemoteTrack *RemoteTrackPublication::attachTrack()
{
    if (!m_track)
        m_track = std::make_unique<RemoteTrack>(m_info.sid, m_info.kind);
    return m_track.get();
}

void RemoteTrackPublication::detachTrack()
{
    // Deletes the track at once, unlike removePublication(), so a pointer taken from track() must
    // not be used afterwards.
    m_track.reset();
}

QList<RemoteTrackPublication *> RemoteParticipant::trackPublications() const
{
    QList<RemoteTrackPublication *> out;
    for (const auto &p : m_publications)
        out << p.get();
    return out;
}

RemoteTrackPublication *RemoteParticipant::publication(const QString &sid) const
{
    for (const auto &p : m_publications)
        if (p->sid() == sid)
            return p.get();
    return nullptr;
}

RemoteTrackPublication *RemoteParticipant::addPublication(MediaRoom *room,
                                                          const RemoteTrackPublication::Info &info)
{
    // For a known sid the new info is ignored; a changed mute state has to go through setMuted().
    if (RemoteTrackPublication *existing = publication(info.sid))
        return existing;
    m_publications.push_back(std::make_unique<RemoteTrackPublication>(room, info));
    return m_publications.back().get();
}

void RemoteParticipant::removePublication(const QString &sid)
{
    auto it = std::find_if(m_publications.begin(), m_publications.end(),
                           [&](const auto &p) { return p->sid() == sid; });
    if (it == m_publications.end())
        return;
    // Readers of the unpublish event may still hold the pointer within this turn.
    (*it).release()->deleteLater();
    // The entry is already null after release(), so erasing it does not delete the publication a
    // second time.
    m_publications.erase(it);
}

QCoro::Task<> LocalParticipant::setMicrophoneEnabled(bool enabled)
{
    // m_room is a QPointer: once the room is destroyed it reads as null, and the awaiting caller
    // gets a NotConnected error.
    if (!m_room)
        throw MediaError(QStringLiteral("room is gone"), MediaError::Kind::NotConnected);
    // The participant's own flag is not touched here; it changes through setMicrophoneFlag().
    co_await m_room->switchMicrophone(enabled);
}

QCoro::Task<> LocalParticipant::setCameraEnabled(bool enabled)
{
    if (!m_room)
        throw MediaError(QStringLiteral("room is gone"), MediaError::Kind::NotConnected);
    co_await m_room->switchCamera(enabled);
}

QCoro::Task<> LocalParticipant::restartCamera(CameraCaptureOptions options)
{
    if (!m_room)
        throw MediaError(QStringLiteral("room is gone"), MediaError::Kind::NotConnected);
    co_await m_room->restartCameraWith(options);
}

QCoro::Task<> LocalParticipant::setScreenShareEnabled(bool enabled)
{
    if (!m_room)
        throw MediaError(QStringLiteral("room is gone"), MediaError::Kind::NotConnected);
    co_await m_room->switchScreenShare(enabled);
}

QCoro::Task<> LocalParticipant::publishData(QByteArray payload, QStringList destinations)
{
    if (!m_room)
        throw MediaError(QStringLiteral("room is gone"), MediaError::Kind::NotConnected);
    co_await m_room->sendData(std::move(payload), std::move(destinations));
}

// Default for backends without screen capture: switching on fails, switching off succeeds because
// nothing runs. The co_return makes this a coroutine, so the error reaches whoever awaits the
// task.
QCoro::Task<> MediaRoom::switchScreenShare(bool on)
{
    if (on)
        throw MediaError(QStringLiteral("screen sharing is not available"), MediaError::Kind::NoScreen);
    co_return;
}

MediaRoom::MediaRoom(RoomOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
}

MediaRoom::~MediaRoom() = default;

QList<RemoteParticipant *> MediaRoom::remoteParticipants() const
{
    QList<RemoteParticipant *> out;
    for (const auto &p : m_remotes)
        out << p.get();
    return out;
}

RemoteParticipant *MediaRoom::remoteParticipant(const QString &identity) const
{
    for (const auto &p : m_remotes)
        if (p->identity() == identity)
            return p.get();
    return nullptr;
}

std::unique_ptr<RoomListener> MediaRoom::createListener()
{
    auto listener = std::make_unique<RoomListener>();
    // The caller owns the listener and the room holds a weak pointer, so destroying the listener
    // is enough to end its events.
    m_listeners << QPointer<RoomListener>(listener.get());
    return listener;
}

void MediaRoom::setConnectionState(ConnectionState state)
{
    if (m_state == state)
        return;
    // Set before the signal, so slots read the new state; setting the current state again emits
    // nothing.
    m_state = state;
    emit changed();
}

LocalParticipant *MediaRoom::makeLocalParticipant(const QString &identity, const QString &name)
{
    // An earlier local participant is deleted right here, not later as in clearParticipants().
    m_local = std::make_unique<LocalParticipant>(this, identity, name);
    return m_local.get();
}

void MediaRoom::clearParticipants()
{
    // release() empties the pointer, so localParticipant() is null at once while the object lives
    // on until the event loop deletes it.
    if (m_local)
        m_local.release()->deleteLater();
    for (auto &p : m_remotes)
        p.release()->deleteLater();
    m_remotes.clear();
}

RemoteParticipant *MediaRoom::addRemoteParticipant(const QString &identity, const QString &name)
{
    // A known identity returns the existing participant, and the name passed in is not applied.
    if (RemoteParticipant *existing = remoteParticipant(identity))
        return existing;
    m_remotes.push_back(std::make_unique<RemoteParticipant>(identity, name));
    return m_remotes.back().get();
}

void MediaRoom::removeRemoteParticipant(const QString &identity)
{
    auto it = std::find_if(m_remotes.begin(), m_remotes.end(),
                           [&](const auto &p) { return p->identity() == identity; });
    // An unknown identity is ignored, so removing twice does no harm.
    if (it == m_remotes.end())
        return;
    (*it).release()->deleteLater();
    m_remotes.erase(it);
}

void MediaRoom::deliver(const RoomEvent &event)
{
    // A destroyed listener's QPointer equals a null one, so this clears out the dead entries.
    m_listeners.removeAll(QPointer<RoomListener>());
    // Iterates over a copy because a slot may call createListener() and change the list; such a
    // listener gets its first event with the next delivery.
    const auto listeners = m_listeners;
    // A slot may destroy the room itself. The check before each listener then ends the loop.
    QPointer<MediaRoom> self(this);
    for (const QPointer<RoomListener> &l : listeners) {
        if (!self)
            return;
        // A listener can be destroyed by a slot that ran earlier in this same delivery.
        if (l)
            emit l->roomEvent(event);
    }
}

} // namespace orvel
