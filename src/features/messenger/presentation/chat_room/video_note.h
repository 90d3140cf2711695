#pragma once

#include "core/utils/clock.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

struct ChatMediaEnv;
class ChatRoomMedia;
class VideoNoteCamera;

// The full-screen recording of a video note: opens the camera, records while the record
// button is held (a clock tick each second, at most 60 s) and hands the clip on. A release
// before the recording began cancels; at 60 s the clip ends by itself.
class VideoNoteOverlay : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the room's media")
    Q_PROPERTY(bool initializing READ initializing NOTIFY changed)
    Q_PROPERTY(bool capturing READ capturing NOTIFY changed)
    Q_PROPERTY(int elapsedSeconds READ elapsedSeconds NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(double ringProgress READ ringProgress NOTIFY changed)
    Q_PROPERTY(QSizeF previewSize READ previewSize NOTIFY changed)
public:
    static constexpr int kLimitSeconds = 60;

    VideoNoteOverlay(std::shared_ptr<ChatMediaEnv> env, QObject *parent = nullptr);
    ~VideoNoteOverlay() override;

    bool initializing() const { return m_initializing; }
    bool capturing() const { return m_capturing; }
    int elapsedSeconds() const { return m_elapsed; }
    // "00:07", "01:00".
    QString timeText() const;
    double ringProgress() const { return double(m_elapsed) / kLimitSeconds; }
    QSizeF previewSize() const;

    // Opens the camera and starts recording; once.
    void start();
    // The record button was released: the clip ends and is handed on (a release before the
    // recording began cancels).
    void stopAndSend();
    // The overlay is gone: nothing more is handed on, a recording in progress is dropped.
    void close();
    bool isClosed() const { return m_closed; }
    // Closes and deletes it once no call of its camera is pending (the camera answers into it).
    void dispose();

    Q_INVOKABLE void attachPreview(QObject *videoOutput);

signals:
    void changed();
    // A clip ended by release / at the limit; the path is the clip's, owned by the receiver.
    void recorded(const QString &path);
    void segmentRecorded(const QString &path);
    void cancelled();
    // Why no note could be recorded (no camera, a camera that failed); cancelled follows.
    void failed(const QString &text);

private:
    QCoro::Task<> initCamera();
    QCoro::Task<> startRecording();
    QCoro::Task<> endClip(bool automatic);
    void tick();
    // Closes without a clip; `why`, when given, is said to the user.
    void giveUp(const QString &why = {});
    // Counts a pending coroutine; the last one to end deletes a disposed overlay.
    struct Busy
    {
        explicit Busy(VideoNoteOverlay *o);
        ~Busy();
        QPointer<VideoNoteOverlay> overlay;
    };
    int m_busy = 0;
    bool m_disposed = false;

    std::shared_ptr<ChatMediaEnv> m_env;
    QPointer<VideoNoteCamera> m_camera;
    ClockTimer *m_ticker = nullptr;
    bool m_started = false;
    bool m_initializing = true;
    bool m_capturing = false;
    bool m_stopping = false;
    bool m_cameraRecording = false;
    bool m_closed = false;
    int m_elapsed = 0;
};

// A video note in the list: a circle showing the thumbnail until tapped, then the clip
// fetched once into the cache and played from there; a tap pauses and resumes. At its end the
// room's next video note starts.
class VideoNoteCirclePlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the room's media")
    Q_PROPERTY(QUrl source READ source NOTIFY changed)
    Q_PROPERTY(QString thumbnailUrl READ thumbnailUrl CONSTANT)
    Q_PROPERTY(bool initialized READ initialized NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
public:
    // `fileSize`: the message's size of the clip, when it gives one.
    VideoNoteCirclePlayer(std::shared_ptr<ChatMediaEnv> env, QString url, QString messageId,
                          QString thumbnailUrl, ChatRoomMedia *room,
                          std::optional<qint64> fileSize = std::nullopt, QObject *parent = nullptr);

    QUrl source() const { return m_source; }
    QString thumbnailUrl() const { return m_thumbnailUrl; }
    bool initialized() const { return m_initialized; }
    bool playing() const { return m_playing; }
    bool loading() const { return m_loading; }
    double progress() const;
    QString messageId() const { return m_messageId; }

    // A tap: the first one fetches and plays, later ones pause and resume.
    Q_INVOKABLE void toggle();
    // The view's player: followed for its place and length; its end, its failure.
    Q_INVOKABLE void attachPlayer(QObject *player);
    Q_INVOKABLE void updatePlayback(double positionMs, double durationMs);
    Q_INVOKABLE void finished();
    Q_INVOKABLE void playbackFailed();

signals:
    void changed();

private slots:
    void syncPlayback();

private:
    QCoro::Task<> load();

    std::shared_ptr<ChatMediaEnv> m_env;
    QPointer<QObject> m_media;
    QString m_url;
    QString m_messageId;
    QString m_thumbnailUrl;
    std::optional<qint64> m_fileSize;
    QPointer<ChatRoomMedia> m_room;
    QUrl m_source;
    bool m_initialized = false;
    bool m_playing = false;
    bool m_loading = false;
    bool m_failed = false;
    qint64 m_position = 0;
    qint64 m_duration = 0;
};

// Sends a recorded video note: upload with progress, then one message; the room need not be
// open any more. The clip is deleted once sent and kept when the upload or send failed.
QCoro::Task<> sendVideoNote(std::shared_ptr<ChatMediaEnv> env, QString path,
                            QString conversationId, std::optional<QString> topicId,
                            QPointer<ChatRoomMedia> room);

} // namespace orvel
