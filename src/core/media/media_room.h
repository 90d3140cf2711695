#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

#include <QVideoSink>

namespace orvel {

// A failed media operation; what() is a text for the log, kind() what a screen tells the user.
class MediaError : public std::runtime_error
{
public:
    enum class Kind { Other, NoMicrophone, NoCamera, NoScreen, DeviceFailed, NotConnected, TimedOut };
    explicit MediaError(const QString &text, Kind kind = Kind::Other)
        : std::runtime_error(text.toStdString()), m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

struct CameraCaptureOptions
{
    int width = 1280;
    int height = 720;
    int fps = 30;
    int maxBitrate = 1'700'000;
    bool frontCamera = true;
    bool operator==(const CameraCaptureOptions &) const = default;
};

struct ScreenShareCaptureOptions
{
    int width = 1920;
    int height = 1080;
    int fps = 15;
    int maxBitrate = 2'500'000;
    bool operator==(const ScreenShareCaptureOptions &) const = default;
};

struct AudioCaptureOptions
{
    bool noiseSuppression = true;
    bool echoCancellation = true;
    bool autoGainControl = true;
    bool highPassFilter = false;
    bool typingNoiseDetection = true;
    bool operator==(const AudioCaptureOptions &) const = default;
};

struct PublishOptions
{
    QString videoCodec = QStringLiteral("vp8");
    bool simulcast = true;
    QString backupVideoCodec = QStringLiteral("vp8");
    bool audioDtx = true;
    bool audioRed = true;
    int audioBitrate = 32'000;
    bool operator==(const PublishOptions &) const = default;
};

// Everything a room is created with, before it connects.
struct RoomOptions
{
    CameraCaptureOptions camera;
    ScreenShareCaptureOptions screenShare;
    AudioCaptureOptions audio;
    PublishOptions publish;
    bool adaptiveStream = false;
    bool dynacast = false;
    // Shared-key end-to-end encryption of media frames; none for a plain room.
    std::optional<QByteArray> sharedKey;
    bool operator==(const RoomOptions &) const = default;
};

struct ConnectOptions
{
    bool autoSubscribe = true;
    bool relayOnly = false;
    int connectTimeoutMs = 10'000;
    int publishTimeoutMs = 10'000;
    int peerConnectionTimeoutMs = 10'000;
    int iceRestartTimeoutMs = 10'000;
    int debounceMs = 100;
    int protocolVersion = 12;
    bool operator==(const ConnectOptions &) const = default;
};

enum class ConnectionState { Disconnected, Connecting, Connected, Reconnecting };
enum class TrackKind { Audio, Video, Data };
enum class TrackSource { Unknown, Microphone, Camera, ScreenShare, ScreenShareAudio };

class MediaRoom;

// Received media of one subscribed publication.
class RemoteTrack : public QObject
{
    Q_OBJECT
public:
    RemoteTrack(QString sid, TrackKind kind, QObject *parent = nullptr)
        : QObject(parent), m_sid(std::move(sid)), m_kind(kind)
    {
    }
    QString sid() const { return m_sid; }
    TrackKind kind() const { return m_kind; }

    // Playback gain of an audio track, 0 to 4 (values outside are clamped).
    double volume() const { return m_volume; }
    void setVolume(double gain);

    // Payload bytes received so far (receiver statistics).
    qint64 bytesReceived() const { return m_bytesReceived; }
    void addBytesReceived(qint64 n) { m_bytesReceived += n; }

    // Where decoded frames of a video track go; none drops them.
    void setVideoSink(QVideoSink *sink) { m_videoSink = sink; }
    QVideoSink *videoSink() const { return m_videoSink; }

private:
    QString m_sid;
    TrackKind m_kind;
    double m_volume = 1.0;
    qint64 m_bytesReceived = 0;
    QPointer<QVideoSink> m_videoSink;
};

// A track a remote participant offers; subscribing makes its RemoteTrack.
class RemoteTrackPublication : public QObject
{
    Q_OBJECT
public:
    struct Info
    {
        QString sid;
        QString name;
        TrackKind kind = TrackKind::Audio;
        TrackSource source = TrackSource::Unknown;
        QString codec;
        bool muted = false;
    };
    RemoteTrackPublication(MediaRoom *room, Info info, QObject *parent = nullptr);
    ~RemoteTrackPublication() override;

    const Info &info() const { return m_info; }
    QString sid() const { return m_info.sid; }
    TrackKind kind() const { return m_info.kind; }
    TrackSource source() const { return m_info.source; }
    QString codec() const { return m_info.codec; }
    bool isMuted() const { return m_info.muted; }
    bool isSubscribed() const { return m_track != nullptr; }
    RemoteTrack *track() const { return m_track.get(); }

    QCoro::Task<> subscribe();
    QCoro::Task<> unsubscribe();

    // For room implementations.
    void setMuted(bool muted) { m_info.muted = muted; }
    RemoteTrack *attachTrack();
    void detachTrack();

private:
    QPointer<MediaRoom> m_room;
    Info m_info;
    std::unique_ptr<RemoteTrack> m_track;
};

class Participant : public QObject
{
    Q_OBJECT
public:
    Participant(QString identity, QString name, QObject *parent = nullptr)
        : QObject(parent), m_identity(std::move(identity)), m_name(std::move(name))
    {
    }
    QString identity() const { return m_identity; }
    QString name() const { return m_name; }
    bool isSpeaking() const { return m_speaking; }
    void setSpeaking(bool speaking) { m_speaking = speaking; }
    void setName(const QString &name) { m_name = name; }

private:
    QString m_identity;
    QString m_name;
    bool m_speaking = false;
};

class RemoteParticipant : public Participant
{
    Q_OBJECT
public:
    using Participant::Participant;
    QList<RemoteTrackPublication *> trackPublications() const;
    RemoteTrackPublication *publication(const QString &sid) const;

    // For room implementations.
    RemoteTrackPublication *addPublication(MediaRoom *room, const RemoteTrackPublication::Info &info);
    void removePublication(const QString &sid);

private:
    std::vector<std::unique_ptr<RemoteTrackPublication>> m_publications;
};

// This client in the room.
class LocalParticipant : public Participant
{
    Q_OBJECT
public:
    LocalParticipant(MediaRoom *room, QString identity, QString name, QObject *parent = nullptr)
        : Participant(std::move(identity), std::move(name), parent), m_room(room)
    {
    }
    bool isMicrophoneEnabled() const { return m_microphone; }
    bool isCameraEnabled() const { return m_camera; }
    bool isScreenShareEnabled() const { return m_screenShare; }

    // Each fails with MediaError (no device, not connected, ...), leaving the switch as it was.
    QCoro::Task<> setMicrophoneEnabled(bool enabled);
    QCoro::Task<> setCameraEnabled(bool enabled);
    QCoro::Task<> restartCamera(CameraCaptureOptions options);
    QCoro::Task<> setScreenShareEnabled(bool enabled);
    // Reliable data to everybody (empty list) or to the given identities only.
    QCoro::Task<> publishData(QByteArray payload, QStringList destinations = {});

    // For room implementations.
    void setMicrophoneFlag(bool on) { m_microphone = on; }
    void setCameraFlag(bool on) { m_camera = on; }
    void setScreenShareFlag(bool on) { m_screenShare = on; }

private:
    QPointer<MediaRoom> m_room;
    bool m_microphone = false;
    bool m_camera = false;
    bool m_screenShare = false;
};

enum class RoomEventType {
    Reconnecting,
    Reconnected,
    Disconnected,
    LocalTrackPublished,
    LocalTrackUnpublished,
    TrackSubscribed,
    TrackUnsubscribed,
    TrackMuted,
    TrackUnmuted,
    ParticipantConnected,
    TrackPublished,
    ParticipantDisconnected,
    ActiveSpeakersChanged,
    DataReceived,
    RoomMetadataChanged,
};

// One thing that happened in a room. Pointers may be gone by the time a late reader looks;
// the identity stays.
struct RoomEvent
{
    RoomEventType type = RoomEventType::RoomMetadataChanged;
    QString reason;                          // Disconnected
    QString identity;                        // participant events; data sender ("" = service)
    QPointer<RemoteParticipant> participant; // participant and track events; data sender
    QPointer<RemoteTrackPublication> publication;
    QString trackSid;                        // track events, also the local ones
    QStringList speakers;                    // ActiveSpeakersChanged, loudest first
    QByteArray data;                         // DataReceived
    QString metadata;                        // RoomMetadataChanged
};

// Delivers a room's events, in the room's order, until it is destroyed.
class RoomListener : public QObject
{
    Q_OBJECT
signals:
    void roomEvent(const orvel::RoomEvent &event);
};

// A media room: made by a RoomClient from RoomOptions, then connected with a token.
class MediaRoom : public QObject
{
    Q_OBJECT
public:
    explicit MediaRoom(RoomOptions options, QObject *parent = nullptr);
    ~MediaRoom() override;

    const RoomOptions &options() const { return m_options; }

    // Fails with MediaError; the room is then disconnected.
    virtual QCoro::Task<> connectRoom(QString url, QString token, ConnectOptions options) = 0;
    // Never fails for a room already disconnected.
    virtual QCoro::Task<> disconnectRoom() = 0;

    ConnectionState connectionState() const { return m_state; }
    LocalParticipant *localParticipant() const { return m_local.get(); }
    // In the order they joined.
    QList<RemoteParticipant *> remoteParticipants() const;
    RemoteParticipant *remoteParticipant(const QString &identity) const;

    bool isSpeakerphoneOn() const { return m_speakerphone; }
    virtual QCoro::Task<> setSpeakerphoneOn(bool on) = 0;

    // The user's own camera track exists (it may still be starting).
    virtual bool hasLocalVideoTrack() const
    {
        return m_local && m_local->isCameraEnabled();
    }
    // The microphone is on or still being published: what the others will hear once the
    // publishing is done.
    virtual bool microphoneWanted() const { return m_local && m_local->isMicrophoneEnabled(); }
    // Where the user's own camera pictures go for the preview; none drops them.
    virtual void setLocalVideoSink(QVideoSink *sink) { Q_UNUSED(sink); }

    std::unique_ptr<RoomListener> createListener();

signals:
    // Anything about the room changed (state, participants, tracks, speakers).
    void changed();

protected:
    friend class LocalParticipant;
    friend class RemoteTrackPublication;

    virtual QCoro::Task<> switchMicrophone(bool on) = 0;
    virtual QCoro::Task<> switchCamera(bool on) = 0;
    virtual QCoro::Task<> restartCameraWith(CameraCaptureOptions options) = 0;
    // Backends without screen capture refuse.
    virtual QCoro::Task<> switchScreenShare(bool on);
    virtual QCoro::Task<> sendData(QByteArray payload, QStringList destinations) = 0;
    virtual QCoro::Task<> setSubscribed(RemoteTrackPublication *publication, bool on) = 0;

    void setConnectionState(ConnectionState state);
    LocalParticipant *makeLocalParticipant(const QString &identity, const QString &name);
    void clearParticipants();
    RemoteParticipant *addRemoteParticipant(const QString &identity, const QString &name);
    // Removes and deletes the participant after the event that names it was delivered.
    void removeRemoteParticipant(const QString &identity);
    void setSpeakerphoneFlag(bool on) { m_speakerphone = on; }
    void deliver(const RoomEvent &event);

private:
    RoomOptions m_options;
    ConnectionState m_state = ConnectionState::Disconnected;
    std::unique_ptr<LocalParticipant> m_local;
    std::vector<std::unique_ptr<RemoteParticipant>> m_remotes;
    QList<QPointer<RoomListener>> m_listeners;
    bool m_speakerphone = false;
};

// Makes rooms; one implementation per media backend, chosen in the registry.
class RoomClient
{
public:
    virtual ~RoomClient() = default;
    virtual std::shared_ptr<MediaRoom> createRoom(const RoomOptions &options) = 0;
};

} // namespace orvel
