#pragma once

#include "core/media/media_room.h"

#include <QHash>
#include <QTimer>
#include <QWebSocket>

namespace orvel {

class AudioCapture;
class AudioPlayback;
class VideoCapture;
class FrameSealer;
class MediaDevices;

// Rooms on the stand-in's loopback media hub (a WebSocket at the media URL, our own JSON
// protocol). Audio is raw 16 kHz PCM ("pcm16"); remote tracks are mixed in software with
// their gain into one playback. Camera and shared-screen pictures travel as JPEG ("jpeg") and
// are decoded into the track's video sink.
class LoopbackRoomClient final : public RoomClient
{
public:
    // `devices` must outlive the rooms; none means no devices at all.
    explicit LoopbackRoomClient(MediaDevices *devices) : m_devices(devices) {}
    std::shared_ptr<MediaRoom> createRoom(const RoomOptions &options) override;

    // "https://h/livekit/" → "wss://h/livekit/", "http://…" → "ws://…".
    static QUrl hubUrl(const QString &mediaUrl);

private:
    MediaDevices *m_devices;
};

class LoopbackMediaRoom final : public MediaRoom
{
    Q_OBJECT
public:
    LoopbackMediaRoom(const RoomOptions &options, MediaDevices *devices);
    ~LoopbackMediaRoom() override;

    QCoro::Task<> connectRoom(QString url, QString token, ConnectOptions options) override;
    QCoro::Task<> disconnectRoom() override;
    QCoro::Task<> setSpeakerphoneOn(bool on) override;
    bool hasLocalVideoTrack() const override;
    void setLocalVideoSink(QVideoSink *sink) override;

signals:
    void joinAnswered(bool ok, const QString &error);
    void published(const QString &cid, const QString &sid);

protected:
    QCoro::Task<> switchMicrophone(bool on) override;
    QCoro::Task<> switchCamera(bool on) override;
    QCoro::Task<> restartCameraWith(CameraCaptureOptions options) override;
    QCoro::Task<> switchScreenShare(bool on) override;
    QCoro::Task<> sendData(QByteArray payload, QStringList destinations) override;
    QCoro::Task<> setSubscribed(RemoteTrackPublication *publication, bool on) override;

private:
    void answerJoin(bool ok, const QString &error);
    void onText(const QString &text);
    void onBinary(const QByteArray &frame);
    void onClosed();
    void sendJson(const QJsonObject &message);
    void addTracks(RemoteParticipant *p, const QJsonArray &tracks, bool announce);
    void mixTick();
    void sendFrame(const QString &sid, const QByteArray &payload);
    // Publishes a track of ours and answers its sid; throws when the hub does not answer.
    QCoro::Task<QString> publishTrack(QString kind, QString source, QString codec);
    void stopCamera();
    void stopScreen();
    void showLocal(const QByteArray &jpeg);

    MediaDevices *m_devices;
    QWebSocket m_socket;
    ConnectOptions m_connectOptions;
    std::unique_ptr<FrameSealer> m_sealer;
    std::unique_ptr<AudioCapture> m_microphone;
    std::unique_ptr<AudioPlayback> m_speaker;
    QString m_micSid;
    std::unique_ptr<VideoCapture> m_camera;
    QString m_cameraSid;
    std::unique_ptr<VideoCapture> m_screen;
    QString m_screenSid;
    bool m_frontCamera = true;
    bool m_joined = false;
    bool m_joinPending = false;
    bool m_leaving = false;
    QHash<QString, QList<QByteArray>> m_incoming; // track sid -> decoded frames to play
    QTimer m_mixTimer;
    QPointer<QVideoSink> m_localSink;
};

} // namespace orvel
