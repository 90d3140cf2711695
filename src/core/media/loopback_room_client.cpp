/*
 * Takes part in a call room over one WebSocket: JSON text messages carry the signalling, binary
 * messages the media. connectRoom opens the socket, sends the token and waits until onText or
 * onClosed answers the join. The switch methods publish a track, wait for its sid and then start
 * the capture, whose frames leave through sendFrame. onBinary unseals incoming frames; video goes
 * straight to its sink, while audio waits per track in m_incoming until mixTick mixes and plays
 * it. The room can be deleted during a wait, so the waiting coroutines check a QPointer to it
 * before they go on.
 */
#include "loopback_room_client.h"

#include "core/media/frame_sealer.h"
#include "core/utils/json_bounded.h"
#include "core/media/media_devices.h"
#include "core/opus/opus_codec.h"
#include "core/utils/run_detached.h"

#include <QCoroSignal>
#include <QCoroWebSocket>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QVideoFrame>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cstring>

Q_LOGGING_CATEGORY(lcLoopbackMedia, "orvel.media.loopback")

namespace orvel {

namespace {

// This client speaks only the stand-in hub's protocol; a real media server closes on it.
const QString kNotAHub = QStringLiteral(
    "the media server did not accept the loopback protocol (only the local hub is supported)");

// Anything other than "video" counts as audio, a missing kind included.
TrackKind kindOf(const QString &k)
{
    return k == u"video" ? TrackKind::Video : TrackKind::Audio;
}

TrackSource sourceOf(const QString &s)
{
    if (s == u"microphone")
        return TrackSource::Microphone;
    if (s == u"camera")
        return TrackSource::Camera;
    if (s == u"screen_share")
        return TrackSource::ScreenShare;
    return TrackSource::Unknown;
}

RemoteTrackPublication::Info infoOf(const QJsonObject &t)
{
    RemoteTrackPublication::Info info;
    info.sid = t.value(u"sid").toString();
    // Falls back to the sid, which therefore has to be read first.
    info.name = t.value(u"name").toString(info.sid);
    info.kind = kindOf(t.value(u"kind").toString());
    info.source = sourceOf(t.value(u"source").toString());
    info.codec = t.value(u"codec").toString();
    info.muted = t.value(u"muted").toBool();
    return info;
}

} // namespace

// Turns https into wss and http into ws, keeping host, port and path; a URL with another scheme,
// such as wss, stays as it is.
QUrl LoopbackRoomClient::hubUrl(const QString &mediaUrl)
{
    QUrl url(mediaUrl);
    if (url.scheme() == u"https")
        url.setScheme(QStringLiteral("wss"));
    else if (url.scheme() == u"http")
        url.setScheme(QStringLiteral("ws"));
    return url;
}

std::shared_ptr<MediaRoom> LoopbackRoomClient::createRoom(const RoomOptions &options)
{
    return std::make_shared<LoopbackMediaRoom>(options, m_devices, m_codec);
}

// `devices` may be null: joining still works, but nothing is played and switching a track on
// throws.
LoopbackMediaRoom::LoopbackMediaRoom(const RoomOptions &options, MediaDevices *devices,
                                     LoopbackAudioCodec codec)
    : MediaRoom(options), m_devices(devices), m_codec(codec)
{
    // Without a shared key m_sealer stays null, and frames are sent and read as they are.
    if (options.sharedKey)
        m_sealer = std::make_unique<FrameSealer>(*options.sharedKey);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &LoopbackMediaRoom::onText);
    connect(&m_socket, &QWebSocket::binaryMessageReceived, this, &LoopbackMediaRoom::onBinary);
    connect(&m_socket, &QWebSocket::disconnected, this, &LoopbackMediaRoom::onClosed);
    m_mixTimer.setInterval(kCallFrameMs);
    // A coarse timer may run several percent slow: the queues would fill up to their limit.
    m_mixTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_mixTimer, &QTimer::timeout, this, &LoopbackMediaRoom::mixTick);
    // Another output chosen: playback moves there from the next frame on.
    connect(&AudioOutputChoice::instance(), &AudioOutputChoice::changed, this, [this] {
        // Replaces a speaker only if one is open; connectRoom opens the first.
        if (m_speaker && m_devices)
            m_speaker = m_devices->openSpeaker();
    });
}

LoopbackMediaRoom::~LoopbackMediaRoom()
{
    // Raised before the abort below, which can emit disconnected at once; onClosed then returns
    // without reporting a lost connection.
    m_leaving = true;
    if (m_microphone)
        m_microphone->stop();
    if (m_camera)
        m_camera->stop();
    if (m_screen)
        m_screen->stop();
    m_socket.abort();
}

QCoro::Task<> LoopbackMediaRoom::connectRoom(QString url, QString token, ConnectOptions options)
{
    QPointer<LoopbackMediaRoom> self(this);
    m_connectOptions = options;
    // An earlier disconnectRoom or failed join left this true, and onClosed would then ignore the
    // loss of the new connection.
    m_leaving = false;
    setConnectionState(ConnectionState::Connecting);
    const QUrl hub = LoopbackRoomClient::hubUrl(url);
    const bool opened = co_await qCoro(m_socket).open(
        hub, std::chrono::milliseconds(options.connectTimeoutMs));
    if (!self)
        co_return;
    if (!opened) {
        setConnectionState(ConnectionState::Disconnected);
        throw MediaError(QStringLiteral("the media hub did not answer"));
    }
    // The token goes in the first message, never in the URL.
    m_joinPending = true;
    // The pending flag is up before the message leaves, because answerJoin drops any answer while
    // it is down.
    sendJson(QJsonObject{{u"type"_qs, u"join"_qs}, {u"token"_qs, token}});
    // Gives none when the time runs out. Opening and joining each get the full limit, so with
    // 10000 ms an attempt can last about 20 seconds.
    const auto answer = co_await qCoro(this, &LoopbackMediaRoom::joinAnswered,
                                       std::chrono::milliseconds(options.connectTimeoutMs));
    if (!self)
        co_return;
    // From here on a late answer is dropped by answerJoin.
    m_joinPending = false;
    if (!answer || !std::get<0>(*answer)) {
        const QString error = answer ? std::get<1>(*answer) : QStringLiteral("join timed out");
        // Raised before the abort so that onClosed ignores the resulting signal; the failure is
        // reported by the exception instead.
        m_leaving = true;
        m_socket.abort();
        setConnectionState(ConnectionState::Disconnected);
        throw MediaError(QStringLiteral("could not join the room: ") + error);
    }
    // A speaker left from an earlier connection of this room is used again.
    if (m_devices && !m_speaker)
        m_speaker = m_devices->openSpeaker();
    m_mixTimer.start();
    setConnectionState(ConnectionState::Connected);
}

QCoro::Task<> LoopbackMediaRoom::disconnectRoom()
{
    // The devices stop first, so that no frame follows the leave message.
    stopMicrophone();
    stopCamera();
    stopScreen();
    m_mixTimer.stop();
    // Raised before the socket closes; otherwise onClosed would take this for a lost connection
    // and deliver a Disconnected event.
    m_leaving = true;
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        sendJson(QJsonObject{{u"type"_qs, u"leave"_qs}});
        m_socket.close();
    }
    m_joined = false;
    // The sids belong to the session that ends here. Empty ones make the switches publish anew
    // after the next join.
    m_micSid.clear();
    m_cameraSid.clear();
    m_screenSid.clear();
    m_incoming.clear();
    clearParticipants();
    setConnectionState(ConnectionState::Disconnected);
    co_return;
}

void LoopbackMediaRoom::setLocalVideoSink(QVideoSink *sink)
{
    m_localSink = sink;
}

bool LoopbackMediaRoom::hasLocalVideoTrack() const
{
    // A running camera is not enough: the track also needs the sid the hub assigned to it.
    return m_camera != nullptr && !m_cameraSid.isEmpty();
}

void LoopbackMediaRoom::showLocal(const QByteArray &jpeg)
{
    if (!m_localSink)
        return;
    const QImage image = QImage::fromData(jpeg, "JPEG");
    // A picture that does not decode is skipped, and the sink keeps the previous one.
    if (!image.isNull())
        m_localSink->setVideoFrame(videoFrameOf(image));
}

QCoro::Task<> LoopbackMediaRoom::setSpeakerphoneOn(bool on)
{
    // A phone's loudspeaker switch: the desktop plays through the chosen output instead.
    qWarning().noquote() << "[Media] setSpeakerphoneOn has no effect on the desktop";
    setSpeakerphoneFlag(on);
    co_return;
}

void LoopbackMediaRoom::sendJson(const QJsonObject &message)
{
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

// Registers a participant's tracks. `announce` is false for tracks that were there before the
// join, so they cause no TrackPublished event; automatic subscription covers both cases.
void LoopbackMediaRoom::addTracks(RemoteParticipant *p, const QJsonArray &tracks, bool announce)
{
    for (const QJsonValue &v : tracks) {
        RemoteTrackPublication *pub = p->addPublication(this, infoOf(v.toObject()));
        if (announce) {
            RoomEvent e;
            e.type = RoomEventType::TrackPublished;
            e.participant = p;
            e.identity = p->identity();
            e.publication = pub;
            e.trackSid = pub->sid();
            deliver(e);
        }
        if (m_connectOptions.autoSubscribe) {
            // The publication can be removed while the detached task is still running, so the task
            // holds a pointer that turns null.
            QPointer<RemoteTrackPublication> guard(pub);
            // The pointer is a parameter and not a capture: a parameter is copied into the
            // coroutine, while captures live in the lambda object, which is gone at the end of
            // this iteration.
            auto subscribe = [](QPointer<RemoteTrackPublication> g) -> QCoro::Task<> {
                if (g)
                    co_await g->subscribe();
            };
            runDetached(subscribe(guard), QStringLiteral("[media] subscribe"));
        }
    }
}

void LoopbackMediaRoom::answerJoin(bool ok, const QString &error)
{
    // One answer per attempt: the waiter resumes once, a late second reason (an error, then the
    // close that follows it) must not resume it again.
    if (!std::exchange(m_joinPending, false))
        return;
    emit joinAnswered(ok, error);
}

void LoopbackMediaRoom::onText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The hub relays what other participants send: nesting is bounded before it is read.
    if (!jsonDepthWithin(utf8))
        return;
    const QJsonObject m = QJsonDocument::fromJson(utf8).object();
    const QString type = m.value(u"type").toString();
    // Until the join is settled every message decides it: "joined" accepts, "error" refuses with
    // the hub's text, and anything else counts as a foreign protocol. Text that is not a JSON
    // object has an empty type and falls into the last case.
    if (!m_joined) {
        if (type == u"joined") {
            m_joined = true;
            makeLocalParticipant(m.value(u"identity").toString(), m.value(u"name").toString());
            // Those already in the room are added before answerJoin wakes connectRoom, so its
            // caller finds the participant list filled.
            for (const QJsonValue &v : m.value(u"participants").toArray()) {
                const QJsonObject o = v.toObject();
                RemoteParticipant *p = addRemoteParticipant(o.value(u"identity").toString(),
                                                            o.value(u"name").toString());
                addTracks(p, o.value(u"tracks").toArray(), false);
            }
            answerJoin(true, {});
        } else if (type == u"error") {
            answerJoin(false, m.value(u"message").toString());
        } else {
            answerJoin(false, kNotAHub);
        }
        return;
    }
    // Filled by the branches that have something to report. A branch that returns early skips the
    // changed signal at the end.
    RoomEvent e;
    if (type == u"participantJoined") {
        const QJsonObject o = m.value(u"participant").toObject();
        RemoteParticipant *p =
            addRemoteParticipant(o.value(u"identity").toString(), o.value(u"name").toString());
        e.type = RoomEventType::ParticipantConnected;
        e.participant = p;
        e.identity = p->identity();
        // The participant is announced before the tracks, so listeners know the owner when
        // TrackPublished arrives.
        deliver(e);
        addTracks(p, o.value(u"tracks").toArray(), true);
    } else if (type == u"participantLeft") {
        const QString identity = m.value(u"identity").toString();
        RemoteParticipant *p = remoteParticipant(identity);
        if (!p)
            return;
        // Audio still queued for the participant's tracks is discarded, or mixTick would go on
        // playing it.
        for (RemoteTrackPublication *pub : p->trackPublications())
            m_incoming.remove(pub->sid());
        e.type = RoomEventType::ParticipantDisconnected;
        e.participant = p;
        e.identity = identity;
        removeRemoteParticipant(identity);
        deliver(e);
    } else if (type == u"trackPublished") {
        if (RemoteParticipant *p = remoteParticipant(m.value(u"identity").toString()))
            addTracks(p, QJsonArray{m.value(u"track")}, true);
    } else if (type == u"trackUnpublished") {
        RemoteParticipant *p = remoteParticipant(m.value(u"identity").toString());
        const QString sid = m.value(u"sid").toString();
        if (!p || !p->publication(sid))
            return;
        m_incoming.remove(sid);
        p->removePublication(sid);
    } else if (type == u"trackMuted") {
        RemoteParticipant *p = remoteParticipant(m.value(u"identity").toString());
        RemoteTrackPublication *pub = p ? p->publication(m.value(u"sid").toString()) : nullptr;
        if (!pub)
            return;
        pub->setMuted(m.value(u"muted").toBool());
        e.type = pub->isMuted() ? RoomEventType::TrackMuted : RoomEventType::TrackUnmuted;
        e.participant = p;
        e.identity = p->identity();
        e.publication = pub;
        e.trackSid = pub->sid();
        deliver(e);
    } else if (type == u"published") {
        // Wakes publishTrack, which compares the cid with the source it is publishing.
        emit published(m.value(u"cid").toString(), m.value(u"sid").toString());
        return;
    } else if (type == u"data") {
        e.type = RoomEventType::DataReceived;
        e.data = QByteArray::fromBase64(m.value(u"payload").toString().toLatin1());
        // Without "from" the event keeps its default identity and participant.
        if (m.contains(u"from")) {
            e.identity = m.value(u"from").toString();
            e.participant = remoteParticipant(e.identity);
        }
        deliver(e);
        return;
    } else if (type == u"speakers") {
        QStringList ids;
        for (const QJsonValue &v : m.value(u"identities").toArray())
            ids << v.toString();
        // Everyone is updated, not only those listed: whoever is missing from the list has stopped
        // speaking.
        for (RemoteParticipant *p : remoteParticipants())
            p->setSpeaking(ids.contains(p->identity()));
        if (localParticipant())
            localParticipant()->setSpeaking(ids.contains(localParticipant()->identity()));
        e.type = RoomEventType::ActiveSpeakersChanged;
        e.speakers = ids;
        deliver(e);
    } else {
        return;
    }
    emit changed();
}

// A frame is a two-byte big-endian length, the sid in UTF-8 and the payload. For the sid "TR_1"
// the length bytes are 0 and 4, and the payload starts at offset 6. If the length points past the
// end, the payload is empty.
void LoopbackMediaRoom::onBinary(const QByteArray &frame)
{
    if (frame.size() < 2)
        return;
    const int len = qFromBigEndian<quint16>(frame.constData());
    const QString sid = QString::fromUtf8(frame.mid(2, len));
    QByteArray payload = frame.mid(2 + len);
    for (RemoteParticipant *p : remoteParticipants()) {
        RemoteTrackPublication *pub = p->publication(sid);
        // setSubscribed attaches and detaches the track, so frames of a track that is not
        // subscribed are passed over here.
        if (!pub || !pub->track())
            continue;
        // Counted before unsealing, so in a sealed room the 28 bytes of nonce and tag are
        // included.
        pub->track()->addBytesReceived(payload.size());
        if (m_sealer) {
            const std::optional<QByteArray> opened = m_sealer->open(payload);
            if (!opened)
                return; // not sealed with this room's key: dropped
            payload = *opened;
        }
        if (pub->kind() == TrackKind::Video && pub->codec() == u"jpeg") {
            // Without a sink the picture is not even decoded.
            if (QVideoSink *sink = pub->track()->videoSink()) {
                const QImage image = QImage::fromData(payload, "JPEG");
                if (!image.isNull())
                    sink->setVideoFrame(videoFrameOf(image));
            }
        } else if (pub->kind() == TrackKind::Audio) {
            const std::optional<QByteArray> pcm = decodeAudio(sid, pub->codec(), payload);
            if (!pcm)
                return;
            m_incoming[sid].push(*pcm);
        }
        return;
    }
}

std::optional<QByteArray> LoopbackMediaRoom::decodeAudio(const QString &sid, const QString &codec,
                                                         const QByteArray &payload)
{
    if (codec == u"pcm16")
        return payload;
    if (codec != u"opus")
        return std::nullopt;
    // Opus carries state from packet to packet, so each track needs a decoder of its own; it is
    // made at the track's first packet.
    auto it = m_decoders.find(sid);
    if (it == m_decoders.end()) {
        std::shared_ptr<opus::OpusDecoder> decoder;
        try {
            decoder = std::make_shared<opus::OpusDecoder>();
        } catch (const std::exception &e) {
            qCWarning(lcLoopbackMedia).noquote()
                << "[Loopback] Opus track " + sid + " cannot be played: " + QString::fromUtf8(e.what());
        }
        // A decoder that could not be made is stored as null, so the attempt and its warning are
        // not repeated for each packet.
        it = m_decoders.insert(sid, decoder);
    }
    if (!*it)
        return std::nullopt;
    try {
        // One frame of ours is 20 ms; a longer packet does not fit and is dropped.
        const QList<std::int16_t> samples = (*it)->decode(payload, kCallFrameBytes / 2);
        // This constructor copies the bytes, which is needed because `samples` ends with this
        // block.
        return QByteArray(reinterpret_cast<const char *>(samples.constData()),
                          samples.size() * qsizetype(sizeof(std::int16_t)));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void LoopbackMediaRoom::sendMicrophoneFrame(const QByteArray &pcm)
{
    // switchMicrophone sets the encoder before it publishes the track; without one the track was
    // announced as raw PCM.
    if (!m_encoder) {
        sendFrame(m_micSid, pcm);
        return;
    }
    // Opus takes whole 20 ms frames only.
    if (pcm.size() != kCallFrameBytes)
        return;
    // A sample takes two bytes, so there are half as many samples as bytes.
    QList<std::int16_t> samples(kCallFrameBytes / 2);
    std::memcpy(samples.data(), pcm.constData(), size_t(kCallFrameBytes));
    try {
        sendFrame(m_micSid, m_encoder->encode(samples));
    } catch (const std::exception &e) {
        qCWarning(lcLoopbackMedia).noquote() << "[Loopback] Opus frame dropped: " + QString::fromUtf8(e.what());
    }
}

void LoopbackMediaRoom::mixTick()
{
    if (m_incoming.isEmpty())
        return;
    // Summed as int so that loud tracks together do not overflow 16 bits: 30000 + 10000 stays
    // 40000 here, and the clamp at the end brings it to 32767.
    std::vector<int> mix(kCallFrameBytes / 2, 0);
    bool any = false;
    for (auto it = m_incoming.begin(); it != m_incoming.end(); ++it) {
        const std::optional<QByteArray> taken = it->take();
        // A track with no frame ready is silent for this tick and does not hold up the others.
        if (!taken)
            continue;
        const QByteArray &frame = *taken;
        // Looked up at each tick, so a changed volume applies from the next frame. A queue without
        // a matching track plays at full volume.
        double gain = 1.0;
        for (RemoteParticipant *p : remoteParticipants())
            if (RemoteTrackPublication *pub = p->publication(it.key()); pub && pub->track())
                gain = pub->track()->volume();
        const auto *s = reinterpret_cast<const qint16 *>(frame.constData());
        // A longer frame is cut to the mix, and a shorter one leaves the rest of the tick silent.
        const int n = std::min<int>(int(frame.size() / 2), int(mix.size()));
        for (int i = 0; i < n; ++i)
            mix[i] += int(s[i] * gain);
        any = true;
    }
    // Tested after the loop on purpose: the queues are drained even when there is no speaker. When
    // no track had a frame, nothing is sent to the speaker.
    if (!any || !m_speaker)
        return;
    QByteArray out(kCallFrameBytes, Qt::Uninitialized);
    auto *o = reinterpret_cast<qint16 *>(out.data());
    for (size_t i = 0; i < mix.size(); ++i)
        o[i] = qint16(std::clamp(mix[i], -32768, 32767));
    m_speaker->play(out);
}

void LoopbackMediaRoom::onClosed()
{
    // Closed before the join succeeded. answerJoin wakes connectRoom, which resets the state and
    // throws; if the join message was not sent yet, answerJoin does nothing.
    if (!m_joined && !m_leaving) {
        answerJoin(false, kNotAHub);
        return;
    }
    // A close this side asked for, which disconnectRoom, the destructor or a failed join deals
    // with itself.
    if (m_leaving || !m_joined)
        return;
    // Down before the clean-up, so a switch that resumes after its publish wait fails in
    // requireJoined and starts no device.
    m_joined = false;
    stopMicrophone();
    m_micSid.clear();
    stopCamera();
    m_cameraSid.clear();
    stopScreen();
    m_screenSid.clear();
    m_incoming.clear();
    m_decoders.clear();
    m_mixTimer.stop();
    clearParticipants();
    setConnectionState(ConnectionState::Disconnected);
    // Delivered last, so listeners find the room already emptied and in the Disconnected state.
    RoomEvent e;
    e.type = RoomEventType::Disconnected;
    e.reason = m_socket.closeReason().isEmpty() ? QStringLiteral("connection lost")
                                                : m_socket.closeReason();
    deliver(e);
}

void LoopbackMediaRoom::sendFrame(const QString &sid, const QByteArray &payload)
{
    // An empty sid means that the track is not published, or that its sid was cleared while a
    // capture still delivered a frame.
    if (sid.isEmpty() || m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray sidBytes = sid.toUtf8();
    QByteArray frame(2, Qt::Uninitialized);
    // Writes the layout onBinary reads. The sid stays outside the sealed part because the receiver
    // looks up the track by it before opening the payload.
    qToBigEndian<quint16>(quint16(sidBytes.size()), frame.data());
    frame += sidBytes;
    frame += m_sealer ? m_sealer->seal(payload) : payload;
    m_socket.sendBinaryMessage(frame);
}

QCoro::Task<QString> LoopbackMediaRoom::publishTrack(QString kind, QString source, QString codec)
{
    QPointer<LoopbackMediaRoom> self(this);
    // The source doubles as the cid by which the answer is recognised. That works with one pending
    // publish per source, which the publishing flags of the switches ensure.
    QJsonObject track{{u"cid"_qs, source},
                      {u"kind"_qs, kind},
                      {u"source"_qs, source},
                      {u"codec"_qs, codec}};
    if (kind == u"audio") {
        track.insert(u"sampleRate"_qs, kCallSampleRate);
        track.insert(u"channels"_qs, 1);
    }
    sendJson(QJsonObject{{u"type"_qs, u"publish"_qs}, {u"track"_qs, track}});
    // Answers come in order; wait for the one naming this track.
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::milliseconds(m_connectOptions.publishTimeoutMs);
    // The deadline is fixed before the loop, so answers for other tracks use up the same time:
    // with a limit of 10 seconds, a foreign answer after 4 leaves 6.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        const auto answer = co_await qCoro(this, &LoopbackMediaRoom::published, left);
        if (!self)
            co_return QString();
        if (!answer)
            break;
        if (std::get<0>(*answer) == source) {
            const QString sid = std::get<1>(*answer);
            RoomEvent e;
            e.type = RoomEventType::LocalTrackPublished;
            e.trackSid = sid;
            deliver(e);
            co_return sid;
        }
    }
    throw MediaError(QStringLiteral("publishing the ") + source + QStringLiteral(" timed out"),
                     MediaError::Kind::TimedOut);
}

// Closes the device only, as do the two methods below. The sid stays, and the caller decides
// whether the track is muted, unpublished or forgotten.
void LoopbackMediaRoom::stopMicrophone()
{
    if (m_microphone)
        m_microphone->stop();
    m_microphone.reset();
}

void LoopbackMediaRoom::stopCamera()
{
    if (m_camera)
        m_camera->stop();
    m_camera.reset();
}

void LoopbackMediaRoom::stopScreen()
{
    if (m_screen)
        m_screen->stop();
    m_screen.reset();
}

// The connection can drop while a track is being published: the answer may still arrive and
// resume the switch after the participants are gone.
void LoopbackMediaRoom::requireJoined() const
{
    if (!localParticipant() || !m_joined)
        throw MediaError(QStringLiteral("not connected"), MediaError::Kind::NotConnected);
}

// Publishing waits for the hub, and the user may switch the track off meanwhile: each switch
// records what was last asked for, and an answer that arrives after an "off" takes the fresh
// track away again instead of starting the device. A second "on" during the wait leaves the
// starting to the first.
void LoopbackMediaRoom::unpublishUnwanted(const QString &sid)
{
    sendJson(QJsonObject{{u"type"_qs, u"unpublish"_qs}, {u"sid"_qs, sid}});
    emit changed();
}

// Shared by the three switches; the member pointers select the flags and the sid of the track in
// question. True means that the track is published, still wanted and its sid stored, so the caller
// may start the capture. False can also mean that the room was deleted during the wait, so the
// caller must return without touching a member.
QCoro::Task<bool> LoopbackMediaRoom::publishWanted(QString kind, QString source, QString codec,
                                                   bool LoopbackMediaRoom::*publishing,
                                                   bool LoopbackMediaRoom::*wanted,
                                                   QString LoopbackMediaRoom::*sid)
{
    QPointer<LoopbackMediaRoom> self(this);
    this->*publishing = true;
    QString answered;
    // The flag has to come down on failure too, or each later "on" would return early as if a
    // publish were still running.
    try {
        answered = co_await publishTrack(kind, source, codec);
    } catch (const std::exception &) {
        if (self)
            this->*publishing = false;
        throw;
    }
    if (!self)
        co_return false;
    this->*publishing = false;
    requireJoined();
    if (!(this->*wanted)) {
        unpublishUnwanted(answered);
        co_return false;
    }
    // Stored only for a track that is kept; the sid decides later whether "on" unmutes or
    // publishes again.
    this->*sid = answered;
    co_return true;
}

void LoopbackMediaRoom::sendMute(const QString &sid, bool muted)
{
    sendJson(QJsonObject{{u"type"_qs, u"mute"_qs}, {u"sid"_qs, sid}, {u"muted"_qs, muted}});
}

void LoopbackMediaRoom::startCamera(std::unique_ptr<VideoCapture> camera)
{
    // Connected before the start, so the first frame is not missed. Each frame goes to the hub and
    // to the local preview.
    connect(camera.get(), &VideoCapture::frame, this, [this](const QByteArray &jpeg) {
        sendFrame(m_cameraSid, jpeg);
        showLocal(jpeg);
    });
    camera->start();
    m_camera = std::move(camera);
}

QCoro::Task<> LoopbackMediaRoom::switchMicrophone(bool on)
{
    requireJoined();
    m_micWanted = on;
    if (!on) {
        // Off mutes the track and keeps its sid, so the next "on" unmutes it without waiting for a
        // publish.
        stopMicrophone();
        if (!m_micSid.isEmpty())
            sendMute(m_micSid, true);
        localParticipant()->setMicrophoneFlag(false);
        emit changed();
        co_return;
    }
    if (m_microphone || m_micPublishing)
        co_return;
    // Opened before anything is published, so a missing microphone leaves no silent track at the
    // hub.
    std::unique_ptr<AudioCapture> mic = m_devices ? m_devices->openMicrophone() : nullptr;
    if (!mic) {
        m_micWanted = false;
        throw MediaError(QStringLiteral("no microphone"), MediaError::Kind::NoMicrophone);
    }
    if (m_micSid.isEmpty()) {
        // Opus when libopus loads; the track keeps its codec for the rest of the call.
        m_encoder.reset();
        if (m_codec == LoopbackAudioCodec::Automatic) {
            try {
                m_encoder = std::make_unique<opus::OpusEncoder>();
            } catch (const std::exception &e) {
                qCWarning(lcLoopbackMedia).noquote()
                    << "[Loopback] sending raw PCM: " + QString::fromUtf8(e.what());
            }
        }
        // The announced codec must match what sendMicrophoneFrame sends, and that depends on the
        // same m_encoder.
        const QString codec = m_encoder ? QStringLiteral("opus") : QStringLiteral("pcm16");
        const bool published = co_await publishWanted(
            QStringLiteral("audio"), QStringLiteral("microphone"), codec,
            &LoopbackMediaRoom::m_micPublishing, &LoopbackMediaRoom::m_micWanted,
            &LoopbackMediaRoom::m_micSid);
        if (!published)
            co_return;
    } else {
        sendMute(m_micSid, false);
    }
    // Until here the capture belonged to this coroutine alone: if publishing failed or was no
    // longer wanted, it was released without having started.
    connect(mic.get(), &AudioCapture::frame, this, &LoopbackMediaRoom::sendMicrophoneFrame);
    mic->start();
    m_microphone = std::move(mic);
    localParticipant()->setMicrophoneFlag(true);
    emit changed();
}

QCoro::Task<> LoopbackMediaRoom::switchCamera(bool on)
{
    requireJoined();
    m_cameraWanted = on;
    // Works like the microphone: off stops the device and mutes the track, and the sid is kept for
    // the next "on".
    if (!on) {
        stopCamera();
        if (!m_cameraSid.isEmpty())
            sendMute(m_cameraSid, true);
        localParticipant()->setCameraFlag(false);
        emit changed();
        co_return;
    }
    if (m_camera || m_cameraPublishing)
        co_return;
    std::unique_ptr<VideoCapture> camera = m_devices ? m_devices->openCamera(m_frontCamera) : nullptr;
    if (!camera) {
        m_cameraWanted = false;
        throw MediaError(QStringLiteral("no camera"), MediaError::Kind::NoCamera);
    }
    if (m_cameraSid.isEmpty()) {
        const bool published = co_await publishWanted(
            QStringLiteral("video"), QStringLiteral("camera"), QStringLiteral("jpeg"),
            &LoopbackMediaRoom::m_cameraPublishing, &LoopbackMediaRoom::m_cameraWanted,
            &LoopbackMediaRoom::m_cameraSid);
        if (!published)
            co_return;
    } else {
        sendMute(m_cameraSid, false);
    }
    startCamera(std::move(camera));
    localParticipant()->setCameraFlag(true);
    emit changed();
}

QCoro::Task<> LoopbackMediaRoom::restartCameraWith(CameraCaptureOptions options)
{
    // Size and rate are ours (at most 640 x 360, about 10 a second); only the facing counts.
    m_frontCamera = options.frontCamera;
    // With the camera off only the facing is remembered; the next switchCamera(true) opens that
    // camera.
    if (!m_camera)
        co_return;
    // The new camera is opened before the old one stops, so a failure leaves the old picture
    // running.
    std::unique_ptr<VideoCapture> camera = m_devices->openCamera(m_frontCamera);
    if (!camera)
        throw MediaError(QStringLiteral("no camera"), MediaError::Kind::NoCamera);
    stopCamera();
    // The sid is unchanged, so the new camera's frames continue the same published track.
    startCamera(std::move(camera));
}

QCoro::Task<> LoopbackMediaRoom::switchScreenShare(bool on)
{
    requireJoined();
    m_screenWanted = on;
    if (!on) {
        stopScreen();
        // Others stop showing a share at once rather than a frozen last picture.
        if (!m_screenSid.isEmpty())
            sendJson(QJsonObject{{u"type"_qs, u"unpublish"_qs}, {u"sid"_qs, m_screenSid}});
        // The share's track is gone, unlike a muted microphone or camera, so the next "on"
        // publishes a new one.
        m_screenSid.clear();
        localParticipant()->setScreenShareFlag(false);
        emit changed();
        co_return;
    }
    if (m_screen || m_screenPublishing)
        co_return;
    std::unique_ptr<VideoCapture> screen = m_devices ? m_devices->openScreen() : nullptr;
    if (!screen) {
        m_screenWanted = false;
        throw MediaError(QStringLiteral("no screen to share"), MediaError::Kind::NoScreen);
    }
    if (m_screenSid.isEmpty()) {
        const bool published = co_await publishWanted(
            QStringLiteral("video"), QStringLiteral("screen_share"), QStringLiteral("jpeg"),
            &LoopbackMediaRoom::m_screenPublishing, &LoopbackMediaRoom::m_screenWanted,
            &LoopbackMediaRoom::m_screenSid);
        if (!published)
            co_return;
    }
    // A share goes to the hub only; unlike the camera it has no local preview.
    connect(screen.get(), &VideoCapture::frame, this,
            [this](const QByteArray &jpeg) { sendFrame(m_screenSid, jpeg); });
    screen->start();
    m_screen = std::move(screen);
    localParticipant()->setScreenShareFlag(true);
    emit changed();
}

QCoro::Task<> LoopbackMediaRoom::sendData(QByteArray payload, QStringList destinations)
{
    if (!m_joined)
        throw MediaError(QStringLiteral("not connected"), MediaError::Kind::NotConnected);
    // Base64, because JSON text cannot hold arbitrary bytes; onText decodes it on the receiving
    // side.
    QJsonObject m{{u"type"_qs, u"data"_qs},
                  {u"payload"_qs, QString::fromLatin1(payload.toBase64())}};
    if (!destinations.isEmpty())
        m.insert(u"destinations"_qs, QJsonArray::fromStringList(destinations));
    sendJson(m);
    co_return;
}

QCoro::Task<> LoopbackMediaRoom::setSubscribed(RemoteTrackPublication *publication, bool on)
{
    if (!m_joined)
        throw MediaError(QStringLiteral("not connected"), MediaError::Kind::NotConnected);
    // Asking for the present state sends no message and delivers no event.
    if (on == publication->isSubscribed())
        co_return;
    sendJson(QJsonObject{{u"type"_qs, u"subscribe"_qs},
                         {u"sid"_qs, publication->sid()},
                         {u"subscribed"_qs, on}});
    RoomEvent e;
    e.type = on ? RoomEventType::TrackSubscribed : RoomEventType::TrackUnsubscribed;
    e.publication = publication;
    e.trackSid = publication->sid();
    // The publication is matched by pointer as well as by sid to find the participant named in the
    // event.
    for (RemoteParticipant *p : remoteParticipants())
        if (p->publication(publication->sid()) == publication) {
            e.participant = p;
            e.identity = p->identity();
        }
    // The track is attached or detached before the event goes out, so listeners see the new state.
    if (on) {
        publication->attachTrack();
    } else {
        // Queued audio and the decoder go as well, so a later subscription neither plays old sound
        // nor decodes with stale state.
        m_incoming.remove(publication->sid());
        m_decoders.remove(publication->sid());
        publication->detachTrack();
    }
    deliver(e);
    emit changed();
}

} // namespace orvel
