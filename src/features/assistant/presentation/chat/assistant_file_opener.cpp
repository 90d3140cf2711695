/*
 * Opens a chat file from its local copy, downloading it first when no whole copy exists. A request
 * passes the running-download check, the cache check and the host rule before any fetch, and both
 * the cached and the fresh path end in the same step that hands the file or its folder to the
 * system. The set of running addresses is shared state that keeps one address from being fetched
 * twice at once. Outcomes reach listeners as signals besides the returned bool.
 */
#include "features/assistant/presentation/chat/assistant_file_opener.h"

#include "core/api/media_hosts.h"
#include "core/media/url_file_cache.h"
#include "core/url_scheme/url_opener.h"
#include "core/utils/file_names.h"
#include "core/utils/openable_files.h"
#include "l10n/localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <memory>

namespace orvel {

AssistantFileOpener::AssistantFileOpener(UrlOpener &opener, QString root, QObject *parent)
    : QObject(parent), m_opener(opener), m_root(std::move(root))
{
}

QString AssistantFileOpener::localPath(const QString &root, const QString &url,
                                       const QString &name)
{
    return QDir(root).filePath(cachedFilePath(url, name));
}

bool AssistantFileOpener::show(const QString &path)
{
    // Only plain documents and media go to their application; anything else is shown in its
    // folder, never started.
    const QString folder = QFileInfo(path).absolutePath();
    if (opensDirectly(QFileInfo(path).fileName())) {
        if (m_opener.open(QUrl::fromLocalFile(path)))
            return true;
        emit notice(Localization::instance().current().fileNotOpened(QDir::toNativeSeparators(folder)));
        return false;
    }
    if (m_opener.open(QUrl::fromLocalFile(folder)))
        return true;
    emit notice(Localization::instance().current().fileIsInFolder(QDir::toNativeSeparators(folder)));
    return false;
}

QCoro::Task<bool> AssistantFileOpener::open(QString url, QString name,
                                            std::optional<qint64> expectedBytes)
{
    // A second request for an address still loading ends here without a signal; the first one
    // shows the file.
    if (m_downloading.contains(url))
        co_return false;
    const QString path = localPath(m_root, url, name);
    // A copy shorter than its message says was cut (an earlier version kept such copies).
    if (UrlFileCache::isWholeCopy(path, expectedBytes))
        co_return show(path);
    // The rule the chat keeps for every file someone else names: a web address inside the
    // local network is refused before any connection (other addresses fail as downloads).
    const QUrl address(url, QUrl::StrictMode);
    const bool web = address.isValid() && (address.scheme() == u"http" || address.scheme() == u"https");
    // Other schemes skip this rule and fail in download() instead: an ftp address makes web false,
    // throws there and ends as failed().
    if (web && MediaHosts::instance().access(address) == MediaHosts::Access::Refused) {
        emit refused(url);
        co_return false;
    }
    QPointer<AssistantFileOpener> self(this);
    // Marked before the first suspension, so a repeated tap already finds it.
    m_downloading.insert(url);
    emit downloadingChanged(url, true);
    bool ok = true;
    try {
        co_await download(url, path, expectedBytes);
    } catch (const std::exception &) {
        ok = false;
    }
    // The opener can be destroyed during the download, so members and signals are off limits until
    // this check passes.
    if (!self)
        co_return false;
    // Removed before the signal, so a slot that asks isDownloading() gets the new answer.
    m_downloading.remove(url);
    emit downloadingChanged(url, false);
    if (!ok) {
        emit failed(url, name);
        co_return false;
    }
    co_return show(path);
}

QCoro::Task<> AssistantFileOpener::download(QString url, QString path,
                                            std::optional<qint64> expectedBytes)
{
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || (address.scheme() != u"http" && address.scheme() != u"https"))
        throw std::runtime_error("not a web address");
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error("cannot create the files folder");
    QPointer<AssistantFileOpener> self(this);
    // The callback holds a guarded pointer, so progress reported after the opener is gone is
    // ignored.
    UrlFileCache::Progress progress = [self, url](qint64 received, qint64 total) {
        if (self)
            emit self->progress(url, received, total);
    };
    co_await UrlFileCache::download(address.toString(QUrl::FullyEncoded), path,
                                    std::move(progress), kMaxBytes, expectedBytes);
}

} // namespace orvel
