#pragma once

#include "core/media/media_room.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <optional>

namespace orvel::test {

class FakeMediaRoom;

// Connects fake rooms of one test: a participant in one is a remote participant in the
// others, and published data arrives there (on the next event-loop turn) with its sender.
class FakeRoomBus : public QObject
{
    Q_OBJECT
public:
    void join(FakeMediaRoom *room);
    void leave(FakeMediaRoom *room);
    void publish(FakeMediaRoom *from, const QByteArray &payload, const QStringList &destinations);

private:
    QList<QPointer<FakeMediaRoom>> m_rooms;
};

// A scripted room that records every call made on it.
class FakeMediaRoom : public MediaRoom
{
    Q_OBJECT
public:
    struct Script
    {
        QString identity = QStringLiteral("me");
        QString name = QStringLiteral("Me");
        std::optional<QString> connectError;
        bool holdConnect = false; // connectRoom waits for releaseConnect()
        std::optional<QString> microphoneError;
        MediaError::Kind microphoneErrorKind = MediaError::Kind::NoMicrophone;
        std::optional<QString> cameraError;
        MediaError::Kind cameraErrorKind = MediaError::Kind::NoCamera;
        std::optional<QString> disconnectError;
        std::optional<QString> dataError;
        bool microphoneOnConnect = false;
        // The camera switches on but its track never appears.
        bool cameraWithoutTrack = false;
        bool holdCameraOff = false; // switching the camera off waits for releaseCamera()
        bool holdCameraOn = false;  // switching the camera on waits for releaseCamera()
        bool holdMicrophoneOn = false; // switching the microphone on waits for releaseMicrophone()
        FakeRoomBus *bus = nullptr;
    };
    struct Track
    {
        QString sid;
        TrackKind kind = TrackKind::Audio;
        TrackSource source = TrackSource::Microphone;
        QString codec = QStringLiteral("pcm16");
    };

    FakeMediaRoom(const RoomOptions &options, Script script);
    ~FakeMediaRoom() override;

    QCoro::Task<> connectRoom(QString url, QString token, ConnectOptions options) override;
    QCoro::Task<> disconnectRoom() override;
    QCoro::Task<> setSpeakerphoneOn(bool on) override;
    bool hasLocalVideoTrack() const override
    {
        return !script.cameraWithoutTrack && MediaRoom::hasLocalVideoTrack();
    }
    bool microphoneWanted() const override
    {
        return m_microphonePending || MediaRoom::microphoneWanted();
    }

    Script script;
    QStringList calls;                          // "connect <url>", "mic on", "data a,b", ...
    QString lastToken;
    std::optional<ConnectOptions> lastConnectOptions;
    QList<QPair<QByteArray, QStringList>> sent; // payload, destinations

    void releaseConnect() { emit connectReleased(); }
    void releaseCamera() { emit cameraReleased(); }
    // Ends a held switch-on: the microphone is published whether or not its asker still waits.
    void releaseMicrophone();

    // Scripted happenings.
    RemoteParticipant *addParticipant(const QString &identity, const QString &name,
                                      const QList<Track> &tracks = {});
    void removeParticipant(const QString &identity);
    void setSpeakers(const QStringList &identities);
    // Data from a participant, or from the service (no sender).
    void receiveData(const QByteArray &payload, const std::optional<QString> &sender);
    // Subscribed tracks receive `bytes` more each, except frozen ones.
    void flowBytes(qint64 bytes);
    void freezeTrack(const QString &sid) { m_frozen.insert(sid); }
    void dropConnection(const QString &reason);
    // One synthetic frame into every subscribed video track that has a sink.
    int pushVideoFrames();

    // For the bus.
    void busJoined(FakeMediaRoom *other);
    void busLeft(const QString &identity);

signals:
    void connectReleased();
    void cameraReleased();
    void microphoneReleased();

protected:
    QCoro::Task<> switchMicrophone(bool on) override;
    QCoro::Task<> switchCamera(bool on) override;
    QCoro::Task<> restartCameraWith(CameraCaptureOptions options) override;
    QCoro::Task<> sendData(QByteArray payload, QStringList destinations) override;
    QCoro::Task<> setSubscribed(RemoteTrackPublication *publication, bool on) override;

private:
    QSet<QString> m_frozen;
    int m_frame = 0;
    bool m_microphonePending = false; // switched on, held by holdMicrophoneOn
};

class FakeRoomClient final : public RoomClient
{
public:
    FakeMediaRoom::Script next; // the script of the next room made
    QList<std::shared_ptr<FakeMediaRoom>> rooms;
    QList<RoomOptions> options;

    std::shared_ptr<MediaRoom> createRoom(const RoomOptions &roomOptions) override;
    FakeMediaRoom *last() const { return rooms.isEmpty() ? nullptr : rooms.last().get(); }
};

} // namespace orvel::test
