#pragma once

#include <QHash>
#include <QNetworkDiskCache>
#include <QString>
#include <QUrl>
#include <optional>

namespace orvel {

// The views' network pictures (message pictures and their previews, avatars, the picture
// viewer), kept on disk: a picture once fetched is shown from here for kLifetimeDays without a
// request, across views and restarts, whatever the answer said of caching (only "no-store" is
// honoured); after that the next view asks whether it changed. Bounded in size, the least
// recently fetched going first. Qt writes each entry through a temporary file renamed once
// complete, and a failed answer is never stored. A cut one can be: Qt's HTTP layer may finish
// an answer whose connection dropped as if whole. So a picture shorter than its announced
// length, or whose file does not end as its format says (PNG, JPEG, GIF, WebP), is dropped
// as it is stored, and no part of a picture is shown as the whole at a later view.
class PictureDiskCache : public QNetworkDiskCache
{
    Q_OBJECT
public:
    static constexpr int kLifetimeDays = 30;
    static constexpr qint64 kMaxBytes = 256LL * 1024 * 1024;

    explicit PictureDiskCache(const QString &directory, QObject *parent = nullptr);

    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override;
    void insert(QIODevice *device) override;
    bool remove(const QUrl &url) override;
    void updateMetaData(const QNetworkCacheMetaData &metaData) override;

    // Whether `body` is whole as far as its own format tells (unknown formats are).
    static bool endsAsItsFormat(const QByteArray &head, const QByteArray &tail, qint64 size);

    // The folder in the user's cache.
    static QString defaultDirectory();
    // Drops the stored copy of `url` (a picture replaced at the same address).
    static void evict(const QString &url, const QString &directory = defaultDirectory());

private:
    // An entry being written: its address, the length its answer announced and where in the
    // device the picture starts (after Qt's own header).
    struct Pending
    {
        QUrl url;
        std::optional<qint64> length;
        qint64 start = 0;
    };

    QNetworkCacheMetaData withLifetime(QNetworkCacheMetaData metaData) const;
    static bool isWhole(QIODevice *device, const Pending &pending);

    QHash<QIODevice *, Pending> m_pending;
};

} // namespace orvel
