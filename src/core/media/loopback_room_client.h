#pragma once

#include "core/media/media_room.h"
#include "core/media/playout_queue.h"

#include <QHash>
#include <QTimer>
#include <QWebSocket>
#include <memory>
#include <optional>

namespace orvel {

namespace opus {
class OpusDecoder;
class OpusEncoder;
} // namespace opus

class AudioCapture;
class AudioPlayback;
class VideoCapture;
class FrameSealer;
class MediaDevices;

// What our microphone track carries: Opus when libopus loads (else raw PCM), or raw PCM.
enum class LoopbackAudioCodec { Automatic, Pcm };

// Rooms on the stand-in's loopback media hub (a WebSocket at the media URL, our own JSON
// protocol). Audio is 16 kHz mono in 20 ms frames, sent as Opus ("opus", libopus loaded at run
// time) or, when libopus cannot be loaded, raw PCM ("pcm16"); either is received. Remote
// tracks are mixed in software with their gain into one playback. Camera and shared-screen
// pictures travel as JPEG ("jpeg") and are decoded into the track's video sink.
class LoopbackRoomClient final : public RoomClient
{
public:
    // `devices` must outlive the rooms; none means no devices at all.
    explicit LoopbackRoomClient(MediaDevices *devices,
                                LoopbackAudioCodec codec = LoopbackAudioCodec::Automatic)
        : m_devices(devices), m_codec(codec)
    {
    }
    std::shared_ptr<MediaRoom> createRoom(const RoomOptions &options) override;

    // "https://h/livekit/" → "wss://h/livekit/", "http://…" → "ws://…".
    static QUrl hubUrl(const QString &mediaUrl);

private:
    MediaDevices *m_devices;
    LoopbackAudioCodec m_codec;
};

class LoopbackMediaRoom final : public MediaRoom
{
    Q_OBJECT
public:
    LoopbackMediaRoom(const RoomOptions &options, MediaDevices *devices,
                      LoopbackAudioCodec codec = LoopbackAudioCodec::Automatic);
    ~LoopbackMediaRoom() override;

    QCoro::Task<> connectRoom(QString url, QString token, ConnectOptions options) override;
    QCoro::Task<> disconnectRoom() override;
    QCoro::Task<> setSpeakerphoneOn(bool on) override;
    bool hasLocalVideoTrack() const override;
    bool microphoneWanted() const override
    {
        return m_micWanted && (m_microphone != nullptr || m_micPublishing);
    }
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
    void sendMicrophoneFrame(const QByteArray &pcm);
    // A received audio frame as PCM to play; none when it cannot be decoded.
    std::optional<QByteArray> decodeAudio(const QString &sid, const QString &codec,
                                          const QByteArray &payload);
    // Publishes a track of ours and answers its sid; throws when the hub does not answer.
    QCoro::Task<QString> publishTrack(QString kind, QString source, QString codec);
    void requireJoined() const;
    void stopMicrophone();
    void stopCamera();
    void stopScreen();
    // A track whose publishing was answered after the user switched it off again.
    void unpublishUnwanted(const QString &sid);
    // Publishes a track the user switched on and keeps its sid in `sid`; false when the room
    // went away or the user switched the track off during the wait (the caller stops there).
    QCoro::Task<bool> publishWanted(QString kind, QString source, QString codec,
                                    bool LoopbackMediaRoom::*publishing,
                                    bool LoopbackMediaRoom::*wanted,
                                    QString LoopbackMediaRoom::*sid);
    void sendMute(const QString &sid, bool muted);
    // Starts our camera; its frames go to the hub and to the local preview.
    void startCamera(std::unique_ptr<VideoCapture> camera);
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
    // What the user last asked of each track, and whether its publishing awaits the hub.
    bool m_micWanted = false;
    bool m_micPublishing = false;
    bool m_cameraWanted = false;
    bool m_cameraPublishing = false;
    bool m_screenWanted = false;
    bool m_screenPublishing = false;
    bool m_joined = false;
    bool m_joinPending = false;
    bool m_leaving = false;
    LoopbackAudioCodec m_codec;
    // Our microphone's encoder while it sends Opus.
    std::unique_ptr<opus::OpusEncoder> m_encoder;
    // One decoder per remote Opus track; null when libopus is missing (its frames are dropped).
    QHash<QString, std::shared_ptr<opus::OpusDecoder>> m_decoders;
    QHash<QString, PlayoutQueue> m_incoming; // track sid -> decoded frames to play
    QTimer m_mixTimer;
    QPointer<QVideoSink> m_localSink;
};

} // namespace orvel
