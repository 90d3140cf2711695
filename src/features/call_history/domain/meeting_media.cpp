/*
 * Holds the rules for playing, downloading and sharing meeting recordings. A download first checks
 * the address, then builds a time-stamped path, and only then fetches into that path. The speed
 * functions and the share link are pure computations without shared state.
 */
#include "meeting_media.h"

#include "core/api/api_exception.h"
#include "core/media/url_file_cache.h"
#include "core/utils/file_names.h"

#include <QDir>
#include <array>
#include <stdexcept>

namespace orvel {

namespace {

constexpr std::array<double, 3> kSpeeds{1.0, 1.5, 2.0};

bool isWebScheme(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
           !url.host().isEmpty();
}

} // namespace

double nextPlaybackSpeed(double current)
{
    for (size_t i = 0; i < kSpeeds.size(); ++i)
        if (qFuzzyCompare(kSpeeds[i], current))
            return kSpeeds[(i + 1) % kSpeeds.size()];
    return 1.0;
}

QString playbackSpeedLabel(double speed)
{
    // 2.0 equals its whole part and prints as "2x"; 1.5 is cut to 1, differs, and keeps its
    // fraction.
    if (qFuzzyCompare(speed, double(qint64(speed))))
        return QString::number(qint64(speed)) + u'x';
    return QString::number(speed, 'g', 3) + u'x';
}

QString recordingDownloadPath(const QString &dir, const QUrl &url, qint64 nowMs)
{
    QString name = fileSystemName(url.fileName(QUrl::FullyDecoded),
                                  QStringLiteral("recording.mp3"));
    if (!name.contains(u'.'))
        name += QStringLiteral(".mp3");
    return QDir(dir).filePath(QStringLiteral("orvel_rec_%1_").arg(nowMs) + name);
}

QCoro::Task<QString> downloadToTemp(QString address, QString dir, qint64 nowMs)
{
    const QUrl url(address);
    if (!isWebScheme(url))
        throw std::runtime_error("not a web address");
    const QString path = recordingDownloadPath(dir, url, nowMs);
    // Through ".part", renamed only once the whole announced file is there: a cut download
    // is never kept (nor reported saved).
    co_await UrlFileCache::download(address, path);
    co_return path;
}

QString meetingShareLink(const QString &primaryHost, const QString &meetingId)
{
    QUrl host(primaryHost);
    // A bare host name parses as a path with no host, so it is parsed again with a scheme in
    // front. A port is kept, and the link uses https whatever scheme was given.
    if (host.host().isEmpty())
        host = QUrl(QStringLiteral("https://") + primaryHost);
    QString id = QString::fromLatin1(QUrl::toPercentEncoding(meetingId));
    return QStringLiteral("https://") + host.host() + (host.port() > 0 ? QStringLiteral(":%1").arg(host.port()) : QString()) +
           QStringLiteral("/meeting/") + id;
}

} // namespace orvel
