#pragma once

#include "core/utils/private_temp_dir.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

// Local copies of files by address, in a folder of their own (0700, files 0600): each is
// named by the SHA-256 of its address and a checked extension, and kept only whole (WholeFile:
// written beside its place and moved there once every byte reached the disk and none that was
// announced is missing). Only http and https addresses without credentials are fetched, with a
// plain client (no service token) that sends "User-Agent: OrvelID/1.0". The folder is bounded
// in total size; the oldest copies go first.
// A cut is seen only against a known size: Qt's HTTP layer can report a chunked answer whose
// connection the server dropped before its end as finished without error. Without
// Content-Length and without `expectedBytes` such a copy would be kept as whole, so callers
// pass the size they know (the message's or the item's).
class UrlFileCache : public QObject
{
    Q_OBJECT
public:
    // Bytes received and the total (-1 while the server sent no length).
    using Progress = std::function<void(qint64 received, qint64 total)>;
    static constexpr qint64 kDefaultMaxBytes = 512LL * 1024 * 1024;
    static inline const QByteArray kUserAgent = QByteArrayLiteral("OrvelID/1.0");

    explicit UrlFileCache(QString dir, qint64 maxBytes = kDefaultMaxBytes, QObject *parent = nullptr);

    // The local copy, fetched first when absent or shorter than `expectedBytes` (the size its
    // message gives). Throws for an address it may not fetch and for a failed fetch (nothing
    // is kept then; FileNotKeptError when the disk refused it or it came short).
    QCoro::Task<QString> file(QString url, Progress progress = {},
                              std::optional<qint64> expectedBytes = std::nullopt);
    // The same, always fetched anew.
    QCoro::Task<QString> fetchAnew(QString url, Progress progress = {},
                                   std::optional<qint64> expectedBytes = std::nullopt);
    // Whether a copy at `path` may be used: there, and not shorter than `expectedBytes`.
    static bool isWholeCopy(const QString &path, std::optional<qint64> expectedBytes);
    // Where the copy of `url` lives (present or not).
    QString pathFor(const QString &url) const;
    // The copy of `url` when one is there, else empty; never fetches.
    QString existingCopy(const QString &url) const;
    // Keeps a copy of a local file as the copy of `url` (a file this client just uploaded
    // there), so it is shown without fetching it back. False when it could not be copied.
    bool adopt(const QString &url, const QString &localPath);
    QString dir() const { return m_dir; }

    // Fetches `url` to `path`, kept only whole: a refused write or flush, an answer shorter
    // than it announced or than `expectedBytes`, an error or more than `maxBytes` leave
    // nothing (and what was at `path` before stays). Throws on failure.
    static QCoro::Task<> download(QString url, QString path, Progress progress = {},
                                  qint64 maxBytes = kDefaultMaxBytes,
                                  std::optional<qint64> expectedBytes = std::nullopt);

private:
    void trim(const QString &keep);

    QString m_dir;
    qint64 m_maxBytes;
};

// The client's cache of fetched files ("url_files" in its cache folder).
UrlFileCache &sharedUrlFileCache();

} // namespace orvel
