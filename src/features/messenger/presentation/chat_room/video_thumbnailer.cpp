#include "video_thumbnailer.h"

#include "chat_media.h"
#include "media_rules.h"
#include "core/storage/whole_file.h"
#include "core/utils/run_detached.h"
#include "core/utils/wakeup.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QImage>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <memory>

namespace orvel {

QCoro::Task<QByteArray> VideoThumbnailer::firstFrameJpeg(QUrl source, int maxWidth,
                                                         std::chrono::milliseconds timeout)
{
    // Owned here and silent (no audio output): it only decodes until the first picture.
    auto player = std::make_unique<QMediaPlayer>();
    auto sink = std::make_unique<QVideoSink>();
    auto deadline = std::make_unique<QTimer>();
    player->setVideoSink(sink.get());

    // The first frame, the player's error or the deadline, whichever comes first. The waiting
    // code resumes from the event loop, never inside the player's own signal.
    auto done = std::make_unique<Wakeup>();
    bool fired = false;
    const auto finish = [&fired, d = done.get()] {
        if (std::exchange(fired, true))
            return;
        QTimer::singleShot(0, d, [d] { d->raise(); });
    };
    QImage image;
    QObject::connect(sink.get(), &QVideoSink::videoFrameChanged, done.get(), [&](const QVideoFrame &frame) {
        if (!image.isNull() || !frame.isValid())
            return;
        image = frame.toImage();
        if (!image.isNull())
            finish();
    });
    QObject::connect(player.get(), &QMediaPlayer::errorOccurred, done.get(),
                     [&] { finish(); });
    QObject::connect(player.get(), &QMediaPlayer::mediaStatusChanged, done.get(), [&](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::InvalidMedia || s == QMediaPlayer::EndOfMedia)
            finish();
    });
    deadline->setSingleShot(true);
    QObject::connect(deadline.get(), &QTimer::timeout, done.get(), [&] { finish(); });

    player->setSource(source);
    player->play();
    deadline->start(timeout);
    co_await done->next();
    deadline->stop();
    done.reset();
    // Unloaded, then gone before its sink: a sink destroyed under a loaded player makes the
    // media back end relink a live pipeline.
    player->setSource(QUrl());
    player.reset();

    if (image.isNull())
        co_return QByteArray();
    if (image.width() > maxWidth)
        image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", kQuality))
        co_return QByteArray();
    co_return jpeg;
}

namespace {
Q_LOGGING_CATEGORY(lcThumb, "orvel.chatroom.thumbnail")
} // namespace

VideoThumbnailLoader::VideoThumbnailLoader(std::shared_ptr<ChatMediaEnv> env, QString url,
                                           std::optional<qint64> fileSize, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_url(std::move(url)),
      m_fileSize(media::expectedSize(fileSize))
{
}

void VideoThumbnailLoader::load()
{
    if (std::exchange(m_started, true))
        return;
    runDetached(run(), QStringLiteral("[VideoThumbnail] load"));
}

QCoro::Task<> VideoThumbnailLoader::run()
{
    QPointer<VideoThumbnailLoader> self(this);
    const std::shared_ptr<ChatMediaEnv> env = m_env;
    const QString url = m_url;
    const std::optional<qint64> size = m_fileSize;
    QUrl picture;
    try {
        // Made without a click: only from the service's hosts or a clicked address.
        if (!media::loadsWithoutClick(url) || !env->cachedFile)
            throw std::runtime_error("not a web address");
        const QString folder = QDir(env->tempDir).filePath(QStringLiteral("video_thumbnails"));
        const QString path = QDir(folder).filePath(
            QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex().left(16)) +
            QStringLiteral(".jpg"));
        if (!QFile::exists(path)) {
            const UrlFileCache::Progress noProgress;
            const QString local = co_await env->cachedFile(url, noProgress, size);
            const QUrl video = QUrl::fromLocalFile(local);
            const QByteArray jpeg = co_await VideoThumbnailer::firstFrameJpeg(video);
            if (jpeg.isEmpty())
                throw std::runtime_error("the video gave no picture");
            QDir().mkpath(folder);
            // Whole or not at all: a cut picture kept here would be shown for good.
            writeWholeFile(path, jpeg);
        }
        picture = QUrl::fromLocalFile(path);
    } catch (const std::exception &e) {
        qCInfo(lcThumb).noquote() << "[VideoThumbnail] no picture:" << QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    m_source = picture;
    m_done = true;
    emit changed();
}

} // namespace orvel
