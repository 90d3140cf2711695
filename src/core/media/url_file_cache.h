#pragma once

#include "core/utils/private_temp_dir.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <qcoro/qcorotask.h>

namespace orvel {

// Local copies of files by address, in a folder of their own (0700, files 0600): each is
// named by the SHA-256 of its address and a checked extension, written to ".part" and renamed
// once complete. Only http and https addresses without credentials are fetched, with a plain
// client (no service token) that sends "User-Agent: OrvelID/1.0". The folder is bounded in
// total size; the oldest copies go first.
class UrlFileCache : public QObject
{
    Q_OBJECT
public:
    // Bytes received and the total (-1 while the server sent no length).
    using Progress = std::function<void(qint64 received, qint64 total)>;
    static constexpr qint64 kDefaultMaxBytes = 512LL * 1024 * 1024;
    static inline const QByteArray kUserAgent = QByteArrayLiteral("OrvelID/1.0");

    explicit UrlFileCache(QString dir, qint64 maxBytes = kDefaultMaxBytes, QObject *parent = nullptr);

    // The local copy, fetched first when absent. Throws for an address it may not fetch and
    // for a failed fetch (no file is left then).
    QCoro::Task<QString> file(QString url, Progress progress = {});
    // The same, always fetched anew.
    QCoro::Task<QString> fetchAnew(QString url, Progress progress = {});
    // Where the copy of `url` lives (present or not).
    QString pathFor(const QString &url) const;
    // The copy of `url` when one is there, else empty; never fetches.
    QString existingCopy(const QString &url) const;
    // Keeps a copy of a local file as the copy of `url` (a file this client just uploaded
    // there), so it is shown without fetching it back. False when it could not be copied.
    bool adopt(const QString &url, const QString &localPath);
    QString dir() const { return m_dir; }

    // Fetches `url` to `path` through "<path>.part", renamed when complete; throws on failure,
    // also when the file grows beyond `maxBytes`.
    static QCoro::Task<> download(QString url, QString path, Progress progress = {},
                                  qint64 maxBytes = kDefaultMaxBytes);

private:
    void trim(const QString &keep);

    QString m_dir;
    qint64 m_maxBytes;
};

// The client's cache of fetched files ("url_files" in its cache folder).
UrlFileCache &sharedUrlFileCache();

} // namespace orvel
