#include "url_file_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <qcoro/qcorosignal.h>

namespace orvel {

namespace {

constexpr qint64 kReadBufferBytes = 4 * 1024 * 1024;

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
    static UrlFileCache *cache = [] {
        QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/.cache/orvel-id");
        return new UrlFileCache(QDir(base).filePath(QStringLiteral("url_files")));
    }();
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
    const QString part = path + u'.' + QUuid::createUuid().toString(QUuid::Id128).left(8)
                         + QStringLiteral(".part");
    if (!QFile::copy(localPath, part))
        return false;
    QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(path);
    if (!QFile::rename(part, path)) {
        QFile::remove(part);
        return false;
    }
    trim(path);
    return true;
}

QCoro::Task<QString> UrlFileCache::file(QString url, Progress progress)
{
    const QString path = pathFor(url);
    if (QFileInfo::exists(path))
        co_return path;
    co_return co_await fetchAnew(std::move(url), std::move(progress));
}

QCoro::Task<QString> UrlFileCache::fetchAnew(QString url, Progress progress)
{
    makePrivateDir(m_dir);
    const QString path = pathFor(url);
    QPointer<UrlFileCache> self(this);
    co_await download(url, path, std::move(progress));
    if (self)
        self->trim(path);
    co_return path;
}

QCoro::Task<> UrlFileCache::download(QString url, QString path, Progress progress,
                                     qint64 maxBytes)
{
    const QUrl u(url);
    if (!fetchable(u))
        throw std::runtime_error("only http and https addresses are fetched");
    // A name of its own per fetch: two fetches of one address never write into each other.
    const QString part = path + u'.' + QUuid::createUuid().toString(QUuid::Id128).left(8)
                         + QStringLiteral(".part");
    QNetworkAccessManager manager;
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(file.errorString().toStdString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QNetworkRequest request(u);
    request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Bounded: while this thread is busy the network side stops reading instead of holding
    // the rest of a large file in memory.
    reply->setReadBufferSize(kReadBufferBytes);
    bool written = true;
    bool tooLarge = false;
    qint64 received = 0;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        if (tooLarge)
            return;
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        // A file beyond the bound is not kept, whatever its announced length.
        if (received > maxBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (written && file.write(chunk) != chunk.size())
            written = false;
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
    const QByteArray rest = tooLarge ? QByteArray() : reply->readAll();
    if (received + rest.size() > maxBytes)
        tooLarge = true;
    else if (written && file.write(rest) != rest.size())
        written = false;
    file.close();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A file of another length than announced was cut (or is not what was announced). A
    // compressed answer announces its compressed length: not compared.
    const qint64 expected = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    const bool shortBody = expected > 0 && !reply->hasRawHeader("Content-Encoding") &&
                           QFileInfo(part).size() != expected;
    if (tooLarge) {
        QFile::remove(part);
        throw std::runtime_error("the file is too large");
    }
    if (reply->error() != QNetworkReply::NoError || status >= 400 || !written || shortBody) {
        QFile::remove(part);
        if (!written)
            throw std::runtime_error("write failed");
        if (shortBody)
            throw std::runtime_error("the download ended early");
        throw std::runtime_error(reply->error() != QNetworkReply::NoError
                                     ? reply->errorString().toStdString()
                                     : "HTTP " + std::to_string(status));
    }
    QFile::remove(path);
    if (!QFile::rename(part, path)) {
        QFile::remove(part);
        throw std::runtime_error("could not store the download");
    }
}

void UrlFileCache::trim(const QString &keep)
{
    QFileInfoList files = QDir(m_dir).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo &f : files)
        total += f.size();
    for (const QFileInfo &f : files) {
        if (total <= m_maxBytes)
            break;
        if (f.absoluteFilePath() == QFileInfo(keep).absoluteFilePath()
            || f.fileName().endsWith(QStringLiteral(".part")))
            continue;
        if (QFile::remove(f.absoluteFilePath()))
            total -= f.size();
    }
}

} // namespace orvel
