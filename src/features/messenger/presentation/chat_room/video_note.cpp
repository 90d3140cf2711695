/*
 * Records video notes, plays them in a circle and uploads them. In the overlay, start() opens the
 * camera and goes straight on to startRecording(); the ticker counts seconds, and endClip()
 * finishes a clip either on request, through recorded, or at the time limit, through
 * segmentRecorded, after which recording begins again. The overlay's coroutines hold a Busy and a
 * guarded self pointer, because dispose() can come while they wait. The circle player fetches its
 * clip on the first toggle() and flips the playing state on later ones. sendVideoNote() works
 * apart from both and passes the finished message to the environment's sink.
 */
#include "video_note.h"

#include "chat_media.h"
#include "media_rules.h"
#include "video_note_camera.h"
#include "core/utils/run_detached.h"
#include "l10n/localization.h"
#include "core/utils/exception_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <stdexcept>

namespace orvel {

namespace {

Q_LOGGING_CATEGORY(lcVideoNote, "orvel.chatroom.videonote")

// An address as it may be logged: no credentials, query or fragment.
QString loggable(const QString &url)
{
    return QUrl(url).adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString();
}

} // namespace

// ---- Recording overlay ---------------------------------------------------------------------

VideoNoteOverlay::VideoNoteOverlay(std::shared_ptr<ChatMediaEnv> env, QObject *parent)
    : QObject(parent), m_env(std::move(env))
{
    // Without a clock there is no ticker: the shown time stays at 00:00 and the limit in tick() is
    // not reached.
    if (m_env->clock) {
        m_ticker = new ClockTimer(*m_env->clock, this);
        m_ticker->setInterval(1000);
        connect(m_ticker, &ClockTimer::timeout, this, &VideoNoteOverlay::tick);
    }
}

VideoNoteOverlay::~VideoNoteOverlay()
{
    close();
}

QString VideoNoteOverlay::timeText() const
{
    // Both parts are padded to two digits: 75 seconds give "01:15".
    return QStringLiteral("%1:%2")
        .arg(m_elapsed / 60, 2, 10, QLatin1Char('0'))
        .arg(m_elapsed % 60, 2, 10, QLatin1Char('0'));
}

QSizeF VideoNoteOverlay::previewSize() const
{
    return m_camera ? QSizeF(m_camera->previewSize()) : QSizeF();
}

void VideoNoteOverlay::start()
{
    // The exchange returns the old value, so a second call does not open the camera again.
    if (std::exchange(m_started, true))
        return;
    runDetached(initCamera(), QStringLiteral("[VideoNote] init"));
}

void VideoNoteOverlay::close()
{
    // Reached from both dispose() and the destructor; the camera is discarded just once.
    if (std::exchange(m_closed, true))
        return;
    if (m_ticker)
        m_ticker->stop();
    // A recording still running when the overlay goes is not wanted; the camera is let go.
    if (m_camera)
        m_camera->discard();
    m_cameraRecording = false;
}

void VideoNoteOverlay::dispose()
{
    // Closing first lets a waiting coroutine see m_closed when it resumes. Deletion is put off
    // while a Busy exists, and the last one to go then does it.
    close();
    m_disposed = true;
    if (m_busy == 0)
        deleteLater();
}

VideoNoteOverlay::Busy::Busy(VideoNoteOverlay *o) : overlay(o)
{
    ++o->m_busy;
}

VideoNoteOverlay::Busy::~Busy()
{
    // Coroutines nest: initCamera() awaiting startRecording() counts 2, and only the step from 1
    // to 0 may delete. deleteLater() leaves the object alive until control is back in the event
    // loop.
    if (overlay && --overlay->m_busy == 0 && overlay->m_disposed)
        overlay->deleteLater();
}

void VideoNoteOverlay::attachPreview(QObject *videoOutput)
{
    if (m_camera)
        m_camera->setPreview(videoOutput);
}

void VideoNoteOverlay::giveUp(const QString &why)
{
    // After close() nobody is told anything, so a late camera error stays silent. An empty reason
    // means a plain cancel: cancelled without failed.
    if (m_closed)
        return;
    if (!why.isEmpty())
        emit failed(why);
    emit cancelled();
}

QCoro::Task<> VideoNoteOverlay::initCamera()
{
    QPointer<VideoNoteOverlay> self(this);
    const Busy busy(this);
    try {
        if (!m_env->makeCamera)
            throw std::runtime_error("no camera facility");
        m_camera = m_env->makeCamera(this);
        connect(m_camera, &VideoNoteCamera::previewSizeChanged, this, &VideoNoteOverlay::changed);
        QPointer<VideoNoteCamera> camera = m_camera;
        const bool opened = co_await camera->open();
        // The overlay may have been destroyed or closed while the camera opened; members may be
        // touched only after self is checked.
        if (!self || m_closed)
            co_return;
        if (!opened) {
            giveUp(Localization::instance().current().qrNoCamera());
            co_return;
        }
        // Must be cleared before startRecording() is called below, which returns at once while it
        // is set.
        m_initializing = false;
        emit changed();
    } catch (const std::exception &e) {
        qCWarning(lcVideoNote).noquote() << "[VideoNote] Camera init error: " + exceptionText(e);
        if (self)
            self->giveUp(Localization::instance().current().chatVideoNoteFailed());
        co_return;
    }
    // Stands outside the try block because startRecording() reports its own failures; inside, the
    // two handlers would overlap. The Busy above still covers this wait.
    co_await startRecording();
}

QCoro::Task<> VideoNoteOverlay::startRecording()
{
    QPointer<VideoNoteOverlay> self(this);
    QPointer<VideoNoteCamera> camera = m_camera;
    if (!camera || m_initializing || m_closed)
        co_return;
    const Busy busy(this);
    try {
        m_cameraRecording = true;
        const QString folder = m_env->tempDir;
        const bool started = co_await camera->startRecording(folder);
        if (!self)
            co_return;
        if (!started) {
            m_cameraRecording = false;
            // Thrown to reach the handler below, so a refused start and a camera exception end in
            // the same message.
            throw std::runtime_error("the recording did not start");
        }
        if (m_closed) {
            // Released before the recording began: this one is not wanted.
            if (camera)
                camera->discard();
            m_cameraRecording = false;
            co_return;
        }
        // After an automatic segment this is still true from endClip(); left set, it would make
        // the next endClip() return without ending the clip.
        m_stopping = false;
        m_capturing = true;
        m_elapsed = 0;
        if (m_ticker)
            m_ticker->start();
        emit changed();
    } catch (const std::exception &e) {
        qCWarning(lcVideoNote).noquote() << "[VideoNote] Start recording error: " + exceptionText(e);
        if (self) {
            self->m_cameraRecording = false;
            self->giveUp(Localization::instance().current().chatVideoNoteFailed());
        }
    }
}

void VideoNoteOverlay::tick()
{
    // A tick that arrives after the clip began to end must not count, or the limit could fire a
    // second time.
    if (m_closed || !m_capturing || m_stopping)
        return;
    ++m_elapsed;
    emit changed();
    if (m_elapsed >= kLimitSeconds)
        runDetached(endClip(true), QStringLiteral("[VideoNote] limit"));
}

void VideoNoteOverlay::stopAndSend()
{
    if (m_closed)
        return;
    // Neither flag is set while the camera is opening or the first recording is starting.
    if (!m_capturing && !m_stopping) {
        // Released before the recording began: a note of no length is not sent.
        giveUp();
        return;
    }
    runDetached(endClip(false), QStringLiteral("[VideoNote] stop"));
}

QCoro::Task<> VideoNoteOverlay::endClip(bool automatic)
{
    // One end per clip: if the limit and a release come close together, the first sets m_stopping
    // before it waits and the second returns here.
    if (m_stopping || !m_capturing)
        co_return;
    QPointer<VideoNoteOverlay> self(this);
    const Busy busy(this);
    // Holds the environment by itself, since the folder is needed after the wait, when the overlay
    // and its m_env may be gone.
    const std::shared_ptr<ChatMediaEnv> env = m_env;
    m_stopping = true;
    if (m_ticker)
        m_ticker->stop();
    try {
        QPointer<VideoNoteCamera> camera = m_camera;
        if (!camera)
            throw std::runtime_error("the camera is gone");
        const std::optional<QString> cameraFile = co_await camera->stopRecording();
        if (self)
            m_cameraRecording = false;
        if (!cameraFile)
            throw std::runtime_error("the camera recorded nothing");
        // The camera's file is moved to the clip's name, so no copy stays behind.
        const QString clip = QDir(env->tempDir).filePath(
            QStringLiteral("video_note_") + QString::number(QDateTime::currentMSecsSinceEpoch()) +
            u'.' + media::extensionOf(QFileInfo(*cameraFile).fileName(), QStringLiteral("mp4")));
        // QFile::rename() and QFile::copy() both refuse an existing target, so a file left under
        // this name has to go first.
        QFile::remove(clip);
        // When renaming fails, the content is copied instead. The camera's file is removed whether
        // or not that worked, before the error is thrown.
        if (!QFile::rename(*cameraFile, clip)) {
            const bool copied = QFile::copy(*cameraFile, clip);
            QFile::remove(*cameraFile);
            if (!copied)
                throw std::runtime_error("the clip could not be moved");
        }
        // Checked only after the move, so that the file has one known name to delete.
        if (!self || self->m_closed) {
            // Nobody takes the clip any more.
            QFile::remove(clip);
            co_return;
        }
        if (!automatic) {
            // From here the file belongs to the receiver. m_stopping and m_capturing stay set, so
            // a further stopAndSend() does nothing.
            emit recorded(clip);
            co_return;
        }
        emit segmentRecorded(clip);
        // A handler of segmentRecorded may have closed or destroyed the overlay during the emit.
        if (!self || m_closed)
            co_return;
        m_elapsed = 0;
        // The time shows 00:00 and nothing counts as captured until the next recording has
        // started. m_stopping stays set until then.
        m_capturing = false;
        emit changed();
        // The same open camera is used for the next segment.
        co_await startRecording();
    } catch (const std::exception &e) {
        qCWarning(lcVideoNote).noquote()
            << (automatic ? QStringLiteral("[VideoNote] Auto-segment error: ")
                          : QStringLiteral("[VideoNote] Stop recording error: ")) + exceptionText(e);
        if (self)
            self->giveUp(Localization::instance().current().chatVideoNoteFailed());
    }
}

// ---- Circle player ---------------------------------------------------------------------------

VideoNoteCirclePlayer::VideoNoteCirclePlayer(std::shared_ptr<ChatMediaEnv> env, QString url,
                                             QString messageId, QString thumbnailUrl,
                                             ChatRoomMedia *room, std::optional<qint64> fileSize,
                                             QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_url(std::move(url)),
      m_messageId(std::move(messageId)),
      m_thumbnailUrl(media::loadsWithoutClick(thumbnailUrl) ? std::move(thumbnailUrl) : QString()),
      m_fileSize(media::expectedSize(fileSize)), m_room(room)
{
    if (room) {
        // Every player in the room hears this signal; only the one whose message id matches
        // reacts.
        connect(room, &ChatRoomMedia::autoPlayVideoNoteChanged, this, [this] {
            // Playing on by itself fetches without a click: only from the service's hosts.
            if (m_room && m_room->autoPlayVideoNoteId() == m_messageId &&
                media::loadsWithoutClick(m_url))
                toggle();
        });
    }
}

double VideoNoteCirclePlayer::progress() const
{
    return media::playedShare(m_position, m_duration);
}

void VideoNoteCirclePlayer::toggle()
{
    // Taps during loading are ignored, which prevents a second fetch, and so are taps after a
    // failure.
    if (m_failed || m_loading)
        return;
    // The first tap does not flip m_playing, because load() sets it once the file is there.
    if (!m_initialized) {
        runDetached(load(), QStringLiteral("[VideoNote] load"));
        return;
    }
    m_playing = !m_playing;
    emit changed();
}

QCoro::Task<> VideoNoteCirclePlayer::load()
{
    QPointer<VideoNoteCirclePlayer> self(this);
    // Copies taken before the wait: the player can be destroyed while the file is fetched, and the
    // environment has to outlive that.
    const std::shared_ptr<ChatMediaEnv> env = m_env;
    const QString url = m_url;
    m_loading = true;
    emit changed();
    try {
        if (!media::isFetchable(url))
            throw std::runtime_error("not a web address");
        qCInfo(lcVideoNote).noquote() << "[VideoNote] Loading: " + loggable(url);
        if (!env->fetchAnew)
            throw std::runtime_error("no file cache");
        const QString local = co_await env->fetchAnew(url, m_fileSize);
        qCInfo(lcVideoNote).noquote() << "[VideoNote] Cached at: " + local;
        if (!self)
            co_return;
        m_source = QUrl::fromLocalFile(local);
        m_loading = false;
        m_initialized = true;
        m_playing = true;
        // One signal for all four changes, so views never see playing without a source.
        emit changed();
    } catch (const std::exception &e) {
        qCWarning(lcVideoNote).noquote() << "[VideoNote] Play error: " + exceptionText(e);
        if (self) {
            self->m_loading = false;
            self->playbackFailed();
        }
    }
}

void VideoNoteCirclePlayer::attachPlayer(QObject *player)
{
    // Without this, a replaced player would go on driving syncPlayback(). Passing null just
    // detaches.
    if (m_media)
        disconnect(m_media, nullptr, this, nullptr);
    m_media = player;
    if (player) {
        // By name: the player's class is the multimedia module's own.
        connect(player, SIGNAL(positionChanged(qint64)), this, SLOT(syncPlayback()));
        connect(player, SIGNAL(durationChanged(qint64)), this, SLOT(syncPlayback()));
    }
}

void VideoNoteCirclePlayer::syncPlayback()
{
    // Both values are read again on either signal, so position and duration stay a matching pair.
    if (m_media)
        updatePlayback(double(m_media->property("position").toLongLong()),
                       double(m_media->property("duration").toLongLong()));
}

void VideoNoteCirclePlayer::updatePlayback(double positionMs, double durationMs)
{
    m_position = qint64(positionMs);
    m_duration = qint64(durationMs);
    emit changed();
}

void VideoNoteCirclePlayer::finished()
{
    // A repeated end report is dropped here, so the room hears of each finish once. The source
    // stays loaded, and the next toggle() plays without fetching.
    if (!m_playing)
        return;
    m_playing = false;
    m_position = 0;
    emit changed();
    // Told last, when this player is already at rest, since the room may react at once by starting
    // another note.
    if (m_room)
        m_room->videoNoteFinished(m_messageId);
}

void VideoNoteCirclePlayer::playbackFailed()
{
    // The clip is not fetched again: the thumbnail with its play badge stays.
    m_failed = true;
    // Cleared along with the source, so that no view keeps a player on a file that cannot be
    // played.
    m_initialized = false;
    m_playing = false;
    m_source.clear();
    emit changed();
}

// ---- Sending ---------------------------------------------------------------------------------

QCoro::Task<> sendVideoNote(std::shared_ptr<ChatMediaEnv> env, QString path,
                            QString conversationId, std::optional<QString> topicId,
                            QPointer<ChatRoomMedia> room)
{
    // Zero marks the upload as begun; both the success and the failure path set it back to none.
    if (room)
        room->setVideoUpload(0.0);
    try {
        if (!env->uploadVideo || !env->sink)
            throw std::runtime_error("no upload");
        const QString name = QStringLiteral("video_note.") + media::extensionOf(QFileInfo(path).fileName(), QStringLiteral("mp4"));
        // The guarded room pointer is captured by value, so reports after the room has closed are
        // ignored. An unknown total of 0 is skipped to avoid dividing by it; 512 of 2048 bytes
        // give 0.25.
        const std::function<void(qint64, qint64)> progress = [room](qint64 sent, qint64 total) {
            if (room && total > 0)
                room->setVideoUpload(double(sent) / double(total));
        };
        const Json answer = co_await env->uploadVideo(path, name, progress);
        SendMessage send;
        send.conversationId = conversationId;
        send.content = Localization::instance().current().messengerVideoMessage();
        fillUploadedFile(send, answer);
        // Set after fillUploadedFile(), so this type stands whatever that call filled in.
        send.fileType = QStringLiteral("video_note");
        send.thumbnailSmallUrl = uploadAnswerText(answer, "thumbnailSmallUrl");
        send.thumbnailMediumUrl = uploadAnswerText(answer, "thumbnailMediumUrl");
        send.topicId = topicId;
        send.silent = false;
        if (room)
            room->setVideoUpload(std::nullopt);
        // The room may have closed during the upload: the note is still sent.
        env->sink(std::move(send));
        // Reached only once the sink has taken the message; after an error the clip stays on disk.
        QFile::remove(path);
    } catch (const std::exception &e) {
        qCWarning(lcVideoNote).noquote() << "[VideoNote] send error: " + exceptionText(e);
        if (room) {
            room->setVideoUpload(std::nullopt);
            emit room->notice(Localization::instance().current().messengerVideoRecordError(), true);
        }
    }
}

} // namespace orvel
