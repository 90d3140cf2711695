#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace orvel {

// What an answer says of keeping its picture: not at all ("no-store"), or fresh until a time
// (after which the next view asks again with a conditional request).
struct PictureFreshness
{
    bool mayKeep = true;
    QDateTime freshUntil; // UTC
};

using PictureHeaders = QList<QPair<QByteArray, QByteArray>>;

// The answer's own freshness: Cache-Control "no-store", "no-cache", "max-age" (less "Age"),
// else "Expires" against the answer's "Date"; without any of them `defaultSeconds` from
// `receivedAt`. Never more than a year.
PictureFreshness pictureFreshness(const PictureHeaders &headers, const QDateTime &receivedAt,
                                  int defaultSeconds);

// Whether a received picture is whole. An answer that announced its length is whole when it
// delivered that length, whatever the format's end looks like (phones append trailers to
// JPEGs, PNGs carry data after IEND). Without a length only the format can tell: it is expected
// from the Content-Type and the head alike, and the body must reach the format's end (a JPEG's
// end of image at the top level of its segments, PNG's IEND chunk, GIF's trailer, WebP's RIFF
// length); anything else, a fragment starting mid-picture above all, is not whole.
bool isWholePicture(std::optional<qint64> announced, qint64 received,
                    const QByteArray &contentType, QIODevice &body);
// The format's part of that: `body` from its start.
bool reachesFormatEnd(const QByteArray &contentType, QIODevice &body);

// The views' network pictures on disk (message pictures and previews, avatars, the viewer):
// one per folder, shared by every thread that loads pictures (PictureAccessManager). An entry
// is a picture whose answer was whole (isWholePicture), with its validators (ETag,
// Last-Modified) and the time it stays fresh; each answer's body is written to a file of its
// own and moved into place only once judged whole, so a cut or cancelled load never touches
// another load's entry. The folder is bounded by what it holds on disk, the least recently
// used pictures going first.
class PictureCache
{
public:
    static constexpr qint64 kMaxBytes = 256LL * 1024 * 1024;
    // The ceiling of one picture's body: past it the fetch stops.
    static constexpr qint64 kMaxPictureBytes = 50LL * 1024 * 1024;
    // How long a picture whose answer says nothing of its freshness is shown without asking.
    static constexpr int kDefaultFreshSeconds = 10 * 60;

    struct Entry
    {
        QUrl url;
        QString body; // the picture's file
        qint64 size = 0;
        QByteArray contentType;
        QByteArray etag;
        QByteArray lastModified;
        QDateTime freshUntil;
    };

    // The one cache of a folder (made with it).
    static std::shared_ptr<PictureCache> forFolder(const QString &folder);
    // The client's own folder in the user's cache, and its cache.
    static QString defaultDirectory();
    static std::shared_ptr<PictureCache> current();
    // Drops the kept copy of `url` (a picture replaced at the same address: the own avatar).
    static void evict(const QString &url, const QString &folder = defaultDirectory());

    PictureCache(const PictureCache &) = delete;
    PictureCache &operator=(const PictureCache &) = delete;

    // Tests: another bound.
    void setMaxBytes(qint64 bytes);
    // Tests: another clock.
    void setClock(std::function<QDateTime()> now);
    QDateTime now() const;

    // The kept picture of `url` whose file is there, fresh or not.
    std::optional<Entry> find(const QUrl &url) const;
    bool isFresh(const Entry &entry) const { return entry.freshUntil > now(); }
    // The file of a fresh kept picture of `url`, else empty (the caller copies it: the cache
    // may replace or drop it at any time).
    QString freshCopy(const QUrl &url) const;
    // Marks a kept picture used (it goes last when the folder is trimmed).
    void touch(const Entry &entry);

    // A new empty file in the folder for one answer's body; empty when none can be made.
    QString newBodyFile();
    // Changes at every clear(): a body of an answer begun before it is not kept.
    quint64 generation() const;
    // Makes `bodyFile` (a whole picture of `entry.size` bytes) the kept picture of `entry.url`,
    // replacing the one before. False when it was not kept (the cache was cleared since
    // `generation`, or the disk refused): the file is then still where it was.
    bool keep(const QString &bodyFile, Entry entry, quint64 generation);
    // The service answered "not modified": fresh again until `freshUntil`, with the answer's
    // validators where it gave new ones.
    void refresh(const QUrl &url, const QDateTime &freshUntil, const QByteArray &etag,
                 const QByteArray &lastModified);
    void remove(const QUrl &url);
    // Every picture goes (sign-out), and bodies still arriving are not kept. False when a file
    // could not be removed.
    bool clear();

private:
    explicit PictureCache(QString folder);
    QString keyOf(const QUrl &url) const;
    QString metaPathOf(const QString &key) const;
    std::optional<Entry> readEntry(const QString &metaPath) const;
    bool writeEntry(const QString &metaPath, const Entry &entry) const;
    void trimLocked(const QString &keepKey);

    mutable QMutex m_mutex;
    const QString m_folder;
    qint64 m_maxBytes = kMaxBytes;
    std::function<QDateTime()> m_now;
    quint64 m_generation = 0;
    // What the folder held at its last count plus what was kept since; -1 before a count.
    qint64 m_held = -1;
    int m_keptSinceCount = 0;
};

} // namespace orvel
