#include "picture_cache.h"

#include "core/utils/private_temp_dir.h"

#include <QDateTime>
#include <QIODevice>
#include <QDir>
#include <QNetworkRequest>
#include <QUrl>
#include <algorithm>
#include <iterator>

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
    QIODevice *device = QNetworkDiskCache::prepare(withLifetime(metaData));
    if (!device)
        return nullptr;
    // A compressed answer announces its compressed length: not counted.
    std::optional<qint64> length;
    QByteArray encoding;
    for (const auto &[name, value] : metaData.rawHeaders()) {
        const QByteArray lower = name.toLower();
        bool ok = false;
        if (lower == "content-length") {
            const qint64 n = value.trimmed().toLongLong(&ok);
            if (ok && n >= 0)
                length = n;
        } else if (lower == "content-encoding") {
            encoding = value.trimmed().toLower();
        }
    }
    if (!encoding.isEmpty() && encoding != "identity")
        length.reset();
    m_pending.insert(device, Pending{metaData.url(), length, device->size()});
    return device;
}

void PictureDiskCache::insert(QIODevice *device)
{
    const Pending pending = m_pending.take(device);
    const bool whole = pending.url.isEmpty() || isWhole(device, pending);
    QNetworkDiskCache::insert(device);
    if (!whole)
        QNetworkDiskCache::remove(pending.url);
}

bool PictureDiskCache::remove(const QUrl &url)
{
    // An entry dropped while written (a failed answer) takes its device with it.
    for (auto it = m_pending.begin(); it != m_pending.end();)
        it = it->url == url ? m_pending.erase(it) : std::next(it);
    return QNetworkDiskCache::remove(url);
}

bool PictureDiskCache::isWhole(QIODevice *device, const Pending &pending)
{
    const qint64 end = device->size();
    const qint64 size = end - pending.start;
    if (pending.length && size < *pending.length)
        return false;
    const qint64 tailFrom = std::max(pending.start, end - 16);
    QByteArray head, tail;
    if (device->seek(pending.start))
        head = device->read(16);
    if (device->seek(tailFrom))
        tail = device->read(end - tailFrom);
    device->seek(end);
    return endsAsItsFormat(head, tail, size);
}

bool PictureDiskCache::endsAsItsFormat(const QByteArray &head, const QByteArray &tail, qint64 size)
{
    // PNG: its last chunk is IEND (then the chunk's four-byte check).
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return tail.size() >= 8 && tail.chopped(4).endsWith("IEND");
    // JPEG: ends with its end-of-image marker.
    if (head.startsWith("\xff\xd8"))
        return tail.endsWith("\xff\xd9");
    // GIF: ends with its trailer byte.
    if (head.startsWith("GIF8"))
        return tail.endsWith(';');
    // WebP: its RIFF header gives the length of what follows it.
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") {
        const auto byte = [&](int i) { return qint64(quint8(head.at(i))); };
        const qint64 riff = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
        return size >= riff + 8;
    }
    return true;
}

void PictureDiskCache::updateMetaData(const QNetworkCacheMetaData &metaData)
{
    // A picture asked after and found unchanged (304) is kept for another lifetime.
    QNetworkDiskCache::updateMetaData(withLifetime(metaData));
}

} // namespace orvel
