#pragma once

#include <QNetworkDiskCache>
#include <QString>

namespace orvel {

// The views' network pictures (message pictures and their previews, avatars, the picture
// viewer), kept on disk: a picture once fetched is shown from here for kLifetimeDays without a
// request, across views and restarts, whatever the answer said of caching (only "no-store" is
// honoured); after that the next view asks whether it changed. Bounded in size, the least
// recently fetched going first. Qt writes each entry through a temporary file renamed once
// complete, and an answer cut short or failed is never stored, so no part of a picture is
// shown as the whole.
class PictureDiskCache : public QNetworkDiskCache
{
    Q_OBJECT
public:
    static constexpr int kLifetimeDays = 30;
    static constexpr qint64 kMaxBytes = 256LL * 1024 * 1024;

    explicit PictureDiskCache(const QString &directory, QObject *parent = nullptr);

    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override;
    void updateMetaData(const QNetworkCacheMetaData &metaData) override;

    // The folder in the user's cache.
    static QString defaultDirectory();
    // Drops the stored copy of `url` (a picture replaced at the same address).
    static void evict(const QString &url, const QString &directory = defaultDirectory());

private:
    QNetworkCacheMetaData withLifetime(QNetworkCacheMetaData metaData) const;
};

} // namespace orvel
