#include "meeting_media.h"

#include "core/api/api_exception.h"
#include "core/utils/file_names.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <qcoro/qcorosignal.h>
#include <array>
#include <memory>
#include <stdexcept>

namespace orvel {

namespace {

constexpr std::array<double, 3> kSpeeds{1.0, 1.5, 2.0};

bool isWebScheme(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
           !url.host().isEmpty();
}

} // namespace

double nextPlaybackSpeed(double current)
{
    for (size_t i = 0; i < kSpeeds.size(); ++i)
        if (qFuzzyCompare(kSpeeds[i], current))
            return kSpeeds[(i + 1) % kSpeeds.size()];
    return 1.0;
}

QString playbackSpeedLabel(double speed)
{
    if (qFuzzyCompare(speed, double(qint64(speed))))
        return QString::number(qint64(speed)) + u'x';
    return QString::number(speed, 'g', 3) + u'x';
}

QString recordingDownloadPath(const QString &dir, const QUrl &url, qint64 nowMs)
{
    QString name = fileSystemName(url.fileName(QUrl::FullyDecoded),
                                  QStringLiteral("recording.mp3"));
    if (!name.contains(u'.'))
        name += QStringLiteral(".mp3");
    return QDir(dir).filePath(QStringLiteral("orvel_rec_%1_").arg(nowMs) + name);
}

QCoro::Task<QString> downloadToTemp(QString address, QString dir, qint64 nowMs)
{
    const QUrl url(address);
    if (!isWebScheme(url))
        throw std::runtime_error("not a web address");
    const QString path = recordingDownloadPath(dir, url, nowMs);
    const QString partial = path + QStringLiteral(".part");
    QNetworkAccessManager manager;
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(file.errorString().toStdString());
    QNetworkRequest request(url);
    // Redirects only to as-safe addresses; no cookies or credentials of the service go along.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    bool written = true;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        const QByteArray chunk = reply->readAll();
        if (written && file.write(chunk) != chunk.size())
            written = false;
    });
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    const QByteArray rest = reply->readAll();
    if (written && file.write(rest) != rest.size())
        written = false;
    file.close();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 400 || !written) {
        QFile::remove(partial);
        throw std::runtime_error(written ? reply->errorString().toStdString() : "write failed");
    }
    QFile::remove(path);
    if (!QFile::rename(partial, path)) {
        QFile::remove(partial);
        throw std::runtime_error("could not store the recording");
    }
    co_return path;
}

QString meetingShareLink(const QString &primaryHost, const QString &meetingId)
{
    QUrl host(primaryHost);
    if (host.host().isEmpty())
        host = QUrl(QStringLiteral("https://") + primaryHost);
    QString id = QString::fromLatin1(QUrl::toPercentEncoding(meetingId));
    return QStringLiteral("https://") + host.host() + (host.port() > 0 ? QStringLiteral(":%1").arg(host.port()) : QString()) +
           QStringLiteral("/meeting/") + id;
}

} // namespace orvel
