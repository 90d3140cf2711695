#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class UrlOpener;

// Opens a file of the assistant chat: downloaded once by the file cache's downloader (through a
// ".part" file renamed when complete, bounded in size) into "<root>/messenger_files/", then
// handed to its default application when it is a plain document or media file; anything else
// is never opened, its folder is shown instead. Only http and https addresses are fetched, with
// a client that carries no credentials, and only where the one rule for files from outside
// allows (MediaHosts): never from a local-network address.
class AssistantFileOpener : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 512LL * 1024 * 1024;

    AssistantFileOpener(UrlOpener &opener, QString root, QObject *parent = nullptr);

    // "<root>/" + cachedFilePath(): the file under its own name in a folder of its address.
    static QString localPath(const QString &root, const QString &url, const QString &name);

    bool isDownloading(const QString &url) const { return m_downloading.contains(url); }
    // True once the file (or its folder) was handed to the system. A failure emits failed().
    // `expectedBytes`: the size its message gives; a copy shorter than that is fetched again.
    QCoro::Task<bool> open(QString url, QString name,
                           std::optional<qint64> expectedBytes = std::nullopt);

signals:
    void downloadingChanged(const QString &url, bool downloading);
    void failed(const QString &url, const QString &name);
    // Its address is one files are never fetched from: nothing was asked, and a retry would
    // not change that.
    void refused(const QString &url);
    // Bytes received of the total (-1 while the server sent no length).
    void progress(const QString &url, qint64 received, qint64 total);
    // A text for the user: the file is here but no program opened it, or the folder of a file
    // that is not opened could not be shown; either way it says where the file is.
    void notice(const QString &text);

private:
    QCoro::Task<> download(QString url, QString path, std::optional<qint64> expectedBytes);
    bool show(const QString &path);

    UrlOpener &m_opener;
    QString m_root;
    QSet<QString> m_downloading;
};

} // namespace orvel
