#include "account_files.h"

#include "core/media/picture_cache.h"
#include "core/media/url_file_cache.h"
#include "core/utils/private_temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <memory>
#include <stdexcept>

namespace orvel {

namespace {

// Everything inside `dir`, the folder itself kept: views still hold its path.
bool emptyFolder(const QString &dir)
{
    QDir folder(dir);
    if (!folder.exists())
        return true;
    bool all = true;
    for (const QFileInfo &entry :
         folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            all = QDir(entry.absoluteFilePath()).removeRecursively() && all;
        else
            all = QFile::remove(entry.absoluteFilePath()) && all;
    }
    return all;
}

} // namespace

void removeAccountFiles()
{
    UrlFileCache::dropDownloadsInProgress();
    QStringList left;
    const std::shared_ptr<PictureCache> pictures = PictureCache::current();
    if (!pictures->clear())
        left << QStringLiteral("pictures");
    const QDir cache(appCacheDir());
    // The file cache, the private temporary folder (documents, previews, attachments,
    // recordings) and the downloads waiting for the save dialog.
    for (const QString &name : {QStringLiteral("url_files"), QStringLiteral("tmp"),
                                QStringLiteral("chat_saves")}) {
        if (!emptyFolder(cache.filePath(name)))
            left << name;
    }
    if (!left.isEmpty())
        throw std::runtime_error("files left in the cache folder: " + left.join(u", ").toStdString());
}

} // namespace orvel
