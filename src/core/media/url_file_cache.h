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
// written beside its place and moved there once every byte reached the disk). Only http and
// https addresses without credentials are fetched, with a plain client (no service token) that
// sends "User-Agent: OrvelID/1.0". The folder is bounded in total size; the oldest copies go
// first.
// Whole means: the answer announced a length and delivered it. Only an answer without a length
// is judged by `expectedBytes` (the size its message lists, which the sender's client wrote):
// Qt's HTTP layer can report a chunked answer whose connection the server dropped before its
// end as finished without error, and that size is then all there is to tell. Without either,
// HTTP cannot tell a cut body and the copy is kept as received. A copy kept by its answer's
// length carries that length in a mark beside it, so its next use judges it by the same rule.
class UrlFileCache : public QObject
{
    Q_OBJECT
public:
    // Bytes received and the total (-1 while the server sent no length).
    using Progress = std::function<void(qint64 received, qint64 total)>;
    static constexpr qint64 kDefaultMaxBytes = 512LL * 1024 * 1024;
    static inline const QByteArray kUserAgent = QByteArrayLiteral("OrvelID/1.0");

    explicit UrlFileCache(QString dir, qint64 maxBytes = kDefaultMaxBytes, QObject *parent = nullptr);

    // The local copy, fetched first when absent or not whole (isWholeCopy). Throws for an
    // address it may not fetch and for a failed fetch (nothing is kept then; FileNotKeptError
    // when the disk refused it or it came short).
    QCoro::Task<QString> file(QString url, Progress progress = {},
                              std::optional<qint64> expectedBytes = std::nullopt);
    // The same, always fetched anew.
    QCoro::Task<QString> fetchAnew(QString url, Progress progress = {},
                                   std::optional<qint64> expectedBytes = std::nullopt);
    // Whether a copy at `path` may be used: there, and either as long as its answer announced
    // (the mark download() leaves) or, for a copy without one, not shorter than
    // `expectedBytes`.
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
    // than it announced (or, when it announced nothing, than `expectedBytes`), an error or
    // more than `maxBytes` leave nothing (and what was at `path` before stays). Throws on
    // failure.
    static QCoro::Task<> download(QString url, QString path, Progress progress = {},
                                  qint64 maxBytes = kDefaultMaxBytes,
                                  std::optional<qint64> expectedBytes = std::nullopt);
    // The account signed out: a download still running keeps nothing (its files were removed).
    static void dropDownloadsInProgress();
    // The mark beside a copy kept by its answer's length.
    static QString lengthMarkOf(const QString &path);

private:
    void trim(const QString &keep);

    QString m_dir;
    qint64 m_maxBytes;
};

// The client's cache of fetched files ("url_files" in its cache folder).
UrlFileCache &sharedUrlFileCache();

} // namespace orvel
