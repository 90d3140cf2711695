#include "fake_room_client.h"

#include "core/media/media_devices.h"

#include <QCoroSignal>
#include <QImage>
#include <QVideoFrame>
#include <QVideoSink>

namespace orvel::test {

// The newcomer and each earlier room are introduced to each other before the newcomer enters the
// list, so it never meets itself. The newcomer must already be Connected, because busJoined()
// ignores the call otherwise.
void FakeRoomBus::join(FakeMediaRoom *room)
{
    m_rooms.removeAll(QPointer<FakeMediaRoom>());
    for (const auto &other : m_rooms) {
        other->busJoined(room);
        room->busJoined(other);
    }
    m_rooms << room;
}

// The others are told by identity alone, so identities on one bus must differ. Leaving a second
// time, as when a dropped room is later destroyed, finds no such participant and changes nothing.
void FakeRoomBus::leave(FakeMediaRoom *room)
{
    m_rooms.removeAll(QPointer<FakeMediaRoom>(room));
    m_rooms.removeAll(QPointer<FakeMediaRoom>());
    const QString identity = room->script.identity;
    for (const auto &other : m_rooms)
        other->busLeft(identity);
}

// The receivers are chosen now, and an empty destination list means everyone but the sender. Each
// delivery is queued with its own copy of the payload and a guarded pointer, so a room destroyed
// before its turn is skipped.
void FakeRoomBus::publish(FakeMediaRoom *from, const QByteArray &payload,
                          const QStringList &destinations)
{
    const QString sender = from->script.identity;
    for (const auto &room : m_rooms) {
        if (room == from || !room)
            continue;
        if (!destinations.isEmpty() && !destinations.contains(room->script.identity))
            continue;
        QPointer<FakeMediaRoom> target = room;
        QMetaObject::invokeMethod(
            this,
            [target, payload, sender] {
                if (target)
                    target->receiveData(payload, sender);
            },
            Qt::QueuedConnection);
    }
}

FakeMediaRoom::FakeMediaRoom(const RoomOptions &options, Script s)
    : MediaRoom(options), script(std::move(s))
{
}

// The bus is a plain pointer that is used here, so it must outlive every room whose script names
// it.
FakeMediaRoom::~FakeMediaRoom()
{
    if (script.bus)
        script.bus->leave(this);
}

QCoro::Task<> FakeMediaRoom::connectRoom(QString url, QString token, ConnectOptions options)
{
    calls << QStringLiteral("connect ") + url;
    lastToken = token;
    lastConnectOptions = options;
    setConnectionState(ConnectionState::Connecting);
    QPointer<FakeMediaRoom> self(this);
    if (script.holdConnect) {
        co_await qCoro(this, &FakeMediaRoom::connectReleased);
        // The room may be gone once the wait ends, so no member is touched before this check.
        if (!self)
            co_return;
    }
    // Read after the hold, so a test can set the error while the connection is held and then
    // release it.
    if (script.connectError) {
        setConnectionState(ConnectionState::Disconnected);
        throw MediaError(*script.connectError);
    }
    // The local participant exists before the state becomes Connected, so code reacting to that
    // state finds it. The bus comes last, since it adds participants only to connected rooms.
    LocalParticipant *local = makeLocalParticipant(script.identity, script.name);
    local->setMicrophoneFlag(script.microphoneOnConnect);
    setConnectionState(ConnectionState::Connected);
    if (script.bus)
        script.bus->join(this);
}

QCoro::Task<> FakeMediaRoom::disconnectRoom()
{
    calls << QStringLiteral("disconnect");
    // A scripted error is thrown before anything changes: the room stays connected, keeps its
    // participants and remains on the bus.
    if (script.disconnectError)
        throw MediaError(*script.disconnectError);
    if (script.bus)
        script.bus->leave(this);
    clearParticipants();
    setConnectionState(ConnectionState::Disconnected);
    co_return;
}

QCoro::Task<> FakeMediaRoom::setSpeakerphoneOn(bool on)
{
    calls << (on ? QStringLiteral("speakerphone on") : QStringLiteral("speakerphone off"));
    setSpeakerphoneFlag(on);
    co_return;
}

void FakeMediaRoom::releaseMicrophone()
{
    emit microphoneReleased();
    // A waiting switchMicrophone() that resumes within the emit clears the pending mark and
    // finishes the work itself, so nothing is left to do here. If the mark still stands, the
    // switch-on is completed here, unless an error is scripted.
    if (!std::exchange(m_microphonePending, false) || script.microphoneError)
        return;
    if (localParticipant())
        localParticipant()->setMicrophoneFlag(true);
    emit changed();
}

QCoro::Task<> FakeMediaRoom::switchMicrophone(bool on)
{
    calls << (on ? QStringLiteral("mic on") : QStringLiteral("mic off"));
    // Clearing the mark stops microphoneWanted() from counting the held switch-on at once, and
    // lets the next switch-on begin a wait of its own.
    if (!on)
        m_microphonePending = false;
    // As a room does: a second ask while the first is being published adds nothing.
    if (on && m_microphonePending)
        co_return;
    if (on && script.holdMicrophoneOn) {
        QPointer<FakeMediaRoom> self(this);
        // Set before suspending, so that microphoneWanted() is true during the hold and a second
        // switch-on returns early.
        m_microphonePending = true;
        co_await qCoro(this, &FakeMediaRoom::microphoneReleased);
        if (!self)
            co_return;
        m_microphonePending = false;
    }
    if (script.microphoneError)
        throw MediaError(*script.microphoneError, script.microphoneErrorKind);
    if (localParticipant())
        localParticipant()->setMicrophoneFlag(on);
    emit changed();
    co_return;
}

QCoro::Task<> FakeMediaRoom::switchCamera(bool on)
{
    calls << (on ? QStringLiteral("camera on") : QStringLiteral("camera off"));
    // On and off have separate holds but share one signal, so releaseCamera() ends whichever
    // camera wait is under way.
    if (on ? script.holdCameraOn : script.holdCameraOff) {
        QPointer<FakeMediaRoom> self(this);
        co_await qCoro(this, &FakeMediaRoom::cameraReleased);
        if (!self)
            co_return;
    }
    if (script.cameraError)
        throw MediaError(*script.cameraError, script.cameraErrorKind);
    if (localParticipant())
        localParticipant()->setCameraFlag(on);
    emit changed();
    co_return;
}

// Only the request is recorded, for example "restart camera 1280x720 back"; no flag changes and no
// event is delivered.
QCoro::Task<> FakeMediaRoom::restartCameraWith(CameraCaptureOptions options)
{
    calls << QStringLiteral("restart camera %1x%2 %3")
                 .arg(options.width)
                 .arg(options.height)
                 .arg(options.frontCamera ? QStringLiteral("front") : QStringLiteral("back"));
    co_return;
}

QCoro::Task<> FakeMediaRoom::sendData(QByteArray payload, QStringList destinations)
{
    // Logged before the error check, so a failed send appears in calls but not in sent. Without
    // destinations the entry is "data " with nothing after it.
    calls << QStringLiteral("data ") + destinations.join(u',');
    if (script.dataError)
        throw MediaError(*script.dataError);
    sent << qMakePair(payload, destinations);
    if (script.bus)
        script.bus->publish(this, payload, destinations);
    co_return;
}

QCoro::Task<> FakeMediaRoom::setSubscribed(RemoteTrackPublication *publication, bool on)
{
    calls << (on ? QStringLiteral("subscribe ") : QStringLiteral("unsubscribe ")) +
                 publication->sid();
    RoomEvent e;
    e.type = on ? RoomEventType::TrackSubscribed : RoomEventType::TrackUnsubscribed;
    e.publication = publication;
    e.trackSid = publication->sid();
    // The publication is passed in without its owner, so the owner is searched for by sid. If no
    // participant holds it, the event goes out with only the publication and its sid.
    for (RemoteParticipant *p : remoteParticipants())
        if (p->publication(publication->sid()) == publication) {
            e.participant = p;
            e.identity = p->identity();
        }
    // The track is attached or detached before the event is delivered, so a listener already sees
    // the new state on the publication.
    if (on)
        publication->attachTrack();
    else
        publication->detachTrack();
    deliver(e);
    emit changed();
    co_return;
}

RemoteParticipant *FakeMediaRoom::addParticipant(const QString &identity, const QString &name,
                                                 const QList<Track> &tracks)
{
    RemoteParticipant *p = addRemoteParticipant(identity, name);
    RoomEvent joined;
    joined.type = RoomEventType::ParticipantConnected;
    joined.participant = p;
    joined.identity = identity;
    // Delivered before any track is added, so listeners know the participant before they hear of
    // its publications.
    deliver(joined);
    for (const Track &t : tracks) {
        RemoteTrackPublication::Info info;
        info.sid = t.sid;
        info.name = t.sid;
        info.kind = t.kind;
        info.source = t.source;
        info.codec = t.codec;
        RemoteTrackPublication *pub = p->addPublication(this, info);
        RoomEvent published;
        published.type = RoomEventType::TrackPublished;
        published.participant = p;
        published.identity = identity;
        published.publication = pub;
        published.trackSid = t.sid;
        deliver(published);
        // Before the first connectRoom() there are no options, so tracks are published but stay
        // unsubscribed, just as with autoSubscribe off.
        if (lastConnectOptions && lastConnectOptions->autoSubscribe) {
            pub->attachTrack();
            RoomEvent sub = published;
            sub.type = RoomEventType::TrackSubscribed;
            deliver(sub);
        }
    }
    emit changed();
    return p;
}

void FakeMediaRoom::removeParticipant(const QString &identity)
{
    RemoteParticipant *p = remoteParticipant(identity);
    if (!p)
        return;
    RoomEvent left;
    left.type = RoomEventType::ParticipantDisconnected;
    left.participant = p;
    left.identity = identity;
    // Removed before the event is delivered, so a listener that looks the identity up no longer
    // finds it.
    removeRemoteParticipant(identity);
    deliver(left);
    emit changed();
}

// The list is the complete set of speakers: whoever is not in it is marked silent. Flags are set
// before the event, so listeners find both in agreement.
void FakeMediaRoom::setSpeakers(const QStringList &identities)
{
    for (RemoteParticipant *p : remoteParticipants())
        p->setSpeaking(identities.contains(p->identity()));
    if (localParticipant())
        localParticipant()->setSpeaking(identities.contains(script.identity));
    RoomEvent e;
    e.type = RoomEventType::ActiveSpeakersChanged;
    e.speakers = identities;
    deliver(e);
    emit changed();
}

void FakeMediaRoom::receiveData(const QByteArray &payload, const std::optional<QString> &sender)
{
    RoomEvent e;
    e.type = RoomEventType::DataReceived;
    e.data = payload;
    // Without a sender both identity and participant stay unset, which marks data from the
    // service. A sender who is not in the room gives an identity with a null participant.
    if (sender) {
        e.identity = *sender;
        e.participant = remoteParticipant(*sender);
    }
    deliver(e);
}

// Skipping a frozen track leaves its byte counter standing still while the others grow, which
// imitates a stalled stream.
void FakeMediaRoom::flowBytes(qint64 bytes)
{
    for (RemoteParticipant *p : remoteParticipants())
        for (RemoteTrackPublication *pub : p->trackPublications())
            if (pub->track() && !m_frozen.contains(pub->sid()))
                pub->track()->addBytesReceived(bytes);
}

// Unlike disconnectRoom(), this adds nothing to calls and delivers a Disconnected event with the
// reason. By then the participants are cleared and the state is already Disconnected.
void FakeMediaRoom::dropConnection(const QString &reason)
{
    if (script.bus)
        script.bus->leave(this);
    clearParticipants();
    setConnectionState(ConnectionState::Disconnected);
    RoomEvent e;
    e.type = RoomEventType::Disconnected;
    e.reason = reason;
    deliver(e);
}

// Returns how many sinks received a frame, so 0 means no subscribed video track had one. The frame
// number advances once per call, so all tracks show the same picture.
int FakeMediaRoom::pushVideoFrames()
{
    int pushed = 0;
    ++m_frame;
    for (RemoteParticipant *p : remoteParticipants()) {
        for (RemoteTrackPublication *pub : p->trackPublications()) {
            RemoteTrack *track = pub->track();
            if (!track || track->kind() != TrackKind::Video || !track->videoSink())
                continue;
            // A diagonal colour ramp that moves with the frame number.
            QImage image(320, 180, QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, qRgb((x + m_frame * 8) % 256, (y * 2) % 256, 160));
            const QVideoFrame frame = videoFrameOf(image);
            if (!frame.isValid())
                continue;
            track->videoSink()->setVideoFrame(frame);
            ++pushed;
        }
    }
    return pushed;
}

void FakeMediaRoom::busJoined(FakeMediaRoom *other)
{
    if (connectionState() != ConnectionState::Connected)
        return;
    addParticipant(other->script.identity, other->script.name);
}

void FakeMediaRoom::busLeft(const QString &identity)
{
    removeParticipant(identity);
}

// The room gets its own copy of next, so later changes to next affect only later rooms. The list
// shares ownership, which keeps a room open to inspection after its user has let go of it.
std::shared_ptr<MediaRoom> FakeRoomClient::createRoom(const RoomOptions &roomOptions)
{
    options << roomOptions;
    auto room = std::make_shared<FakeMediaRoom>(roomOptions, next);
    rooms << room;
    return room;
}

} // namespace orvel::test
