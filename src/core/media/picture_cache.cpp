#include "picture_cache.h"

#include "core/utils/private_temp_dir.h"

#include <QDateTime>
#include <QDir>
#include <QNetworkRequest>
#include <QUrl>

namespace orvel {

PictureDiskCache::PictureDiskCache(const QString &directory, QObject *parent)
    : QNetworkDiskCache(parent)
{
    setCacheDirectory(directory);
    setMaximumCacheSize(kMaxBytes);
}

QString PictureDiskCache::defaultDirectory()
{
    return appCacheDir() + QStringLiteral("/images");
}

void PictureDiskCache::evict(const QString &url, const QString &directory)
{
    QNetworkDiskCache cache;
    cache.setCacheDirectory(directory);
    cache.remove(QUrl(url));
}

QNetworkCacheMetaData PictureDiskCache::withLifetime(QNetworkCacheMetaData metaData) const
{
    // A picture at an address is the same picture for the lifetime: the answer's own
    // freshness rules (and "no-cache", which would ask again at every view) are left out.
    // "no-store" says the picture may not be kept at all.
    QNetworkCacheMetaData::RawHeaderList kept;
    for (const auto &[name, value] : metaData.rawHeaders()) {
        const QByteArray lower = name.toLower();
        if (lower == "cache-control" && value.toLower().contains("no-store")) {
            metaData.setSaveToDisk(false);
            return metaData;
        }
        if (lower == "cache-control" || lower == "pragma" || lower == "expires")
            continue;
        kept.append({name, value});
    }
    metaData.setRawHeaders(kept);
    metaData.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(kLifetimeDays));
    metaData.setSaveToDisk(true);
    return metaData;
}

QIODevice *PictureDiskCache::prepare(const QNetworkCacheMetaData &metaData)
{
    // Only a whole picture as it is: never an error page or a part.
    const int status =
        metaData.attributes().value(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        return nullptr;
    return QNetworkDiskCache::prepare(withLifetime(metaData));
}

void PictureDiskCache::updateMetaData(const QNetworkCacheMetaData &metaData)
{
    // A picture asked after and found unchanged (304) is kept for another lifetime.
    QNetworkDiskCache::updateMetaData(withLifetime(metaData));
}

} // namespace orvel
