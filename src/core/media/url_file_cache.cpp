#include "url_file_cache.h"

#include "core/api/media_hosts.h"
#include "core/storage/whole_file.h"
#include "core/utils/private_temp_dir.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <qcoro/qcorosignal.h>

namespace orvel {

namespace {

constexpr qint64 kReadBufferBytes = 4 * 1024 * 1024;

// Changes when the account signs out: a download begun before keeps nothing.
std::atomic<quint64> g_keepGeneration{0};

std::optional<qint64> markedLength(const QString &path)
{
    QFile mark(UrlFileCache::lengthMarkOf(path));
    if (!mark.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 length = mark.read(32).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(length) : std::nullopt;
}

// After the copy at `path` changed: its mark says the length its answer announced, or goes.
void setLengthMark(const QString &path, std::optional<qint64> length)
{
    const QString mark = UrlFileCache::lengthMarkOf(path);
    if (!length) {
        QFile::remove(mark);
        return;
    }
    try {
        writeWholeFile(mark, QByteArray::number(*length));
    } catch (const FileNotKeptError &) {
        // Without it the copy is judged by its message's size, as one without a length.
        QFile::remove(mark);
    }
}

constexpr QFileDevice::Permissions kOwnerDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

void makePrivateDir(const QString &dir)
{
    QDir().mkpath(dir);
    QFile::setPermissions(dir, kOwnerDir);
}

bool fetchable(const QUrl &u)
{
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == u"http" || scheme == u"https") && !u.host().isEmpty()
           && u.userInfo().isEmpty();
}

QString checkedExtension(const QUrl &u)
{
    const QString path = u.path();
    const QString segment = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = segment.lastIndexOf(u'.');
    static const QRegularExpression ok(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
    const QString ext = dot < 0 ? QString() : segment.mid(dot + 1);
    return ok.match(ext).hasMatch() ? ext.toLower() : QStringLiteral("bin");
}

} // namespace

UrlFileCache &sharedUrlFileCache()
{
    static UrlFileCache *cache =
        new UrlFileCache(QDir(appCacheDir()).filePath(QStringLiteral("url_files")));
    return *cache;
}

UrlFileCache::UrlFileCache(QString dir, qint64 maxBytes, QObject *parent)
    : QObject(parent), m_dir(std::move(dir)), m_maxBytes(maxBytes)
{
}

QString UrlFileCache::pathFor(const QString &url) const
{
    const QUrl u(url);
    const QByteArray digest = QCryptographicHash::hash(u.toEncoded(), QCryptographicHash::Sha256);
    return QDir(m_dir).filePath(QString::fromLatin1(digest.toHex()) + u'.' + checkedExtension(u));
}

QString UrlFileCache::existingCopy(const QString &url) const
{
    if (!fetchable(QUrl(url)))
        return {};
    const QString path = pathFor(url);
    return QFileInfo(path).isFile() ? path : QString();
}

bool UrlFileCache::adopt(const QString &url, const QString &localPath)
{
    const QFileInfo source(localPath);
    if (!fetchable(QUrl(url)) || !source.isFile() || source.size() > m_maxBytes)
        return false;
    makePrivateDir(m_dir);
    const QString path = pathFor(url);
    QFile in(localPath);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    try {
        WholeFile copy(path);
        copy.open();
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(1 << 16);
            if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
                copy.cancel();
                return false;
            }
            copy.write(chunk);
        }
        copy.commit(source.size());
    } catch (const FileNotKeptError &) {
        return false;
    }
    // This client's own upload: whole by its own size.
    setLengthMark(path, source.size());
    trim(path);
    return true;
}

QCoro::Task<QString> UrlFileCache::file(QString url, Progress progress,
                                        std::optional<qint64> expectedBytes)
{
    const QString path = pathFor(url);
    if (isWholeCopy(path, expectedBytes))
        co_return path;
    co_return co_await fetchAnew(std::move(url), std::move(progress), expectedBytes);
}

QCoro::Task<QString> UrlFileCache::fetchAnew(QString url, Progress progress,
                                             std::optional<qint64> expectedBytes)
{
    makePrivateDir(m_dir);
    const QString path = pathFor(url);
    QPointer<UrlFileCache> self(this);
    co_await download(url, path, std::move(progress), m_maxBytes, expectedBytes);
    if (self)
        self->trim(path);
    co_return path;
}

bool UrlFileCache::isWholeCopy(const QString &path, std::optional<qint64> expectedBytes)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    if (markedLength(path) == info.size())
        return true;
    // A copy an earlier version kept although its disk cut it short is fetched again.
    return !expectedBytes || info.size() >= *expectedBytes;
}

QString UrlFileCache::lengthMarkOf(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".length");
}

void UrlFileCache::dropDownloadsInProgress()
{
    ++g_keepGeneration;
}

QCoro::Task<> UrlFileCache::download(QString url, QString path, Progress progress,
                                     qint64 maxBytes, std::optional<qint64> expectedBytes)
{
    const QUrl u(url);
    if (!fetchable(u))
        throw std::runtime_error("only http and https addresses are fetched");
    const quint64 generation = g_keepGeneration;
    // Beside its place until it is whole: two fetches of one address never write into each
    // other, and a cut or refused one leaves what was there.
    auto file = std::make_unique<WholeFile>(path);
    file->open();
    QNetworkAccessManager manager;
    QNetworkRequest request(u);
    request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    std::unique_ptr<QNetworkReply> reply(manager.get(withCheckedRedirects(request)));
    checkRedirects(reply.get());
    // Bounded: while this thread is busy the network side stops reading instead of holding
    // the rest of a large file in memory.
    reply->setReadBufferSize(kReadBufferBytes);
    bool tooLarge = false;
    bool refused = false;
    qint64 received = 0;
    WholeFile *target = file.get();
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&, target] {
        if (tooLarge || refused)
            return;
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        // A file beyond the bound is not kept, whatever its announced length.
        if (received > maxBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        // The disk refused it: nothing more is fetched (why comes with commit below).
        if (!target->write(chunk)) {
            refused = true;
            reply->abort();
        }
    });
    if (progress) {
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                         [&](qint64 received, qint64 total) {
                             // Without a length Qt reports the received count as the total
                             // at the end; the contract says -1 for every report then.
                             const bool known =
                                 reply->header(QNetworkRequest::ContentLengthHeader).isValid();
                             progress(received, known && total > 0 ? total : -1);
                         });
    }
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    // A refused write is said as the disk's refusal, not as the fetch it stopped.
    if (refused)
        file->commit();
    // An aborted answer (too large, a refused redirect) has nothing more to read.
    const QByteArray rest =
        tooLarge || !reply->isOpen() ? QByteArray() : reply->readAll();
    if (received + rest.size() > maxBytes)
        tooLarge = true;
    else
        file->write(rest);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (tooLarge) {
        file->cancel();
        throw std::runtime_error("the file is too large");
    }
    if (reply->error() != QNetworkReply::NoError || status >= 400) {
        file->cancel();
        throw std::runtime_error(reply->error() != QNetworkReply::NoError
                                     ? reply->errorString().toStdString()
                                     : "HTTP " + std::to_string(status));
    }
    if (generation != g_keepGeneration) {
        file->cancel();
        throw std::runtime_error("signed out");
    }
    // What the answer announced decides (a compressed answer announces its compressed length:
    // not counted); the message's size only where it announced nothing.
    std::optional<qint64> length;
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && !reply->hasRawHeader("Content-Encoding"))
        length = announced.toLongLong();
    QFile::remove(lengthMarkOf(path));
    file->commit(length ? length : expectedBytes);
    setLengthMark(path, length);
}

void UrlFileCache::trim(const QString &keep)
{
    // Only finished copies count and go: a name with anything after its extension is a file
    // still being written (or one a crash left, removed once it is a day old). A copy's length
    // mark goes with it.
    static const QRegularExpression finished(QStringLiteral("^[0-9a-f]{64}\\.[a-z0-9]{1,5}$"));
    static const QRegularExpression mark(QStringLiteral("^\\.([0-9a-f]{64}\\.[a-z0-9]{1,5})\\.length$"));
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    QFileInfoList files;
    for (const QFileInfo &f :
         QDir(m_dir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed)) {
        if (finished.match(f.fileName()).hasMatch()) {
            files << f;
        } else if (const QRegularExpressionMatch m = mark.match(f.fileName()); m.hasMatch()) {
            if (!QFileInfo::exists(QDir(m_dir).filePath(m.captured(1))))
                QFile::remove(f.absoluteFilePath());
        } else if (f.lastModified().toUTC() < dayAgo) {
            QFile::remove(f.absoluteFilePath());
        }
    }
    qint64 total = 0;
    for (const QFileInfo &f : files)
        total += f.size();
    for (const QFileInfo &f : files) {
        if (total <= m_maxBytes)
            break;
        if (f.absoluteFilePath() == QFileInfo(keep).absoluteFilePath())
            continue;
        if (QFile::remove(f.absoluteFilePath())) {
            QFile::remove(lengthMarkOf(f.absoluteFilePath()));
            total -= f.size();
        }
    }
}

} // namespace orvel
