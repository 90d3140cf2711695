/*
 * Runs the media of a chat room: it opens documents, plays recordings, voice notes and videos,
 * shows the picture gallery, and records and sends voice and video notes. ChatRoomMedia is the
 * centre: it makes one view object per key, keeps it as its child and lends it to QML, and it
 * opens the gallery and video pages through pushPage. They all share a ChatMediaEnv, whose
 * callbacks do the downloading, caching, playing and uploading. Slow work runs in detached
 * coroutines that keep a QPointer to their object and test it after waiting, because the view may
 * be gone by then. Flags such as m_downloading or m_starting keep a second tap from starting the
 * same work twice.
 */
#include "chat_media.h"

#include "core/api/api_exception.h"
#include "core/api/media_hosts.h"
#include "core/storage/box_store.h"

#include "chat_room_controller.h"
#include "media_rules.h"
#include "message_bubble_logic.h"
#include "features/messenger/domain/sync_records.h"
#include "voice_recorder.h"
#include "video_note.h"
#include "core/utils/run_detached.h"
#include "core/utils/file_names.h"
#include "l10n/localization.h"
#include "core/utils/exception_text.h"
#include "core/utils/json_integer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QLoggingCategory>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvel {

namespace {

Q_LOGGING_CATEGORY(lcMedia, "orvel.chatroom.media")

const AppLocalizations &texts()
{
    return Localization::instance().current();
}

// The fields a player's progress lands in.
struct PlaybackFields
{
    // References into the owner's own members, so this struct must not be used once the owner is
    // gone.
    qint64 &position;
    qint64 &duration;
    bool &playing;
    bool &started;
};

// The player's place, length and end go to the owner's fields, each change redrawn; a failure
// stays the owner's own.
template <class Owner>
void followPlayback(Owner *owner, AudioMessagePlayer *player, PlaybackFields fields)
{
    // The handlers below copy the struct, but its members are references, so their writes still
    // land in the owner. The owner is also the context object of the connection, which ends with
    // it.
    followProgress(player, owner, fields.position, fields.duration, [owner] { emit owner->changed(); });
    QObject::connect(player, &AudioMessagePlayer::completed, owner, [owner, fields] {
        // Lowering started as well makes the next toggle() go through start() and play from the
        // beginning instead of resuming.
        fields.playing = false;
        fields.started = false;
        fields.position = 0;
        emit owner->changed();
    });
}

// A gallery picture in a fresh file of the temporary folder; the caller removes it. The picture
// the viewer shows is usually kept whole by the picture cache: copied from there, not fetched
// again.
QCoro::Task<QString> fetchToTemp(std::shared_ptr<ChatMediaEnv> env, QString url, QString prefix,
                                 QString ext, std::optional<qint64> expectedBytes)
{
    // The parameters are taken by value: the coroutine may still be running when its caller's
    // variables have changed or gone.
    QDir().mkpath(env->tempDir);
    // The current milliseconds in the name keep one save apart from the next, and QFile::copy
    // below needs a name that does not exist yet.
    const QString path = QDir(env->tempDir).filePath(
        prefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'.' + ext);
    const QString kept = env->keptPicture ? env->keptPicture(url) : QString();
    // A copy that fails is no error here: the download below writes to the same path.
    if (!kept.isEmpty() && QFile::copy(kept, path))
        co_return path;
    co_await env->download(url, path, UrlFileCache::Progress(), expectedBytes);
    co_return path;
}

} // namespace

// Three outcomes: a missing or null field gives no value, a string gives its text, and anything
// else throws with the key in the message. An answer with "s3Key": 5 therefore ends in "bad
// s3Key".
std::optional<QString> uploadAnswerText(const Json &answer, const char *key)
{
    const auto it = answer.find(key);
    if (it == answer.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string("bad ") + key);
    return QString::fromStdString(it->get<std::string>());
}

void fillUploadedFile(SendMessage &send, const Json &answer)
{
    const std::optional<QString> fileUrl = uploadAnswerText(answer, "fileUrl");
    const std::optional<QString> fileName = uploadAnswerText(answer, "fileName");
    // Both are required, and an empty optional from either ends the upload as failed.
    if (!fileUrl || !fileName)
        throw std::runtime_error("the upload answer lacks fileUrl or fileName");
    std::optional<qint64> fileSize;
    if (const auto it = answer.find("fileSize"); it != answer.end() && !it->is_null()) {
        // The size may be absent, but one that is there and cannot be read as an integer is
        // refused, not dropped.
        const std::optional<qint64> size = integerFromJson(*it);
        if (!size)
            throw std::runtime_error("bad fileSize");
        fileSize = *size;
    }
    // Written only after all three fields have been checked, so an exception leaves the message as
    // it was.
    send.fileUrl = fileUrl;
    send.fileName = fileName;
    send.fileSize = fileSize;
}

// ---- Documents ----------------------------------------------------------------------------

DocumentOpener::DocumentOpener(std::shared_ptr<ChatMediaEnv> env, QString url, QString fileName,
                               std::optional<qint64> fileSize, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_url(std::move(url)),
      m_fileName(withoutBidiControls(fileName)), m_fileSize(fileSize)
{
}

// Goes by the name without its bidi controls, the same one launch() tests, so the icon and the
// decision to open rest on one name.
QString DocumentOpener::icon() const { return media::documentType(m_fileName).icon; }
QColor DocumentOpener::color() const { return media::documentType(m_fileName).color; }
QString DocumentOpener::sizeLabel() const { return media::sizeLabel(m_fileSize); }

// Built from the address and the name, so a later tap can find the copy that an earlier one left.
QString DocumentOpener::localPath() const
{
    return QDir(m_env->tempDir).filePath(cachedFilePath(m_url, m_fileName));
}

void DocumentOpener::open()
{
    if (m_downloading)
        return;
    runDetached(run(), QStringLiteral("[DocumentBubble] open"));
}

void DocumentOpener::launch(const QString &path)
{
    // The notice shows the folder with the system's own separators, while showFolder gets the path
    // as Qt writes it, with forward slashes.
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    // Programs and scripts from a chat are never started: their folder is shown instead.
    if (!media::isLaunchable(m_fileName)) {
        if (!m_env->showFolder || !m_env->showFolder(QFileInfo(path).absolutePath()))
            emit notice(texts().fileIsInFolder(folder));
        return;
    }
    // The file is complete: the user learns where it is, not that a download failed.
    if (!m_env->openFile || !m_env->openFile(path))
        emit notice(texts().fileNotOpened(folder));
}

// Opens a whole copy from the disk at once; otherwise it checks the address, downloads the file
// and then opens it. Both ways end in launch(), and failures of the download end in the catch
// block below.
QCoro::Task<> DocumentOpener::run()
{
    QPointer<DocumentOpener> self(this);
    const QString path = localPath();
    // A second owner of the environment: the download must keep it alive even if this opener is
    // destroyed meanwhile.
    const std::shared_ptr<ChatMediaEnv> env = m_env;
    // The message says how long the file is: a copy shorter than that was cut (an earlier
    // version kept such copies) and is fetched again, never opened.
    const std::optional<qint64> expected = media::expectedSize(m_fileSize);
    try {
        // Comes before the check of the address: a whole copy opens even when its address could
        // not be fetched now.
        if (UrlFileCache::isWholeCopy(path, expected)) {
            launch(path);
            co_return;
        }
        if (!media::isFetchable(m_url)) {
            // A web address the rule for files from outside refuses (a local-network one):
            // said as such, without a retry that could not change it.
            const QUrl address(m_url);
            if (address.scheme() == u"http" || address.scheme() == u"https") {
                emit notice(texts().chatFileRefused());
                co_return;
            }
            // Caught below and reported like a failed download.
            throw std::runtime_error("not a web address");
        }
        m_downloading = true;
        m_progress = 0.0;
        emit changed();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The download may go on after the opener is gone, so the callback holds a QPointer and
        // tests it on each report.
        UrlFileCache::Progress progress = [self](qint64 received, qint64 total) {
            // Without a length the ring stays empty until the file is complete.
            if (self && total > 0) {
                // With 256 of 1024 bytes received the progress is 0.25.
                self->m_progress = double(received) / double(total);
                emit self->changed();
            }
        };
        co_await env->download(m_url, path, std::move(progress), expected);
        if (!self)
            co_return; // the copy stays for the next tap
        m_downloading = false;
        m_progress.reset();
        emit changed();
        launch(path);
    } catch (const std::exception &e) {
        qCWarning(lcMedia).noquote() << "[DocumentBubble] open error:" << exceptionText(e);
        if (!self)
            co_return;
        self->m_downloading = false;
        self->m_progress.reset();
        emit self->changed();
        // Said as what it is: a full disk is not a download that may work on a retry.
        const bool full = storeFailureOf(e) == StoreFailure::diskFull;
        emit self->failed(full ? texts().fileNotSavedDiskFull() : texts().chatFileDownloadError(),
                          texts().retry());
    }
}

// ---- Recording player ---------------------------------------------------------------------

RecordingPlayer::RecordingPlayer(std::shared_ptr<ChatMediaEnv> env, QString url, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_url(std::move(url))
{
}

RecordingPlayer::~RecordingPlayer() = default;

// The player is made on first use, so recordings that are just listed cost none. The answer is
// null when the environment makes no players, and the callers have to test for that.
AudioMessagePlayer *RecordingPlayer::player()
{
    if (!m_player && m_env->makePlayer) {
        m_player = m_env->makePlayer();
        followPlayback(this, m_player.get(), {m_position, m_duration, m_playing, m_started});
        connect(m_player.get(), &AudioMessagePlayer::failed, this, [this](const QString &text) {
            qCWarning(lcMedia).noquote() << "[RecordingPlayer] Error: " + text;
            // All three flags go down with the stop, so the next toggle() begins anew through
            // start() and is not held back by m_loading.
            m_player->stop();
            m_playing = false;
            m_loading = false;
            m_started = false;
            emit changed();
            // Silence would look like a recording without sound.
            emit notice(texts().recordingCannotPlay());
        });
    }
    return m_player.get();
}

double RecordingPlayer::progress() const
{
    return media::playedShare(m_position, m_duration);
}

QString RecordingPlayer::timeLabel() const
{
    // No length is known until the player has reported one; dashes stand in for both times.
    if (m_duration <= 0)
        return QStringLiteral("–:––");
    // Before playing, the length stands on both sides of the slash. A recording of 65 seconds
    // shows 65 and 65 while untouched, and 10 and 65 when paused at the tenth second.
    const qint64 shown = (m_playing || m_position > 0) ? m_position : m_duration;
    return media::formatClock(shown) + QStringLiteral(" / ") + media::formatClock(m_duration);
}

// Three cases in this order: playing pauses, started but paused resumes, and anything else fetches
// and plays through start(). A tap during the fetch is ignored by way of m_loading.
void RecordingPlayer::toggle()
{
    if (m_loading || !player())
        return;
    if (m_playing) {
        m_player->pause();
        m_playing = false;
        emit changed();
        return;
    }
    if (m_started) {
        m_player->resume();
        m_playing = true;
        emit changed();
        return;
    }
    runDetached(start(), QStringLiteral("[RecordingPlayer] play"));
}

QCoro::Task<> RecordingPlayer::start()
{
    QPointer<RecordingPlayer> self(this);
    // A QCoro task runs at once up to its first wait, so the flag is already up when toggle()
    // returns.
    m_loading = true;
    emit changed();
    if (!media::isFetchable(m_url)) {
        qCWarning(lcMedia).noquote() << "[RecordingPlayer] Error: not a web address";
        m_loading = false;
        emit changed();
        emit notice(texts().recordingCannotPlay());
        co_return;
    }
    // Stays the web address unless the cache delivers a file, so play() below has a source either
    // way.
    QString source = m_url;
    try {
        // A recording's address comes from a message's text: no size is known for it.
        QCoro::Task<QString> fetching =
            m_env->cachedFile(m_url, UrlFileCache::Progress(), std::nullopt);
        const QString local = co_await std::move(fetching);
        source = QUrl::fromLocalFile(local).toString();
    } catch (const std::exception &e) {
        // Streaming the address is the fallback.
        qCDebug(lcMedia).noquote() << "[RecordingPlayer] cache:" << exceptionText(e);
    }
    // The recording may have been removed from the view during the fetch; playing it now would
    // give sound without controls.
    if (!self || !self->m_player)
        co_return;
    self->m_player->play(source);
    self->m_started = true;
    self->m_playing = true;
    self->m_loading = false;
    emit self->changed();
}

void RecordingPlayer::seek(double fraction)
{
    if (!canSeek() || !player())
        return;
    // Clamped first, then rounded to whole milliseconds: half of 61001 ms is 30500.5 and becomes
    // 30501, and a fraction of 1.2 counts as the end.
    const qint64 to = qint64(std::llround(std::clamp(fraction, 0.0, 1.0) * double(m_duration)));
    m_player->seek(to);
    // Set here without waiting for the player's own report, so the view shows the new place at
    // once.
    m_position = to;
    emit changed();
}

void RecordingPlayer::download()
{
    if (m_downloading)
        return;
    runDetached(fetchAndShare(), QStringLiteral("[RecordingPlayer] download"));
}

// Works in two stages with a try block each, because their failures mean different things: without
// the download there is nothing to share, while after a failed share the file is still on disk and
// its folder can be named.
QCoro::Task<> RecordingPlayer::fetchAndShare()
{
    QPointer<RecordingPlayer> self(this);
    const std::shared_ptr<ChatMediaEnv> env = m_env;
    m_downloading = true;
    emit changed();
    QString path;
    try {
        if (!media::isFetchable(m_url))
            throw std::runtime_error("not a web address");
        QCoro::Task<QString> fetching =
            env->cachedFile(m_url, UrlFileCache::Progress(), std::nullopt);
        path = co_await std::move(fetching);
    } catch (const std::exception &e) {
        qCWarning(lcMedia).noquote() << "[RecordingPlayer] Download error: " + exceptionText(e);
        if (self) {
            // A full disk in the user's words, not the system's.
            emit self->notice(QStringLiteral("Ошибка: ") + failureText(e).left(80));
            self->m_downloading = false;
            emit self->changed();
        }
        co_return;
    }
    // Gone during the fetch: no share dialog is opened for a view that has closed. The fetched
    // file is left where it is.
    if (!self)
        co_return;
    try {
        if (env->shareFile)
            co_await env->shareFile(path, QStringLiteral("audio/mpeg"));
    } catch (const std::exception &e) {
        qCWarning(lcMedia).noquote() << "[shareFiles] error=" + exceptionText(e);
        // The copy where the user chose failed; the downloaded file is still here.
        if (self)
            emit self->notice(texts().chatSavingError() + QStringLiteral(". ")
                              + texts().fileIsInFolder(QDir::toNativeSeparators(
                                  QFileInfo(path).absolutePath())));
    }
    if (self) {
        self->m_downloading = false;
        emit self->changed();
    }
}

// ---- Voice note player --------------------------------------------------------------------

VoiceNotePlayer::VoiceNotePlayer(std::shared_ptr<ChatMediaEnv> env, QString url,
                                 QList<double> waveform, std::optional<qint64> fileSize,
                                 QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_url(std::move(url)),
      m_waveform(waveform.isEmpty() ? media::placeholderWaveform(m_url) : std::move(waveform)),
      m_fileSize(media::expectedSize(fileSize))
{
}

VoiceNotePlayer::~VoiceNotePlayer() = default;

QVariantList VoiceNotePlayer::bars() const
{
    // The list is not the message's own when that was empty: the constructor then put in a
    // placeholder made from the address.
    QVariantList out;
    for (double v : m_waveform)
        out << v;
    return out;
}

double VoiceNotePlayer::progress() const
{
    return media::playedShare(m_position, m_duration);
}

QString VoiceNotePlayer::timeLabel() const
{
    if (m_duration <= 0)
        return QStringLiteral("0:00");
    // Unlike RecordingPlayer, a note paused halfway shows its full length again; the position
    // appears only while it plays.
    return media::formatClock(m_playing ? m_position : m_duration);
}

QString VoiceNotePlayer::speedLabel() const
{
    // An exact comparison is enough: toggleSpeed switches between 1.0 and 2.0, and a double holds
    // both without rounding.
    return m_speed == 1.0 ? QStringLiteral("1×") : QStringLiteral("2×");
}

AudioMessagePlayer *VoiceNotePlayer::player()
{
    // Made on first use as in RecordingPlayer, and null when the environment makes no players.
    if (!m_player && m_env->makePlayer) {
        m_player = m_env->makePlayer();
        followPlayback(this, m_player.get(), {m_position, m_duration, m_playing, m_started});
        connect(m_player.get(), &AudioMessagePlayer::failed, this, [this](const QString &text) {
            qCWarning(lcMedia).noquote() << "[AudioMessagePlayer] Error: " + text;
            m_player->stop();
            // With both flags down, the next toggle() fetches and plays anew instead of resuming a
            // player that has been stopped.
            m_playing = false;
            m_started = false;
            emit changed();
            emit notice(texts().recordingCannotPlay());
        });
    }
    return m_player.get();
}

void VoiceNotePlayer::toggle()
{
    if (!player())
        return;
    if (m_playing) {
        m_player->pause();
        m_playing = false;
        emit changed();
        return;
    }
    if (m_started) {
        // toggleSpeed passes a new speed to the player only while it plays, so one chosen during a
        // pause takes effect here.
        m_player->setPlaybackRate(m_speed);
        m_player->resume();
        m_playing = true;
        emit changed();
        return;
    }
    runDetached(start(), QStringLiteral("[AudioMessagePlayer] play"));
}

QCoro::Task<> VoiceNotePlayer::start()
{
    QPointer<VoiceNotePlayer> self(this);
    if (!media::isFetchable(m_url)) {
        emit notice(texts().recordingCannotPlay());
        co_return;
    }
    // Replaced by the local file when the cache delivers one; after an exception the player gets
    // the web address.
    QString source = m_url;
    try {
        QCoro::Task<QString> fetching =
            m_env->cachedFile(m_url, UrlFileCache::Progress(), m_fileSize);
        source = QUrl::fromLocalFile(co_await std::move(fetching)).toString();
    } catch (const std::exception &) {
        // Streaming the address is the fallback.
    }
    if (!self || !self->m_player)
        co_return;
    self->m_player->play(source);
    // The speed is read after the fetch, so a change made while waiting, when m_playing was still
    // false, is not lost.
    self->m_player->setPlaybackRate(self->m_speed);
    self->m_started = true;
    self->m_playing = true;
    emit self->changed();
}

void VoiceNotePlayer::toggleSpeed()
{
    m_speed = m_speed == 1.0 ? 2.0 : 1.0;
    if (m_playing && m_player)
        m_player->setPlaybackRate(m_speed);
    emit changed();
}

// ---- Image gallery ------------------------------------------------------------------------

ImageGalleryViewModel::ImageGalleryViewModel(std::shared_ptr<ChatMediaEnv> env,
                                             QStringList imageUrls, int initialIndex,
                                             QList<std::optional<qint64>> sizes, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_urls(std::move(imageUrls)),
      m_sizes(std::move(sizes)),
      m_initial(std::clamp(initialIndex, 0, std::max(0, int(m_urls.size()) - 1))),
      m_current(m_initial)
{
}

void ImageGalleryViewModel::setCurrentIndex(int index)
{
    // Ignoring indexes outside the list keeps m_current fit for the counter and for the picture
    // that save() and share() take.
    if (index < 0 || index >= m_urls.size() || index == m_current)
        return;
    m_current = index;
    emit changed();
}

QString ImageGalleryViewModel::counterText() const
{
    if (m_urls.size() <= 1)
        return {};
    // The index counts from 0 and the label from 1: index 2 of 5 pictures reads "3 / 5". A single
    // picture has no counter.
    return QString::number(m_current + 1) + QStringLiteral(" / ") + QString::number(m_urls.size());
}

void ImageGalleryViewModel::save()
{
    if (m_saving || m_urls.isEmpty())
        return;
    runDetached(runSave(), QStringLiteral("[ImageGallery] save"));
}

QCoro::Task<> ImageGalleryViewModel::runSave()
{
    QPointer<ImageGalleryViewModel> self(this);
    const std::shared_ptr<ChatMediaEnv> env = m_env;
    // Read before the first wait, because the user may turn to another picture during the fetch.
    // value() gives an empty result for a position the list lacks, so a shorter list of sizes just
    // means that no size is known.
    const QString url = m_urls.value(m_current);
    const std::optional<qint64> size = media::expectedSize(m_sizes.value(m_current));
    m_saving = true;
    emit changed();
    bool ok = false;
    try {
        QCoro::Task<QString> fetching =
            fetchToTemp(env, url, QStringLiteral("save_img_"),
                        media::extensionOf(url, QStringLiteral("jpg")), size);
        const QString path = co_await std::move(fetching);
        env->saveToGallery(path, false);
        QFile::remove(path);
        ok = true;
    } catch (const std::exception &e) {
        qCWarning(lcMedia).noquote() << "[ImageGallery] save error:" << exceptionText(e);
    }
    // Closing the viewer does not undo the save; just the notice and the flag are skipped.
    if (!self)
        co_return;
    emit self->notice(ok ? texts().chatSavedToGallery() : texts().chatSavingError(), !ok);
    self->m_saving = false;
    emit self->changed();
}

void ImageGalleryViewModel::share()
{
    if (m_sharing || m_urls.isEmpty())
        return;
    runDetached(runShare(), QStringLiteral("[ImageGallery] share"));
}

QCoro::Task<> ImageGalleryViewModel::runShare()
{
    QPointer<ImageGalleryViewModel> self(this);
    const std::shared_ptr<ChatMediaEnv> env = m_env;
    const QString url = m_urls.value(m_current);
    const std::optional<qint64> size = media::expectedSize(m_sizes.value(m_current));
    m_sharing = true;
    emit changed();
    try {
        const QString ext = media::extensionOf(url, QStringLiteral("jpg"));
        QCoro::Task<QString> fetching =
            fetchToTemp(env, url, QStringLiteral("share_img_"), ext, size);
        const QString path = co_await std::move(fetching);
        // The MIME type is spelled with "jpeg", so "jpg" becomes "image/jpeg"; other extensions go
        // in as they are, such as "image/png".
        const QString mimeType =
            QStringLiteral("image/") + (ext == u"jpg" ? QStringLiteral("jpeg") : ext);
        // No share dialog once the viewer has closed, but the temporary file is still removed
        // below.
        if (self && env->shareFile)
            co_await env->shareFile(path, mimeType);
        // Has to come after the wait for shareFile, which needs the file until it is done.
        QFile::remove(path);
    } catch (const std::exception &e) {
        // Sharing fails silently.
        qCDebug(lcMedia).noquote() << "[ImageGallery] share error:" << exceptionText(e);
    }
    if (self) {
        self->m_sharing = false;
        emit self->changed();
    }
}

// ---- Video player -------------------------------------------------------------------------

VideoPlayerViewModel::VideoPlayerViewModel(std::shared_ptr<ChatMediaEnv> env, QString url,
                                           std::optional<qint64> fileSize, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_url(std::move(url)),
      m_fileSize(media::expectedSize(fileSize))
{
}

VideoPlayerViewModel::~VideoPlayerViewModel()
{
    // An id of 0 means that nothing is scheduled. A hide that is still waiting is taken off the
    // clock, which goes on after this page.
    if (m_hideTimer && m_env->clock)
        m_env->clock->cancel(m_hideTimer);
}

void VideoPlayerViewModel::start()
{
    // Sets and tests the flag in one step, so a view that calls start() again causes no second
    // fetch.
    if (std::exchange(m_started, true))
        return;
    runDetached(fetch(), QStringLiteral("[VideoPlayer] fetch"));
}

QCoro::Task<> VideoPlayerViewModel::fetch()
{
    QPointer<VideoPlayerViewModel> self(this);
    const std::shared_ptr<ChatMediaEnv> env = m_env;
    try {
        // An address that may not be fetched takes the same way as a failed download: the catch
        // block leads to playbackFailed.
        if (!media::isFetchable(m_url))
            throw std::runtime_error("not a web address");
        QCoro::Task<QString> fetching =
            env->cachedFile(m_url, UrlFileCache::Progress(), m_fileSize);
        const QString local = co_await std::move(fetching);
        if (!self)
            co_return;
        m_source = QUrl::fromLocalFile(local);
        emit changed();
        // The countdown begins when the video has a source, so the controls do not vanish during
        // the download.
        scheduleHideControls();
    } catch (const std::exception &e) {
        qCWarning(lcMedia).noquote() << "[VideoPlayer] fetch error:" << exceptionText(e);
        if (self)
            self->playbackFailed();
    }
}

void VideoPlayerViewModel::playbackFailed()
{
    // Several errors of one video lead to a single notice and a single request to close.
    if (std::exchange(m_failed, true))
        return;
    emit notice(texts().messengerVideoPlaybackError(), true);
    emit closeRequested();
}

// Starts the countdown anew: the former timer is cancelled, so the controls go kHideControlsMs
// after the last call. While the pointer rests on a control no timer runs, and leaving it comes
// back here through setControlHovered. Without a clock the controls stay until toggleControls
// hides them.
void VideoPlayerViewModel::scheduleHideControls()
{
    if (!m_env->clock)
        return;
    if (m_hideTimer)
        m_env->clock->cancel(m_hideTimer);
    m_hideTimer = 0;
    // Not while the pointer rests on one of them: it is about to be pressed.
    if (m_controlHovered)
        return;
    QPointer<VideoPlayerViewModel> self(this);
    m_hideTimer = m_env->clock->schedule(kHideControlsMs, [self] {
        if (!self)
            return;
        // This id has been used up; clearing it keeps later code from cancelling a timer that has
        // already fired.
        self->m_hideTimer = 0;
        if (self->m_showControls) {
            self->m_showControls = false;
            emit self->changed();
        }
    });
}

void VideoPlayerViewModel::toggleControls()
{
    m_showControls = !m_showControls;
    emit changed();
    // Hiding by hand leaves the timer running. When it fires, it finds the controls hidden and
    // does nothing.
    if (m_showControls)
        scheduleHideControls();
}

void VideoPlayerViewModel::pointerMoved()
{
    // The signal is sent only when the controls were hidden, while the countdown restarts with
    // each movement.
    if (!m_showControls) {
        m_showControls = true;
        emit changed();
    }
    scheduleHideControls();
}

void VideoPlayerViewModel::setControlHovered(bool hovered)
{
    if (m_controlHovered == hovered)
        return;
    m_controlHovered = hovered;
    scheduleHideControls();
}

QString VideoPlayerViewModel::formatDuration(qint64 ms) const
{
    return media::formatDuration(ms);
}

void VideoPlayerViewModel::attachPlayer(QObject *player)
{
    // The old player's signals are cut off first, or it would go on redrawing a view that now
    // reads from another one. Passing null just detaches.
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
    m_player = player;
    if (player) {
        // By name: the player's class is the multimedia module's own.
        connect(player, SIGNAL(positionChanged(qint64)), this, SIGNAL(playbackChanged()));
        connect(player, SIGNAL(durationChanged(qint64)), this, SIGNAL(playbackChanged()));
    }
    // Position and length now come from another object, so bound values have to be read again even
    // before it sends a signal.
    emit playbackChanged();
}

void VideoPlayerViewModel::seekTo(double fraction)
{
    if (!m_player)
        return;
    const double length = durationMs();
    if (length <= 0)
        return;
    // Set by property name, since the player is known here as a plain QObject. A fraction of 0.25
    // of 80000 ms seeks to 20000, and 1.3 is held at the end.
    m_player->setProperty("position", qint64(qRound64(qBound(0.0, fraction, 1.0) * length)));
}

double VideoPlayerViewModel::positionMs() const
{
    return m_player ? double(m_player->property("position").toLongLong()) : 0;
}

double VideoPlayerViewModel::durationMs() const
{
    return m_player ? double(m_player->property("duration").toLongLong()) : 0;
}

void VideoPlayerViewModel::save()
{
    if (m_saving)
        return;
    runDetached(runSave(), QStringLiteral("[VideoPlayer] save"));
}

QCoro::Task<> VideoPlayerViewModel::runSave()
{
    QPointer<VideoPlayerViewModel> self(this);
    const std::shared_ptr<ChatMediaEnv> env = m_env;
    const QString url = m_url;
    const std::optional<qint64> size = m_fileSize;
    m_saving = true;
    emit changed();
    // An environment without this callback has no permission to ask for and counts as allowed.
    const bool access = !env->galleryAccess || co_await env->galleryAccess();
    if (!access) {
        if (self) {
            emit self->notice(texts().messengerGalleryAccessError(), true);
            self->m_saving = false;
            emit self->changed();
        }
        co_return;
    }
    QString failure;
    try {
        if (!media::isFetchable(url) || !env->cachedFile || !env->saveToGallery)
            throw std::runtime_error("not a web address");
        // The clip the viewer plays, whole in the file cache: saved from there, fetched only
        // when it is not there yet.
        QCoro::Task<QString> fetching = env->cachedFile(url, UrlFileCache::Progress(), size);
        const QString local = co_await std::move(fetching);
        // The file belongs to the cache, so it is not removed afterwards, unlike the temporary
        // picture in the gallery's runSave.
        env->saveToGallery(local, true);
    } catch (const std::exception &e) {
        failure = exceptionText(e);
        qCWarning(lcMedia).noquote() << "[VideoPlayer] save error:" << failure;
    }
    if (!self)
        co_return;
    // The string is null as long as nothing was caught. Testing isNull and not isEmpty lets an
    // empty but set error text still count as a failure.
    if (failure.isNull())
        emit self->notice(texts().chatVideoSavedToGallery(), false);
    else
        emit self->notice(texts().chatSavingError() + QStringLiteral(": ") + failure, true);
    self->m_saving = false;
    emit self->changed();
}

// ---- The room's media ---------------------------------------------------------------------

ChatRoomMedia::ChatRoomMedia(std::shared_ptr<ChatMediaEnv> env, ChatRoomController &room,
                             QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_room(room)
{
    // Without a clock there is no sampler, and a recording then collects no levels.
    if (m_env->clock) {
        m_sampler = new ClockTimer(*m_env->clock, this);
        m_sampler->setInterval(kAmplitudeTickMs);
        connect(m_sampler, &ClockTimer::timeout, this, &ChatRoomMedia::sampleLevel);
    }
}

ChatRoomMedia::~ChatRoomMedia()
{
    // A recording in progress when the room closes is dropped.
    if (m_recording && m_env->recorder) {
        const QString path = m_recordingPath;
        // A destructor cannot wait, so a task of its own stops the recorder and then deletes the
        // file. The lambda captures nothing on purpose: parameters are copied into the coroutine's
        // frame, while captures would be gone with the lambda before the task ends.
        auto drop = [](QPointer<VoiceRecorder> recorder, QString path) -> QCoro::Task<> {
            if (recorder)
                co_await recorder->stop();
            QFile::remove(path);
        };
        runDetached(drop(m_env->recorder, path), QStringLiteral("[VoiceNote] drop"));
    }
}

template<typename T, typename Make>
T *ChatRoomMedia::viewObject(const QString &key, Make make)
{
    // The cast relies on the key: each caller puts its own word first, such as "voice" or
    // "document", so one key does not stand for two types.
    if (QObject *known = m_views.value(key))
        return static_cast<T *>(known);
    T *made = make();
    // Owned by the room's media and freed with it. Until then a message that scrolls out and back
    // finds the same object, with its position and progress.
    made->setParent(this);
    // Returned to QML from a call: without this the engine would own it and collect it.
    QJSEngine::setObjectOwnership(made, QJSEngine::CppOwnership);
    m_views.insert(key, made);
    return made;
}

DocumentOpener *ChatRoomMedia::document(const QString &url, const QString &fileName, qint64 fileSize)
{
    // The size is part of the key, so the same file announced with another length gets an opener
    // of its own. A negative size stands for an unknown one.
    const QString key = QStringLiteral("document\n%1\n%2\n%3").arg(url, fileName).arg(fileSize);
    return viewObject<DocumentOpener>(key, [&] {
        return new DocumentOpener(m_env, url, fileName,
                                  fileSize >= 0 ? std::optional<qint64>(fileSize) : std::nullopt);
    });
}

// Searches the room's current messages. Null means that the message is not among them; the callers
// then go on without its size and waveform.
const MessageEntity *ChatRoomMedia::messageOf(const QString &messageId) const
{
    for (const MessageEntity &m : m_room.messages()) {
        if (m.id == messageId)
            return &m;
    }
    return nullptr;
}

RecordingPlayer *ChatRoomMedia::recordingPlayer(const QString &url)
{
    return viewObject<RecordingPlayer>(QStringLiteral("recording\n") + url,
                                       [&] { return new RecordingPlayer(m_env, url); });
}

VoiceNotePlayer *ChatRoomMedia::voicePlayer(const QString &url, const QString &messageId)
{
    return viewObject<VoiceNotePlayer>(QStringLiteral("voice\n%1\n%2").arg(url, messageId), [&] {
        // Runs only when the key is new, so the player keeps the waveform and size the message had
        // at that moment.
        const MessageEntity *m = messageOf(messageId);
        return new VoiceNotePlayer(m_env, url, m ? waveformOf(*m) : QList<double>(),
                                   m ? m->fileSize : std::nullopt);
    });
}

ChatRoomMedia::Gallery ChatRoomMedia::galleryOf(const QString &messageId) const
{
    Gallery gallery;
    for (const MessageEntity &m : m_room.messages()) {
        if (bubble::contentKind(m, false) != ContentKind::Image || !m.fileUrl
            || !media::isFetchable(*m.fileUrl))
            continue;
        // Counted before this picture is added, and among the pictures alone: for a text, picture
        // A and picture B, asking for B gives index 1.
        if (m.id == messageId)
            gallery.index = int(gallery.urls.size());
        // Another host's picture the user has not clicked stays unloaded (a broken picture).
        gallery.urls << (media::loadsWithoutClick(*m.fileUrl) ? *m.fileUrl : QString());
        // Added for a blanked address too, so that urls and sizes stay in step: position n in one
        // belongs to position n in the other.
        gallery.sizes << m.fileSize;
    }
    return gallery;
}

void ChatRoomMedia::openImage(const QString &messageId)
{
    Gallery gallery = galleryOf(messageId);
    if (gallery.urls.isEmpty() || !m_env->pushPage)
        return;
    // The page may be built after this call has returned, so the factory gets copies of the
    // environment and the gallery and does not refer to this object.
    const std::shared_ptr<ChatMediaEnv> env = m_env;
    m_env->pushPage(QStringLiteral("FullScreenImageGallery"),
                    {{QStringLiteral("initialIndex"), gallery.index}},
                    [env, gallery]() -> std::unique_ptr<QObject> {
                        return std::make_unique<ImageGalleryViewModel>(env, gallery.urls,
                                                                       gallery.index, gallery.sizes);
                    });
}

void ChatRoomMedia::openVideo(const QString &url, qint64 fileSize)
{
    if (!media::isFetchable(url) || !m_env->pushPage)
        return;
    QPointer<ChatRoomMedia> self(this);
    // The tap is the click: another host's address is checked before the player asks for it.
    MediaHosts::instance().allowAfterClick(QUrl(url), this, [self, url, fileSize](MediaHosts::Access a) {
        // Tested again although openVideo has checked it: the answer may arrive later, when the
        // room is gone.
        if (!self || a == MediaHosts::Access::Refused || !self->m_env->pushPage)
            return;
        const std::shared_ptr<ChatMediaEnv> env = self->m_env;
        env->pushPage(QStringLiteral("FullScreenVideoPlayer"), {},
                      [env, url, fileSize]() -> std::unique_ptr<QObject> {
                          return std::make_unique<VideoPlayerViewModel>(env, url, fileSize);
                      });
    });
}

// The unnamed number plays no part in the answer. A QML binding can pass a changing value in it in
// order to be evaluated again, such as the revision that allowPicture raises.
int ChatRoomMedia::mediaAccess(const QString &url, int) const
{
    switch (MediaHosts::instance().access(QUrl(url))) {
    case MediaHosts::Access::Service:
    case MediaHosts::Access::Allowed:
        return LoadsNow;
    case MediaHosts::Access::AfterClick:
        return LoadsAfterClick;
    case MediaHosts::Access::Refused:
        break;
    }
    // Reached for a refused address, and also for a value that the switch does not list.
    return NeverLoads;
}

QString ChatRoomMedia::mediaHost(const QString &url) const
{
    return QUrl(url).host();
}

QString ChatRoomMedia::localPicture(const QString &url) const
{
    if (url.isEmpty() || !m_env->localCopy)
        return {};
    const QString path = m_env->localCopy(url);
    // An empty string means that there is no copy on this device.
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString();
}

void ChatRoomMedia::allowPicture(const QString &url, const QString &thumbnailUrl)
{
    QPointer<ChatRoomMedia> self(this);
    // Shared by the picture and its thumbnail, which may lie on different hosts and be answered at
    // different times. A refusal counts as a change too, because the view has to ask mediaAccess
    // again.
    const auto changed = [self](MediaHosts::Access) {
        if (!self)
            return;
        ++self->m_mediaRevision;
        emit self->mediaAccessChanged();
    };
    MediaHosts::instance().allowAfterClick(QUrl(url), this, changed);
    if (!thumbnailUrl.isEmpty() && thumbnailUrl != url)
        MediaHosts::instance().allowAfterClick(QUrl(thumbnailUrl), this, changed);
}

void ChatRoomMedia::startVoice()
{
    // m_starting covers the time between the press and the recorder's answer, when m_recording is
    // still down; without it a second press would start the recorder twice.
    if (m_starting || m_recording || !m_env->recorder)
        return;
    m_starting = true;
    // Belongs to this press alone: an early release of a former one must not end the new
    // recording.
    m_stopAsked = false;
    runDetached(beginVoice(), QStringLiteral("[VoiceNote] start"));
}

// Asks for permission, starts the recorder and only then marks the recording as running. The user
// may let go or leave the room during either wait, so the state is checked again after each one.
QCoro::Task<> ChatRoomMedia::beginVoice()
{
    QPointer<ChatRoomMedia> self(this);
    // The recorder is not owned by this object and may disappear during a wait.
    QPointer<VoiceRecorder> recorder(m_env->recorder);
    const bool granted = co_await recorder->hasPermission();
    if (!self)
        co_return;
    // From here on, each way out with this object alive has to lower m_starting, or no later press
    // could record.
    if (!recorder || !m_room.isOpen()) {
        m_starting = false;
        co_return;
    }
    // Each press that cannot record says why, once.
    if (!granted || !recorder->hasInput()) {
        m_starting = false;
        emit notice(granted ? texts().chatNoMicrophone() : texts().chatMicrophoneFailed(), true);
        co_return;
    }
    QDir().mkpath(m_env->tempDir);
    const QString path = QDir(m_env->tempDir).filePath(
        QStringLiteral("voice_") + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".m4a"));
    const bool started = co_await recorder->start(path);
    // The room's media went away while the recorder was starting. Its destructor saw no recording
    // in progress, so the recorder is stopped and the file deleted here.
    if (!self) {
        if (started && recorder)
            co_await recorder->stop();
        QFile::remove(path);
        co_return;
    }
    m_starting = false;
    if (!started) {
        QFile::remove(path);
        emit notice(texts().chatMicrophoneFailed(), true);
        co_return;
    }
    if (m_stopAsked) {
        // Released while the start was pending: this recording is not wanted.
        co_await recorder->stop();
        // Just the local path is used after this wait, so self needs no further test.
        QFile::remove(path);
        co_return;
    }
    m_recordingPath = path;
    m_amplitudes.clear();
    m_startedAt = m_env->clock ? m_env->clock->nowUtc() : QDateTime::currentDateTimeUtc();
    // The result is dropped on purpose: a level left from before this moment must not become the
    // first sample.
    recorder->takeLevelDbfs();
    if (m_sampler)
        m_sampler->start();
    // Raised last, because sampleLevel, endVoice and the destructor take the path, the start time
    // and an emptied list of levels for granted once it is up.
    m_recording = true;
    emit recordingChanged();
}

void ChatRoomMedia::sampleLevel()
{
    if (!m_recording || !m_env->recorder)
        return;
    // A tick without a reading adds no sample, so gaps do not show up as silence in the waveform.
    if (const std::optional<double> level = m_env->recorder->takeLevelDbfs())
        m_amplitudes << media::amplitudeFromDbfs(*level);
}

void ChatRoomMedia::stopVoice()
{
    // The user let go before the recorder was running. The wish is just noted, and beginVoice
    // stops and discards the recording itself.
    if (m_starting) {
        m_stopAsked = true;
        return;
    }
    if (!m_recording)
        return;
    runDetached(endVoice(), QStringLiteral("[VoiceNote] stop"));
}

// Stops the recorder and passes the note on for sending. Whatever depends on the room is read
// before the wait, because the room may be gone after it.
QCoro::Task<> ChatRoomMedia::endVoice()
{
    QPointer<ChatRoomMedia> self(this);
    const std::shared_ptr<ChatMediaEnv> env = m_env;
    if (m_sampler)
        m_sampler->stop();
    // Lowered before the wait: a second stop is then ignored, and the destructor does not stop the
    // same recording again.
    m_recording = false;
    // Taken before the recorder is stopped, so the time it needs to finish the file does not
    // lengthen the note.
    const QDateTime now = env->clock ? env->clock->nowUtc() : QDateTime::currentDateTimeUtc();
    const std::optional<qint64> duration =
        m_startedAt ? std::optional<qint64>(m_startedAt->msecsTo(now)) : std::nullopt;
    const QString conversationId = m_room.conversationId();
    const std::optional<QString> topicId = m_room.topicId();
    std::optional<QString> path;
    try {
        path = co_await env->recorder->stop();
    } catch (const std::exception &e) {
        qCWarning(lcMedia).noquote() << "[VoiceNote] stop error:" << exceptionText(e);
    }
    if (!self)
        co_return;
    const QList<double> waveform = media::recordedWaveform(m_amplitudes);
    // Sent only now, although the flag fell earlier: the view leaves the recording state once the
    // recorder has answered.
    emit recordingChanged();
    if (!path || !m_room.isOpen())
        co_return;
    // Gets copies of everything and self just for a notice, so the upload goes on if this object
    // is destroyed meanwhile.
    co_await sendVoiceNote(env, *path, conversationId, topicId, waveform, duration, self);
}

// ---- Video notes -----------------------------------------------------------------------------

void ChatRoomMedia::startVideo()
{
    if (m_videoOverlay || !m_room.isOpen())
        return;
    m_videoOverlay = new VideoNoteOverlay(m_env, this);
    QJSEngine::setObjectOwnership(m_videoOverlay, QJSEngine::CppOwnership);
    // A clip ended by release and one ended at the limit are both sent, and the overlay goes.
    connect(m_videoOverlay, &VideoNoteOverlay::recorded, this, &ChatRoomMedia::onVideoRecorded);
    connect(m_videoOverlay, &VideoNoteOverlay::segmentRecorded, this, &ChatRoomMedia::onVideoRecorded);
    connect(m_videoOverlay, &VideoNoteOverlay::cancelled, this, &ChatRoomMedia::closeVideoOverlay);
    connect(m_videoOverlay, &VideoNoteOverlay::failed, this,
            [this](const QString &text) { emit notice(text, true); });
    // Sent before start(), so the view already has the overlay when its first signals arrive.
    emit videoChanged();
    m_videoOverlay->start();
}

void ChatRoomMedia::stopVideo()
{
    if (m_videoOverlay)
        m_videoOverlay->stopAndSend();
}

void ChatRoomMedia::closeVideoOverlay()
{
    // Emptied before dispose(), so a second call finds nothing to close and the overlay is not
    // disposed of twice.
    VideoNoteOverlay *overlay = std::exchange(m_videoOverlay, nullptr);
    if (!overlay)
        return;
    // Its signal may still be on the stack, and its camera may still answer.
    overlay->dispose();
    emit videoChanged();
}

void ChatRoomMedia::onVideoRecorded(const QString &path)
{
    closeVideoOverlay();
    // Copies: the task outlives this call and the room it reads them from.
    const QString clip = path;
    const QString conversationId = m_room.conversationId();
    const std::optional<QString> topicId = m_room.topicId();
    const QPointer<ChatRoomMedia> self(this);
    runDetached(sendVideoNote(m_env, clip, conversationId, topicId, self),
                QStringLiteral("[VideoNote] send"));
}

QString ChatRoomMedia::videoUploadText() const
{
    // The percentage is cut, not rounded: 0.996 shows as 99, so 100 appears only when the upload
    // is complete.
    return texts().chatUploading(int(videoUploadProgress() * 100));
}

void ChatRoomMedia::setVideoUpload(std::optional<double> progress)
{
    m_videoUpload = progress;
    emit videoChanged();
}

VideoNoteCirclePlayer *ChatRoomMedia::videoNotePlayer(const QString &url, const QString &messageId,
                                                      const QString &thumbnailUrl)
{
    // The message id is in the key as well, so the same clip sent in two messages gets two players
    // with separate positions.
    return viewObject<VideoNoteCirclePlayer>(QStringLiteral("videonote\n") + messageId + u'\n' + url, [&] {
        const MessageEntity *m = messageOf(messageId);
        return new VideoNoteCirclePlayer(m_env, url, messageId, thumbnailUrl, this,
                                         m ? m->fileSize : std::nullopt);
    });
}

VideoThumbnailLoader *ChatRoomMedia::videoThumbnail(const QString &url, qint64 fileSize)
{
    // Without a message id: messages that show the same video at the same size share one loader.
    return viewObject<VideoThumbnailLoader>(QStringLiteral("thumbnail\n%1\n%2").arg(url).arg(fileSize), [&] {
        return new VideoThumbnailLoader(m_env, url, fileSize, this);
    });
}

// With notes A, B and C, the end of A picks B, and the end of C picks nothing, which stops the
// chain. An id that is not among the room's video notes also picks nothing.
void ChatRoomMedia::videoNoteFinished(const QString &messageId)
{
    // The next video note of the room, oldest first; none after the last.
    QString next;
    bool found = false;
    for (const MessageEntity &m : m_room.messages()) {
        if (!bubble::isVideoNote(m))
            continue;
        if (found) {
            next = m.id;
            break;
        }
        // Becomes true at the finished note, and the next video note then ends the loop; other
        // messages in between are skipped above.
        found = m.id == messageId;
    }
    if (next == m_autoPlayVideoNoteId)
        return;
    m_autoPlayVideoNoteId = next;
    emit autoPlayVideoNoteChanged();
}

QCoro::Task<> sendVoiceNote(std::shared_ptr<ChatMediaEnv> env, QString path,
                            QString conversationId, std::optional<QString> topicId,
                            QList<double> waveform, std::optional<qint64> durationMs,
                            QPointer<ChatRoomMedia> room)
{
    // Works on its own copies, so it needs no living room: room is a weak pointer that serves to
    // show an error if someone is still there.
    try {
        if (!env->upload || !env->sink)
            throw std::runtime_error("no upload");
        const Json answer = co_await env->upload(path, QStringLiteral("voice.m4a"));
        SendMessage send;
        send.conversationId = conversationId;
        send.content = texts().chatVoiceMessage();
        // Throws when the answer lacks the address or the name, so no message without its file
        // reaches the sink.
        fillUploadedFile(send, answer);
        send.fileType = QStringLiteral("audio");
        send.s3Key = uploadAnswerText(answer, "s3Key");
        send.topicId = topicId;
        if (!waveform.isEmpty())
            send.waveform = waveform;
        send.durationMs = durationMs;
        send.silent = false;
        // The room may have closed during the upload: the note is still sent.
        env->sink(std::move(send));
        // Reached only after the message has been handed over; when something fails before that,
        // the recording stays on disk.
        QFile::remove(path);
    } catch (const std::exception &e) {
        qCWarning(lcMedia).noquote() << "[VoiceNote] send error:" << exceptionText(e);
        if (room)
            emit room->notice(texts().errorWithMessage(exceptionText(e)), true);
    }
}

// Copies a file into the folder under the given name and answers the path it really got, which may
// carry a number. Both kinds of failure throw, so a returned path stands for a finished copy.
QString saveToGalleryFolder(const QString &path, const QString &folder, const QString &baseName)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("the gallery folder cannot be made");
    const QFileInfo source(path);
    // The part after the last dot, so "clip.mp4" gives "mp4". A file without one gets no dot at
    // the end of its new name.
    const QString ext = source.suffix();
    const QString suffix = ext.isEmpty() ? QString() : u'.' + ext;
    QString target = QDir(folder).filePath(baseName + suffix);
    // Looks for the first free name: with "clip.mp4" and "clip (1).mp4" taken, the copy becomes
    // "clip (2).mp4".
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = QDir(folder).filePath(baseName + QStringLiteral(" (%1)").arg(n) + suffix);
    // QFile::copy never replaces an existing file.
    if (!QFile::copy(path, target))
        throw std::runtime_error("the file could not be copied");
    return target;
}

} // namespace orvel
