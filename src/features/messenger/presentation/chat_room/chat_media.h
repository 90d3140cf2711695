#pragma once

#include "core/media/url_file_cache.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "features/messenger/presentation/bloc/messenger_event.h"
#include "features/shared_media/domain/audio_message_player.h"
#include "video_note.h"
#include "video_thumbnailer.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

class ChatRoomController;
class VideoNoteCamera;
class VideoNoteCirclePlayer;
class VideoNoteOverlay;
class VoiceRecorder;

// A text field of an upload's answer: absent or null gives none, another type throws.
std::optional<QString> uploadAnswerText(const Json &answer, const char *key);
// The uploaded file's "fileUrl", "fileName" (both required) and "fileSize" into the message.
void fillUploadedFile(SendMessage &send, const Json &answer);

// What the room's media views reach of the client; shared by the views, which may outlive
// the room that made them.
struct ChatMediaEnv
{
    // The local copy of an address (UrlFileCache), fetched when absent / always fetched; kept
    // only whole: as long as its answer announced, or where it announced nothing, not shorter
    // than the size its message gives.
    std::function<QCoro::Task<QString>(QString url, UrlFileCache::Progress,
                                       std::optional<qint64> expectedBytes)>
        cachedFile{};
    std::function<QCoro::Task<QString>(QString url, std::optional<qint64> expectedBytes)>
        fetchAnew{};
    // The local copy of an address when one is there (never fetches); empty otherwise.
    std::function<QString(const QString &url)> localCopy{};
    // The file of a picture the views' cache holds whole and fresh, else empty. The cache may
    // replace it at any time: it is copied, never handed on.
    std::function<QString(const QString &url)> keptPicture{};
    // Fetches an address to a path, kept only whole (UrlFileCache::download: the size given
    // counts only where the answer announces none).
    std::function<QCoro::Task<>(QString url, QString path, UrlFileCache::Progress,
                                std::optional<qint64> expectedBytes)>
        download{};
    // The system's default application for a file; false when it could not be started.
    std::function<bool(const QString &path)> openFile{};
    // The file manager on a folder; false when none could be started.
    std::function<bool(const QString &folder)> showFolder{};
    // The client's private temporary folder.
    QString tempDir{};
    AudioMessagePlayerFactory makePlayer{};
    // Hands one file on (the desktop's share answers with a save dialog); throws on failure.
    std::function<QCoro::Task<>(QString path, QString mimeType)> shareFile{};
    // Copies a file into the user's pictures (false) or videos (true) under a new name;
    // answers the new path, throws on failure.
    std::function<QString(const QString &path, bool video)> saveToGallery{};
    // Whether the gallery may be written; the desktop always may.
    std::function<QCoro::Task<bool>()> galleryAccess{};
    Clock *clock = nullptr;
    // Puts a full-screen page on top (its view-model made by `viewModel`).
    std::function<void(const QString &screen, const QVariantMap &arguments,
                       std::function<std::unique_ptr<QObject>()> viewModel)>
        pushPage{};
    // Voice notes: the recorder, the upload ("/messenger/files", one field "file") and where
    // the messages go (outlives the room).
    VoiceRecorder *recorder = nullptr;
    std::function<QCoro::Task<Json>(QString path, QString fileName)> upload{};
    std::function<void(MessengerEvent)> sink{};
    // Video notes: a camera for each recording (owned by `parent`), and the upload with its
    // progress (sent, total).
    std::function<VideoNoteCamera *(QObject *parent)> makeCamera{};
    std::function<QCoro::Task<Json>(QString path, QString fileName,
                                    std::function<void(qint64, qint64)> progress)>
        uploadVideo{};
};

// The body of a document message: its type icon and colour, size, and a tap that fetches the
// file once into the private folder and opens it with the default application.
class DocumentOpener : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the room's media")
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(QColor color READ color CONSTANT)
    Q_PROPERTY(QString sizeLabel READ sizeLabel CONSTANT)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(int percent READ percent NOTIFY changed)
public:
    DocumentOpener(std::shared_ptr<ChatMediaEnv> env, QString url, QString fileName,
                   std::optional<qint64> fileSize, QObject *parent = nullptr);

    QString fileName() const { return m_fileName; }
    QString icon() const;
    QColor color() const;
    QString sizeLabel() const;
    bool downloading() const { return m_downloading; }
    double progress() const { return m_progress.value_or(0); }
    int percent() const { return int(progress() * 100); }
    // The copy's place.
    QString localPath() const;

    Q_INVOKABLE void open();

signals:
    void changed();
    // "File download error" with Retry (which calls open() again).
    void failed(const QString &text, const QString &retryLabel);
    // The file is here but nothing showed it: the text says where it is.
    void notice(const QString &text);

private:
    QCoro::Task<> run();
    void launch(const QString &path);

    std::shared_ptr<ChatMediaEnv> m_env;
    QString m_url;
    QString m_fileName;
    std::optional<qint64> m_fileSize;
    bool m_downloading = false;
    std::optional<double> m_progress;
};

// A played recording with a seek slider, its time and a share button.
class RecordingPlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the room's media")
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool canSeek READ canSeek NOTIFY changed)
    Q_PROPERTY(QString timeLabel READ timeLabel NOTIFY changed)
public:
    RecordingPlayer(std::shared_ptr<ChatMediaEnv> env, QString url, QObject *parent = nullptr);
    ~RecordingPlayer() override;

    bool playing() const { return m_playing; }
    bool loading() const { return m_loading; }
    bool downloading() const { return m_downloading; }
    qint64 positionMs() const { return m_position; }
    qint64 durationMs() const { return m_duration; }
    double progress() const;
    bool canSeek() const { return m_duration > 0; }
    QString timeLabel() const;

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void seek(double fraction);
    Q_INVOKABLE void download();

signals:
    void changed();
    void notice(const QString &text);

private:
    AudioMessagePlayer *player();
    QCoro::Task<> start();
    QCoro::Task<> fetchAndShare();

    std::shared_ptr<ChatMediaEnv> m_env;
    QString m_url;
    std::unique_ptr<AudioMessagePlayer> m_player;
    bool m_playing = false;
    bool m_loading = false;
    bool m_downloading = false;
    bool m_started = false; // a source was handed over: play after pause resumes
    qint64 m_position = 0;
    qint64 m_duration = 0;
};

// A voice note in the list: play, a bar waveform filling with the progress, time and a 1x/2x
// chip.
class VoiceNotePlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the room's media")
    Q_PROPERTY(QVariantList bars READ bars CONSTANT)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString timeLabel READ timeLabel NOTIFY changed)
    Q_PROPERTY(QString speedLabel READ speedLabel NOTIFY changed)
public:
    // `waveform`: the message's own bars; empty: the placeholder of its address.
    // `fileSize`: the message's size of the file, when it gives one.
    VoiceNotePlayer(std::shared_ptr<ChatMediaEnv> env, QString url, QList<double> waveform,
                    std::optional<qint64> fileSize = std::nullopt, QObject *parent = nullptr);
    ~VoiceNotePlayer() override;

    QVariantList bars() const;
    const QList<double> &waveform() const { return m_waveform; }
    bool playing() const { return m_playing; }
    double progress() const;
    QString timeLabel() const;
    QString speedLabel() const;
    double speed() const { return m_speed; }

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void toggleSpeed();

signals:
    void changed();
    // Playback failed (no sound output, a file that cannot be read): said, never silent.
    void notice(const QString &text);

private:
    AudioMessagePlayer *player();
    QCoro::Task<> start();

    std::shared_ptr<ChatMediaEnv> m_env;
    QString m_url;
    QList<double> m_waveform;
    std::optional<qint64> m_fileSize;
    std::unique_ptr<AudioMessagePlayer> m_player;
    bool m_playing = false;
    bool m_started = false;
    double m_speed = 1.0;
    qint64 m_position = 0;
    qint64 m_duration = 0;
};

// The full-screen pager over a room's pictures: the current page, saving and sharing.
class ImageGalleryViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the room's media")
    Q_PROPERTY(QStringList imageUrls READ imageUrls CONSTANT)
    Q_PROPERTY(int initialIndex READ initialIndex CONSTANT)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool sharing READ sharing NOTIFY changed)
public:
    // `sizes`: each picture's size from its message (none where it gives none).
    ImageGalleryViewModel(std::shared_ptr<ChatMediaEnv> env, QStringList imageUrls,
                          int initialIndex, QList<std::optional<qint64>> sizes = {},
                          QObject *parent = nullptr);

    QStringList imageUrls() const { return m_urls; }
    int initialIndex() const { return m_initial; }
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    // "2 / 5"; empty for a single picture.
    QString counterText() const;
    bool saving() const { return m_saving; }
    bool sharing() const { return m_sharing; }

    Q_INVOKABLE void save();
    Q_INVOKABLE void share();

signals:
    void changed();
    void notice(const QString &text, bool error);

private:
    QCoro::Task<> runSave();
    QCoro::Task<> runShare();

    std::shared_ptr<ChatMediaEnv> m_env;
    QStringList m_urls;
    QList<std::optional<qint64>> m_sizes;
    int m_initial = 0;
    int m_current = 0;
    bool m_saving = false;
    bool m_sharing = false;
};

// One video over the whole window: fetched into the cache (with the client's User-Agent)
// and played from there; controls that hide after 3 s; saving to the videos folder.
class VideoPlayerViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the room's media")
    Q_PROPERTY(QUrl source READ source NOTIFY changed)
    Q_PROPERTY(bool showControls READ showControls NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    // The page's player's place and length in milliseconds, read here because QML's tools
    // cannot type the player's own 64-bit properties.
    Q_PROPERTY(double positionMs READ positionMs NOTIFY playbackChanged)
    Q_PROPERTY(double durationMs READ durationMs NOTIFY playbackChanged)
public:
    static constexpr qint64 kHideControlsMs = 3000;

    VideoPlayerViewModel(std::shared_ptr<ChatMediaEnv> env, QString url,
                         std::optional<qint64> fileSize = std::nullopt, QObject *parent = nullptr);
    ~VideoPlayerViewModel() override;

    QUrl source() const { return m_source; }
    bool showControls() const { return m_showControls; }
    bool saving() const { return m_saving; }

    // Fetches the clip; once.
    Q_INVOKABLE void start();
    // Playback began (or a control was used): the controls hide 3 s later.
    Q_INVOKABLE void scheduleHideControls();
    Q_INVOKABLE void toggleControls();
    // The pointer moved over the page: the controls show, and hide 3 s after it rests.
    Q_INVOKABLE void pointerMoved();
    // The pointer is on one of the controls: they stay until it leaves (a press that came
    // after they hid reached the page and only brought them back).
    Q_INVOKABLE void setControlHovered(bool hovered);
    // The player could not play the local copy.
    Q_INVOKABLE void playbackFailed();
    // Into the user's videos folder, from the file cache's copy (fetched only when absent).
    Q_INVOKABLE void save();
    Q_INVOKABLE QString formatDuration(qint64 ms) const;
    // The page's media player, followed for its place and length.
    Q_INVOKABLE void attachPlayer(QObject *player);
    // Moves playback to this share (0..1) of the length.
    Q_INVOKABLE void seekTo(double fraction);
    double positionMs() const;
    double durationMs() const;

signals:
    void changed();
    void playbackChanged();
    void notice(const QString &text, bool error);
    // Leave the page.
    void closeRequested();

private:
    QCoro::Task<> fetch();
    QCoro::Task<> runSave();

    std::shared_ptr<ChatMediaEnv> m_env;
    QString m_url;
    std::optional<qint64> m_fileSize;
    QUrl m_source;
    bool m_started = false;
    bool m_failed = false;
    bool m_showControls = true;
    bool m_controlHovered = false;
    bool m_saving = false;
    Clock::TimerId m_hideTimer = 0;
    QPointer<QObject> m_player;
};

// The room's media: the views' objects, the viewers it opens and the voice notes it records.
class ChatRoomMedia : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for each room")
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY recordingChanged)
    Q_PROPERTY(orvel::VideoNoteOverlay *videoOverlay READ videoOverlay NOTIFY videoChanged)
    Q_PROPERTY(bool videoUploading READ videoUploading NOTIFY videoChanged)
    Q_PROPERTY(double videoUploadProgress READ videoUploadProgress NOTIFY videoChanged)
    Q_PROPERTY(QString videoUploadText READ videoUploadText NOTIFY videoChanged)
    Q_PROPERTY(int mediaRevision READ mediaRevision NOTIFY mediaAccessChanged)
public:
    // Whether a picture a message names loads (MediaHosts): at once, after a click, or never.
    enum MediaAccess { LoadsNow, LoadsAfterClick, NeverLoads };
    Q_ENUM(MediaAccess)
    static constexpr qint64 kAmplitudeTickMs = 120;

    ChatRoomMedia(std::shared_ptr<ChatMediaEnv> env, ChatRoomController &room,
                  QObject *parent = nullptr);
    ~ChatRoomMedia() override;

    const std::shared_ptr<ChatMediaEnv> &env() const { return m_env; }

    // The list's objects: one per message, owned by this object (never by QML's collector),
    // so a player keeps playing while its row is scrolled away and comes back as it was.
    Q_INVOKABLE orvel::DocumentOpener *document(const QString &url, const QString &fileName,
                                                qint64 fileSize);
    Q_INVOKABLE orvel::RecordingPlayer *recordingPlayer(const QString &url);
    Q_INVOKABLE orvel::VoiceNotePlayer *voicePlayer(const QString &url, const QString &messageId);
    // The gallery over the room's pictures, on this message's picture.
    Q_INVOKABLE void openImage(const QString &messageId);
    // `fileSize`: the message's (-1 when it gives none).
    Q_INVOKABLE void openVideo(const QString &url, qint64 fileSize = -1);
    // `revision` is mediaRevision, so that bindings follow a click.
    Q_INVOKABLE int mediaAccess(const QString &url, int revision = 0) const;
    Q_INVOKABLE QString mediaHost(const QString &url) const;
    // A picture's local copy as a file address (the sender's own upload), else empty.
    Q_INVOKABLE QString localPicture(const QString &url) const;
    // The user clicked a picture on another host: its address is checked, then it loads
    // (with its thumbnail).
    Q_INVOKABLE void allowPicture(const QString &url, const QString &thumbnailUrl);
    int mediaRevision() const { return m_mediaRevision; }
    // The pictures of the room oldest first, their messages' sizes, and the index of this
    // message's.
    struct Gallery
    {
        QStringList urls;
        QList<std::optional<qint64>> sizes;
        int index = 0;
    };
    Gallery galleryOf(const QString &messageId) const;

    // Voice notes: held record button.
    bool isRecording() const { return m_recording; }
    Q_INVOKABLE void startVoice();
    Q_INVOKABLE void stopVoice();
    QList<double> amplitudes() const { return m_amplitudes; }

    // Video notes: the overlay while the record button is held in video mode, and the row of
    // the clip being uploaded.
    VideoNoteOverlay *videoOverlay() const { return m_videoOverlay; }
    Q_INVOKABLE void startVideo();
    Q_INVOKABLE void stopVideo();
    bool videoUploading() const { return m_videoUpload.has_value(); }
    double videoUploadProgress() const { return m_videoUpload.value_or(0); }
    // "Uploading… 42%".
    QString videoUploadText() const;
    void setVideoUpload(std::optional<double> progress);
    // The first-frame picture of a video sent without a thumbnail.
    Q_INVOKABLE orvel::VideoThumbnailLoader *videoThumbnail(const QString &url, qint64 fileSize = -1);
    Q_INVOKABLE orvel::VideoNoteCirclePlayer *videoNotePlayer(const QString &url,
                                                              const QString &messageId,
                                                              const QString &thumbnailUrl);
    // The video note to start next (empty: none), set when one played to its end.
    QString autoPlayVideoNoteId() const { return m_autoPlayVideoNoteId; }
    void videoNoteFinished(const QString &messageId);

signals:
    void recordingChanged();
    void notice(const QString &text, bool error);
    void videoChanged();
    void autoPlayVideoNoteChanged();
    void mediaAccessChanged();

private:
    // The view object under `key`, made by `make` the first time and kept as a child.
    template<typename T, typename Make>
    T *viewObject(const QString &key, Make make);
    // The room's message with this id, or null.
    const MessageEntity *messageOf(const QString &messageId) const;
    QCoro::Task<> beginVoice();
    QCoro::Task<> endVoice();
    void sampleLevel();

    std::shared_ptr<ChatMediaEnv> m_env;
    ChatRoomController &m_room;
    bool m_starting = false;
    bool m_stopAsked = false;
    bool m_recording = false;
    QList<double> m_amplitudes;
    std::optional<QDateTime> m_startedAt;
    ClockTimer *m_sampler = nullptr;
    QString m_recordingPath;
    QHash<QString, QObject *> m_views;
    void onVideoRecorded(const QString &path);
    void closeVideoOverlay();
    VideoNoteOverlay *m_videoOverlay = nullptr;
    std::optional<double> m_videoUpload;
    QString m_autoPlayVideoNoteId;
    int m_mediaRevision = 0;
};

// Sends a recorded voice note: upload, then one message; the room need not be open any more.
QCoro::Task<> sendVoiceNote(std::shared_ptr<ChatMediaEnv> env, QString path,
                            QString conversationId, std::optional<QString> topicId,
                            QList<double> waveform, std::optional<qint64> durationMs,
                            QPointer<ChatRoomMedia> room);

// The files of a gallery: a copy in the user's pictures or videos folder under a name no file
// has yet; nothing is ever replaced. Throws when the copy fails.
QString saveToGalleryFolder(const QString &path, const QString &folder, const QString &baseName);

} // namespace orvel
